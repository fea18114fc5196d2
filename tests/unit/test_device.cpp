/*
 * Checks how a device resource becomes a Device and how a fleet reply becomes a list of them. The
 * early tests feed Device::fromAmapi, parseReportTime and isStale fixed inputs and compare with
 * tabled results. The fleet tests mostly run readFleet and readFleetReference on the same
 * HttpReply and demand the same outcome, devices or failure, through differenceBetweenReadings.
 * Equal outcomes alone do not show which path did the work, so readFleetFast is also called
 * directly. The last tests check the thread on which a caller resumes and that a failure keeps its
 * type. The time zone is set before the tests, because the local time cases depend on it.
 */
#include "await.h"
#include "device.h"
#include "device_reading.h"
#include "failure.h"
#include "fleet_reader.h"
#include "fleet_sample.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <random>

namespace {

const QString baseUrl = QStringLiteral("http://127.0.0.1:8000");

// The text needs its own "Z": Qt reads an ISO text without a zone as local time, which in this
// test is Berlin time.
QDateTime utc(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

QString describe(const Device &d) {
    return QStringLiteral("{id=%1 model=%2 android=%3 state=%4 report=%5 compliant=%6}")
        .arg(d.id(), d.model(), d.androidVersion(), d.state(),
             d.lastStatusReportTime()
                 ? d.lastStatusReportTime()->toUTC().toString(Qt::ISODateWithMs)
                 : QStringLiteral("none"))
        .arg(d.policyCompliant());
}

// What a fleet reading produced: the devices, or the kind and text form of its failure.
struct Outcome {
    // Stays empty when the reading throws, because the assignment happens only after read() has
    // returned.
    std::vector<Device> devices;
    // Empty means the reading succeeded.
    QString failure;

    bool operator==(const Outcome &) const = default;
};

// The prefix records which handler caught the failure, so two readings that fail with the same
// text but different types still count as different. A 404 gives "ApiException: ApiException(404):
// ...". The std::exception handler has to stay last, as C++ takes the first handler that matches.
template <class Read> Outcome outcomeOf(Read read) {
    Outcome outcome;
    try {
        outcome.devices = read();
    } catch (const ApiException &e) {
        outcome.failure = QStringLiteral("ApiException: ") + e.toString();
    } catch (const TypeError &e) {
        outcome.failure = QStringLiteral("TypeError: ") + e.toString();
    } catch (const std::exception &e) {
        outcome.failure = QStringLiteral("other: ") + failureText(e);
    }
    return outcome;
}

// Compares the fast reading with the reference reading of the same reply, device for device.
QString differenceBetweenReadings(const HttpReply &reply) {
    const Outcome fast = outcomeOf([&] { return readFleet(reply, baseUrl); });
    const Outcome reference = outcomeOf([&] { return readFleetReference(reply, baseUrl); });
    // Failures are compared before sizes: a failed reading has no devices, so a size message would
    // hide the real cause.
    if (fast.failure != reference.failure)
        return QStringLiteral("failure '%1' vs reference '%2'")
            .arg(fast.failure, reference.failure);
    if (fast.devices.size() != reference.devices.size())
        return QStringLiteral("%1 devices vs reference %2")
            .arg(fast.devices.size())
            .arg(reference.devices.size());
    // The sizes are equal from here on, so one index is valid in both lists.
    for (size_t i = 0; i < fast.devices.size(); ++i) {
        if (!(fast.devices[i] == reference.devices[i]))
            return QStringLiteral("device %1: %2 vs reference %3")
                .arg(i)
                .arg(describe(fast.devices[i]), describe(reference.devices[i]));
    }
    // An empty text means that the readings agree; callers test it with isEmpty().
    return {};
}

// The reply is taken by value so that it lives in the coroutine frame for as long as the task
// does. The pointer target must outlive the task. It is written only after the co_await returns
// normally; when the reading throws, it keeps its old value.
QCoro::Task<std::vector<Device>> readOffThreadFrom(HttpReply reply, QThread **resumedOn) {
    auto devices = co_await readFleetOffThread(std::move(reply), baseUrl);
    *resumedOn = QThread::currentThread();
    co_return devices;
}

} // namespace

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the first test and its data function, so the local times that
    // reportTime_data builds already use the zone set here.
    void initTestCase() {
        // A zone other than UTC, so that "local time" readings are told apart from UTC ones.
        qputenv("TZ", "Europe/Berlin");
    }

    // An invalid QDateTime in "reported" means that no report time is expected. The last column
    // follows from two earlier ones: the friendly name is the model, unless the model is empty or
    // the dash, in which case it is the id.
    void fromAmapi_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("androidVersion");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QDateTime>("reported");
        QTest::addColumn<bool>("compliant");
        QTest::addColumn<QString>("friendlyName");

        // Expected as the model when the resource gives none, neither in hardwareInfo nor at the
        // top level.
        const QString dash = QStringLiteral("—");
        // The id is what follows the last slash of the name, so "enterprises/LC01/devices/ab12"
        // gives "ab12" and the "other" in id is ignored. The nine-digit fraction is cut to 589 ms.
        QTest::newRow("full resource, name wins over id")
            << QByteArray(R"({"name":"enterprises/LC01/devices/ab12","id":"other",
                "hardwareInfo":{"model":"Pixel 8"},"softwareInfo":{"androidVersion":"14"},
                "state":"ACTIVE","lastStatusReportTime":"2025-03-14T09:26:53.589793238Z",
                "policyCompliant":true})")
            << "ab12"
            << "Pixel 8"
            << "14"
            << "ACTIVE" << utc("2025-03-14T09:26:53.589Z") << true << "Pixel 8";
        QTest::newRow("no name, numeric id") << QByteArray(R"({"id":7})") << "7" << dash << ""
                                             << "" << QDateTime() << true << "7";
        QTest::newRow("empty name, id member")
            << QByteArray(R"({"name":"","id":"x1"})") << "x1" << dash << ""
            << "" << QDateTime() << true << "x1";
        QTest::newRow("name without slash")
            << QByteArray(R"({"name":"solo"})") << "solo" << dash << ""
            << "" << QDateTime() << true << "solo";
        // A name that isn't empty wins even when nothing follows its last slash: the id comes out
        // empty and "x" is not used. Compare the empty name above, where the id member does step
        // in.
        QTest::newRow("name ending in slash")
            << QByteArray(R"({"name":"enterprises/LC01/devices/","id":"x"})") << "" << dash << ""
            << "" << QDateTime() << true << "";
        QTest::newRow("top-level model without hardwareInfo")
            << QByteArray(R"({"name":"e/d/a1","model":"TC58"})") << "a1"
            << "TC58"
            << ""
            << "" << QDateTime() << true << "TC58";
        QTest::newRow("hardware model null, no top-level model")
            << QByteArray(R"({"name":"e/d/a1","hardwareInfo":{"model":null}})") << "a1" << dash
            << ""
            << "" << QDateTime() << true << "a1";
        // A null hardware model counts as absent, so the top-level "M" is used.
        QTest::newRow("hardware model null, top-level model")
            << QByteArray(R"({"name":"e/d/a1","hardwareInfo":{"model":null},"model":"M"})") << "a1"
            << "M"
            << ""
            << "" << QDateTime() << true << "M";
        // An empty text, unlike null, counts as given: it hides the top-level "M", the model stays
        // empty and the friendly name falls back to "a1".
        QTest::newRow("hardware model empty")
            << QByteArray(R"({"name":"e/d/a1","hardwareInfo":{"model":""},"model":"M"})") << "a1"
            << ""
            << ""
            << "" << QDateTime() << true << "a1";
        QTest::newRow("hardwareInfo and softwareInfo null")
            << QByteArray(R"({"name":"a1","hardwareInfo":null,"softwareInfo":null,"model":"M"})")
            << "a1"
            << "M"
            << ""
            << "" << QDateTime() << true << "M";
        QTest::newRow("non-text values in their text form")
            << QByteArray(R"({"name":"a1","hardwareInfo":{"model":7.5},
                "softwareInfo":{"androidVersion":14},"state":true})")
            << "a1"
            << "7.5"
            << "14"
            << "true" << QDateTime() << true << "7.5";
        // Far outside the 64-bit range: written as JSON writes them (no integer conversion).
        QTest::newRow("huge numbers in their text form")
            << QByteArray(R"({"id":1e300,"model":-1e300,"state":9.3e18})") << "1e+300"
            << "-1e+300"
            << ""
            << "9.3e+18" << QDateTime() << true << "-1e+300";
        // Qt keeps the keys of a JSON object sorted, hence "a" before "b" in the expected text
        // although the input has them the other way round.
        QTest::newRow("object model as compact JSON")
            << QByteArray(R"({"name":"a1","model":{"b":1,"a":[1, 2]}})") << "a1"
            << R"({"a":[1,2],"b":1})"
            << ""
            << "" << QDateTime() << true << R"({"a":[1,2],"b":1})";
        // A real model that equals the placeholder cannot be told from a missing one, so the
        // friendly name is the id.
        QTest::newRow("model is an em dash")
            << QByteArray(R"({"name":"a1","model":"\u2014"})") << "a1" << dash << ""
            << "" << QDateTime() << true << "a1";
        QTest::newRow("escaped text")
            << QByteArray(
                   "{\"name\":\"enterprises\\/L\\/devices\\/\\u00e9x\",\"model\":\"A \\\"B\\\"\"}")
            << "éx"
            << "A \"B\""
            << ""
            << "" << QDateTime() << true << "A \"B\"";
        QTest::newRow("state absent, appliedState")
            << QByteArray(R"({"name":"a1","appliedState":"ACTIVE"})") << "a1" << dash << ""
            << "ACTIVE" << QDateTime() << true << "a1";
        QTest::newRow("state null, appliedState")
            << QByteArray(R"({"name":"a1","state":null,"appliedState":"DISABLED"})") << "a1" << dash
            << ""
            << "DISABLED" << QDateTime() << true << "a1";
        // Same rule as for the model: only an absent or null state lets appliedState in, as the
        // two rows above show.
        QTest::newRow("state empty counts as given")
            << QByteArray(R"({"name":"a1","state":"","appliedState":"ACTIVE"})") << "a1" << dash
            << ""
            << "" << QDateTime() << true << "a1";
        QTest::newRow("policyCompliant false")
            << QByteArray(R"({"name":"a1","policyCompliant":false})") << "a1" << dash << ""
            << "" << QDateTime() << false << "a1";
        // Only the JSON boolean false makes a device non-compliant. The text "false" leaves the
        // default, true.
        QTest::newRow("policyCompliant text false")
            << QByteArray(R"({"name":"a1","policyCompliant":"false"})") << "a1" << dash << ""
            << "" << QDateTime() << true << "a1";
        QTest::newRow("policyCompliant null or zero")
            << QByteArray(R"({"name":"a1","policyCompliant":null,"x":0})") << "a1" << dash << ""
            << "" << QDateTime() << true << "a1";
        // 11:26:53 at two hours ahead of UTC is 09:26:53 UTC.
        QTest::newRow("report time with offset")
            << QByteArray(R"({"name":"a1","lastStatusReportTime":"2025-03-14T11:26:53+02:00"})")
            << "a1" << dash << ""
            << "" << utc("2025-03-14T09:26:53Z") << true << "a1";
        // A time that can't be read is dropped and the rest of the device is kept; it is no reason
        // to throw.
        QTest::newRow("unreadable report time")
            << QByteArray(R"({"name":"a1","lastStatusReportTime":"yesterday"})") << "a1" << dash
            << ""
            << "" << QDateTime() << true << "a1";
    }
    void fromAmapi() {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, model);
        QFETCH(QString, androidVersion);
        QFETCH(QString, state);
        QFETCH(QDateTime, reported);
        QFETCH(bool, compliant);
        QFETCH(QString, friendlyName);

        const QJsonDocument doc = QJsonDocument::fromJson(json);
        // Without this check a typing error in a row would pass unnoticed as an empty object,
        // since doc.object() returns one for anything else.
        QVERIFY(doc.isObject());
        const Device device = Device::fromAmapi(doc.object());
        QCOMPARE(device.id(), id);
        QCOMPARE(device.model(), model);
        QCOMPARE(device.androidVersion(), androidVersion);
        QCOMPARE(device.state(), state);
        // Presence is compared first, so the dereference below never touches an empty optional.
        QCOMPARE(device.lastStatusReportTime().has_value(), reported.isValid());
        if (reported.isValid())
            QCOMPARE(*device.lastStatusReportTime(), reported);
        QCOMPARE(device.policyCompliant(), compliant);
        QCOMPARE(device.friendlyName(), friendlyName);
    }

    // Null is accepted for these two members, as a row of fromAmapi_data shows, but another value
    // that is not an object is a TypeError. The list row holds an object with a model, which must
    // not be picked out of it.
    void fromAmapiRefusesNestedNonObjects_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("hardwareInfo number") << QByteArray(R"({"hardwareInfo":5})");
        QTest::newRow("hardwareInfo text") << QByteArray(R"({"hardwareInfo":"Pixel"})");
        QTest::newRow("hardwareInfo array") << QByteArray(R"({"hardwareInfo":[{"model":"x"}]})");
        QTest::newRow("softwareInfo false") << QByteArray(R"({"softwareInfo":false})");
    }
    void fromAmapiRefusesNestedNonObjects() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 Device::fromAmapi(QJsonDocument::fromJson(json).object()));
    }

    void reportTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: none

        const QDateTime at = utc("2025-03-14T09:26:53Z");
        const QDate day(2025, 3, 14);
        QTest::newRow("UTC") << "2025-03-14T09:26:53Z" << at;
        // Truncated, not rounded: .589999999 gives 589 ms, where rounding would give 590.
        QTest::newRow("nine fraction digits, truncated to ms")
            << "2025-03-14T09:26:53.589999999Z" << at.addMSecs(589);
        QTest::newRow("one fraction digit") << "2025-03-14T09:26:53.5Z" << at.addMSecs(500);
        QTest::newRow("twelve fraction digits")
            << "2025-03-14T09:26:53.123456789123Z" << at.addMSecs(123);
        QTest::newRow("positive offset") << "2025-03-14T11:26:53+02:00" << at;
        // Going from a negative offset to UTC adds it: 04:56:53.250 plus 4 h 30 min is
        // 09:26:53.250.
        QTest::newRow("negative half-hour offset")
            << "2025-03-14T04:56:53.250-04:30" << at.addMSecs(250);
        QTest::newRow("offset without colon") << "2025-03-14T09:26:53+0000" << at;
        QTest::newRow("lower-case designators") << "2025-03-14t09:26:53z" << at;
        QTest::newRow("space separator") << "2025-03-14 09:26:53Z" << at;
        QTest::newRow("basic format") << "20250314T092653Z" << at;
        QTest::newRow("no zone: local time")
            << "2025-03-14T09:26:53" << QDateTime(day, QTime(9, 26, 53));
        QTest::newRow("no seconds, local") << "2025-03-14T09:26" << QDateTime(day, QTime(9, 26));
        QTest::newRow("date only: local midnight") << "2025-03-14" << QDateTime(day, QTime(0, 0));
        // Near misses of the accepted forms: a day, hour, second or offset out of range, a point
        // without digits, a missing separator, or something left over at either end. Each must
        // give no value instead of being rolled over or partly read. The text doubles as the row
        // name, so the empty one needs a name of its own.
        for (const char *bad :
             {"", "yesterday", "2025-02-30T00:00:00Z", "2025-03-14T24:00:00Z",
              "2025-03-14T09:26:60Z", "2025-03-14T09:26:53.Z", "2025-03-14T09:26:53ZZ",
              "2025-03-14T09:26:53+2", "2025-3-14", " 2025-03-14", "2025-03-14T", "2025-03-1409:26",
              "2025-03-14T09:26:53+24:00", "1741944413"})
            QTest::newRow(bad[0] ? bad : "empty") << QString::fromLatin1(bad) << QDateTime();
    }
    // Compares instants as milliseconds since the epoch, so the zone in which a parsed time is
    // expressed does not matter here.
    void reportTime() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto parsed = parseReportTime(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    // Guards the rows without a zone in reportTime_data. Those would also pass with a parser that
    // assumes UTC if the machine ran in UTC, because their expected values are built in the same
    // local zone.
    void localTimeIsNotUtc() {
        // In Berlin, 09:26:53 local on 14 March is 08:26:53 UTC.
        const auto parsed = parseReportTime(u"2025-03-14T09:26:53");
        QVERIFY(parsed);
        QCOMPARE(parsed->toUTC(), utc("2025-03-14T08:26:53Z"));
    }

    void isStale_data() {
        QTest::addColumn<bool>("reported");
        QTest::addColumn<qint64>("nowAfterReportMs");
        QTest::addColumn<bool>("stale");
        // 86,400,000 ms. The limit itself is still fresh: a report is stale only when its age is
        // greater than this, and a single millisecond more is enough, so the age must not be cut
        // to whole hours or seconds.
        const qint64 day = 24LL * 60 * 60 * 1000;
        QTest::newRow("23 h 59 min") << true << day - 60'000 << false;
        QTest::newRow("exactly 24 h") << true << day << false;
        QTest::newRow("24 h and 1 ms") << true << day + 1 << true;
        QTest::newRow("24 h and 1 s") << true << day + 1000 << true;
        QTest::newRow("report in the future") << true << -3'600'000LL << false;
        // Without a report the device is stale whatever the time; the offset in this row has no
        // influence.
        QTest::newRow("no report") << false << 0LL << true;
    }
    void isStale() {
        QFETCH(bool, reported);
        QFETCH(qint64, nowAfterReportMs);
        QFETCH(bool, stale);
        const QDateTime report = utc("2025-03-14T09:26:53.589Z");
        const Device device(QStringLiteral("a1"), QStringLiteral("M"), {}, {},
                            reported ? std::optional(report) : std::nullopt, true);
        // "Now" is derived from the report and passed in, so the limits can be hit to the
        // millisecond without depending on the clock.
        const QDateTime now = report.addMSecs(nowAfterReportMs);
        QCOMPARE(device.isStale(now), stale);
        QCOMPARE(device.isOnline(now), !stale);
    }

    // Covers the calls without an argument, which take the current time. Both reports lie a minute
    // away from a limit, one 60 s old and the other 24 h and 60 s, so a slow run does not change
    // the result.
    void isStaleFollowsTheClock() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Device recent({}, {}, {}, {}, now.addSecs(-60), true);
        const Device old({}, {}, {}, {}, now.addSecs(-24 * 3600 - 60), true);
        QVERIFY(recent.isOnline());
        QVERIFY(old.isStale());
    }

    // The fast reading against the reference reading on replies chosen to hit every rule where
    // the two parsers could part ways. `fast` says whether the fast reading handles the reply
    // itself (true) or must leave it to the reference reading (false).
    void readFleetMatchesReference_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fast");

        auto row = [](const char *name, int status, const QByteArray &body, bool fast) {
            QTest::newRow(name) << status << body << fast;
        };
        row("empty object", 200, "{}", true);
        row("devices null", 200, R"({"devices":null})", true);
        row("objects and other items", 200,
            R"({"devices":[{"name":"e/d/a"},7,"x",null,[{"id":"in"}],{"id":"c"}]})", true);
        row("repeated devices key, last wins", 200,
            R"({"devices":[{"id":"a"}],"devices":[{"id":"b"},{"id":"c"}]})", true);
        row("repeated devices key, last null", 200, R"({"devices":[{"id":"a"}],"devices":null})",
            true);
        // The later, valid list would win, yet the fast reading gives up as soon as the first
        // value is not a list. That costs time but not correctness, since the reference then
        // decides.
        row("repeated devices key, first not a list", 200,
            R"({"devices":5,"devices":[{"id":"a"}]})", false);
        // The last of each repeated member counts, also inside hardwareInfo. The device has id
        // "b", model "N" and is compliant, and the first hardwareInfo, the number 7, must not
        // cause a refusal because an object replaces it.
        row("repeated device members", 200,
            R"({"devices":[{"name":"e/d/a","name":"e/d/b","hardwareInfo":7,"hardwareInfo":{"model":"M","model":"N"},"policyCompliant":false,"policyCompliant":true}]})",
            true);
        row("escaped strings and keys", 200,
            "{\"dev\\u0069ces\":[{\"n\\u0061me\":\"enterprises\\/x\\/devices\\/\\u0041b\","
            "\"model\":\"\\u2014\",\"state\":\"A\\\"B\\\\C\\/"
            "\",\"appliedState\":\"\\ud83d\\ude00\"}]}",
            true);
        // Numbers at the edges of exact representation: 9007199254740993 is 2^53 + 1, which a
        // double can't hold, 9223372036854775808 is one above the largest signed 64-bit integer,
        // and its negative is the smallest one. The others probe forms whose text can change: -0,
        // 1.0, 2.50 and a zero with a huge exponent.
        row("numbers as text", 200,
            R"({"devices":[{"id":7,"model":7.5,"state":1e2,"appliedState":-0},{"id":9007199254740993,"model":1.0,"state":2.50},{"id":9223372036854775808,"model":1e-7,"state":0e999},{"id":-9223372036854775808}]})",
            true);
        row("huge numbers as text", 200,
            R"({"devices":[{"id":1e300,"model":-1e300,"hardwareInfo":{"model":1e308}}]})", true);
        row("booleans and null as members", 200,
            R"({"devices":[{"id":true,"model":false,"state":null,"appliedState":true}]})", true);
        row("byte order mark", 200, "\xEF\xBB\xBF{\"devices\":[{\"id\":\"a\"}]}", true);
        // Inside a string the mark is a character: kept, plain or escaped, once or twice, and in a
        // value many devices share.
        row("byte order mark at the start of strings", 200,
            "{\"devices\":[{\"id\":\"\xEF\xBB\xBF"
            "a\",\"model\":\"\xEF\xBB\xBF\xEF\xBB\xBFM\"},{\"id\":\"\xEF\xBB\xBF\\\\b\","
            "\"model\":\"\xEF\xBB\xBF\xEF\xBB\xBFM\",\"state\":\"\\ufeffS\"}]}",
            true);
        row("white space around", 200, " \r\n\t{ \"devices\" : [ { \"id\" : \"a\" } ] } \n", true);
        row("non-ASCII text", 200,
            "{\"devices\":[{\"id\":\"Gr\xC3\xBC\xC3\x9F"
            "e\xE2\x9C\x93\"}]}",
            true);
        row("model as an object", 200, R"({"devices":[{"id":"a","model":{"b":1,"a":2}}]})", false);
        // This integer is too large even for an unsigned 64-bit type, unlike the
        // 9223372036854775808 above, which the fast reading still handles.
        row("big integer beyond 64 bits", 200, R"({"devices":[{"id":123456789012345678901}]})",
            false);
        row("lone surrogate escape", 200, R"({"devices":[{"id":"\ud800"}]})", false);
        row("raw control character in a string", 200, "{\"devices\":[{\"id\":\"a\x01\"}]}", false);
        row("unknown escape Qt tolerates", 200, R"({"devices":[{"id":"\x"}]})", false);
        row("number forms only Qt accepts", 200, R"({"devices":[{"id":1.,"model":.5}]})", false);
        // 300 levels are too many for the fast reading only; the next row, with 1100, goes beyond
        // Qt's own limit as well. The nesting sits in a member that no device field uses.
        row("nesting deeper than the fast reading goes", 200,
            "{\"devices\":[{\"id\":\"a\",\"x\":" + QByteArray(300, '[') + QByteArray(300, ']') +
                "}]}",
            false);
        row("nesting deeper than Qt accepts", 200,
            "{\"x\":" + QByteArray(1100, '[') + QByteArray(1100, ']') + "}", false);
        // The fast reading must check members it has no use for, because the reference parses the
        // whole document and one bad value anywhere can change the outcome for the entire fleet.
        // The next rows apply the same rule to other kinds of damage.
        row("underflowing number in an unused member", 200,
            R"({"devices":[{"id":"a","x":[1e-400]}]})", false);
        row("overflowing number", 200, R"({"devices":[{"id":"a","x":1e400}]})", false);
        row("bad literal in an unused member", 200, R"({"devices":[{"id":"a","x":tru}]})", false);
        row("bad escape in an unused member", 200, R"({"devices":[{"id":"a","x":"\q"}]})", false);
        row("missing comma in an unused member", 200, R"({"devices":[{"id":"a","x":[1 2]}]})",
            false);
        row("mismatched brackets", 200, R"({"devices":[{"id":"a"}}})", false);
        row("trailing garbage", 200, R"({"devices":[]} x)", false);
        // The length is given because the constructor would otherwise stop at the NUL: 14
        // characters of JSON and the NUL itself make 15.
        row("trailing NUL", 200, QByteArray("{\"devices\":[]}\0", 15), false);
        row("truncated", 200, R"({"devices":[{"id":"a"})", false);
        // C0 AF is an overlong encoding of "/", which UTF-8 forbids.
        row("invalid UTF-8", 200, "{\"devices\":[{\"id\":\"\xC0\xAF\"}]}", false);
        row("hardwareInfo not an object", 200, R"({"devices":[{"id":"a","hardwareInfo":"x"}]})",
            false);
        row("softwareInfo not an object", 200, R"({"devices":[{"id":"a","softwareInfo":[1]}]})",
            false);
        row("devices not a list", 200, R"({"devices":{"id":"a"}})", false);
        row("root is a list", 200, R"([{"id":"a"}])", false);
        row("root is a string", 200, R"("devices")", false);
        row("empty 200", 200, "", false);
        row("HTML 200", 200, "<html>ok</html>", false);
        row("empty 204", 204, "", false);
        // From here on the status lies outside 200 to 299, so the last column is not checked;
        // these rows compare only the failures of the two readings.
        row("404 with detail", 404, R"({"detail":"Unknown instance"})", false);
        row("500 with message", 500, R"({"detail":null,"message":"boom"})", false);
        row("502 HTML", 502, "<html>Bad Gateway</html>", false);
        row("401 JSON string", 401, R"("denied")", false);
        row("no status", -1, "", false);
    }
    void readFleetMatchesReference() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, fast);
        const HttpReply reply{status, body};
        // Calls readFleet, which looks at the status as well as the body, and so covers the
        // replies that the fast reading leaves alone.
        const QString difference = differenceBetweenReadings(reply);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // readFleetFast sees only the body and knows nothing of the status. Checking it directly
        // catches a fast reading that gives up too often, which the comparison above can't notice,
        // as both sides would then come from the reference.
        if (status >= 200 && status <= 299)
            QCOMPARE(readFleetFast(body).has_value(), fast);
    }

    void readFleetMatchesReferenceOnGeneratedFleets_data() {
        QTest::addColumn<bool>("varied");
        QTest::newRow("realistic") << false;
        QTest::newRow("varied") << true;
    }
    void readFleetMatchesReferenceOnGeneratedFleets() {
        QFETCH(bool, varied);
        const QByteArray body = sampleFleetJson(3000, 20250314, varied);
        // Large enough for the fast reading's two threads (from 1 MB on).
        QVERIFY(body.size() > (1 << 20));
        const HttpReply reply{200, body};
        // The direct result is compared, not that of readFleet, so a silent fallback to the
        // reference can't make the loop below pass.
        const auto fast = readFleetFast(body);
        QVERIFY2(fast, "the fast reading left an ordinary fleet to the reference reading");
        const std::vector<Device> reference = readFleetReference(reply, baseUrl);
        // A lower bound, so that two equal but nearly empty lists do not count as success.
        QVERIFY(reference.size() > 2500);
        QCOMPARE(fast->size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            if (!((*fast)[i] == reference[i]))
                QFAIL(qPrintable(QStringLiteral("device %1: %2 vs reference %3")
                                     .arg(i)
                                     .arg(describe((*fast)[i]), describe(reference[i]))));
        }

        // A number Qt refuses in the last device, read by the second thread: refused as Qt does.
        QByteArray damaged = body;
        // The last "}]" begins with the brace that closes the last device, so the new member lands
        // inside that device. JSON allows no leading zero, which makes 01 invalid.
        damaged.insert(damaged.lastIndexOf("}]"), ",\"x\":01");
        QVERIFY(!readFleetFast(damaged));
        const QString difference = differenceBetweenReadings(HttpReply{200, damaged});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // A repeated "devices" key, before and after the fleet: Qt keeps the last, so the items of
        // the other one, read in batches on both threads, are dropped.
        QByteArray items;
        // Builds 1500 small devices, early0 to early1499, with a comma before each except the
        // first.
        for (int i = 0; i < 1500; ++i)
            items += (i ? "," : "") +
                     QByteArray(R"({"name":"enterprises/e1/devices/early%1","hardwareInfo":)"
                                R"({"model":"Early"}})")
                         .replace("%1", QByteArray::number(i));
        // Both bodies are spliced as text: the first drops the closing brace of the fleet and
        // appends a second list, the second drops the opening brace and puts the list in front.
        // This relies on the body starting with "{" and ending with "}" and nothing around them.
        const QByteArray repeatedLater = body.chopped(1) + ",\"devices\":[" + items + "]}";
        const QByteArray repeatedEarlier = "{\"devices\":[" + items + "]," + body.mid(1);
        for (const QByteArray &repeated : {repeatedLater, repeatedEarlier}) {
            QVERIFY(readFleetFast(repeated));
            const QString repeatedDifference = differenceBetweenReadings(HttpReply{200, repeated});
            QVERIFY2(repeatedDifference.isEmpty(), qPrintable(repeatedDifference));
        }
        // The sizes show which list survived: the 1500 early devices when they come last, the
        // generated fleet when it does.
        QCOMPARE(readFleetFast(repeatedLater)->size(), size_t(1500));
        QCOMPARE(readFleetFast(repeatedEarlier)->size(), reference.size());

        // Text that is not UTF-8 in the first device or the last: each thread checks its half.
        for (const bool first : {true, false}) {
            QByteArray broken = body;
            const qsizetype at = first ? broken.indexOf("Google") : broken.lastIndexOf("Google");
            // The byte C0 never occurs in valid UTF-8. It replaces one letter inside a string, so
            // the JSON structure stays intact and only the encoding check can refuse the body.
            broken[at + 3] = '\xC0';
            QVERIFY(!readFleetFast(broken));
            const QString brokenDifference = differenceBetweenReadings(HttpReply{200, broken});
            QVERIFY2(brokenDifference.isEmpty(), qPrintable(brokenDifference));
        }
    }

    // A large fleet is read in two halves from an item after the middle that begins like the
    // first. Here the middle falls inside the first device, and what follows it that begins like
    // a device is an object nested in that device: the reading must not take it for one.
    void largeFleetWhoseMiddleFallsInsideADevice() {
        // The body has a little over 1,200,000 bytes, enough for two threads. Its middle, near
        // 600,000, lies in the 800,000 letters of the first pad. The first object after it,
        // {"q":0}, does not begin like a device, but {"name":"nested"} does and would be a wrong
        // place to split.
        const QByteArray body = "{\"devices\":[{\"name\":\"enterprises/e/devices/a\",\"pad\":\"" +
                                QByteArray(800000, 'x') +
                                "\",\"parts\":[{\"q\":0},{\"name\":\"nested\"}]},"
                                "{\"name\":\"enterprises/e/devices/b\",\"pad\":\"" +
                                QByteArray(400000, 'y') + "\",\"parts\":[{\"name\":\"n2\"}]},7]}";
        const auto fast = readFleetFast(body);
        QVERIFY(fast);
        // Two devices: the nested objects are not counted and the closing 7 is skipped.
        QCOMPARE(fast->size(), size_t(2));
        QCOMPARE(fast->at(1).id(), QStringLiteral("b"));
        const QString difference = differenceBetweenReadings(HttpReply{200, body});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Damaged copies of a varied fleet: whatever the damage, the fast reading never accepts what
    // the reference refuses and never reads a device differently.
    void readFleetMatchesReferenceOnDamagedBodies() {
        // A varied fleet, and a small body dense in structure so that damage often hits it.
        const QByteArray bases[] = {
            sampleFleetJson(6, 77, true),
            "{\"devices\":[{\"name\":\"a/b\",\"id\":1,\"model\":\"x\",\"hardwareInfo\":{\"model\":"
            "[1,{\"a\":null}]},\"softwareInfo\":{\"androidVersion\":\"\\u00e9\"},\"state\":\"S\","
            "\"policyCompliant\":false,\"x\":[true,false,null,-1.5e-3,{\"k\":\"v\\n\"}]},2,\"s\","
            "null,{\"id\":\"q\"}],\"n\":{}}"};
        // The fixed seed makes each run damage the bodies in the same way, since the C++ standard
        // defines the sequence of mt19937. A failing round can therefore be repeated.
        std::mt19937 random(4242);
        static const char characters[] = "{}[]\",:\\/0123456789.eE-+tfnul \x01\x7f\xC3\xFF";
        // The explicit length leaves out the terminating NUL. The set mixes JSON punctuation,
        // digits, letters of the literals, control characters and bytes that break UTF-8, so an
        // edit is likely to hit a rule of the parser.
        const QByteArray alphabet(characters, sizeof characters - 1);
        int acceptedByFast = 0;
        for (int round = 0; round < 4000; ++round) {
            // A fresh copy each round, alternating between the bases, so damage does not pile up
            // from one round to the next.
            QByteArray body = bases[round % 2];
            const int edits = 1 + int(random() % 3);
            for (int e = 0; e < edits; ++e) {
                // The size is read again for each edit because earlier ones change it. It can't
                // reach zero: three edits remove at most nine bytes, far fewer than either base
                // has.
                const qsizetype at = qsizetype(random() % quint32(body.size()));
                const char c = alphabet[qsizetype(random() % quint32(alphabet.size()))];
                // One of three kinds of damage: remove one to three bytes, insert a character, or
                // overwrite one. An overwrite can put back the same character, which leaves the
                // body valid.
                switch (random() % 3) {
                case 0:
                    body.remove(at, 1 + qsizetype(random() % 3));
                    break;
                case 1:
                    body.insert(at, c);
                    break;
                default:
                    body[at] = c;
                }
            }
            const QString difference = differenceBetweenReadings(HttpReply{200, body});
            // The message carries the round and the body. Percent-encoding keeps control and
            // non-ASCII bytes readable, while the listed JSON punctuation stays as it is.
            if (!difference.isEmpty())
                QFAIL(qPrintable(QStringLiteral("round %1: %2\nbody: %3")
                                     .arg(round)
                                     .arg(difference, QString::fromLatin1(body.toPercentEncoding(
                                                          " {}[]\":,/\\.-+_")))));
            // Counts the rounds in which two different parsers were really compared. When the fast
            // reading gives up, readFleet and the reference agree without proving much, so the
            // check after the loop demands more than 300 such rounds out of 4000.
            acceptedByFast += readFleetFast(body).has_value() ? 1 : 0;
        }
        // Most damage lands inside text and leaves the JSON valid: those went the fast way.
        QVERIFY2(acceptedByFast > 300, qPrintable(QString::number(acceptedByFast)));
    }

    void readFleetOffThreadResumesOnTheCaller() {
        // Starts as null, so the thread comparison at the end also fails if the coroutine never
        // got past its co_await.
        QThread *resumedOn = nullptr;
        const auto devices = awaitTask(readOffThreadFrom(
            HttpReply{200, R"({"devices":[{"name":"e/d/a1"},{"id":"b2"}]})"}, &resumedOn));
        QCOMPARE(devices.size(), size_t(2));
        QCOMPARE(devices[1].id(), QStringLiteral("b2"));
        QCOMPARE(resumedOn, QThread::currentThread());
    }

    // A failure raised while reading off the thread must reach the awaiting caller with its type
    // and data. The 404 arrives as an ApiException with its status, and the "detail" text as the
    // message. The second case has a good status but an object instead of a list, which is a
    // TypeError. The thread pointer is not checked, because the co_await throws before it is
    // written.
    void readFleetOffThreadKeepsTheFailure() {
        QThread *resumedOn = nullptr;
        try {
            awaitTask(
                readOffThreadFrom(HttpReply{404, R"({"detail":"Unknown instance"})"}, &resumedOn));
            QFAIL("expected an ApiException");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 404);
            QCOMPARE(e.message(), QStringLiteral("Unknown instance"));
        }
        QVERIFY_THROWS_EXCEPTION(TypeError, awaitTask(readOffThreadFrom(
                                                HttpReply{200, R"({"devices":{}})"}, &resumedOn)));
    }
};

BREVANT_TEST_MAIN(TestDevice)
#include "test_device.moc"

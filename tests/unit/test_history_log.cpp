// The history's store on a real database file: recording, reading with each filter newest first,
// the pages a list reads as it scrolls, its CSV, and a failed write that must not fail the action.
#include "assignment_store.h"
#include "await.h"
#include "csv_reader.h"
#include "device_policy.h"
#include "failure.h"
#include "history_log.h"
#include "history_rows.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "policy_service.h"
#include "test_main.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#if !defined(Q_OS_WIN)
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// The fields are given by position, so they must follow the order in which HistoryEntry declares
// them. The leading 0 is a placeholder for the id: rows that are read back carry ids of their own,
// and paging relies on those.
HistoryEntry entry(const QString &time, const QString &deviceId, const QString &action,
                   const QString &details, const QString &outcome = QStringLiteral("sent")) {
    return HistoryEntry{0,
                        time,
                        QStringLiteral("ann"),
                        QStringLiteral("ws1"),
                        QStringLiteral("window"),
                        deviceId,
                        action,
                        details,
                        outcome};
}

// A part left empty does not narrow the result: filterOf({}, "command") finds commands of every
// device.
HistoryFilter filterOf(const QString &deviceId, const QString &action = {},
                       const QString &text = {}, const QString &since = {}) {
    HistoryFilter filter;
    filter.deviceId = deviceId;
    filter.action = action;
    filter.text = text;
    filter.since = since;
    return filter;
}

// Rows without details stay in the list as empty strings, so a comparison checks the number and
// order of rows as well.
QStringList detailsOf(const std::vector<HistoryEntry> &entries) {
    QStringList details;
    for (const HistoryEntry &e : entries)
        details << e.details;
    return details;
}

} // namespace

// Qt Test keeps data columns as variants, so these types must be declared before addColumn() and
// QFETCH can use them.
Q_DECLARE_METATYPE(HistoryFilter)
Q_DECLARE_METATYPE(DevicePolicy)
Q_DECLARE_METATYPE(std::optional<DevicePolicy>)

class TestHistoryLog : public QObject {
    Q_OBJECT
    std::unique_ptr<IsolatedProfile> _profile;
    // Shared, because the list model and the assignment store under test take the log as a shared
    // pointer.
    std::shared_ptr<HistoryLog> _log;

private slots:
    // Runs before each data row too, so every case starts from exactly these six rows on a
    // database of its own. The database must be open before the first write.
    void init() {
        _profile = std::make_unique<IsolatedProfile>();
        awaitTask(LocalDatabase::initialize());
        _log = std::make_shared<HistoryLog>(HistoryOrigin::Window);
        // Written in time order, as the panel writes them.
        for (const HistoryEntry &e :
             {entry("2025-01-01T08:00:00.000Z", "d1", "command", "LOCK"),
              entry("2025-01-02T08:00:00.000Z", "d2", "wipe", ""),
              entry("2025-01-03T08:00:00.000Z", "", "enrollment", ""),
              entry("2025-01-04T08:00:00.000Z", "d1", "policy", "cameraDisabled, kioskMode"),
              entry("2025-01-05T08:00:00.000Z", "d3", "command", "REBOOT",
                    "ApiException(503): Central is down for 100% of the time"),
              entry("2025-01-06T08:00:00.000Z", "d1", "assign", "=Ann, Lee <a@x>")})
            awaitTask(_log->write(e));
    }
    // The log goes first, then the database is reset, and the profile is removed once nothing here
    // uses it any more.
    void cleanup() {
        _log.reset();
        LocalDatabase::resetForTesting();
        _profile.reset();
    }

    void readsNewestFirstThroughEachFilter_data() {
        QTest::addColumn<HistoryFilter>("filter");
        // A limit of -1 reads all matching rows.
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QStringList>("details");
        const QString lock = QStringLiteral("LOCK"), reboot = QStringLiteral("REBOOT"),
                      policy = QStringLiteral("cameraDisabled, kioskMode"),
                      assign = QStringLiteral("=Ann, Lee <a@x>");
        // The two empty strings are the enrollment and the wipe, which were written without
        // details.
        QTest::newRow("everything") << HistoryFilter{} << qsizetype(-1)
                                    << QStringList{assign, reboot, policy, {}, {}, lock};
        QTest::newRow("one device")
            << filterOf("d1") << qsizetype(-1) << QStringList{assign, policy, lock};
        QTest::newRow("one action")
            << filterOf({}, "command") << qsizetype(-1) << QStringList{reboot, lock};
        // The search text is capitals, the stored key is "kioskMode", and part of a field is
        // enough for a match.
        QTest::newRow("text in any case")
            << filterOf({}, {}, "KIOSK") << qsizetype(-1) << QStringList{policy};
        QTest::newRow("text matches the outcome, % is no wildcard")
            << filterOf({}, {}, "100%") << qsizetype(-1) << QStringList{reboot};
        // As a wildcard, "_" would stand for one character, and "d_" would match the "d," in
        // "cameraDisabled, kioskMode". Taken literally it matches no row.
        QTest::newRow("_ is no wildcard")
            << filterOf({}, {}, "d_") << qsizetype(-1) << QStringList{};
        // The bound is inclusive: the policy row carries exactly this time and is still found.
        QTest::newRow("since a time") << filterOf({}, {}, {}, "2025-01-04T08:00:00.000Z")
                                      << qsizetype(-1) << QStringList{assign, reboot, policy};
        // All the parts must hold at once. Device d1 has three rows, and one of them is a command
        // with this text.
        QTest::newRow("filters together")
            << filterOf("d1", "command", "lock") << qsizetype(-1) << QStringList{lock};
        QTest::newRow("a page") << HistoryFilter{} << qsizetype(2) << QStringList{assign, reboot};
    }
    void readsNewestFirstThroughEachFilter() {
        QFETCH(HistoryFilter, filter);
        QFETCH(qsizetype, limit);
        QFETCH(QStringList, details);
        const auto rows = awaitTask(_log->read(filter, limit));
        QCOMPARE(detailsOf(rows), details);
        // The next page goes on where this one ended.
        if (limit > 0) {
            // The bound is exclusive. The first page ends with the REBOOT row, so the second
            // starts with the next older one, the policy row, followed by the enrollment with its
            // empty details. A page that began with REBOOT again would show the row twice.
            filter.beforeId = rows.back().id;
            QCOMPARE(detailsOf(awaitTask(_log->read(filter, limit))),
                     QStringList({QStringLiteral("cameraDisabled, kioskMode"), QString()}));
        }
    }

    void recordStampsTheRunAndTheOutcome() {
        // One millisecond of slack, so that rounding in the stored time cannot put it before this
        // moment.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        // A null exception pointer means that the action went well and gives the outcome "sent".
        awaitTask(_log->record(QStringLiteral("d9"), QStringLiteral("command"),
                               QStringLiteral("LOCK"), nullptr));
        awaitTask(_log->record(
            QStringLiteral("d9"), QStringLiteral("wipe"), QString(),
            std::make_exception_ptr(ApiException(404, QStringLiteral("No such device.")))));
        // The device id d9 is not among the rows from init(), so the filter leaves just the two
        // recorded here. The wipe was recorded last and is therefore row 0.
        const auto rows = awaitTask(_log->read(filterOf("d9")));
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].outcome, QStringLiteral("ApiException(404): No such device."));
        QCOMPARE(rows[1].outcome, QStringLiteral("sent"));
        for (const HistoryEntry &e : rows) {
            QCOMPARE(e.origin, QStringLiteral("window"));
            QVERIFY(!e.osUser.isEmpty());
            QCOMPARE(e.host, _log->host());
            // The time must parse as ISO text with milliseconds, end in "Z" for UTC, and lie
            // between the start of the test and now.
            const QDateTime time = QDateTime::fromString(e.time, Qt::ISODateWithMs);
            QVERIFY2(e.time.endsWith(u'Z') && time >= before &&
                         time <= QDateTime::currentDateTimeUtc(),
                     qPrintable(e.time));
        }
        QCOMPARE(HistoryLog(HistoryOrigin::CommandLine).origin(), QStringLiteral("command line"));
    }

    // The outcome keeps Central's status and a short message on one line; a reply's structured
    // body, which may echo the request and its secrets, never reaches the history (or its CSV).
    void outcomeKeepsTheStatusAndAShortMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("outcome");
        // A validation reply that repeats the request, passphrase included. It is a JSON array,
        // while the next case but one is a JSON object.
        const QString echoed =
            QStringLiteral(R"([{"type":"string_too_short","loc":["body","wifi","passphrase"],)"
                           R"("input":{"ssid":"Office","passphrase":"hunter2-secret"}}])");
        QTest::newRow("a short detail") << 409 << QStringLiteral("Device is not reachable")
                                        << QStringLiteral("ApiException(409): Device is not "
                                                          "reachable");
        // The status is kept, since it still tells the reader what kind of failure it was. The
        // body is replaced as a whole by a fixed sentence and not searched for secrets.
        QTest::newRow("a request echoed in a 422")
            << 422 << echoed
            << QStringLiteral("ApiException(422): Central's reply is not kept in the history.");
        QTest::newRow("a whole object body")
            << 400 << QStringLiteral(R"({"passphrase":"hunter2-secret","ssid":"Office"})")
            << QStringLiteral("ApiException(400): Central's reply is not kept in the history.");
        // The run of carriage return, line feed and tab becomes one space. The escape character
        // becomes a space too, and the printable "[31m" after it stays.
        QTest::newRow("lines and control characters")
            << 500 << QStringLiteral("Internal\r\n\tfailure\x1b[31m")
            << QStringLiteral("ApiException(500): Internal failure [31m");
        // The cut message has maxMessageLength characters, the ellipsis included: maxMessageLength
        // - 1 times "x" and then "…". The "ApiException(503): " in front is not counted.
        QTest::newRow("a long message")
            << 503 << QString(1000, u'x')
            << QStringLiteral("ApiException(503): ") +
                   QString(HistoryLog::maxMessageLength - 1, u'x') + QStringLiteral("…");
    }
    void outcomeKeepsTheStatusAndAShortMessage() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, outcome);
        awaitTask(_log->record(QStringLiteral("d9"), QStringLiteral("policy"), QString(),
                               std::make_exception_ptr(ApiException(status, message))));
        const auto rows = awaitTask(_log->read(filterOf("d9")));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].outcome, outcome);
        // Searches all columns of the CSV at once, so the secret would be found in whichever field
        // it had landed.
        QVERIFY(!HistoryLog::toCsv(rows).contains("hunter2"));
    }

    // The filter ignores case beyond ASCII, and the count follows the filter.
    void filterFoldsCaseInAnyScript_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("details");
        const QString zoe = QStringLiteral("Zoë Ünal"), greek = QStringLiteral("Σίσυφος");
        QTest::newRow("capitals with a diaeresis") << QStringLiteral("ZOË") << QStringList{zoe};
        QTest::newRow("lower case") << QStringLiteral("ünal") << QStringList{zoe};
        // The search text is "e" followed by a combining diaeresis, while the row holds the single
        // character "ë". They match only if both are brought to the same Unicode form before the
        // comparison.
        QTest::newRow("decomposed form") << QStringLiteral("zoe\u0308") << QStringList{zoe};
        // Case is folded but accents are not dropped, so a plain "E" does not find "ë".
        QTest::newRow("no diaeresis is another letter") << QStringLiteral("ZOE") << QStringList{};
        // The last capital sigma must match the final form "ς" in the stored name. Plain
        // lower-casing of single letters gives "σ" there, which would miss it.
        QTest::newRow("Greek capitals") << QStringLiteral("ΣΊΣΥΦΟΣ") << QStringList{greek};
    }
    void filterFoldsCaseInAnyScript() {
        QFETCH(QString, text);
        QFETCH(QStringList, details);
        awaitTask(_log->write(entry("2025-02-01T00:00:00.000Z", "d7", "assign", "Zoë Ünal")));
        awaitTask(_log->write(entry("2025-02-02T00:00:00.000Z", "d8", "assign", "Σίσυφος")));
        HistoryFilter filter;
        filter.text = text;
        QCOMPARE(detailsOf(awaitTask(_log->read(filter))), details);
        // The count must apply the same rule as the read, or a screen would show a total that
        // differs from its rows.
        QCOMPARE(awaitTask(_log->count(filter)), qint64(details.size()));
        // Six rows from init() and the two written above.
        QCOMPARE(awaitTask(_log->count(HistoryFilter{})), qint64(8));
    }

    // The user is the operating system's account of the process, whatever the environment says.
    void userIsTheProcessAccount() {
        const QByteArray saved = qgetenv("USER");
        qputenv("USER", "somebody-else");
        const HistoryLog log(HistoryOrigin::Window);
        // Put back before the checks, because a failed QVERIFY returns from the test at once and
        // would leave the false name in place for the tests after it.
        qputenv("USER", saved);
        QVERIFY(!log.osUser().isEmpty());
        QVERIFY(log.osUser() != QStringLiteral("somebody-else"));
#if !defined(Q_OS_WIN)
        // The expected name comes from the account of the effective user id, a call that Windows
        // does not have.
        QCOMPARE(log.osUser(), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
#endif
    }

    // A list of 450 matching rows reads 200, then 200 more as it scrolls, then the last 50.
    void rowsArriveAPageAtATime() {
        // All 450 rows carry the same time, so their order can come only from the order of
        // writing. The number in the details shows it: "449" was written last and must be read
        // first.
        for (int i = 0; i < 450; ++i)
            awaitTask(_log->write(entry(QStringLiteral("2025-02-01T00:00:00.000Z"), "bulk",
                                        "command", QString::number(i))));
        HistoryRows rows(_log);
        // Loading fetches the first page alone, although 450 rows match.
        awaitTask(rows.load(filterOf("bulk")));
        QCOMPARE(rows.rowCount(), 200);
        // The model is a flat list, so the empty index, its root, is the parent that has more
        // rows.
        QVERIFY(rows.canFetchMore({}));
        QCOMPARE(rows.data(rows.index(0), HistoryRows::DetailsRole).toString(),
                 QStringLiteral("449"));
        QCOMPARE(rows.data(rows.index(0), HistoryRows::ActionLabelRole).toString(),
                 QStringLiteral("Command"));
        // User and host are stored as separate fields and joined for display.
        QCOMPARE(rows.data(rows.index(0), HistoryRows::UserRole).toString(),
                 QStringLiteral("ann@ws1"));
        // Returns before the rows have arrived. They are added from the event loop, so the row
        // counts below are polled.
        rows.fetchMore({});
        // One page at a time: no second fetch while this one runs (on a loaded machine the
        // read may already be back here).
        QVERIFY(!rows.canFetchMore({}) || rows.rowCount() == 400);
        QTRY_COMPARE(rows.rowCount(), 400);
        rows.fetchMore({});
        QTRY_COMPARE(rows.rowCount(), 450);
        // The last page brought 50 rows, and the model must know that nothing is left, or a view
        // would go on asking.
        QVERIFY(!rows.more());
        // The very first row written stands at the end. Together with the count of 450 this shows
        // that the pages fit together without a gap or a repeat.
        QCOMPARE(rows.data(rows.index(449), HistoryRows::DetailsRole).toString(),
                 QStringLiteral("0"));

        // A new filter starts again from the newest; a failed row reads as failed.
        awaitTask(rows.load(filterOf("d3")));
        // The 450 rows of the old filter are gone: a load replaces the rows and does not append to
        // them.
        QCOMPARE(rows.rowCount(), 1);
        // The one row of d3 has the outcome "ApiException(503): …", which is what makes it read as
        // failed.
        QVERIFY(rows.data(rows.index(0), HistoryRows::FailedRole).toBool());
    }

    void csvFollowsThePanelsRules() {
        const auto entries = awaitTask(_log->read(filterOf("d1")));
        const QList<QStringList> csv = readCsv(HistoryLog::toCsv(entries));
        // The header and the three rows of d1.
        QCOMPARE(csv.size(), 4);
        // The names and their order are fixed here, since readers of the file go by them. The
        // row's id is not exported.
        QCOMPARE(csv[0], QStringList({"time", "user", "host", "origin", "device_id", "action",
                                      "details", "outcome"}));
        // The comma quoted, the leading "=" neutralised for a spreadsheet.
        QCOMPARE(csv[1], QStringList({"2025-01-06T08:00:00.000Z", "ann", "ws1", "window", "d1",
                                      "assign", "'=Ann, Lee <a@x>", "sent"}));
        // The oldest row comes last, and column 6, counted from 0, holds the details.
        QCOMPARE(csv[3].at(6), QStringLiteral("LOCK"));
    }

    // The settings a policy save names: keys only, never a value.
    void changedSettingsNameKeysOnly_data() {
        QTest::addColumn<DevicePolicy>("after");
        QTest::addColumn<std::optional<DevicePolicy>>("before");
        QTest::addColumn<QString>("details");
        const DevicePolicy base;
        // An apply without a change gets a phrase of its own, so that its row does not look like
        // one whose details are missing.
        QTest::newRow("nothing changed")
            << base << std::optional<DevicePolicy>(base) << QStringLiteral("no setting changed");
        QTest::newRow("two switches")
            << DevicePolicy{.cameraDisabled = true, .smsDisabled = true}
            << std::optional<DevicePolicy>(base) << QStringLiteral("cameraDisabled, smsDisabled");
        // Name and passphrase are two fields of the policy but one key of the request, so the row
        // names that key once and neither value.
        QTest::newRow("a Wi-Fi network")
            << DevicePolicy{.wifiSsid = "Office", .wifiPassphrase = "hunter2-secret"}
            << std::optional<DevicePolicy>(base) << QStringLiteral("openNetworkConfiguration");
    }
    void changedSettingsNameKeysOnly() {
        QFETCH(DevicePolicy, after);
        QFETCH(std::optional<DevicePolicy>, before);
        QFETCH(QString, details);
        QCOMPARE(PolicyService::changedSettings(after, before), details);
        // Without the policy as loaded, every key of the body is named.
        const QString all = PolicyService::changedSettings(after, std::nullopt);
        // This holds for the "nothing changed" case as well, where both switches have their
        // defaults: with nothing to compare against, a key is named whatever its value.
        QVERIFY(all.contains(QLatin1String("cameraDisabled")) &&
                all.contains(QLatin1String("smsDisabled")));
        QVERIFY(!all.contains(QLatin1String("hunter2")));
    }

    // A history that cannot be written is logged; the assignment it records still happens.
    void failedWriteLeavesTheActionAlone() {
        // init() has already written its rows, so the table exists up to this point. From here on,
        // each write to the history fails.
        awaitTask(LocalDatabase::instance()->execute(QStringLiteral("DROP TABLE history")));
        AssignmentStore store(_log);
        // Set before the call that logs it. The pattern is anchored at both ends, so the action,
        // the device and the database's reason must all be there, and a missing message fails the
        // test.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^The history could not record the assign of device \"d7\": "
                                 "no such table: history$")));
        awaitTask(store.set(QStringLiteral("d7"), QStringLiteral("Di"), std::nullopt));
        // Read back from the store, so the assignment itself was saved although its history row
        // was not.
        QCOMPARE(awaitTask(store.get(QStringLiteral("d7"))).userName(),
                 std::optional<QString>(QStringLiteral("Di")));
    }
};

BREVANT_TEST_MAIN(TestHistoryLog)
#include "test_history_log.moc"

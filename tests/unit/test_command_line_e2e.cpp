// The command line end to end, in this process: `CommandLine::run` with the arguments a shell
// would pass, against the development Central on a loopback port, the real client, gateway and
// device service, the real assignment store on a database in a temporary profile, and the
// credentials in an in-memory secure store. Output is parsed back (CSV and JSON), never compared
// as text.

#include "assignment_store.h"
#include "await.h"
#include "bulk_command.h"
#include "central_client.h"
#include "central_gateway.h"
#include "cli_commands.h"
#include "command_line.h"
#include "csv_reader.h"
#include "dev_central.h"
#include "device_service.h"
#include "devices_controller.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "raw_sqlite.h"
#include "report_figures.h"
#include "service_registry.h"
#include "test_central.h"
#include "test_main.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#if defined(Q_OS_WIN)
#include <windows.h>
#endif
#include <cerrno>
#include <memory>

namespace {

// This pair goes both into the development Central's configuration and into the secure store the
// panel reads, so the two sides agree. A test that needs them to disagree changes the store
// afterwards, as missingCredentials does.
const QString clientId = QStringLiteral("cli-test");
const QByteArray clientSecret = "cli-secret-for-tests";

// Faults of the development Central: a delay on every reply and a fraction of the devices
// refusing commands.
DevFaults slowAndFailing(int latencyMs, double failCommands = 0) {
    // Fields not set here keep their defaults, and a caller may narrow the result before handing
    // it to Central: interruptStopsSendingAndSummarises adds a path prefix so that the fleet
    // itself is not delayed.
    DevFaults faults;
    faults.latencyMs = latencyMs;
    faults.failCommands = failCommands;
    return faults;
}

// What one run leaves behind. The code starts at -1, which is none of the exit codes the tests
// expect (0, 1 and 2), so a code that was never filled in cannot pass for a result. The defaulted
// comparison lets QCOMPARE check code, output and error text in one go.
struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
    bool operator==(const Result &) const = default;
};

// Shows at most the first 300 bytes of each stream, so a long listing does not swamp the test log.
// Both texts go into one arg() call on purpose: chained calls would take a "%3" occurring in
// standard output for the placeholder of standard error.
QString resultText(const Result &r) {
    return QStringLiteral("exit %1, stdout \"%2\", stderr \"%3\"")
        .arg(r.code)
        .arg(QString::fromUtf8(r.out.left(300)), QString::fromUtf8(r.err.left(300)));
}

// For QCOMPARE, which frees the text.
char *toString(const Result &r) {
    return QTest::toString(resultText(r));
}

// The development Central in this process and a profile of the panel's own: a database and the
// credentials in memory.
struct Fixture {
    // Declared first, so the profile is in place before the other members are built and is
    // destroyed after them.
    IsolatedProfile profile;
    // Shared, not copied: the registry of each run and the clients the tests build themselves all
    // hold this same store, so removing a value here changes what the next run finds.
    std::shared_ptr<MemorySecureStore> secrets =
        MemorySecureStore::holding(clientId, QString::fromLatin1(clientSecret));
    std::unique_ptr<DevCentral> central;
    QString baseUrl;

    // Starts Central before any run and keeps its address in baseUrl. After construction a test
    // may still change the faults or edit the fleet, because runs reach the same Central object
    // over the network while the test holds it directly.
    explicit Fixture(int deviceCount = 30) {
        DevCentralConfig config;
        config.clientId = clientId;
        config.clientSecret = clientSecret;
        config.deviceCount = deviceCount;
        // The seed is fixed, so two fixtures with the same device count are configured identically
        // and a failure can be repeated.
        config.seed = 11;
        central = std::make_unique<DevCentral>(config);
        QString error;
        // Port 0 leaves the choice to the system, so test programs running side by side do not
        // compete for a port. A returned 0 means that listening failed; the constructor then
        // throws, because a constructor has no result to report it with and baseUrl would lead
        // nowhere.
        const quint16 port = central->listenLoopback(0, &error);
        if (port == 0)
            throw std::runtime_error(error.toStdString());
        baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    // `brevant-panel ARGS…` with BREVANT_CENTRAL_URL pointing at the development Central (an
    // explicit --central-url wins, as in the panel).
    Result run(const QStringList &args, bool interactive = false, QByteArray input = {}) {
        // Collects standard output in memory. The buffer lives here and not in runInto, which
        // knows its target merely as a device and therefore returns a Result with an empty `out`,
        // filled in below.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        Result result = runInto(&out, args, interactive, std::move(input));
        result.out = out.data();
        return result;
    }

    // The same, standard output going to `out` (left open; nothing read back from it).
    Result runInto(QIODevice *out, const QStringList &args, bool interactive = false,
                   QByteArray input = {}) {
        // A registry of its own per run stands for a new process. What carries over from one run
        // to the next is what a real user would keep: the credentials, the database in the profile
        // and Central itself.
        ServiceRegistry registry;
        registry.registerInstance<SecureStore>(secrets);
        QBuffer err;
        QBuffer in(&input);
        err.open(QIODevice::WriteOnly);
        in.open(QIODevice::ReadOnly);
        // A default QProcessEnvironment is empty, so variables set on the developer's machine do
        // not reach the command line. The Central address is the one thing it can find there.
        QProcessEnvironment env;
        env.insert(QStringLiteral("BREVANT_CENTRAL_URL"), baseUrl);
        Result result;
        // The list begins with the program name, as argv does, so the tests pass just the
        // arguments after it. The task is awaited to its end inside this function because it holds
        // pointers to the registry and the buffers, all of them locals here.
        result.code =
            awaitTask(CommandLine::run(QStringList{QStringLiteral("brevant-panel")} + args, env,
                                       &registry, CommandLineIo{out, &err, &in, interactive}),
                      60000);
        // Done while the error and input buffers still exist. The registry is declared before them
        // and would be destroyed after them, so leaving the release to its destructor would let
        // services outlive the streams of the run.
        registry.releaseAll();
        result.err = err.data();
        return result;
    }

    // For runs that are expected to succeed and print one JSON object. QVERIFY and QCOMPARE leave
    // the function with a plain return, which does not fit a function with a result, so a failure
    // here ends the whole test program through qFatal, with the output or the parse error as its
    // message.
    QJsonObject runJson(const QStringList &args) {
        const Result r = run(args);
        if (r.code != 0)
            qFatal("%s", qPrintable(resultText(r)));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            qFatal("not a JSON object: %s", qPrintable(error.errorString()));
        return doc.object();
    }

    // The fleet screen's controller over the same Central and database, loaded, with a query.
    std::vector<Device> fleetScreen(const QString &query) {
        // Builds a second, independent path to the same data, which the tests use as the expected
        // value for what the command line prints. The order counts: the database is opened before
        // the controller loads, since loading brings in the assignments, and the query is set on a
        // loaded controller. An empty query gives the whole fleet. The devices are returned by
        // value, so they outlive the controller.
        auto client = std::make_shared<CentralClient>(baseUrl);
        auto service =
            std::make_shared<DeviceService>(std::make_shared<CentralGateway>(client, secrets));
        awaitTask(LocalDatabase::initialize());
        DevicesController controller(service, std::make_shared<AssignmentStore>());
        awaitTask(controller.load());
        controller.setQuery(query);
        return controller.visibleDevices();
    }

    // The devices straight from the service, without filter and without the controller's
    // assignments, so no database has to be opened first. The report test computes its expected
    // figures from this list.
    std::vector<Device> centralFleet() {
        auto client = std::make_shared<CentralClient>(baseUrl);
        DeviceService service(std::make_shared<CentralGateway>(client, secrets));
        return awaitTask(service.list());
    }

    // The index is the position in Central's own list. The listing keeps that order, so the device
    // at index 2 is also row 2 of the JSON list and record 3 of the CSV, after the header.
    QString deviceId(int index) const {
        return QString::fromLatin1(central->fleet().devices().at(size_t(index)).id);
    }

    // "command LOCK a1", "wipe a1": what reached Central beyond reads.
    QStringList logLines() const {
        // Joins kind, type and device ID with spaces, then lets simplified() close the gap a
        // missing part leaves. An entry of kind "wipe" without a type first gives "wipe", two
        // spaces and "a1", and ends as "wipe a1". The log's order is kept, so tests that send
        // several requests at once sort the lines before comparing.
        QStringList lines;
        for (const QJsonValue &entry : central->log()) {
            const QJsonObject e = entry.toObject();
            lines << QStringList{e.value(QStringLiteral("kind")).toString(),
                                 e.value(QStringLiteral("type")).toString(),
                                 e.value(QStringLiteral("device_id")).toString()}
                         .join(u' ')
                         .simplified();
        }
        return lines;
    }

    // Replaces a device's hardware model on Central.
    void setModel(int index, const QString &model) {
        // find() gives a pointer through which the device can be changed; the list is used just to
        // turn the index into an ID.
        SampleDevice *device =
            central->fleet().find(central->fleet().devices().at(size_t(index)).id);
        // A failed QVERIFY returns from this helper but not from the test that called it. The
        // failure is recorded all the same, and the calling test goes on with the device
        // unchanged.
        QVERIFY(device);
        // The match ends at the first quotation mark after the opening one. It therefore needs a
        // model without escaped quotes, so a device that has been given such a model here cannot
        // be given another one the same way.
        static const QRegularExpression pattern(QStringLiteral("\"model\":\"[^\"]*\""));
        QString details = QString::fromUtf8(device->details);
        QVERIFY(details.contains(pattern));
        // Lets Qt do the JSON escaping: the text is wrapped in an array, written compactly, and
        // the brackets are cut off. For the text a"b the array is ["a\"b"], and what remains is
        // "a\"b" with its quotes, ready to stand after "model":.
        const QString value = QString::fromUtf8(
            QJsonDocument(QJsonArray{model}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        details.replace(pattern, QStringLiteral("\"model\":") + value);
        device->details = details.toUtf8();
        // The details were rewritten in place through the pointer, so the fleet has to be told of
        // the edit explicitly.
        central->fleet().changed();
    }
};

// Keeps the order of the devices, so comparing two of these lists checks the sequence as well as
// the membership.
QStringList idsOf(const std::vector<Device> &devices) {
    QStringList ids;
    for (const Device &device : devices)
        ids << device.id();
    return ids;
}

// The same for a parsed listing. A document without a "devices" array gives an empty list instead
// of an error, which the comparison with the expected IDs then shows.
QStringList idsOf(const QJsonObject &list) {
    QStringList ids;
    for (const QJsonValue &device : list.value(QStringLiteral("devices")).toArray())
        ids << device.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

// Runs the listing anew at each call, so it reflects the assignment stored at that moment. The
// first device is deviceId(0), as the listing keeps Central's order.
QJsonObject firstDevice(Fixture &f) {
    return f.runJson({"devices", "list", "--format", "json"})
        .value(QStringLiteral("devices"))
        .toArray()
        .at(0)
        .toObject();
}

// What zbarimg reads from a picture; empty when it finds no code.
QString decodeQr(const QString &path) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    // A program that does not start, one that takes longer than 30 seconds and one that exits with
    // a failure all end in an empty string. tokenOf makes an empty token of that, and the caller's
    // check for 20 characters then fails.
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0)
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).chopped(1); // its newline
}

// The enrollment token inside a provisioning payload.
QString tokenOf(const QString &payload) {
    // Each step of the chain turns a missing or wrong value into an empty one, so text that is not
    // JSON, or lacks the bundle, gives an empty token and no crash. Callers check the length
    // before they rely on the value.
    return QJsonDocument::fromJson(payload.toUtf8())
        .object()
        .value("android.app.extra.PROVISIONING_ADMIN_EXTRAS_BUNDLE")
        .toObject()
        .value("com.google.android.apps.work.clouddpc.EXTRA_ENROLLMENT_TOKEN")
        .toString();
}

// The CSV form of a JSON value: null becomes an empty field, a boolean becomes "true" or "false",
// a string stays as it is. A number would come out empty, because QJsonValue::toString() converts
// strings alone, so this fits a listing whose columns are strings, booleans and nulls.
QString text(const QJsonValue &value) {
    return value.isNull()   ? QString()
           : value.isBool() ? (value.toBool() ? "true" : "false")
                            : value.toString();
}

} // namespace

// Qt Test calls the private slots by name and runs a test once per row of the slot with the same
// name and the suffix _data. Each test builds its own Fixture, so no fleet, database or set of
// credentials passes from one test, or one row, to the next.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // The same fleet as JSON, CSV and table: every device of Central, in its order, with the
    // assignments of the local database.
    void listInEveryFormat() {
        Fixture f;
        // Three cases side by side: device 0 gets a name and an email, device 2 a name alone, and
        // device 1 stays unassigned. The checks on "user" and "email" further down depend on
        // exactly these positions.
        const QString ann = f.deviceId(0);
        const QString bob = f.deviceId(2);
        QCOMPARE(f.run({"devices", "assign", ann, "--name", "Ann Lee", "--email",
                        "ann.lee@corp.example"})
                     .code,
                 0);
        QCOMPARE(f.run({"devices", "assign", bob, "--name", "Bob"}).code, 0);

        // The fleet screen's view of the same data is the yardstick for the three formats. Both
        // assignments are stored before it is loaded, so it sees them too.
        const std::vector<Device> fleet = f.fleetScreen(QString());
        QCOMPARE(fleet.size(), size_t(30));
        const QJsonObject json = f.runJson({"devices", "list", "--format", "json"});
        const QJsonArray devices = json.value(QStringLiteral("devices")).toArray();
        QCOMPARE(idsOf(json), idsOf(fleet));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (qsizetype i = 0; i < devices.size(); ++i) {
            const QJsonObject d = devices.at(i).toObject();
            const Device &expected = fleet[size_t(i)];
            // keys() returns the names in alphabetical order whatever the document's own order
            // was, so this checks which members exist. Their order in the text is the business of
            // jsonKeepsTheColumnsOrder.
            QCOMPARE(d.keys(), (QStringList{"android", "compliant", "email", "id", "last_seen",
                                            "model", "name", "stale", "state", "user"}));
            QCOMPARE(d.value("name").toString(), expected.friendlyName());
            QCOMPARE(d.value("model").toString(), expected.model());
            QCOMPARE(d.value("android").toString(), expected.androidVersion());
            QCOMPARE(d.value("state").toString(), expected.state());
            QCOMPARE(d.value("compliant").toBool(), expected.policyCompliant());
            QCOMPARE(d.value("stale").toBool(), expected.isStale(now));
            if (expected.lastStatusReportTime()) {
                const QString seen = d.value("last_seen").toString();
                // The suffix is checked apart from the value because QDateTime compares moments in
                // time: the same moment written with another offset would pass the comparison
                // below.
                QVERIFY2(seen.endsWith(u'Z'), qPrintable(seen));
                QCOMPARE(QDateTime::fromString(seen, Qt::ISODateWithMs),
                         *expected.lastStatusReportTime());
            } else {
                // A device that has never reported still has the member, set to null, so a reader
                // of the JSON finds the same ten members on each device.
                QVERIFY(d.value("last_seen").isNull());
            }
        }
        QCOMPARE(devices.at(0).toObject()["user"].toString(), QStringLiteral("Ann Lee"));
        QCOMPARE(devices.at(0).toObject()["email"].toString(),
                 QStringLiteral("ann.lee@corp.example"));
        QCOMPARE(devices.at(2).toObject()["user"].toString(), QStringLiteral("Bob"));
        QVERIFY(devices.at(2).toObject()["email"].isNull());
        QVERIFY(devices.at(1).toObject()["user"].isNull());

        // CSV: a header row, then the same values as the JSON document, row by row.
        const Result csv = f.run({"devices", "list", "--format", "csv"});
        QCOMPARE(csv.code, 0);
        QVERIFY(csv.err.isEmpty());
        const QList<QStringList> records = readCsv(csv.out);
        const QStringList header{"id",        "name",      "model", "android", "state",
                                 "compliant", "last_seen", "stale", "user",    "email"};
        // value(0) gives an empty list when there is no record at all, so missing output fails the
        // comparison instead of running past the end. The count checked next protects the at(i +
        // 1) in the loop.
        QCOMPARE(records.value(0), header);
        QCOMPARE(records.size(), devices.size() + 1);
        for (qsizetype i = 0; i < devices.size(); ++i) {
            const QJsonObject d = devices.at(i).toObject();
            QStringList expected;
            // Builds the expected record from the JSON values in the header's order. An unassigned
            // device ends in two empty fields, for user and email, which must still be present in
            // the CSV.
            for (const QString &key : header)
                expected << text(d.value(key));
            QCOMPARE(records.at(i + 1), expected);
        }

        // The table (the default): a header line and one aligned line per device.
        const Result table = f.run({"devices", "list"});
        QCOMPARE(table.code, 0);
        // Skipping empty parts drops the empty piece after the last newline, so the count is the
        // header plus one line per device.
        const QStringList lines = QString::fromUtf8(table.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), devices.size() + 1);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("ID")));
        // The header gives the position at which the names begin. The same position is used for
        // the rows below, which is what checks the alignment.
        const qsizetype nameColumn = lines.at(0).indexOf(QStringLiteral("NAME"));
        for (qsizetype i = 0; i < devices.size(); ++i) {
            QVERIFY(lines.at(i + 1).startsWith(idsOf(fleet).at(i) + u' '));
            // Takes the text from the name column up to the first double space, which separates
            // columns. A remainder of "Pixel 8  Pixel 8  14" gives "Pixel 8": the single space
            // within the name does not end it.
            QCOMPARE(lines.at(i + 1).mid(nameColumn).section(QStringLiteral("  "), 0, 0),
                     fleet[size_t(i)].friendlyName());
        }
    }

    // --query gives what the fleet screen's search field shows for the same text.
    void queryIsTheFleetScreensSearch_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("capitals and spaces") << QStringLiteral("  PIXEL ");
        // Found solely through the assignment the test makes for device 4, so this row shows that
        // the search covers the local assignments and not just what Central sends.
        QTest::newRow("part of an email") << QStringLiteral("lee@corp");
        // A placeholder, recognised by its "<". The real query is made from a device of the fleet,
        // and there is no fleet yet while the rows are being set up.
        QTest::newRow("across model and id") << QStringLiteral("<model-end id-start>");
        // For a listing a blank query is no filter at all, and the test expects devices back. The
        // commands treat the same text differently and refuse it without --all.
        QTest::newRow("spaces only") << QStringLiteral("   ");
        QTest::newRow("a state") << QStringLiteral("provisioning");
        QTest::newRow("nothing matches") << QStringLiteral("no such device");
    }
    void queryIsTheFleetScreensSearch() {
        QFETCH(QString, query);
        Fixture f(60);
        QCOMPARE(f.run({"devices", "assign", f.deviceId(4), "--name", "Ann Lee", "--email",
                        "ann.lee@corp.example"})
                     .code,
                 0);
        if (query.startsWith(u'<')) {
            // Joins the end of the model and the start of the ID with one space. With the model
            // "Pixel 7a" and the ID "b4c9" the query is "7a b4c", which neither field contains by
            // itself, so it can match only where the search looks across the two.
            const Device third = f.fleetScreen(QString()).at(3);
            query = third.model().right(2) + u' ' + third.id().left(3);
        }
        const QStringList expected = idsOf(f.fleetScreen(query));
        const QStringList listed =
            idsOf(f.runJson({"devices", "list", "--query", query, "--format", "json"}));
        QCOMPARE(listed, expected);
        // Two empty lists are equal, so the comparison alone would pass if the search found
        // nothing on either side. Every row but the one meant to match nothing must therefore list
        // something.
        if (query != QLatin1String("no such device"))
            QVERIFY(!listed.isEmpty());
    }

    // Names come from outside: in CSV a formula-looking one is shown, not run, and commas,
    // quotes and line breaks survive the round trip.
    void csvNeutralisesFormulas() {
        Fixture f(8);
        const QString formula = QStringLiteral("=HYPERLINK(\"http://evil.example\",\"Pixel\")");
        // Changes device 1 on Central. Its formula is expected in two columns below, since the
        // name shown for this device is the same text as its model.
        f.setModel(1, formula);
        // One name for each of the leading characters "+", "-" and "@", then one that needs CSV
        // quoting but no apostrophe. They go to devices 2 to 5, so they are found in records 3 to
        // 6: the header takes record 0 and device n is record n + 1.
        const QStringList names{"+44 20 7946 0000", "-1+1", "@SUM(A1)", "Lee, \"Ann\"\nSales"};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(f.run({"devices", "assign", f.deviceId(2 + i), "--name", names.at(i)}).code,
                     0);

        const Result csv = f.run({"devices", "list", "--format", "csv"});
        QCOMPARE(csv.code, 0);
        const QList<QStringList> records = readCsv(csv.out);
        QCOMPARE(records.size(), 9);
        // An apostrophe in front makes a spreadsheet take the cell as text. Field 1 is the name,
        // field 2 the model and, below, field 8 the user, as in the header row that
        // listInEveryFormat checks.
        QCOMPARE(records.at(2).at(1), u'\'' + formula); // name
        QCOMPARE(records.at(2).at(2), u'\'' + formula); // model
        QCOMPARE(records.at(3).at(8), QStringLiteral("'+44 20 7946 0000"));
        QCOMPARE(records.at(4).at(8), QStringLiteral("'-1+1"));
        QCOMPARE(records.at(5).at(8), QStringLiteral("'@SUM(A1)"));
        // Starts with a letter, so it gets no apostrophe. The comma, the quotes and the line break
        // are kept by CSV quoting, which the reader undoes.
        QCOMPARE(records.at(6).at(8), QStringLiteral("Lee, \"Ann\"\nSales"));
        // JSON carries the values as they are.
        const QJsonArray devices =
            f.runJson({"devices", "list", "--format", "json"}).value("devices").toArray();
        QCOMPARE(devices.at(1).toObject()["name"].toString(), formula);
        QCOMPARE(devices.at(3).toObject()["user"].toString(), QStringLiteral("-1+1"));
    }

    void commandReachesCentral() {
        Fixture f(5);
        // The type is given in lower case and must arrive as LOCK, both in the message and in
        // Central's log. For a single device the message has no count, unlike the summary for
        // many.
        const Result r = f.run({"devices", "command", f.deviceId(1), "lock"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("LOCK sent to device.\n"));
        QVERIFY(r.err.isEmpty());
        QCOMPARE(f.logLines(), QStringList{"command LOCK " + f.deviceId(1)});
    }

    // A wipe happens only after a yes: at the terminal, or by --yes for a script.
    void wipeNeedsAYes_data() {
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("yesOption");
        QTest::addColumn<int>("code");
        // The input holds a "y", yet the run is refused: without a terminal, standard input does
        // not count as an answer. It is a usage error, code 2, because the caller has to add
        // --yes, whereas a declined question gives code 1.
        QTest::newRow("no terminal") << false << QByteArray("y\n") << false << 2;
        QTest::newRow("no terminal, --yes") << false << QByteArray() << true << 0;
        QTest::newRow("answered n") << true << QByteArray("n\n") << false << 1;
        // The input ends before anything is typed. That counts as a no, like the default in the
        // prompt's [y/N].
        QTest::newRow("no answer") << true << QByteArray() << false << 1;
        QTest::newRow("answered y") << true << QByteArray("y\n") << false << 0;
        // The answer is trimmed and its case ignored, so spaces around "YES" do no harm.
        QTest::newRow("answered YES") << true << QByteArray(" YES \n") << false << 0;
        QTest::newRow("terminal, --yes") << true << QByteArray() << true << 0;
    }
    void wipeNeedsAYes() {
        QFETCH(bool, interactive);
        QFETCH(QByteArray, answer);
        QFETCH(bool, yesOption);
        QFETCH(int, code);
        Fixture f(5);
        const QString id = f.deviceId(3);
        QStringList args{"devices", "wipe", id};
        if (yesOption)
            args << "--yes";
        const Result r = f.run(args, interactive, answer);
        QCOMPARE(r.code, code);
        const QString prompt =
            QStringLiteral("Wipe device %1? This cannot be undone. [y/N] ").arg(id);
        // Compares two booleans, so it also fails when the question is asked although --yes was
        // given or no terminal is there. The question goes to standard error, which leaves
        // standard output to the result.
        QCOMPARE(r.err.startsWith(prompt.toUtf8()), interactive && !yesOption);
        if (code == 0) {
            QCOMPARE(r.out, QByteArray("WIPE sent to device.\n"));
            QCOMPARE(f.logLines(), QStringList{"wipe " + id});
        } else {
            QVERIFY(r.out.isEmpty());
            QVERIFY(f.logLines().isEmpty());
        }
        if (code == 2)
            QVERIFY(r.err.contains("--yes"));
    }

    // Many devices at once, by search: the summary on standard output, then the failed devices
    // with their failures; exit code 1 when any failed; exactly as many requests open at once as
    // the run says it keeps (Qt's network access opens no more than 6 to one host).
    void commandToManyDevices() {
        Fixture f(40);
        // The delay of 50 ms makes requests overlap; with immediate replies the number open at
        // once might stay below the limit checked at the end. The fraction 0.25 has some devices
        // refuse, which the failure part of the output needs.
        f.central->setFaults(slowAndFailing(50, 0.25));
        const Result r = f.run({"devices", "command", "lock", "--query", "", "--all"});
        QStringList sent;
        QStringList refused;
        for (const QString &entry : f.logLines()) {
            // Each line begins with its kind and ends with the device ID. Whatever is not of kind
            // "command" here is a command that Central refused, so the log itself tells which
            // devices the output must name as failed.
            const QStringList parts = entry.split(u' ');
            (parts.first() == QLatin1String("command") ? sent : refused) << parts.last();
        }
        // The two lists together must cover the fleet: a device that was skipped or asked twice
        // would change the sum.
        QCOMPARE(sent.size() + refused.size(), 40);
        // Without a refusal the loop over the failed devices would have nothing to check and would
        // pass regardless.
        QVERIFY(!refused.isEmpty());
        QCOMPARE(r.code, 1);
        const QList<QByteArray> lines = r.out.split('\n');
        // Taken from Central's log and not from a fixed number. With 10 refusals this expects
        // "LOCK sent to 30 of 40 devices.", and standard error must then say "Failed on 10 of 40
        // devices."
        QCOMPARE(lines.first(),
                 QStringLiteral("LOCK sent to %1 of 40 devices.").arg(sent.size()).toUtf8());
        QVERIFY(lines.at(1).startsWith("FAILED DEVICE"));
        // The two spaces are the gap after the ID column, so the ID has to stand in a table cell
        // and not merely somewhere in the text.
        for (const QString &id : refused)
            QVERIFY2(r.out.contains((id + "  ").toUtf8()), qPrintable(id));
        QCOMPARE(r.out.count("ApiException(503): Device unreachable (development fault)"),
                 refused.size());
        QCOMPARE(r.err,
                 QStringLiteral("Failed on %1 of 40 devices.\n").arg(refused.size()).toUtf8());
        QCOMPARE(f.central->commandsInFlightMax(), BulkCommand::maxInFlight);
    }

    // A blank query names the whole fleet: refused without --all, and nothing is sent; a count
    // given in advance that differs sends nothing either.
    void manyDevicesAreNamedOnPurpose_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("message"); // part of standard output or error
        QTest::addColumn<int>("sent");
        const QByteArray blank("The query is blank");
        QTest::newRow("empty query")
            << QStringList{"devices", "command", "LOCK", "--query", ""} << 2 << blank << 0;
        QTest::newRow("blank query")
            << QStringList{"devices", "command", "REBOOT", "--query", "  \t"} << 2 << blank << 0;
        // Both --yes and the right count are given, and still the blank query is refused. The
        // count does not replace --all.
        QTest::newRow("wipe of a blank query")
            << QStringList{"devices", "wipe", "--query", "", "--yes", "--expect-count", "5"} << 2
            << blank << 0;
        // --all confirms a blank query and has no meaning for a list of IDs, so it is refused
        // there instead of being ignored.
        QTest::newRow("--all without a query")
            << QStringList{"devices", "command", "LOCK", "--ids-from", "-", "--all"} << 2
            << QByteArray("--all goes with a blank --query") << 0;
        QTest::newRow("blank query and --all")
            << QStringList{"devices", "command", "LOCK", "--query", "", "--all"} << 0
            << QByteArray("LOCK sent to 5 of 5 devices.") << 5;
        QTest::newRow("the count expected")
            << QStringList{"devices", "command", "LOCK",           "--query",
                           "",        "--all",   "--expect-count", "5"}
            << 0 << QByteArray("LOCK sent to 5 of 5 devices.") << 5;
        // Code 1 and not 2: the arguments are well formed, and the mismatch shows only once the
        // fleet has been counted.
        QTest::newRow("another count")
            << QStringList{"devices", "command", "LOCK",           "--query",
                           "",        "--all",   "--expect-count", "300"}
            << 1 << QByteArray("Not sent: 5 devices, not the 300 expected; nothing was sent.") << 0;
        QTest::newRow("a count for one device")
            << QStringList{"devices", "command", "ID", "LOCK", "--expect-count", "1"} << 2
            << QByteArray("--expect-count goes with --query or --ids-from") << 0;
    }
    void manyDevicesAreNamedOnPurpose() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, message);
        QFETCH(int, sent);
        Fixture f(5);
        const Result r = f.run(args);
        QCOMPARE(r.code, code);
        // A successful run says its piece on standard output, any other on standard error, so the
        // message is looked for in the stream that belongs to the expected code.
        QVERIFY2((code == 0 ? r.out : r.err).contains(message), qPrintable(resultText(r)));
        QCOMPARE(f.logLines().size(), sent);
    }

    // Ctrl+C during a run stops the sending, waits for the replies on the way and prints the
    // summary with how many were not sent.
    void interruptStopsSendingAndSummarises() {
        Fixture f(20);
        // The commands are answered 1.5 s late, the fleet at once.
        DevFaults slowCommands = slowAndFailing(1500);
        // The slash at the end matters. The fleet is read from "/api/devices", which this prefix
        // does not match, so the delay applies to requests below it, the commands.
        slowCommands.pathPrefix = QStringLiteral("/api/devices/");
        f.central->setFaults(slowCommands);
        // Once the first requests are on their way.
        QTimer::singleShot(700, [] { QVERIFY(CliCommands::interruptRun()); });
        const Result r = f.run({"devices", "command", "LOCK", "--query", "", "--all"});
        // The first commands fill all the places and no reply has come back by the time of the
        // interruption, so exactly this many were sent. With a limit of 6 the summary would read
        // "sent to 6 of 20" and "14 not sent".
        const int sent = BulkCommand::maxInFlight;
        // Not one device failed, but the job was not finished, so the run does not count as a
        // success.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out,
                 QStringLiteral("LOCK sent to %1 of 20 devices.\nInterrupted: %2 not sent.\n")
                     .arg(sent)
                     .arg(20 - sent)
                     .toUtf8());
        QCOMPARE(r.err,
                 QStringLiteral("Interrupted: sent to %1 of 20 devices.\n").arg(sent).toUtf8());
        QCOMPARE(f.logLines().size(), sent);
        // Nothing is left to interrupt.
        QVERIFY(!CliCommands::interruptRun());
    }

    // IDs from standard input: trimmed, blank lines, comments and repeats left out.
    void commandToIdsFromInput() {
        Fixture f(6);
        // Seven lines for three devices: a comment, device 4, a blank line, device 1 with spaces
        // around it, device 4 again, and device 2 without a newline at the end. The last one
        // checks that an unfinished line is read as well.
        const QByteArray input = "# leavers\n" + f.deviceId(4).toUtf8() + "\n\n  " +
                                 f.deviceId(1).toUtf8() + "  \n" + f.deviceId(4).toUtf8() + "\n" +
                                 f.deviceId(2).toUtf8();
        const Result r = f.run({"devices", "command", "REBOOT", "--ids-from", "-"}, false, input);
        // Three of three, not of four: the repeated ID is dropped before counting. The extra
        // parentheses are needed because the commas inside the braces would otherwise split the
        // macro's arguments.
        QCOMPARE(r, (Result{0, "REBOOT sent to 3 of 3 devices.\n", {}}));
        // Sent several at a time: Central may see them in any order.
        QStringList sent = f.logLines();
        sent.sort();
        QStringList expected{"command REBOOT " + f.deviceId(4), "command REBOOT " + f.deviceId(1),
                             "command REBOOT " + f.deviceId(2)};
        expected.sort();
        QCOMPARE(sent, expected);
    }

    // A wipe of many needs --yes and the count; a count that differs sends nothing.
    void wipeManyNeedsTheCount_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("message"); // part of standard output or error
        // The count is that of the IDs in the file, four, and not that of the fleet, which has ten
        // devices.
        QTest::newRow("right count") << QStringList{"--yes", "--expect-count", "4"} << 0
                                     << QByteArray("WIPE sent to 4 of 4 devices.\n");
        // The request is complete, so this is a failure with code 1. The rows with an option
        // missing or malformed are usage errors with code 2.
        QTest::newRow("wrong count")
            << QStringList{"--yes", "--expect-count", "5"} << 1
            << QByteArray("Not wiped: 4 devices, not the 5 expected; nothing was sent.\n");
        QTest::newRow("no count") << QStringList{"--yes"} << 2 << QByteArray("--expect-count N");
        QTest::newRow("no yes") << QStringList{"--expect-count", "4"} << 2
                                << QByteArray("needs --yes");
        QTest::newRow("count not a number") << QStringList{"--yes", "--expect-count", "four"} << 2
                                            << QByteArray("--expect-count expects a number");
    }
    void wipeManyNeedsTheCount() {
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QByteArray, message);
        Fixture f(10);
        QTemporaryFile list;
        QVERIFY(list.open());
        QStringList ids;
        for (int i : {0, 3, 5, 9})
            ids << f.deviceId(i);
        list.write(ids.join(u'\n').toUtf8() + '\n');
        // Closing writes out what is buffered and leaves the file to be opened by name during the
        // run. The file itself stays until `list` is destroyed at the end of the test.
        list.close();
        const Result r =
            f.run(QStringList{"devices", "wipe", "--ids-from", list.fileName()} + options);
        QCOMPARE(r.code, code);
        QVERIFY2((code == 0 ? r.out : r.err).contains(message), qPrintable(resultText(r)));
        QStringList wiped;
        for (const QString &id : ids)
            wiped << "wipe " + id;
        wiped.sort();
        QStringList seen = f.logLines(); // sent several at a time, seen in any order
        seen.sort();
        // For a refused wipe the log must be empty, which rules out that some devices were wiped
        // before the count was compared.
        QCOMPARE(seen, code == 0 ? wiped : QStringList());
    }

    // A fresh token per run, for a fleet of the size the fleet screen would pass.
    void enrollPrintsAFreshPayload() {
        Fixture f(12);
        const Result first = f.run({"enroll"});
        const Result second = f.run({"enroll"});
        QCOMPARE(first.code, 0);
        QVERIFY(first.err.isEmpty());
        QVERIFY(first.out.endsWith('\n'));
        // The output is the payload followed by one newline, which is cut off before parsing.
        const QString token = tokenOf(QString::fromUtf8(first.out).chopped(1));
        QCOMPARE(token.size(), 20);
        QVERIFY(tokenOf(QString::fromUtf8(second.out).chopped(1)) != token);
        const QJsonArray log = f.central->log();
        // One entry per run: each asks Central for exactly one token, and reading the fleet for
        // its size leaves no entry.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0)["kind"].toString(), QStringLiteral("enrollment"));
        // The number sent along is the size of the fleet, here 12, which the command has to find
        // out from Central before it asks for the token.
        QCOMPARE(log.at(0)["device_count"].toInt(), 12);
    }

    // The PNG is a QR code a phone (here zbarimg) reads back to the very payload.
    void enrollWritesADecodablePng_data() {
        QTest::addColumn<int>("size");
        // 0 stands for leaving --size out; the test then expects the default of 600 pixels on each
        // side.
        QTest::newRow("default size") << 0;
        QTest::newRow("small") << 200;
        QTest::newRow("large") << 1500;
    }
    void enrollWritesADecodablePng() {
        QFETCH(int, size);
#if defined(Q_OS_WIN)
        QSKIP("zbarimg, the QR reader, is a Linux program; the Linux build decodes the same PNG");
#endif
        // A failure and not a skip, so that a machine without the tool does not quietly go without
        // this check.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QFAIL("zbarimg is missing (Debian zbar-tools; scripts/setup installs it)");
        Fixture f(5);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("enroll.png"));
        QStringList args{"enroll", "--png", path};
        if (size)
            args << "--size" << QString::number(size);
        const Result r = f.run(args);
        QCOMPARE(r.code, 0);
        // With --png the payload goes to the file alone and nothing is printed.
        QVERIFY(r.out.isEmpty());
        const QImage image(path);
        QCOMPARE(image.size(), QSize(size ? size : 600, size ? size : 600));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white)); // a quiet zone, on white
        const QString payload = decodeQr(path);
        QCOMPARE(tokenOf(payload).size(), 20);
        // The payload exactly as Central sent it: printed, it is the same text around another
        // token.
        const QString printed = QString::fromUtf8(f.run({"enroll"}).out).chopped(1);
        QString expected = printed;
        // The second run gets a token of its own, so the two texts differ in that place. With the
        // token from the picture put in, they must be equal to the last character, which a
        // comparison of parsed JSON would not show.
        expected.replace(tokenOf(printed), tokenOf(payload));
        QCOMPARE(payload, expected);
    }

    // What Central sends without a payload, and files that cannot be written, fail without output.
    void enrollFailures_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("err");
        QTest::newRow("no qr_code") << QByteArray(R"({"token_value":"T"})") << true
                                    << "Central did not return a QR payload.\n";
        QTest::newRow("qr_code null") << QByteArray(R"({"qr_code":null})") << true
                                      << "Central did not return a QR payload.\n";
        // Even the largest QR code holds fewer than 3000 bytes, so 8000 characters fit at no size
        // and at no level of error correction.
        QTest::newRow("too long for a QR code")
            << QByteArray(R"({"qr_code":")" + QByteArray(8000, 'x') + R"("})") << true
            << "The QR payload from Central is too long for a QR code.\n";
        // Just the beginning of the message is given, because the path and the system's reason
        // follow. The test compares with startsWith for this row's sake.
        QTest::newRow("unwritable file")
            << QByteArray(R"({"qr_code":"payload"})") << false << "Could not write ";
    }
    void enrollFailures() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, writable);
        QFETCH(QString, err);
        Fixture f(1);
        // Stands in for the fixture's Central so that each reply can be dictated. The fixture
        // still provides the profile, the credentials and the address in the environment, which
        // --central-url overrides.
        TestCentral central;
        // The command reads the fleet before it asks for a token. The empty list is where the
        // device_count of 0 at the end of the test comes from.
        central.setReply("GET", "/api/devices", 200, R"({"devices":[]})");
        central.setReply("POST", "/api/enrollment-token", 200, reply);
        const QString path = writable ? f.profile.root() + QStringLiteral("/enroll.png")
                                      : f.profile.blockedPath() + QStringLiteral("/enroll.png");
        const Result r = f.run({"enroll", "--png", path, "--central-url", central.baseUrl()});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(err.toUtf8()), r.err.constData());
        // Not even an empty or partly written file may remain.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(central.lastRequest().body, QByteArray(R"({"device_count":0})"));
    }

    // The report's figures, parsed back from JSON and CSV, are the reports screen's.
    void reportInEveryFormat() {
        Fixture f(80);
        // The expected figures come from the function that works on devices, fed through a
        // separate client, so the test checks the way from there to the printed text and back.
        const ReportFigures figures =
            computeReportFigures(f.centralFleet(), QDateTime::currentDateTimeUtc());
        // With nothing needing attention, that section would be compared empty against empty.
        QVERIFY(!figures.needsAttention.empty());
        // Turns the JSON rows back into the type of the figures. The order is kept, so the
        // comparisons also check the sequence of the rows.
        const auto rowsOf = [](const QJsonArray &array) {
            Breakdown rows;
            for (const QJsonValue &row : array)
                rows.emplace_back(row["label"].toString(), row["count"].toInt());
            return rows;
        };

        const QJsonObject json = f.runJson({"report", "--format", "json"});
        QCOMPARE(json["total"].toInt(), 80);
        QCOMPARE(json["online"].toInt(), figures.online);
        QCOMPARE(json["stale"].toInt(), figures.stale);
        QCOMPARE(json["non_compliant"].toInt(), figures.nonCompliant);
        QCOMPARE(json["compliant"].toInt(), figures.compliant());
        QCOMPARE(rowsOf(json["compliance"].toArray()), figures.compliance());
        QCOMPARE(rowsOf(json["by_state"].toArray()), figures.byState);
        QCOMPARE(rowsOf(json["by_android"].toArray()), figures.byAndroid);
        QCOMPARE(rowsOf(json["by_model"].toArray()), figures.byModel);
        const QJsonArray attention = json["needs_attention"].toArray();
        // Comes before the loop, which reads the figures by index without a bounds check.
        QCOMPARE(attention.size(), qsizetype(figures.needsAttention.size()));
        for (qsizetype i = 0; i < attention.size(); ++i) {
            const AttentionItem &item = figures.needsAttention[size_t(i)];
            QCOMPARE(attention.at(i)["id"].toString(), item.device.id());
            QCOMPARE(attention.at(i)["name"].toString(), item.device.friendlyName());
            QCOMPARE(attention.at(i)["reason"].toString(), item.reason);
        }

        // CSV: the same rows, section by section in the screen's order.
        const Result csv = f.run({"report", "--format", "csv"});
        QCOMPARE(csv.code, 0);
        const QList<QStringList> records = readCsv(csv.out);
        QCOMPARE(records.value(0),
                 (QStringList{"section", "label", "count", "device_id", "reason"}));
        QStringList expected;
        // The expected lines hold only the fields that carry something: three for a count, five
        // for a device that needs attention.
        expected << "summary,Total devices,80"
                 << "summary,Seen < 24h," + QString::number(figures.online)
                 << "summary,Stale," + QString::number(figures.stale)
                 << "summary,Non-compliant," + QString::number(figures.nonCompliant);
        const std::pair<QString, Breakdown> breakdowns[] = {{"compliance", figures.compliance()},
                                                            {"by_state", figures.byState},
                                                            {"by_android", figures.byAndroid},
                                                            {"by_model", figures.byModel}};
        for (const auto &[section, rows] : breakdowns)
            for (const auto &[label, count] : rows)
                expected << QStringList{section, label, QString::number(count)}.join(u',');
        for (const AttentionItem &item : figures.needsAttention)
            expected << QStringList{"needs_attention", item.device.friendlyName(), "",
                                    item.device.id(), item.reason}
                            .join(u',');
        QStringList actual;
        for (const QStringList &record : records.mid(1)) {
            QStringList fields = record;
            // Drops the empty device and reason fields of the count rows: "summary", "Total
            // devices", "80" and two empty fields become "summary,Total devices,80". The first
            // three fields always stay. In an attention row the empty count stays too, since the
            // fields after it are filled.
            while (fields.size() > 3 && fields.last().isEmpty())
                fields.removeLast();
            actual << fields.join(u',');
        }
        QCOMPARE(actual, expected);

        const Result table = f.run({"report"});
        QCOMPARE(table.code, 0);
        QVERIFY(table.out.startsWith("SUMMARY"));
        QVERIFY(table.out.contains(
            QStringLiteral("NEEDS ATTENTION (%1)").arg(figures.needsAttention.size()).toUtf8()));
    }

    // Stored as the device control page stores it: trimmed, a blank email as none; unassign
    // leaves the device assigned to nobody.
    void assignAndUnassign() {
        Fixture f(3);
        const QString id = f.deviceId(0);
        // Reads the same database as the runs do. The first read comes after a run that stored an
        // assignment, so the database is open by then.
        auto store = std::make_shared<AssignmentStore>();

        QCOMPARE(f.run({"devices", "assign", id, "--name", "  Ada Lovelace ", "--email", " "}).code,
                 0);
        QCOMPARE(awaitTask(store->get(id)),
                 Assignment(QStringLiteral("Ada Lovelace"), std::nullopt));
        // Looks past the store at the table itself: the store could present an empty string as no
        // email, while the column has to hold NULL. The single row in the result also shows that
        // there is just one assignment.
        RawSqlite db(f.profile.databaseFile());
        QCOMPARE(db.rows("SELECT user_email IS NULL FROM device_assignments"),
                 QList<QStringList>{{"1"}});

        // A second assignment of the same device replaces the first; the read below finds the new
        // name and email.
        const Result again =
            f.run({"devices", "assign", id, "--name", "Ada", "--email", " ada@corp.example "});
        QCOMPARE(again.code, 0);
        QVERIFY(again.out.contains("Ada"));
        QCOMPARE(awaitTask(store->get(id)),
                 Assignment(QStringLiteral("Ada"), QStringLiteral("ada@corp.example")));
        QCOMPARE(firstDevice(f)["email"].toString(), QStringLiteral("ada@corp.example"));

        QCOMPARE(f.run({"devices", "unassign", id}).code, 0);
        QCOMPARE(awaitTask(store->get(id)), Assignment::empty());
        QVERIFY(firstDevice(f)["user"].isNull());
        // Removing an assignment that is not there succeeds, so a script can repeat the command.
        QCOMPARE(f.run({"devices", "unassign", id}).code, 0); // already nobody: still done
        QVERIFY(f.logLines().isEmpty());                      // assignments never reach Central
    }

    // An assignment is for a device of the fleet; --force stores one for a device that is not
    // enrolled yet, without asking Central.
    void assignChecksTheFleet() {
        Fixture f(3);
        // Opened up front, because the first run is refused and the test then reads the store
        // directly to see that nothing was written.
        awaitTask(LocalDatabase::initialize());
        auto store = std::make_shared<AssignmentStore>();
        const Result unknown = f.run({"devices", "assign", "not-enrolled-yet", "--name", "Ann"});
        QCOMPARE(unknown.code, 1);
        QVERIFY(unknown.out.isEmpty());
        QCOMPARE(unknown.err, QByteArray("No device not-enrolled-yet in the fleet.\n"));
        QCOMPARE(awaitTask(store->get(QStringLiteral("not-enrolled-yet"))), Assignment::empty());

        // A failing Central is reported as such, and nothing is stored either.
        DevFaults faults;
        faults.status = 503;
        faults.body = R"({"detail":"Enterprise temporarily unavailable"})";
        f.central->setFaults(faults);
        // The device does exist, but the fleet cannot be read, so the command must not take it for
        // known. The message is Central's own and not "No device", which would send the user
        // looking in the wrong place.
        const Result down = f.run({"devices", "assign", f.deviceId(1), "--name", "Ann"});
        QCOMPARE(down.code, 1);
        QCOMPARE(down.err, QByteArray("ApiException(503): Enterprise temporarily unavailable\n"));
        QCOMPARE(awaitTask(store->get(f.deviceId(1))), Assignment::empty());

        // --force needs no fleet at all (Central is still failing).
        const Result forced =
            f.run({"devices", "assign", "not-enrolled-yet", "--name", "Ann", "--force"});
        QCOMPARE(forced.code, 0);
        QCOMPARE(awaitTask(store->get(QStringLiteral("not-enrolled-yet"))),
                 Assignment(QStringLiteral("Ann"), std::nullopt));
        // The forced assignment is a local matter, and the refused ones sent nothing either.
        QVERIFY(f.logLines().isEmpty());
    }

    // JSON objects list their members in the columns' order, as CSV and the table do.
    void jsonKeepsTheColumnsOrder_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("keys"); // in the order they must appear
        QTest::addColumn<int>("devices");      // one device: no later object holds the same keys
        QTest::newRow("devices list")
            << QStringList{"devices", "list", "--format", "json"}
            << QStringList{"devices",   "id",        "name",  "model", "android", "state",
                           "compliant", "last_seen", "stale", "user",  "email"}
            << 1;
        // The keys of the nested objects stand where they first appear: "label" and "count" after
        // "compliance", their first section, and "id", "name" and "reason" after
        // "needs_attention". The 40 devices are there so that the last list has an entry.
        QTest::newRow("report")
            << QStringList{"report", "--format", "json"}
            << QStringList{"total",      "online",          "stale", "non_compliant", "compliant",
                           "compliance", "label",           "count", "by_state",      "by_android",
                           "by_model",   "needs_attention", "id",    "name",          "reason"}
            << 40;
    }
    void jsonKeepsTheColumnsOrder() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, keys);
        QFETCH(int, devices);
        Fixture f(devices);
        const Result r = f.run(args);
        QCOMPARE(r.code, 0);
        QVERIFY(QJsonDocument::fromJson(r.out).isObject());
        qsizetype previous = -1;
        for (const QString &key : keys) {
            // Searches the raw text, because parsing into a QJsonObject would sort the members.
            // The quotation mark in front keeps "compliant" from being found inside
            // "non_compliant". A missing key gives -1, which is never greater than `previous`, so
            // it fails the same check as a key out of order.
            const qsizetype at = r.out.indexOf("\"" + key.toUtf8() + "\":", previous + 1);
            QVERIFY2(at > previous, qPrintable(key + QStringLiteral(" out of order")));
            previous = at;
        }
    }

    // A failed write of standard output (a full disk) fails the run, also for help.
    void fullOutputFails_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list csv") << QStringList{"devices", "list", "--format", "csv"};
        QTest::newRow("list json") << QStringList{"devices", "list", "--format", "json"};
        QTest::newRow("report") << QStringList{"report"};
        QTest::newRow("command help") << QStringList{"devices", "list", "--help"};
    }
    void fullOutputFails() {
        QFETCH(QStringList, args);
        // A device on Linux that can be opened for writing but answers each write with "no space
        // left", which gives the effect of a full disk without filling one.
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full here");
        Fixture f(5);
        const Result r = f.runInto(&full, args);
        QCOMPARE(r.code, 1);
#if defined(Q_OS_WIN)
        // Windows' own words for a full disk (Wine's /dev/full), not the C library's for ENOSPC.
        QCOMPARE(QString::fromUtf8(r.err), QStringLiteral("Could not write the output: %1\n")
                                               .arg(qt_error_string(ERROR_DISK_FULL)));
#else
        // The expected text is taken from the system at run time, so the test does not depend on
        // the language or the wording of its messages.
        QCOMPARE(QString::fromUtf8(r.err),
                 QStringLiteral("Could not write the output: %1\n").arg(qt_error_string(ENOSPC)));
#endif
    }

    // 0 done, 1 a failure of Central or of the store (its text on stderr), 2 a usage error (the
    // usage on stderr). Whatever fails, standard output stays empty.
    void exitCodes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err"); // a part of standard error
        QTest::newRow("help of a command")
            << QStringList{"devices", "list", "--help"} << 0 << QString();
        QTest::newRow("help of devices") << QStringList{"devices", "-h"} << 0 << QString();
        QTest::newRow("devices alone") << QStringList{"devices"} << 2 << "Usage: brevant-panel";
        QTest::newRow("unknown command")
            << QStringList{"devices", "frobnicate"} << 2 << "Unknown command: devices frobnicate";
        QTest::newRow("unknown group") << QStringList{"frobnicate"} << 2 << "Unknown command";
        QTest::newRow("unknown format")
            << QStringList{"devices", "list", "--format", "xml"} << 2 << "Unknown format";
        QTest::newRow("unknown option")
            << QStringList{"devices", "list", "--colour"} << 2 << "Unknown option";
        QTest::newRow("missing value")
            << QStringList{"devices", "list", "--query"} << 2 << "Missing value";
        QTest::newRow("missing command type")
            << QStringList{"devices", "command", "x"} << 2 << "Missing COMMAND";
        // The message must list the types that exist, so that the user can correct the command
        // without looking them up.
        QTest::newRow("unknown command type")
            << QStringList{"devices", "command", "x", "SELF_DESTRUCT"} << 2 << "LOCK, REBOOT";
        QTest::newRow("extra argument")
            << QStringList{"devices", "unassign", "x", "y"} << 2 << "Unexpected argument: y";
        QTest::newRow("blank name")
            << QStringList{"devices", "assign", "x", "--name", " "} << 2 << "--name";
        QTest::newRow("size without png")
            << QStringList{"enroll", "--size", "300"} << 2 << "--size goes with --png";
        QTest::newRow("size out of range")
            << QStringList{"enroll", "--png", "x.png", "--size", "10"} << 2 << "64 to 8192";
        QTest::newRow("report takes no argument")
            << QStringList{"report", "extra"} << 2 << "Unexpected argument: extra";
        QTest::newRow("empty device ID")
            << QStringList{"devices", "command", "", "LOCK"} << 2 << "device ID is empty";
        // A command for one device is not checked against the fleet first: the request goes out,
        // and Central's answer is what is reported. The log stays empty, as the device does not
        // exist.
        QTest::newRow("unknown device") << QStringList{"devices", "command", "nope", "REBOOT"} << 1
                                        << "ApiException(404): Device not found\n";
        QTest::newRow("query and ids")
            << QStringList{"devices", "command", "LOCK", "--query", "a", "--ids-from", "-"} << 2
            << "not both";
        QTest::newRow("ID with a query")
            << QStringList{"devices", "command", "x", "LOCK", "--query", "a"} << 2
            << "give the command alone";
        // The arguments are in order and the file cannot be read, which makes it a failure with
        // code 1 and no usage text.
        QTest::newRow("ids from a missing file")
            << QStringList{"devices", "command", "LOCK", "--ids-from", "/nonexistent/ids"} << 1
            << "Could not read /nonexistent/ids";
        QTest::newRow("no device matches")
            << QStringList{"devices", "command", "LOCK", "--query", "no such device"} << 1
            << "No devices: nothing was sent.";
        QTest::newRow("count for one device")
            << QStringList{"devices", "wipe", "x", "--yes", "--expect-count", "1"} << 2
            << "--expect-count goes with --query";
        QTest::newRow("show a device not in the fleet")
            << QStringList{"devices", "show", "nope"} << 1 << "No device nope in the fleet.\n";
        QTest::newRow("show as CSV")
            << QStringList{"devices", "show", "x", "--format", "csv"} << 2 << "table or JSON";
        // Nothing listens on that port, so there is no HTTP status to report and the exception
        // carries -1 in its place.
        QTest::newRow("Central not reachable")
            << QStringList{"devices", "list", "--central-url",
                           QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())}
            << 1 << "ApiException(-1): ";
    }
    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, err);
        Fixture f(3);
        const Result r = f.run(args);
        QCOMPARE(r.code, code);
        // The rows with code 0 are all requests for help, so here success means the usage on
        // standard output.
        if (code == 0) {
            QVERIFY(r.out.startsWith("Usage: brevant-panel "));
            QVERIFY(r.err.isEmpty());
        } else {
            QVERIFY2(r.out.isEmpty(), r.out.constData());
            QVERIFY2(r.err.contains(err.toUtf8()), r.err.constData());
        }
        if (code == 2)
            QVERIFY2(r.err.contains("Usage: brevant-panel"), r.err.constData());
        // A failure while running must not bury its reason under the usage text, which would
        // suggest that the arguments were wrong.
        if (code == 1)
            QVERIFY2(!r.err.contains("Usage:"), r.err.constData());
        QVERIFY(f.logLines().isEmpty());
    }

    // A failing Central: its text as the screens word it on stderr, nothing on stdout.
    void centralFailure_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list csv") << QStringList{"devices", "list", "--format", "csv"};
        QTest::newRow("list json") << QStringList{"devices", "list", "--format", "json"};
        // The device does not exist, yet the fault answers first, so the message is the 503 and
        // not a 404.
        QTest::newRow("command") << QStringList{"devices", "command", "x", "LOCK"};
        QTest::newRow("wipe") << QStringList{"devices", "wipe", "x", "--yes"};
        QTest::newRow("enroll") << QStringList{"enroll"};
        QTest::newRow("enroll png") << QStringList{"enroll", "--png", "unused.png"};
        QTest::newRow("report json") << QStringList{"report", "--format", "json"};
        QTest::newRow("show") << QStringList{"devices", "show", "x"};
        QTest::newRow("show raw") << QStringList{"devices", "show", "x", "--raw"};
    }
    void centralFailure() {
        QFETCH(QStringList, args);
        Fixture f(3);
        DevFaults faults;
        // Without a path prefix the fault is not limited to one kind of request, so the same text
        // is expected whether a command starts by reading the fleet or by sending something.
        faults.status = 503;
        faults.body = R"({"detail":"Enterprise temporarily unavailable"})";
        f.central->setFaults(faults);
        const Result r = f.run(args);
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, QByteArray("ApiException(503): Enterprise temporarily unavailable\n"));
    }

    // One device's details: JSON parsed back matches the device as Central holds it, --raw is the
    // resource exactly as Central sent it, and the table names the same facts.
    void showInBothFormats() {
        Fixture f;
        // A non-compliant device, whose details have entries.
        const SampleDevice *device = nullptr;
        // Takes the first non-compliant device. The pointer leads into the fleet's own list and
        // stays valid because the test does not change the fleet afterwards.
        for (const SampleDevice &candidate : f.central->fleet().devices())
            if (candidate.compliance == SampleDevice::Compliance::NonCompliant) {
                device = &candidate;
                break;
            }
        QVERIFY(device);
        const QString id = QString::fromLatin1(device->id);
        const QJsonObject resource =
            QJsonDocument::fromJson(f.central->fleet().deviceText(*device)).object();

        const Result raw = f.run({"devices", "show", id, "--raw"});
        QCOMPARE(raw.code, 0);
        // Compared byte by byte, with just the newline added, so --raw may neither reorder members
        // nor change the spacing.
        QCOMPARE(raw.out, f.central->fleet().deviceText(*device) + '\n');

        const QJsonObject json = f.runJson({"devices", "show", id, "--format", "json"});
        QCOMPARE(json["id"].toString(), id);
        const QJsonObject hw = resource["hardwareInfo"].toObject();
        QCOMPARE(json["identity"]["serial_number"].toString(), hw["serialNumber"].toString());
        QCOMPARE(json["identity"]["manufacturer"].toString(), hw["manufacturer"].toString());
        QCOMPARE(json["software"]["build_number"], resource["softwareInfo"]["androidBuildNumber"]);
        QCOMPARE(json["management"]["compliant"], QJsonValue(false));
        QCOMPARE(json["management"]["management_mode"].toString(), QStringLiteral("DEVICE_OWNER"));
        // The resource holds the amount as a string of digits and the command prints a number. It
        // is compared as a 64-bit value, since 4 GB are 4294967296 bytes, more than a 32-bit
        // integer holds.
        QCOMPARE(json["hardware"]["total_ram"].toInteger(),
                 resource["memoryInfo"]["totalRam"].toString().toLongLong());
        const QJsonArray entries = resource["nonComplianceDetails"].toArray();
        // With no entries, the loop and the size comparison would prove nothing.
        QVERIFY(!entries.isEmpty());
        QCOMPARE(json["non_compliance"].toArray().size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(json["non_compliance"][i]["setting"], entries[i]["settingName"]);
            QCOMPARE(json["non_compliance"][i]["reason"], entries[i]["nonComplianceReason"]);
        }
        const QJsonArray apps = resource["applicationReports"].toArray();
        QCOMPARE(json["apps"].toArray().size(), apps.size());
        QCOMPARE(json["apps"][0]["package"], apps[0]["packageName"]);
        QCOMPARE(json["apps"][0]["name"], apps[0]["displayName"]);

        const Result table = f.run({"devices", "show", id});
        QCOMPARE(table.code, 0);
        const QString text = QString::fromUtf8(table.out);
        // Each heading has to begin a line, either the first of the text or one after a newline.
        // It is escaped because the parentheses in "APPS (3)" would otherwise form a group and
        // match "APPS 3".
        for (const QString &heading :
             {QStringLiteral("IDENTITY"), QStringLiteral("SOFTWARE"), QStringLiteral("MANAGEMENT"),
              QStringLiteral("WHY NON-COMPLIANT"), QStringLiteral("HARDWARE"),
              QStringLiteral("APPS (%1)").arg(apps.size())})
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("(^|\n)") +
                                                      QRegularExpression::escape(heading))),
                     qPrintable(heading));
        // The label, at least one space of padding and then the value up to the end of the line,
        // so the test does not depend on the width of the column.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\nSerial number +") +
                                                 hw["serialNumber"].toString() + "\n")));
        for (const QJsonValue &app : apps)
            QVERIFY(text.contains(app["packageName"].toString()));
    }

    // The posture is printed whenever it is not secure, a compliant device too; the ID is
    // trimmed as --ids-from trims it, and an unknown one is never echoed with its control
    // characters.
    void showPostureAndTheIdAsGiven() {
        // A large fleet, so that compliant devices of both kinds, secure and not secure, occur in
        // it.
        Fixture f(200);
        QString atRisk, secure;
        for (const SampleDevice &device : f.central->fleet().devices()) {
            // Non-compliant devices are left out, so that a posture printed below cannot be put
            // down to missing compliance.
            if (device.compliance == SampleDevice::Compliance::NonCompliant)
                continue;
            const QJsonObject resource =
                QJsonDocument::fromJson(f.central->fleet().deviceText(device)).object();
            // Whatever is not "SECURE" counts as at risk, a missing posture included. Each match
            // overwrites the one before, so the last device of each kind is used.
            const QString posture = resource["securityPosture"]["devicePosture"].toString();
            (posture == QLatin1String("SECURE") ? secure : atRisk) = QString::fromLatin1(device.id);
        }
        QVERIFY(!atRisk.isEmpty() && !secure.isEmpty());
        const Result risky = f.run({"devices", "show", "  " + atRisk + "\t"});
        QCOMPARE(risky.code, 0);
        QVERIFY2(risky.out.contains("\nSecurity posture: "), risky.out.constData());
        QVERIFY(!risky.out.contains("WHY NON-COMPLIANT"));
        const Result safe = f.run({"devices", "show", secure});
        QCOMPARE(safe.code, 0);
        QVERIFY(!safe.out.contains("Security posture"));

        // An ID with escape sequences that would set a terminal's title and clear its screen. In
        // the message each control character is written out: the single escape byte becomes the
        // four characters \x1b, and the terminal has nothing to act on.
        const Result unknown = f.run({"devices", "show", "x\x1b]0;owned\x07\x1b[2J"});
        QCOMPARE(unknown.code, 1);
        QCOMPARE(unknown.err, QByteArray("No device x\\x1b]0;owned\\x07\\x1b[2J in the fleet.\n"));
    }

    // Without stored credentials nothing is sent; the state error is what the fleet screen shows.
    void missingCredentials() {
        Fixture f(3);
        // Takes away the secret alone and leaves the client ID, so half a set of credentials must
        // count as none.
        f.secrets->values.remove(QString::fromLatin1(InstanceCredentials::clientSecretKey));
        // With --yes there is no question to stop at, so the run goes on to the point where it
        // needs the credentials.
        const Result r = f.run({"devices", "wipe", f.deviceId(0), "--yes"});
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith("Bad state: "), r.err.constData());
        QVERIFY(f.logLines().isEmpty());
    }
};

// The class is defined in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// here, after the class definition it refers to.
BREVANT_TEST_MAIN(TestCommandLine)
#include "test_command_line_e2e.moc"

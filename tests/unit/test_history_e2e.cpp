// The history end to end, in this process, against the development Central on a loopback port:
// every kind of action sent through the window's services (as the registry of a window run
// builds them) and through the command line lands as one row with its outcome, and the history
// command prints it back (JSON and CSV parsed, never compared as text).
#include "assignment_store.h"
#include "await.h"
#include "bulk_command.h"
#include "central_client.h"
#include "central_gateway.h"
#include "command_line.h"
#include "csv_reader.h"
#include "dev_central.h"
#include "device_control_controller.h"
#include "device_history_controller.h"
#include "device_service.h"
#include "failure.h"
#include "history_controller.h"
#include "history_log.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "policy_service.h"
#include "service_registry.h"
#include "startup.h"
#include "test_main.h"
#include "update_installer.h"
#include "update_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// This pair goes both into the development Central's configuration and into the secure store in
// init(), so the two sides agree on the credentials. Both must go on reading it from here.
const QString clientId = QStringLiteral("history-test");
const QByteArray clientSecret = "history-secret-for-tests";

// "origin action device details outcome" of each row, newest first.
QStringList linesOf(const std::vector<HistoryEntry> &entries) {
    // Empty fields keep their place, so a row without device or details still has four bars:
    // origin "window", action "enrollment", outcome "sent" gives "window|enrollment|||sent".
    QStringList lines;
    for (const HistoryEntry &e : entries)
        lines << QStringList{e.origin, e.action, e.deviceId, e.details, e.outcome}.join(u'|');
    return lines;
}

} // namespace

// Each test gets its own profile, Central and secrets from init(), but the database is left
// closed: a test that uses it in this process opens it first, while the command line tests leave
// that to the command they run. LocalDatabase is shared by the whole process, so cleanup() has to
// reset it or its state would carry over into the next test.
class TestHistoryE2e : public QObject {
    Q_OBJECT
    std::unique_ptr<IsolatedProfile> _profile;
    std::unique_ptr<DevCentral> _central;
    // Made anew for each test, because the port is chosen when Central starts to listen.
    QString _baseUrl;
    // Shared with the registries the tests build. The test keeps its own reference, so the store
    // outlives the release of one registry and serves the next command line run.
    std::shared_ptr<MemorySecureStore> _secrets;

    // The index must stay below the 12 devices that init() configures. Ids come from the running
    // fleet, so expected rows are built from them and not from fixed text.
    QString _deviceId(int index) const {
        return QString::fromLatin1(_central->fleet().devices().at(size_t(index)).id);
    }

    // The fault stays in force for later requests until a test sets an empty DevFaults. It has no
    // path prefix, unlike the delay in rowsAreWrittenBeforeTheirRequests.
    void _failCentral(int status) {
        DevFaults faults;
        faults.status = status;
        // The words in "detail" are what reaches the caller and the row: with status 503 the
        // outcome reads "ApiException(503): Enterprise temporarily unavailable".
        faults.body = R"({"detail":"Enterprise temporarily unavailable"})";
        _central->setFaults(faults);
    }

    // The code starts at -1, which is none of the exit codes the tests expect: 0 for success, 1
    // for a request that failed, 2 for arguments that are refused.
    struct Run {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs one whole command inside this process, with a registry and buffers of its own, so what
    // one run leaves for the next is what it stored. The arguments come without the program name,
    // which is put in front here.
    Run _cli(const QStringList &args) {
        ServiceRegistry registry;
        registry.registerInstance<SecureStore>(_secrets);
        // The input buffer is empty, so a command that reads from it meets the end at once. The
        // wipe below therefore brings its "--yes" along.
        QBuffer out, err, in;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        in.open(QIODevice::ReadOnly);
        // Built empty instead of copied from the system, so variables set on the developer's
        // machine are not passed to the command.
        QProcessEnvironment env;
        env.insert(QStringLiteral("BREVANT_CENTRAL_URL"), _baseUrl);
        Run run;
        run.code =
            awaitTask(CommandLine::run(QStringList{QStringLiteral("brevant-panel")} + args, env,
                                       &registry, CommandLineIo{&out, &err, &in, false}),
                      60000);
        // The services are let go while the buffers still exist. The registry is declared before
        // them, so its own destructor would run after theirs.
        registry.releaseAll();
        run.out = out.data();
        run.err = err.data();
        return run;
    }

    // Reads through a log made for the call, so the rows come from the database and not from the
    // log that wrote them. The database must be open, and the newest row is first.
    std::vector<HistoryEntry> _rows() {
        return awaitTask(HistoryLog(HistoryOrigin::Window).read(HistoryFilter{}));
    }

private slots:
    // Qt Test runs this before each test function and each data row. If a check in here fails, the
    // test itself is not run.
    void init() {
        _profile = std::make_unique<IsolatedProfile>();
        DevCentralConfig config;
        config.clientId = clientId;
        config.clientSecret = clientSecret;
        // rowsAreWrittenBeforeTheirRequests addresses devices 0 to 11, so a smaller fleet would
        // break it.
        config.deviceCount = 12;
        config.seed = 5;
        _central = std::make_unique<DevCentral>(config);
        QString error;
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The port
        // really taken comes back, and 0 here means that listening failed.
        const quint16 port = _central->listenLoopback(0, &error);
        QVERIFY2(port != 0, qPrintable(error));
        _baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        _secrets = MemorySecureStore::holding(clientId, QString::fromLatin1(clientSecret));
    }
    // Runs after a failed test too. The order matters: Central stops first, then the database is
    // reset while the profile it was opened under still exists, and the profile goes last.
    void cleanup() {
        _central.reset();
        LocalDatabase::resetForTesting();
        _profile.reset();
    }

    // A history that cannot be read ends both screens' loads in Error with the failure's text;
    // once it can, the next load is Ready.
    void unreadableHistoryEndsTheLoadInError() {
        // The test rests on a closed database. Had an earlier test left it open, the loads below
        // would succeed and the error path would go untried.
        QVERIFY(!LocalDatabase::isOpen());
        // Both controllers share this log, made before the database is open. The same object
        // serves the later loads, so it must look for the database at each read and not once when
        // it is built.
        auto log = std::make_shared<HistoryLog>(HistoryOrigin::Window);
        HistoryController all(log);
        DeviceHistoryController one(log, _deviceId(0));
        // The load's task ends normally even though the read fails: the failure shows in status()
        // and error(), not as an exception at the await.
        awaitTask(all.load());
        awaitTask(one.load());
        const QString expected =
            QStringLiteral("Bad state: LocalDatabase.initialize() has not completed yet.");
        QCOMPARE(all.status(), ViewStatus::Error);
        QCOMPARE(all.error(), expected);
        QCOMPARE(one.status(), ViewStatus::Error);
        QCOMPARE(one.error(), expected);

        awaitTask(LocalDatabase::initialize());
        awaitTask(all.load());
        awaitTask(one.load());
        QCOMPARE(all.status(), ViewStatus::Ready);
        // A load that succeeds also clears the text of the earlier failure, so a screen does not
        // show an old error beside fresh rows.
        QCOMPARE(all.error(), QString());
        QCOMPARE(one.status(), ViewStatus::Ready);
    }

    // Each kind of action through the services a window run registers, with its outcome.
    void windowServicesRecordEveryAction() {
        awaitTask(LocalDatabase::initialize());
        ServiceRegistry registry;
        registry.registerInstance<SecureStore>(_secrets);
        registerServices(registry, std::make_shared<CentralClient>(_baseUrl));
        const auto devices = registry.get<DeviceService>();
        const QString a = _deviceId(0), b = _deviceId(1);

        awaitTask(devices->command(a, QStringLiteral("LOCK")));
        awaitTask(devices->wipe(b));
        // An enrollment has no device yet, so its row has an empty device id, and the 12 passed
        // here does not show in the details either.
        awaitTask(devices->createEnrollment(12));

        // The controller works on the policy it has loaded, so load() comes before the first
        // setField(). Loading changes nothing on the device and leaves no row in the list below.
        DeviceControlController policy(registry.get<PolicyService>(),
                                       registry.get<AssignmentStore>(), a);
        awaitTask(policy.load());
        // Both switches are set before one save, which makes one row naming both keys,
        // "cameraDisabled, smsDisabled", and not a row for each switch.
        QVERIFY(policy.setField(QStringLiteral("cameraDisabled"), true));
        QVERIFY(policy.setField(QStringLiteral("smsDisabled"), true));
        // save() hands back a failure as a value, and nullopt stands for success.
        QCOMPARE(awaitTask(policy.save()), std::nullopt);
        // The next apply names only what changed since the last one.
        QVERIFY(policy.setField(QStringLiteral("smsDisabled"), false));
        // After the first save both switches are on in the policy used for comparison. With
        // smsDisabled off again, one key differs and the row reads "smsDisabled". Compared with
        // the policy as first loaded, it would have read "cameraDisabled".
        QCOMPARE(awaitTask(policy.save()), std::nullopt);

        // The row's details join the name and the address in angle brackets. Without an address
        // the name stands alone, as the command line test shows with "Bo".
        awaitTask(policy.assignUser(QStringLiteral("Ann Lee"), QStringLiteral("ann@corp.example")));
        // The removal goes straight to the store, past the controller, and still gets its
        // "unassign" row, so the recording happens below the controller.
        QVERIFY(awaitTask(registry.get<AssignmentStore>()->remove(a)));

        // A failure reaches the caller unchanged and is recorded in its words.
        _failCentral(503);
        // Stays empty if nothing is thrown, and the comparison after the catch then fails, so a
        // swallowed error does not pass unnoticed.
        QString failure;
        try {
            awaitTask(devices->command(b, QStringLiteral("REBOOT")));
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        QCOMPARE(failure, QStringLiteral("ApiException(503): Enterprise temporarily unavailable"));
        _central->setFaults(DevFaults{});

        // The installer's start, and an installer that would not start.
        const QString installerFile = _profile->root() + QStringLiteral("/setup.exe");
        {
            // An empty file is enough, since the launcher below does not run it. The inner block
            // closes it before its path is handed on.
            QFile file(installerFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The start that works comes first, so in the newest-first list the failed one stands at
        // the top.
        for (const bool starts : {true, false}) {
            // The launcher is replaced by a function that reports the wanted result, so no process
            // is started.
            auto installer = std::make_shared<UpdateInstaller>(
                [starts](const QString &, const QStringList &) { return starts; });
            UpdateService updates(registry.get<CentralGateway>(), installer,
                                  registry.get<HistoryLog>());
            UpdateInfo offer;
            offer.version = QStringLiteral("2.0.0");
            offer.build = 2;
            // A launcher that reports false makes stageAndApply() return false without throwing,
            // yet its row carries the reason in words. Version "2.0.0" with build 2 becomes the
            // details "2.0.0 (build 2)".
            QCOMPARE(awaitTask(updates.stageAndApply(offer, installerFile)), starts);
        }
        registry.releaseAll();

        // Read from the bottom up, the ten rows follow the calls above. The whole list is
        // compared, so an extra row, such as a second one for a request's end, fails the test as
        // well.
        QCOMPARE(linesOf(_rows()),
                 QStringList({
                     "window|update||2.0.0 (build 2)|The installer could not be started.",
                     "window|update||2.0.0 (build 2)|sent",
                     "window|command|" + b +
                         "|REBOOT|ApiException(503): Enterprise temporarily unavailable",
                     "window|unassign|" + a + "||sent",
                     "window|assign|" + a + "|Ann Lee <ann@corp.example>|sent",
                     "window|policy|" + a + "|smsDisabled|sent",
                     "window|policy|" + a + "|cameraDisabled, smsDisabled|sent",
                     "window|enrollment|||sent",
                     "window|wipe|" + b + "||sent",
                     "window|command|" + a + "|LOCK|sent",
                 }));
    }

    // A row is written before its request leaves ("sending") and completed once it has ended.
    // Requests the panel cuts off as it ends are recorded as having had no reply, never as
    // failed, and a run over many devices sends nothing further.
    void rowsAreWrittenBeforeTheirRequests() {
        awaitTask(LocalDatabase::initialize());
        ServiceRegistry registry;
        registry.registerInstance<SecureStore>(_secrets);
        // Kept in a variable besides the registry, because the test later cuts off the requests on
        // this very client.
        auto client = std::make_shared<CentralClient>(_baseUrl);
        registerServices(registry, client);
        DevFaults slow;
        // Replies are held back for three seconds, which leaves time to see the rows while their
        // requests are open. The prefix limits the delay to the device paths, so other requests
        // are answered at once.
        slow.latencyMs = 3000;
        slow.pathPrefix = QStringLiteral("/api/devices/");
        _central->setFaults(slow);
        std::vector<BulkTarget> targets;
        for (int i = 0; i < 12; ++i)
            targets.push_back({_deviceId(i), QString()});
        BulkCommand bulk(registry.get<DeviceService>(), QStringLiteral("LOCK"), targets);
        // Not awaited, so that the test can look at the database while the commands are under way.
        // The task is held until the test ends.
        auto run = bulk.run();

        // Each call reads the database again, which makes it fit for polling.
        const auto outcomes = [this] {
            QStringList list;
            for (const HistoryEntry &e : _rows())
                list << e.outcome;
            return list;
        };
        const QStringList sending(BulkCommand::maxInFlight, HistoryLog::sendingText());
        // The lists must be equal, length included: there is one row for each request in flight,
        // and none for the targets still waiting their turn.
        QVERIFY(QTest::qWaitFor([&] { return outcomes() == sending; }, 5000));

        // Cut off while the replies are held back, so Central may or may not have acted on the
        // commands. That is why the outcome is "unknown" and not a failure.
        client->abortAll();
        QTRY_VERIFY_WITH_TIMEOUT(!bulk.running(), 5000);
        const QStringList unknown(BulkCommand::maxInFlight,
                                  QStringLiteral("no reply — outcome unknown"));
        // Polled, since the rows may be completed a little after the run has stopped. The list
        // keeps its length: the "sending" rows are changed in place and no new ones are added.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(), unknown, 5000);
        // The targets beyond the limit were not started, so they are counted here and have no row.
        QCOMPARE(bulk.notSent(), 12 - BulkCommand::maxInFlight);

        // An exchange that ends normally completes its row.
        _central->setFaults(DevFaults{});
        // The same client carries this command, so abortAll() ends the open requests without
        // closing the client for later ones.
        awaitTask(registry.get<DeviceService>()->command(_deviceId(0), QStringLiteral("REBOOT")));
        QCOMPARE(outcomes().first(), HistoryLog::sentText());
        // One more row than before: the command's "sending" row became its "sent" row.
        QCOMPARE(_rows().size(), size_t(BulkCommand::maxInFlight + 1));
        registry.releaseAll();
    }

    // A file dialog's choice comes back as a "file:" URL or as a plain path: both name the file;
    // anything else names none (and is refused in words).
    void exportTakesAUrlOrAPath_data() {
        // An empty "path" marks a choice that must be refused, and the test below branches on
        // that.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        const QString dir = QDir::tempPath();
        QTest::newRow("file URL") << QUrl::fromLocalFile(dir + "/h.csv").toString()
                                  << dir + "/h.csv";
        QTest::newRow("plain path") << dir + "/h.csv" << dir + "/h.csv";
        QTest::newRow("path with spaces") << dir + "/my history.csv" << dir + "/my history.csv";
        QTest::newRow("web address") << QStringLiteral("http://127.0.0.1:9/h.csv") << QString();
        // A bare name is refused because it would depend on the directory the process happens to
        // run in.
        QTest::newRow("relative name") << QStringLiteral("h.csv") << QString();
        QTest::newRow("empty") << QString() << QString();
#if defined(Q_OS_WIN)
        // Only Windows takes a drive letter as the start of an absolute path. The backslashes come
        // back as forward slashes.
        QTest::newRow("drive path")
            << QStringLiteral("C:\\Users\\ann\\h.csv") << QStringLiteral("C:/Users/ann/h.csv");
        // What Qt Quick's own file dialog gives for a typed file name: the folder URL's path
        // and the name, without a scheme.
        QTest::newRow("dialog's drive path")
            << QStringLiteral("/C:/Users/ann/h.csv") << QStringLiteral("C:/Users/ann/h.csv");
#endif
    }
    void exportTakesAUrlOrAPath() {
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        QCOMPARE(HistoryController::localPathOf(chosen), path);
        // Accepted choices stop here, so nothing is written to the temporary directory.
        if (!path.isEmpty())
            return;
        HistoryController controller(std::make_shared<HistoryLog>(HistoryOrigin::Window));
        QSignalSpy told(&controller, &HistoryController::exportFinished);
        controller.requestExport(chosen);
        // Checked without running the event loop, so the refusal must be signalled inside
        // requestExport() itself. The database is still closed in this test, which shows that the
        // choice is checked before the history is read.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).toString(),
                 QStringLiteral("Not exported: “%1” is not a file on this computer.").arg(chosen));
    }

    // A plain path is written.
    void exportWritesToAPlainPath() {
        awaitTask(LocalDatabase::initialize());
        HistoryLog log(HistoryOrigin::Window);
        awaitTask(log.record(_deviceId(0), QStringLiteral("command"), QStringLiteral("LOCK"), {}));
        HistoryController controller(std::make_shared<HistoryLog>(HistoryOrigin::Window));
        // Connected before the request, so the signal cannot slip by unseen.
        QSignalSpy told(&controller, &HistoryController::exportFinished);
        const QString path = _profile->root() + QStringLiteral("/export.csv");
        controller.requestExport(path);
        // Unlike a refusal, an export reports later, from the event loop, so the test has to wait.
        QVERIFY(told.wait(10000));
        // The message uses the singular for one row and gives the file's name without its folder.
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Exported 1 row to export.csv."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("LOCK"));
    }

    // A history that cannot be written leaves the command as it went: sent, and no failure.
    void unwritableHistoryDoesNotFailTheCommand() {
        awaitTask(LocalDatabase::initialize());
        // The database stays open and only the history's table is gone, so each write to it fails
        // while the rest works on. This has to come after initialize().
        awaitTask(LocalDatabase::instance()->execute(QStringLiteral("DROP TABLE history")));
        ServiceRegistry registry;
        registry.registerInstance<SecureStore>(_secrets);
        registerServices(registry, std::make_shared<CentralClient>(_baseUrl));
        // Must be set before the command runs. Qt Test also fails the test if the message does not
        // come, so this checks that the failed write is logged.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^The history could not record the "
                                                               "command of device .*: no such "
                                                               "table: history$")));
        // An exception from the history would come out of this await and fail the test.
        awaitTask(registry.get<DeviceService>()->command(_deviceId(2), QStringLiteral("LOCK")));
        registry.releaseAll();
        // Exactly one entry: the failed write neither held the command back nor had it sent twice.
        QCOMPARE(_central->log().size(), 1);
    }

    // The command line records with its own origin, and `history` prints the rows back.
    void commandLineRecordsAndPrintsTheHistory() {
        const QString a = _deviceId(3), b = _deviceId(4);
        // The action is typed in lower case here but recorded as "LOCK", as the expected rows
        // show.
        QCOMPARE(_cli({"devices", "command", a, "lock"}).code, 0);
        QCOMPARE(_cli({"devices", "wipe", b, "--yes"}).code, 0);
        QCOMPARE(_cli({"enroll"}).code, 0);
        QCOMPARE(_cli({"devices", "assign", a, "--name", "Bo", "--force"}).code, 0);
        QCOMPARE(_cli({"devices", "unassign", a}).code, 0);
        _failCentral(500);
        // The command exits with 1 and still leaves a row, with the failure as its outcome.
        QCOMPARE(_cli({"devices", "command", b, "REBOOT"}).code, 1);
        _central->setFaults(DevFaults{});

        const Run json = _cli({"history", "--format", "json"});
        QCOMPARE(json.code, 0);
        // Output that is not valid JSON gives an empty array here, so the count below catches it.
        const QJsonArray rows =
            QJsonDocument::fromJson(json.out).object().value(QStringLiteral("history")).toArray();
        QCOMPARE(rows.size(), 6);
        QStringList lines;
        for (const QJsonValue &row : rows) {
            const QJsonObject o = row.toObject();
            // Five of the eight fields go into the compared line. The user and the time differ
            // from run to run, so the user is checked for being present and the time against the
            // CSV further down.
            QCOMPARE(o.keys().size(), 8);
            QVERIFY(!o.value(QStringLiteral("user")).toString().isEmpty());
            lines << QStringList{o.value("origin").toString(), o.value("action").toString(),
                                 o.value("device_id").toString(), o.value("details").toString(),
                                 o.value("outcome").toString()}
                         .join(u'|');
        }
        QCOMPARE(lines, QStringList({
                            "command line|command|" + b +
                                "|REBOOT|ApiException(500): Enterprise temporarily unavailable",
                            "command line|unassign|" + a + "||sent",
                            "command line|assign|" + a + "|Bo|sent",
                            "command line|enrollment|||sent",
                            "command line|wipe|" + b + "||sent",
                            "command line|command|" + a + "|LOCK|sent",
                        }));

        // CSV holds the same rows; --device and --since narrow them.
        const QList<QStringList> csv = readCsv(_cli({"history", "--format", "csv"}).out);
        // The header and six rows. The history commands run in between add no rows of their own.
        QCOMPARE(csv.size(), 7);
        QCOMPARE(csv[0], HistoryLog::columns());
        // JSON row i is CSV line i + 1, because of the header. Times must match as text, so both
        // formats print the same form in the same order.
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(csv[i + 1].at(0), rows[i].toObject().value("time").toString());
        // Device b has two rows, the wipe and the failed reboot, and the header makes three.
        QCOMPARE(readCsv(_cli({"history", "--device", b, "--format", "csv"}).out).size(), 3);
        QCOMPARE(readCsv(_cli({"history", "--since", "2000-01-01", "--format", "csv"}).out).size(),
                 7);
        // A time in the far future matches nothing, and the header is still printed.
        QCOMPARE(
            readCsv(_cli({"history", "--since", "2999-01-01T00:00:00Z", "--format", "csv"}).out)
                .size(),
            1);
        const Run table = _cli({"history", "--device", a});
        QCOMPARE(table.code, 0);
        // Device a was locked, assigned and unassigned. Counting line ends also shows that each
        // row takes one line of the table.
        QCOMPARE(table.out.count('\n'), 4); // the header and three rows
        QVERIFY(table.out.startsWith("TIME"));

        const Run badDate = _cli({"history", "--since", "last tuesday"});
        QCOMPARE(badDate.code, 2);
        QVERIFY(badDate.err.startsWith("--since expects a date"));
        QCOMPARE(_cli({"history", "--format", "xml"}).code, 2);

        // --action and --limit narrow them too; the history takes no Central address.
        QCOMPARE(readCsv(_cli({"history", "--action", "command", "--format", "csv"}).out).size(),
                 3);
        // One wipe and the header. The action is matched whatever its case.
        QCOMPARE(readCsv(_cli({"history", "--action", "WIPE", "--format", "csv"}).out).size(), 2);
        const QList<QStringList> newest =
            readCsv(_cli({"history", "--limit", "2", "--format", "csv"}).out);
        QCOMPARE(newest.size(), 3);
        // The limit keeps the newest rows, so the first one is the same as in the full JSON list.
        QCOMPARE(newest[1].at(0), rows[0].toObject().value("time").toString());
        // Each of these must be refused as a usage error: an action name the filter does not take,
        // a limit below one, a limit that is no number, and an option this command does not have.
        for (const QStringList &bad :
             {QStringList{"history", "--action", "reboot"}, QStringList{"history", "--limit", "0"},
              QStringList{"history", "--limit", "ten"},
              QStringList{"history", "--central-url", _baseUrl}})
            QCOMPARE(_cli(bad).code, 2);
        const Run help = _cli({"history", "--help"});
        QVERIFY(help.out.contains("--action") && help.out.contains("--limit"));
        QVERIFY(!help.out.contains("--central-url"));
    }
};

BREVANT_TEST_MAIN(TestHistoryE2e)
#include "test_history_e2e.moc"

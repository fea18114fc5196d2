#include "await.h"
#include "central_client.h"
#include "child_process_specs.h"
#include "exit_stop.h"
#include "service_registry.h"
#include "startup.h"
#include "supervisor.h"
#include "test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char **environ;
#endif

using namespace std::chrono_literals;

// QML must get the registry's supervisor through create(): with a default constructor Qt 6.4
// would make its own.
static_assert(!std::is_default_constructible_v<Supervisor>);

namespace {

const QString kName = QStringLiteral("postgres");

// Ends a process at once, as a crash would (SIGKILL; on Windows TerminateProcess).
void killNow(qint64 pid) {
#if defined(Q_OS_WIN)
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// A process that exists and is not a zombie.
bool alive(qint64 pid) {
#if defined(Q_OS_WIN)
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#endif
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z";
}

// A free loopback port for this test run.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Every status the supervisor notified, with the time since the recording began.
struct StatusLog {
    QList<ChildStatus> statuses;
    QList<qint64> times;
    QElapsedTimer clock;
    QMetaObject::Connection connection;

    explicit StatusLog(Supervisor &supervisor) {
        clock.start();
        connection = QObject::connect(&supervisor, &Supervisor::changed, [this, &supervisor] {
            statuses << supervisor.statusOf(kName);
            times << clock.elapsed();
        });
    }
    ~StatusLog() { QObject::disconnect(connection); }
    QStringList names() const {
        QStringList out;
        for (ChildStatus s : statuses)
            out << childStatusName(s);
        return out;
    }
};

// Runs a start and hands back its failure's text, or an empty text on success.
QString startFailure(Supervisor &supervisor, int timeoutMs = 15000) {
    try {
        awaitTask(supervisor.startAll(), timeoutMs);
    } catch (const Failure &failure) {
        return failure.toString();
    }
    return {};
}

} // namespace

class TestSupervisor : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(_dir.isValid());
        _port = freePort();
        QVERIFY(_port != 0);
        _control = _dir.filePath(QStringLiteral("control-%1").arg(_port));
        QFile::remove(_control + QStringLiteral(".pids"));
        command("listen 0");
    }

    void cleanup() {
        // No stand-in may outlive its test.
        for (qint64 pid : pids())
            if (alive(pid))
                killNow(pid);
    }

    void postgresCommandLineFollowsThePlatform() {
        const ChildProcessSpec spec = postgresSpec(QStringLiteral("/opt/brevant"));
        QCOMPARE(spec.name, kName);
#if defined(Q_OS_WIN)
        // The launcher beside the server starts it without administrative rights.
        QCOMPARE(spec.executable,
                 QStringLiteral("\\opt\\brevant\\runtime\\postgres\\bin\\postgres-launcher.exe"));
#else
        QCOMPARE(spec.executable, QStringLiteral("/opt/brevant/runtime/postgres/bin/postgres"));
        QCOMPARE(postgresControlExecutable(QStringLiteral("/opt/brevant")),
                 QStringLiteral("/opt/brevant/runtime/postgres/bin/pg_ctl"));
        // The server's log goes to its own files in the runtime folder: a new one at every
        // start, every day and every 10 MB, never appended to once left.
        QCOMPARE(
            spec.arguments,
            QStringList({"-D", "/opt/brevant/runtime/postgres/data", "-p", "55432", "-c",
                         "logging_collector=on", "-c",
                         "log_directory=/opt/brevant/runtime/postgres/log", "-c",
                         "log_filename=postgres-%Y-%m-%d_%H%M%S.log", "-c", "log_rotation_age=1d",
                         "-c", "log_rotation_size=10MB", "-c", "log_truncate_on_rotation=off"}));
        QCOMPARE(spec.outputFile,
                 QStringLiteral("/opt/brevant/runtime/postgres/log/server-output.log"));
#endif
        QVERIFY(spec.healthCheck);
        QVERIFY(spec.stop);
        QCOMPARE(_appDir(), QCoreApplication::applicationDirPath());
    }

    // Before the server starts, its log files of more than seven days ago go; newer ones, and
    // files that are not the server's logs, stay.
    void oldServerLogsAreRemovedBeforeTheStart() {
        QTemporaryDir app;
        const QString logs = postgresLogFolder(app.path());
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(QDir().mkpath(postgresDataFolder(app.path())));
        const QDateTime now = QDateTime::currentDateTime();
        const struct {
            const char *name;
            int daysAgo;
            bool kept;
        } files[] = {{"postgres-2026-01-01_120000.log", 8, false},
                     {"postgres-Mon.log", 30, false},
                     {"postgres-2026-01-09_080000.log", 6, true},
                     {"postgres-today.log", 0, true},
                     {"notes.txt", 30, true},
                     {"server-output.log", 30, true}};
        for (const auto &f : files) {
            QFile file(QDir(logs).filePath(QString::fromLatin1(f.name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("log line\n");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(now.addDays(-f.daysAgo).addSecs(-60),
                                     QFileDevice::FileModificationTime));
        }
        awaitTask(postgresSpec(app.path()).beforeStart());
        for (const auto &f : files)
            QVERIFY2(QFile::exists(QDir(logs).filePath(QString::fromLatin1(f.name))) == f.kept,
                     f.name);
    }

#if defined(Q_OS_LINUX)
    // A server found running on the data folder when the server is about to start is stopped
    // through pg_ctl only by a panel that holds the installation's lock: with the user's own
    // lock, it may be another user's panel's server, and it is left alone.
    void userLockNeverStopsAServerItDidNotStart_data() {
        QTest::addColumn<int>("guard");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("installation lock") << int(ServerGuard::installationLock) << true;
        QTest::newRow("user lock only") << int(ServerGuard::userLockOnly) << false;
    }
    void userLockNeverStopsAServerItDidNotStart() {
        QFETCH(int, guard);
        QFETCH(bool, stopped);
        QTemporaryDir app;
        const QString data = postgresDataFolder(app.path());
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(QFileInfo(postgresControlExecutable(app.path())).absolutePath()));
        // A live process called postgres, running in the data folder: a server, as far as
        // anyone can tell.
        const QString server = app.filePath(QStringLiteral("postgres"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), server));
        QProcess live;
        live.setWorkingDirectory(data);
        live.start(server, {QStringLiteral("30")});
        QVERIFY(live.waitForStarted());
        QFile pid(QDir(data).filePath(QStringLiteral("postmaster.pid")));
        QVERIFY(pid.open(QIODevice::WriteOnly));
        pid.write(QByteArray::number(live.processId()) + "\n");
        pid.close();
        // pg_ctl records that it was asked and reports the server stopped.
        const QString record = app.filePath(QStringLiteral("pg_ctl.record"));
        QFile pgCtl(postgresControlExecutable(app.path()));
        QVERIFY(pgCtl.open(QIODevice::WriteOnly));
        pgCtl.write("#!/bin/sh\necho \"$1\" >> '" + QFile::encodeName(record) + "'\nexit 0\n");
        pgCtl.close();
        QVERIFY(pgCtl.setPermissions(pgCtl.permissions() | QFileDevice::ExeOwner));

        awaitTask(postgresSpec(app.path(), ServerGuard(guard)).beforeStart());
        QCOMPARE(QFile::exists(record), stopped);
        live.kill();
        live.waitForFinished();
    }
#endif

#if defined(Q_OS_UNIX)
    // The child's output goes to its own file, rewritten at each start, and the child runs in a
    // session of its own: the panel's terminal and its hang-up are the panel's alone.
    void childIsNotTiedToThePanelsTerminal() {
        ChildProcessSpec spec = standInSpec();
        spec.executable = QStringLiteral("/bin/sh");
        spec.outputFile = _dir.filePath(QStringLiteral("child-output.log"));
        spec.arguments =
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("echo said; echo complained >&2; exec \"$0\" "
                                       "\"$@\""),
                        QStringLiteral(STAND_IN_CHILD), _control, QString::number(_port)};
        {
            QFile stale(spec.outputFile);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("an earlier start's output\n");
        }
        Supervisor supervisor(spec);
        supervisor._setTimings(fast());
        awaitTask(supervisor.startAll());
        const qint64 pid = supervisor.processIdOf(kName);
        QVERIFY(pid > 0);
        QVERIFY(::getsid(pid_t(pid)) != ::getsid(0));
        const auto output = [&spec] {
            QFile file(spec.outputFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE(output(), QByteArray("said\ncomplained\n"));
        // Stopped at once, blocking, when no event loop is left to wait on; the end of the
        // process is told once the event loop turns again.
        QSignalSpy ended(&supervisor, &Supervisor::processEnded);
        QVERIFY(supervisor.stopNow());
        QVERIFY(!alive(pid));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(1).toLongLong(), pid);
    }

    // The stop for an exit inside the toolkit, made of plain system calls: the control program
    // gets the data folder; when it does not stop the server, the server's whole session (here a
    // helper the server started) is killed. A server is stopped once, and only when recorded.
    void exitStopEndsTheServerAndItsSession_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("sessionKilled");
        QTest::newRow("control stops the server")
            << QStringLiteral("[ \"$1 $2 $4 $5 $6 $7\" = \"stop -D -m fast -t 1\" ] && "
                              "kill -TERM \"$(cat \"$3/server\")\"")
            << false;
        QTest::newRow("control fails") << QStringLiteral("exit 1") << true;
    }

    void exitStopEndsTheServerAndItsSession() {
        QFETCH(QString, control);
        QFETCH(bool, sessionKilled);
        const QString folder = _dir.filePath(QStringLiteral("exit-stop"));
        QVERIFY(QDir().mkpath(folder));
        const QString pgCtl = _dir.filePath(QStringLiteral("pg_ctl"));
        {
            QFile script(pgCtl);
            QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
            script.write("#!/bin/sh\n" + control.toUtf8() + "\n");
        }
        QVERIFY(
            QFile::setPermissions(pgCtl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ExitStop::prepare(pgCtl, folder, 1s);
        QVERIFY(!ExitStop::stopServer()); // nothing recorded

        // The server: a child of this process in a session of its own, with a helper beside it.
        posix_spawnattr_t attributes;
        QCOMPARE(posix_spawnattr_init(&attributes), 0);
        QCOMPARE(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID), 0);
        const QByteArray shell = QFile::encodeName(folder);
        const QByteArray line = "cd '" + shell +
                                "' || exit 1; sleep 300 & echo $! > helper; echo $$ > server; "
                                "exec sleep 300";
        char *arguments[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                             const_cast<char *>(line.constData()), nullptr};
        pid_t server = 0;
        QCOMPARE(posix_spawn(&server, "/bin/sh", nullptr, &attributes, arguments, environ), 0);
        posix_spawnattr_destroy(&attributes);
        const auto pidIn = [&folder](const char *name) {
            QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
        };
        QTRY_VERIFY(pidIn("server") == server && pidIn("helper") > 0);
        const qint64 helper = pidIn("helper");
        QVERIFY(alive(helper));

        ExitStop::recordServer(server);
        ExitStop::forgetServer(server + 1); // another process: the record stays
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ExitStop::stopServer());
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!alive(server));
        // A SIGKILL is delivered after kill() returns: the session's end may take a moment.
        if (sessionKilled)
            QTRY_VERIFY_WITH_TIMEOUT(!alive(helper), 5000);
        else
            QVERIFY(alive(helper));
        QVERIFY(!ExitStop::stopServer()); // stopped once
        killNow(helper);
    }
#endif

    void probeAnswersOnlyWhenSomethingListens() {
        // A refusal answers at once, not after the time limit.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!awaitTask(tcpProbe(_port, 2s)));
        QVERIFY(clock.elapsed() < 500);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, _port));
        QVERIFY(awaitTask(tcpProbe(_port, 2s)));
        // The probe closes its connection at once without sending anything.
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *accepted = server.nextPendingConnection();
        QTRY_COMPARE(accepted->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(accepted->readAll(), QByteArray());
    }

    void stoppedBeforeStart() {
        Supervisor supervisor(standInSpec());
        QCOMPARE(supervisor.statusOf(kName), ChildStatus::stopped);
        QCOMPARE(supervisor.statusOf(QStringLiteral("other")), ChildStatus::stopped);
        QVERIFY(!supervisor.allHealthy());
        QCOMPARE(supervisor.postgresStatus(), QStringLiteral("stopped"));
    }

    void startRunsOneChildUntilStopped() {
        Supervisor supervisor(standInSpec());
        supervisor._setTimings(fast());
        StatusLog log(supervisor);
        QCOMPARE(startFailure(supervisor), QString());
        QCOMPARE(log.names(), QStringList({QStringLiteral("starting"), QStringLiteral("running")}));
        QVERIFY(supervisor.allHealthy());
        QCOMPARE(supervisor.postgresStatus(), QStringLiteral("running"));
        const qint64 pid = supervisor.processIdOf(kName);
        QVERIFY(alive(pid));

        // Running: another start does nothing at all.
        QCOMPARE(startFailure(supervisor), QString());
        QCOMPARE(log.statuses.size(), 2);
        QCOMPARE(supervisor.processIdOf(kName), pid);
        QCOMPARE(pids().size(), 1);

        awaitTask(supervisor.stopAll());
        QCOMPARE(log.statuses.last(), ChildStatus::stopped);
        QVERIFY(!alive(pid));
        QCOMPARE(supervisor.processIdOf(kName), 0);
    }

    void missingExecutableFails() {
        ChildProcessSpec spec = standInSpec();
        spec.executable = _dir.filePath(QStringLiteral("no-such-server"));
        Supervisor supervisor(spec);
        supervisor._setTimings(fast());
        StatusLog log(supervisor);
        QVERIFY(
            startFailure(supervisor).startsWith(QStringLiteral("postgres could not be started: ")));
        QCOMPARE(log.names(), QStringList({QStringLiteral("starting"), QStringLiteral("failed")}));
        QVERIFY(!supervisor.allHealthy());
    }

    // A server that opens its port only after the deadline fails the start and keeps running;
    // the next start replaces it rather than running a second one beside it.
    void lateServerFailsAndIsReplacedByTheNextStart() {
        command("listen 2500");
        Supervisor supervisor(standInSpec());
        SupervisorTimings timings = fast();
        timings.healthDeadline = 1000ms;
        supervisor._setTimings(timings);
        StatusLog log(supervisor);
        QCOMPARE(startFailure(supervisor),
                 QStringLiteral("postgres did not become healthy in time"));
        QCOMPARE(log.names(), QStringList({QStringLiteral("starting"), QStringLiteral("failed")}));
        const qint64 late = supervisor.processIdOf(kName);
        QVERIFY(alive(late));

        command("listen 0");
        QCOMPARE(startFailure(supervisor), QString());
        QCOMPARE(supervisor.statusOf(kName), ChildStatus::running);
        QVERIFY(!alive(late));
        QCOMPARE(liveCount(), 1);
        awaitTask(supervisor.stopAll());
    }

    void killedChildIsRestartedAndItsCountResets() {
        Supervisor supervisor(standInSpec());
        supervisor._setTimings(fast());
        awaitTask(supervisor.startAll());
        for (int round = 0; round < 2; ++round) {
            const qint64 pid = supervisor.processIdOf(kName);
            StatusLog log(supervisor);
            QList<int> counts;
            QObject context;
            connect(&supervisor, &Supervisor::changed, &context,
                    [&] { counts << supervisor.restartCountOf(kName); });
            killNow(pid);
            QTRY_COMPARE_WITH_TIMEOUT(log.statuses.size(), 3, 10000);
            QCOMPARE(log.names(),
                     QStringList({QStringLiteral("restarting"), QStringLiteral("starting"),
                                  QStringLiteral("running")}));
            QCOMPARE(counts, QList<int>({1, 1, 0}));
            // The delay of the first restart: restartUnit × 2.
            QVERIFY(log.times[1] - log.times[0] >= 36);
            QVERIFY(supervisor.processIdOf(kName) != pid);
            QCOMPARE(liveCount(), 1);
        }
        awaitTask(supervisor.stopAll());
    }

    // Six exits in a row without a healthy start: five restarts after 2, 4, 8, 16 and 32 units,
    // then failed for good.
    void sixExitsInARowEndInFailed() {
        command("exit");
        Supervisor supervisor(standInSpec());
        supervisor._setTimings(fast());
        StatusLog log(supervisor);
        QCOMPARE(startFailure(supervisor),
                 QStringLiteral("postgres exited before it became healthy"));
        QTRY_VERIFY_WITH_TIMEOUT(supervisor.statusOf(kName) == ChildStatus::failed, 15000);
        QTest::qWait(300);

        QStringList expected{QStringLiteral("starting")};
        for (int i = 0; i < 5; ++i)
            expected << QStringLiteral("restarting") << QStringLiteral("starting");
        expected << QStringLiteral("failed");
        QCOMPARE(log.names(), expected);
        QCOMPARE(pids().size(), 6);
        QCOMPARE(supervisor.restartCountOf(kName), 6);
        for (int n = 1; n <= 5; ++n) {
            const qint64 delay = log.times[2 * n] - log.times[2 * n - 1];
            const qint64 wanted = 20 * (1 << n);
            qInfo("restart %d waited %lld ms (expected %lld ms)", n, delay, wanted);
            QVERIFY2(delay >= wanted * 9 / 10 && delay < wanted * 2 + 500,
                     qPrintable(QStringLiteral("restart %1 waited %2 ms, expected %3 ms")
                                    .arg(n)
                                    .arg(delay)
                                    .arg(wanted)));
        }
    }

    void stopDuringRestartDelayPreventsTheRestart() {
        Supervisor supervisor(standInSpec());
        supervisor._setTimings(slowRestart());
        awaitTask(supervisor.startAll());
        StatusLog log(supervisor);
        killNow(supervisor.processIdOf(kName));
        QTRY_COMPARE_WITH_TIMEOUT(supervisor.statusOf(kName), ChildStatus::restarting, 5000);
        awaitTask(supervisor.stopAll());
        QCOMPARE(supervisor.statusOf(kName), ChildStatus::stopped);
        QTest::qWait(900); // past the 400 ms delay
        QCOMPARE(log.names(),
                 QStringList({QStringLiteral("restarting"), QStringLiteral("stopped")}));
        QCOMPARE(pids().size(), 1);
        QCOMPARE(liveCount(), 0);
    }

    void startDuringRestartDelayCancelsTheRestart() {
        Supervisor supervisor(standInSpec());
        supervisor._setTimings(slowRestart());
        awaitTask(supervisor.startAll());
        StatusLog log(supervisor);
        killNow(supervisor.processIdOf(kName));
        QTRY_COMPARE_WITH_TIMEOUT(supervisor.statusOf(kName), ChildStatus::restarting, 5000);
        QCOMPARE(startFailure(supervisor), QString());
        const qint64 pid = supervisor.processIdOf(kName);
        QTest::qWait(900); // past the 400 ms delay
        QCOMPARE(log.names(), QStringList({QStringLiteral("restarting"), QStringLiteral("starting"),
                                           QStringLiteral("running")}));
        QCOMPARE(supervisor.processIdOf(kName), pid);
        QCOMPARE(pids().size(), 2);
        QCOMPARE(liveCount(), 1);
        awaitTask(supervisor.stopAll());
    }

    // Another server already holds the port: the child counts as healthy, then exits because it
    // cannot listen. It is not restarted over and over beside the other server.
    void childBesideAnotherServerIsNotRestartedInALoop() {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, _port));
        command("exit");
        Supervisor supervisor(standInSpec());
        supervisor._setTimings(fast());
        StatusLog log(supervisor);
        startFailure(supervisor);
        QTRY_COMPARE_WITH_TIMEOUT(supervisor.statusOf(kName), ChildStatus::failed, 5000);
        QTest::qWait(500);
        QCOMPARE(log.statuses.last(), ChildStatus::failed);
        QVERIFY(!log.statuses.contains(ChildStatus::restarting));
        QCOMPARE(pids().size(), 1);
    }

    void disposeStopsTheChildAndNotifiesNoMore() {
        auto supervisor = std::make_unique<Supervisor>(standInSpec());
        supervisor->_setTimings(fast());
        awaitTask(supervisor->startAll());
        const qint64 pid = supervisor->processIdOf(kName);
        QSignalSpy changed(supervisor.get(), &Supervisor::changed);
        supervisor->dispose();
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000);
        QTRY_COMPARE(supervisor->statusOf(kName), ChildStatus::stopped);
        supervisor->_setStatus(kName, ChildStatus::running);
        QCOMPARE(changed.count(), 0);
        supervisor.reset();
    }

    // Released while its child still runs: the child is asked to terminate, and nothing touches
    // the supervisor once it is gone.
    void releasedWhileRunningStopsTheChild() {
        auto supervisor = std::make_unique<Supervisor>(standInSpec());
        supervisor->_setTimings(fast());
        awaitTask(supervisor->startAll());
        const qint64 pid = supervisor->processIdOf(kName);
        supervisor.reset();
        // Reaped, not merely dead: the supervisor's remaining waits have ended with it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 5000);
    }

    // The registry's entry is the PostgreSQL supervisor, made on first use without starting
    // anything, and it is what QML gets as its singleton.
    void registryEntryStartsNothingAndIsTheQmlSingleton() {
        ServiceRegistry registry;
        registerServices(registry,
                         std::make_shared<CentralClient>(QStringLiteral("http://127.0.0.1:1")));
        ServiceRegistry::setCurrent(&registry);
        auto supervisor = registry.get<Supervisor>();
        QCOMPARE(registry.get<Supervisor>().get(), supervisor.get());
        QCOMPARE(Supervisor::create(nullptr, nullptr), supervisor.get());
        QCOMPARE(supervisor->statusOf(kName), ChildStatus::stopped);
        QCOMPARE(supervisor->processIdOf(kName), 0);
        ServiceRegistry::setCurrent(nullptr);
    }

    // A child that ignores the termination request is forced down after the grace period, and a
    // stop that arrives meanwhile reports stopped only once that child is gone.
    void stopWaitsForAChildStillExitingAndForcesItDown() {
        command("stubborn");
        Supervisor supervisor(standInSpec());
        SupervisorTimings timings = fast();
        timings.stopGrace = 700ms;
        supervisor._setTimings(timings);
        awaitTask(supervisor.startAll());
        const qint64 pid = supervisor.processIdOf(kName);
        QElapsedTimer clock;
        clock.start();
        auto first = supervisor.stopAll();
        QTest::qWait(100);
        QVERIFY(alive(pid));
        awaitTask(supervisor.stopAll(), 5000);
        QCOMPARE(supervisor.statusOf(kName), ChildStatus::stopped);
        QVERIFY(!alive(pid));
        QVERIFY(clock.elapsed() >= 650);
    }

    // The product's waits: a probe every 3 s for at most 30 s, restarts after 2, 4, 8, 16 and
    // 32 s, and a stopping server forced down after 3.5 s (the panel closes within 5 s).
    void productTimings() {
        QCOMPARE(SupervisorTimings{}, (SupervisorTimings{.probeInterval = 3000ms,
                                                         .healthDeadline = 30000ms,
                                                         .restartUnit = 1000ms,
                                                         .stopGrace = 3500ms}));
    }

    void notifiesEveryStatusSetAlsoTheSameValue() {
        Supervisor supervisor(standInSpec());
        QSignalSpy changed(&supervisor, &Supervisor::changed);
        supervisor._setStatus(kName, ChildStatus::failed);
        supervisor._setStatus(kName, ChildStatus::failed);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(supervisor.postgresStatus(), QStringLiteral("failed"));
    }

private:
    ChildProcessSpec standInSpec() const {
        ChildProcessSpec spec;
        spec.name = kName;
        spec.executable = QStringLiteral(STAND_IN_CHILD);
        spec.arguments = {_control, QString::number(_port)};
        const quint16 port = _port;
        spec.healthCheck = [port] {
            return tcpProbe(port, 2s);
        };
        return spec;
    }

    static SupervisorTimings fast() {
        SupervisorTimings timings;
        timings.probeInterval = 50ms;
        timings.healthDeadline = 5000ms;
        timings.restartUnit = 20ms;
        return timings;
    }

    static SupervisorTimings slowRestart() {
        SupervisorTimings timings = fast();
        timings.restartUnit = 200ms;
        return timings;
    }

    void command(const char *text) {
        QFile file(_control);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QList<qint64> pids() const {
        QList<qint64> out;
        QFile file(_control + QStringLiteral(".pids"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    out << line.toLongLong();
        return out;
    }

    int liveCount() const {
        int count = 0;
        for (qint64 pid : pids())
            count += alive(pid) ? 1 : 0;
        return count;
    }

    QTemporaryDir _dir;
    quint16 _port = 0;
    QString _control;
};

BREVANT_TEST_MAIN(TestSupervisor)
#include "test_supervisor.moc"

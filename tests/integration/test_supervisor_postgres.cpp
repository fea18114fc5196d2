// The supervisor with the real PostgreSQL runtime that scripts/build lays out beside the binaries
// (build/bin/runtime/postgres), on the real port 55432, with the product's own delays. On Windows
// the same with the Windows programs (postgres.exe, pg_ctl.exe and the launcher the supervisor
// starts the server through) that scripts/windows/build lays out in
// build-windows/bin/runtime/postgres, under Wine.
#include "await.h"
#include "child_process_specs.h"
#include "supervisor.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#if defined(Q_OS_WIN)
#include <windows.h>

#include <tlhelp32.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace {

const QString kName = QStringLiteral("postgres");

QString dataFolder() {
    return QFileInfo(postgresDataFolder(_appDir())).canonicalFilePath();
}

// Every process of the cluster in this data folder: the server and its helpers all run inside it.
// On Windows every postgres.exe: each test program has a Wine prefix, a Windows, of its own.
QList<qint64> serverProcesses() {
    QList<qint64> found;
#if defined(Q_OS_WIN)
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (QString::fromWCharArray(entry.szExeFile)
                .compare(QLatin1String("postgres.exe"), Qt::CaseInsensitive) == 0)
            found << entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
#else
    const QString folder = dataFolder();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("postgres"))
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath() == folder)
            found << pid;
    }
    return found;
#endif
}

// Ends a process at once, as a crash or the task manager would (SIGKILL; on Windows
// TerminateProcess), or on Unix `gently` with SIGTERM.
void killProcess(qint64 pid, bool gently = false) {
#if defined(Q_OS_WIN)
    Q_UNUSED(gently);
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), gently ? SIGTERM : SIGKILL);
#endif
}

// The process ID that the server's lock file names, or 0.
qint64 lockFilePid() {
    QFile lock(QDir(dataFolder()).filePath(QStringLiteral("postmaster.pid")));
    return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
}

#if defined(Q_OS_WIN)
// The process that started `pid`, or 0.
qint64 parentOf(qint64 pid) {
    qint64 parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return parent;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more && parent == 0;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == DWORD(pid))
            parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    return parent;
}

// Whether any of `servers` (postgres.exe processes) still runs.
bool anyStillRunning(const QList<qint64> &servers) {
    const QList<qint64> now = serverProcesses();
    return std::any_of(servers.begin(), servers.end(),
                       [&now](qint64 pid) { return now.contains(pid); });
}
#endif

// The process the supervisor is to watch for the server that the lock file names: the server
// itself; on Windows the launcher, the parent of that server (0 when the lock file names no
// postgres.exe).
qint64 watchedForServer() {
    const qint64 server = lockFilePid();
#if defined(Q_OS_WIN)
    return serverProcesses().contains(server) ? parentOf(server) : 0;
#else
    return server;
#endif
}

QString postgresTool(const QString &name) {
#if defined(Q_OS_WIN)
    return QDir(_appDir()).filePath(QStringLiteral("runtime/postgres/bin/%1.exe").arg(name));
#endif
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return versions.isEmpty()
               ? QString()
               : QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(versions.last(), name);
}

// Runs a PostgreSQL tool and hands back its output (a test may block; the product never does).
QString runTool(const QString &name, const QStringList &arguments, int *status = nullptr) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(postgresTool(name), arguments);
    tool.waitForFinished(30000);
    if (status)
        *status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return QString::fromLocal8Bit(tool.readAll());
}

// "shut down" after a clean stop, "in production" while running or after a crash.
QString clusterState() {
    const QString out =
        runTool(QStringLiteral("pg_controldata"), {QStringLiteral("-D"), dataFolder()});
    for (const QString &line : out.split(u'\n'))
        if (line.startsWith(QLatin1String("Database cluster state:")))
            return line.section(u':', 1).trimmed();
    return out;
}

bool acceptsConnections() {
    int status = -1;
    runTool(QStringLiteral("pg_isready"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(postgresPort)},
            &status);
    return status == 0;
}

} // namespace

class TestSupervisorPostgres : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(postgresExecutable(_appDir())).isExecutable(),
                 "no PostgreSQL runtime beside the binaries: run scripts/build");
#if defined(Q_OS_WIN)
        QVERIFY2(QFileInfo(postgresLauncherExecutable(_appDir())).isExecutable(),
                 "no postgres-launcher.exe beside the server: run scripts/windows/runtime");
#endif
        QVERIFY2(QFile::exists(QDir(dataFolder()).filePath(QStringLiteral("PG_VERSION"))),
                 "no initialised cluster in runtime/postgres/data: run scripts/build");
        // A panel run just before may still be shutting its server down.
        QTRY_VERIFY2_WITH_TIMEOUT(serverProcesses().isEmpty(),
                                  "a server of this data folder is already running", 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!awaitTask(postgresHealthCheck()),
                                  "something already listens on port 55432", 20000);
    }

    void cleanup() {
        // A failed test must not leave its server to the next one.
        if (const qint64 pid = lockFilePid(); pid > 0 && serverProcesses().contains(pid))
            killProcess(pid, true);
        QTRY_VERIFY_WITH_TIMEOUT(serverProcesses().isEmpty(), 20000);
    }

    void startsRestartsAfterKillsAndStopsCleanly() {
        Supervisor supervisor(postgresSpec(_appDir()));
        QElapsedTimer clock;
        clock.start();
        awaitTask(supervisor.startAll(), 40000);
        qInfo("running after %lld ms", clock.elapsed());
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(supervisor.postgresStatus(), QStringLiteral("running"));
        QVERIFY(supervisor.allHealthy());
        QVERIFY(acceptsConnections());
        // The process the supervisor watches is the server itself, not a wrapper around it; on
        // Windows the launcher that started the server.
        QCOMPARE(watchedForServer(), supervisor.processIdOf(kName));

        for (int round = 1; round <= 3; ++round) {
            const qint64 pid = supervisor.processIdOf(kName);
            QStringList seen;
            QObject context;
            connect(&supervisor, &Supervisor::changed, &context,
                    [&] { seen << supervisor.postgresStatus(); });
#if defined(Q_OS_WIN)
            // The first rounds end the server, and the launcher exits with it. The last ends the
            // launcher: the server and every process of it go with it, well before the restart
            // (2 seconds later) could start new ones.
            const QList<qint64> before = serverProcesses();
            killProcess(round < 3 ? lockFilePid() : pid);
            clock.restart();
            QTRY_VERIFY_WITH_TIMEOUT(!anyStillRunning(before), 5000);
            // Waited for until the supervisor has taken in the exit: between the launcher's exit
            // and its probe of the port (which takes a while on Windows) it still reports
            // "running", with no process, which the wait below would take for the restart.
            QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
#else
            killProcess(pid);
            clock.restart();
#endif
            QTRY_VERIFY_WITH_TIMEOUT(supervisor.postgresStatus() == QLatin1String("running") &&
                                         supervisor.processIdOf(kName) != pid,
                                     60000);
            qInfo("round %d: %s, running again after %lld ms", round,
                  qPrintable(seen.join(QStringLiteral(" → "))), clock.elapsed());
            QCOMPARE(seen.value(0), QStringLiteral("restarting"));
            QCOMPARE(supervisor.restartCountOf(kName), 0);
            // The port opens while crash recovery still runs ("the database system is starting
            // up"); the probe only tests the port, so sessions follow a little later.
            QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(), 30000);
        }

        awaitTask(supervisor.stopAll(), 30000);
        QCOMPARE(supervisor.postgresStatus(), QStringLiteral("stopped"));
        // The stopped server has waited for its own processes; those the killed servers left
        // behind end by themselves once they notice, which on a loaded machine takes a moment.
        QTRY_COMPARE_WITH_TIMEOUT(serverProcesses(), QList<qint64>(), 15000);
        QCOMPARE(clusterState(), QStringLiteral("shut down"));
    }

    // The panel closing: the supervisor is disposed and released at once; the server still shuts
    // down cleanly and leaves nothing behind.
    void disposedSupervisorLeavesACleanCluster() {
        auto supervisor = std::make_unique<Supervisor>(postgresSpec(_appDir()));
        awaitTask(supervisor->startAll(), 40000);
        supervisor->dispose();
        supervisor.reset();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(serverProcesses().isEmpty(), 20000);
        qInfo("server gone %lld ms after dispose", clock.elapsed());
        QCOMPARE(clusterState(), QStringLiteral("shut down"));
    }

    // A server left running by an earlier run (ended by an update or a crash) holds the data
    // folder and the port. The new run stops it cleanly and supervises its own server, without
    // flipping between running and restarting.
    void serverLeftByAnEarlierRunIsReplaced() {
        QProcess earlier;
#if defined(Q_OS_WIN)
        // As an earlier panel started it: through the launcher (the server refuses to run with
        // administrative rights, which every program has under Wine).
        earlier.setProgram(postgresLauncherExecutable(_appDir()));
#else
        earlier.setProgram(postgresExecutable(_appDir()));
#endif
        earlier.setArguments({QStringLiteral("-D"), postgresDataFolder(_appDir()),
                              QStringLiteral("-p"), QString::number(postgresPort)});
        earlier.setStandardOutputFile(QProcess::nullDevice());
        earlier.setStandardErrorFile(QProcess::nullDevice());
        qint64 leftPid = 0;
        QVERIFY(earlier.startDetached(&leftPid));
        QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(), 20000);
        QCOMPARE(watchedForServer(), leftPid);
        const qint64 leftServer = lockFilePid();

        Supervisor supervisor(postgresSpec(_appDir()));
        QStringList seen;
        connect(&supervisor, &Supervisor::changed, this,
                [&] { seen << supervisor.postgresStatus(); });
        awaitTask(supervisor.startAll(), 60000);
        QCOMPARE(supervisor.postgresStatus(), QStringLiteral("running"));
        QVERIFY(!serverProcesses().contains(leftServer));
        QCOMPARE(watchedForServer(), supervisor.processIdOf(kName));

        QTest::qWait(8000); // longer than a first restart delay and a probe interval
        QCOMPARE(seen, QStringList({QStringLiteral("starting"), QStringLiteral("running")}));
        QVERIFY(acceptsConnections());

        awaitTask(supervisor.stopAll(), 30000);
        QCOMPARE(serverProcesses(), QList<qint64>());
        QCOMPARE(clusterState(), QStringLiteral("shut down"));
    }
};

BREVANT_TEST_MAIN(TestSupervisorPostgres)
#include "test_supervisor_postgres.moc"

#include "child_process_specs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroProcess>
#include <QCoroTimer>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <vector>
#include <windows.h>
#endif

using namespace std::chrono_literals;

QCoro::Task<bool> tcpProbe(quint16 port, std::chrono::milliseconds limit) {
    QTcpSocket socket;
    // One wait for whichever comes first: the connection, its failure (a refusal arrives at once)
    // or the time limit. The socket's outcome cuts the timer short.
    QTimer settled;
    settled.setSingleShot(true);
    QObject::connect(&socket, &QTcpSocket::connected, &settled, [&settled] { settled.start(0); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &settled,
                     [&settled] { settled.start(0); });
    settled.start(limit);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    co_await settled;
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

QCoro::Task<bool> postgresHealthCheck() {
    return tcpProbe(postgresPort, 2s);
}

QString _appDir() {
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString resolved = exe.canonicalFilePath();
    return QFileInfo(resolved.isEmpty() ? exe.absoluteFilePath() : resolved).absolutePath();
}

namespace {

QString runtimeProgram(const QString &appDir, const QString &name) {
#if defined(Q_OS_WIN)
    const QString file = name + QStringLiteral(".exe");
#else
    const QString file = name;
#endif
    return QDir(appDir).filePath(QStringLiteral("runtime/postgres/bin/") + file);
}

// The log folder must exist and belong to whoever runs the server, or the server does not start:
// made when missing, and under root handed to the owner of the data folder (the server drops to
// that user).
void prepareLogFolder(const QString &logFolder, const QString &dataFolder) {
    QDir().mkpath(logFolder);
#if defined(Q_OS_UNIX)
    struct stat data = {};
    struct stat log = {};
    if (::geteuid() == 0 && ::stat(QFile::encodeName(dataFolder).constData(), &data) == 0 &&
        ::stat(QFile::encodeName(logFolder).constData(), &log) == 0 && log.st_uid != data.st_uid) {
        [[maybe_unused]] const int changed =
            ::chown(QFile::encodeName(logFolder).constData(), data.st_uid, data.st_gid);
    }
#else
    Q_UNUSED(dataFolder);
#endif
}

// Runs pg_ctl with `arguments`, bounded by `limit`; its output is not read. The exit code, or -1
// when it could not be started, crashed or ran out of time (it is killed then).
QCoro::Task<int> runPgCtl(QString pgCtl, QStringList arguments, std::chrono::milliseconds limit) {
    QProcess tool;
    tool.setProgram(pgCtl);
    tool.setArguments(arguments);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    if (!co_await qCoro(tool).waitForStarted(limit))
        co_return -1;
    if (!co_await qCoro(tool).waitForFinished(limit)) {
        tool.kill();
        co_await qCoro(tool).waitForFinished(std::chrono::milliseconds(1000));
        co_return -1;
    }
    co_return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// The process ID that the server's lock file in `dataFolder` names, or 0.
qint64 lockFilePid(const QString &dataFolder) {
    QFile lock(QDir(dataFolder).filePath(QStringLiteral("postmaster.pid")));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qlonglong pid = lock.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid > 1 && pid != QCoreApplication::applicationPid() ? pid : 0;
}

} // namespace

QString postgresExecutable(const QString &appDir) {
    return runtimeProgram(appDir, QStringLiteral("postgres"));
}

QString postgresLauncherExecutable(const QString &appDir) {
    return runtimeProgram(appDir, QStringLiteral("postgres-launcher"));
}

QString postgresControlExecutable(const QString &appDir) {
    return runtimeProgram(appDir, QStringLiteral("pg_ctl"));
}

QString postgresDataFolder(const QString &appDir) {
    return QDir(appDir).filePath(QStringLiteral("runtime/postgres/data"));
}

QString postgresLogFolder(const QString &appDir) {
    return QDir(appDir).filePath(QStringLiteral("runtime/postgres/log"));
}

void pruneServerLogs(const QString &logFolder, const QDateTime &now) {
    const QDateTime cutoff = now.addDays(-postgresLogDays);
    for (const QFileInfo &file : QDir(logFolder).entryInfoList({QStringLiteral("postgres-*.log")},
                                                               QDir::Files | QDir::Hidden)) {
        if (file.lastModified() < cutoff)
            QFile::remove(file.absoluteFilePath());
    }
}

ChildProcessSpec postgresSpec(const QString &appDir, ServerGuard guard) {
    const QString data = QDir::toNativeSeparators(postgresDataFolder(appDir));
    const QString log = QDir::toNativeSeparators(postgresLogFolder(appDir));
    const QString pgCtl = QDir::toNativeSeparators(postgresControlExecutable(appDir));
    ChildProcessSpec spec;
    spec.name = QStringLiteral("postgres");
#if defined(Q_OS_WIN)
    // The server refuses to run with administrative rights, which an elevated panel would pass on
    // to it; the launcher starts it with a restricted token, and takes it down with every backend
    // when it is forced down itself.
    spec.executable = QDir::toNativeSeparators(postgresLauncherExecutable(appDir));
#else
    spec.executable = QDir::toNativeSeparators(postgresExecutable(appDir));
#endif
    spec.arguments = {QStringLiteral("-D"), data, QStringLiteral("-p"),
                      QString::number(postgresPort)};
    // The server's own log, kept by its logging collector: a new file at every start, every day
    // and every postgresLogFileMegabytes, so no file grows beyond that; files older than
    // postgresLogDays are removed before each start.
    for (const QString &setting :
         {QStringLiteral("logging_collector=on"), QStringLiteral("log_directory=") + log,
          QStringLiteral("log_filename=postgres-%Y-%m-%d_%H%M%S.log"),
          QStringLiteral("log_rotation_age=1d"),
          QStringLiteral("log_rotation_size=%1MB").arg(postgresLogFileMegabytes),
          QStringLiteral("log_truncate_on_rotation=off")})
        spec.arguments << QStringLiteral("-c") << setting;
    spec.outputFile = QDir(log).filePath(QStringLiteral("server-output.log"));
    spec.healthCheck = postgresHealthCheck;
    spec.beforeStart = [pgCtl, data, log, guard]() -> QCoro::Task<void> {
        prepareLogFolder(log, data);
        pruneServerLogs(log, QDateTime::currentDateTime());
        if (guard == ServerGuard::installationLock)
            return stopEarlierPostgres(pgCtl, data);
        return []() -> QCoro::Task<void> {
            co_return;
        }();
    };
    spec.stop = [pgCtl, data]() {
        return pgCtlStop(pgCtl, data, postgresStopLimit);
    };
    spec.stopNow = [pgCtl, data]() {
        return pgCtlStopNow(pgCtl, data, postgresStopLimit);
    };
    return spec;
}

bool pgCtlStopNow(const QString &pgCtl, const QString &dataFolder, std::chrono::seconds limit) {
    QProcess tool;
    tool.setProgram(pgCtl);
    tool.setArguments({QStringLiteral("stop"), QStringLiteral("-D"), dataFolder,
                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-t"),
                       QString::number(limit.count())});
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start();
    const int waitMs = int(std::chrono::milliseconds(limit + std::chrono::seconds(1)).count());
    if (!tool.waitForStarted(waitMs))
        return false;
    if (!tool.waitForFinished(waitMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QCoro::Task<bool> pgCtlStop(QString pgCtl, QString dataFolder, std::chrono::seconds limit) {
    // Bound first: g++ 12 miscompiles a braced list inside a co_await expression.
    const QStringList arguments{
        QStringLiteral("stop"),        QStringLiteral("-D"),   dataFolder,
        QStringLiteral("-m"),          QStringLiteral("fast"), QStringLiteral("-t"),
        QString::number(limit.count())};
    const int status = co_await runPgCtl(pgCtl, arguments, limit + std::chrono::seconds(1));
    co_return status == 0;
}

#if defined(Q_OS_LINUX)
namespace {

// Whether `pid` is a live PostgreSQL server of `dataFolder` (canonical path): its program is
// named postgres and it runs in that folder (the server moves into its data folder at start) or
// names it after -D. A finished process, a reused process ID or another cluster never matches.
bool isServerOf(pid_t pid, const QString &dataFolder) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile cmdline(proc + QStringLiteral("cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.isEmpty() ||
        QFileInfo(QFile::decodeName(args.first())).fileName() != QLatin1String("postgres"))
        return false;
    if (QFileInfo(proc + QStringLiteral("cwd")).canonicalFilePath() == dataFolder)
        return true;
    const qsizetype d = args.indexOf(QByteArrayLiteral("-D"));
    return d >= 0 && d + 1 < args.size() &&
           QFileInfo(QFile::decodeName(args.at(d + 1))).canonicalFilePath() == dataFolder;
}

} // namespace
#elif defined(Q_OS_WIN)
namespace {

// Whether `pid` is a live process of the program `server` (this runtime's postgres.exe, which the
// server and its backends run). A finished process, or a process ID that Windows has handed to
// another program since, never matches; neither does a process that cannot be looked at.
bool runsProgram(qint64 pid, const QString &server) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    std::vector<wchar_t> path(32768);
    DWORD length = DWORD(path.size());
    DWORD status = 0;
    const bool live = QueryFullProcessImageNameW(process, 0, path.data(), &length) &&
                      GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    CloseHandle(process);
    if (!live)
        return false;
    // Both resolved the same way, so that two spellings of one file (a link, say) match.
    const QString image =
        QFileInfo(QString::fromWCharArray(path.data(), int(length))).canonicalFilePath();
    return !image.isEmpty() &&
           image.compare(QFileInfo(server).canonicalFilePath(), Qt::CaseInsensitive) == 0;
}

} // namespace
#endif

QCoro::Task<void> stopEarlierPostgres(QString pgCtl, QString dataFolder) {
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        co_return;
    const qint64 pid = lockFilePid(folder);
    if (pid == 0)
        co_return;
#if defined(Q_OS_LINUX)
    // A lock file whose process ID now belongs to some other program is left to the server,
    // which sees through it at start: nothing is sent to that program.
    if (!isServerOf(pid_t(pid), folder))
        co_return;
#endif
    if (co_await pgCtlStop(pgCtl, dataFolder, postgresStopLimit))
        co_return;
    // Still there after the fast shutdown's time limit (or pg_ctl could not tell): forced down.
    // A lock file without a live server makes pg_ctl answer at once, and nothing is killed.
    if (lockFilePid(folder) != pid)
        co_return;
#if defined(Q_OS_LINUX)
    if (!isServerOf(pid_t(pid), folder))
        co_return;
#elif defined(Q_OS_WIN)
    // Only here, before the kill: the stop above goes through the server's own signal pipe,
    // which no other program has.
    if (!runsProgram(pid, QFileInfo(pgCtl).dir().filePath(QStringLiteral("postgres.exe"))))
        co_return;
#endif
    const QStringList kill{QStringLiteral("kill"), QStringLiteral("KILL"), QString::number(pid)};
    co_await runPgCtl(pgCtl, kill, std::chrono::seconds(2));
    // The killed server's helpers end on their own once they notice; a short bounded wait lets
    // the new server find the folder free.
    for (int i = 0; i < 20; ++i) {
#if defined(Q_OS_LINUX)
        if (!isServerOf(pid_t(pid), folder))
            co_return;
#else
        // 3: no server runs on the folder.
        const QStringList status{QStringLiteral("status"), QStringLiteral("-D"), dataFolder};
        if (co_await runPgCtl(pgCtl, status, std::chrono::seconds(2)) == 3)
            co_return;
#endif
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

#include "child_process_specs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroTimer>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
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

QString postgresExecutable(const QString &appDir) {
#if defined(Q_OS_WIN)
    const auto name = QStringLiteral("postgres.exe");
#else
    const auto name = QStringLiteral("postgres");
#endif
    return QDir(appDir).filePath(QStringLiteral("runtime/postgres/bin/") + name);
}

QString postgresDataFolder(const QString &appDir) {
    return QDir(appDir).filePath(QStringLiteral("runtime/postgres/data"));
}

ChildProcessSpec postgresSpec(const QString &appDir) {
    const QString data = QDir::toNativeSeparators(postgresDataFolder(appDir));
    ChildProcessSpec spec;
    spec.name = QStringLiteral("postgres");
    spec.executable = QDir::toNativeSeparators(postgresExecutable(appDir));
    spec.arguments = {QStringLiteral("-D"), data, QStringLiteral("-p"),
                      QString::number(postgresPort)};
    spec.healthCheck = postgresHealthCheck;
    spec.beforeStart = [data]() {
        return stopEarlierPostgres(data);
    };
    return spec;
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

// The process ID that the server's lock file in `dataFolder` names, or 0.
pid_t lockFilePid(const QString &dataFolder) {
    QFile lock(QDir(dataFolder).filePath(QStringLiteral("postmaster.pid")));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qlonglong pid = lock.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid > 1 && pid != ::getpid() ? static_cast<pid_t>(pid) : 0;
}

} // namespace
#endif

QCoro::Task<void> stopEarlierPostgres(QString dataFolder) {
#if defined(Q_OS_LINUX)
    const QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        co_return;
    const pid_t pid = lockFilePid(folder);
    if (pid == 0 || !isServerOf(pid, folder))
        co_return;
    // The default termination request lets the server finish cleanly once its sessions end; if
    // sessions keep it open, PostgreSQL's fast shutdown ends them and still shuts down cleanly.
    ::kill(pid, SIGTERM);
    constexpr auto step = 100ms;
    constexpr int fastShutdownAfter = 50; // 5 s
    constexpr int giveUpAfter = 150;      // 15 s
    for (int i = 1; i <= giveUpAfter; ++i) {
        co_await QCoro::sleepFor(step);
        if (!isServerOf(pid, folder))
            co_return;
        if (i == fastShutdownAfter)
            ::kill(pid, SIGINT);
    }
#else
    Q_UNUSED(dataFolder);
    co_return;
#endif
}

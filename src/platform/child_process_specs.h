#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// What the supervisor runs and how it tells that the child is ready to serve.
struct ChildProcessSpec {
    // The child's name: the key of the supervisor's per-child tables and the name in messages.
    QString name;
    // Full path of the executable to start.
    QString executable;
    // Its command-line arguments, passed as a list (no shell).
    QStringList arguments;
    // True when the child is ready to serve; never fails.
    std::function<QCoro::Task<bool>()> healthCheck;
    // Optional: runs before every start and clears what would keep the child from starting (for
    // the database server: a server that an earlier run of the panel left on the same data
    // folder). Never fails.
    std::function<QCoro::Task<void>()> beforeStart;
    // Optional: asks the running child to shut down the way it is meant to be shut down (for the
    // database server: `pg_ctl stop -m fast`); ends within its own time limit and never fails.
    // Without it the child gets the operating system's default termination request. Either way
    // the supervisor forces the child down if it is still there after its grace period.
    std::function<QCoro::Task<bool>()> stop;
    // Optional: the same as `stop`, blocking and bounded, for an exit that leaves no event loop
    // to wait on (the display lost, exit() called inside the toolkit). True when the child
    // reported itself stopped.
    std::function<bool()> stopNow;
    // Where the child's standard output and error go, the file rewritten at every start; the
    // null device when empty. The panel's own output (a terminal that may go away) is never the
    // child's, and on Unix the child runs in a session of its own, so that a hang-up or Ctrl+C
    // meant for the panel reaches the panel alone, which then stops the child in order.
    QString outputFile;
};

// Which lock the panel that supervises the server holds (see PanelInstance).
enum class ServerGuard {
    // The installation's lock beside the data folder: no other panel can run on this server, so
    // a server found on the data folder was left by an earlier panel and may be stopped.
    installationLock,
    // Only a lock of the user's own: another user's panel may run the server, so a server that
    // this panel did not start is never stopped.
    userLockOnly,
};

// The port the supervised PostgreSQL server listens on.
inline constexpr quint16 postgresPort = 55432;

// Opens a TCP connection to 127.0.0.1:`port`, giving up after `limit`, and closes it at once
// without sending anything. True when the connection opened; false on any failure.
QCoro::Task<bool> tcpProbe(quint16 port, std::chrono::milliseconds limit);

// The PostgreSQL probe: tcpProbe on 127.0.0.1:55432 with a 2-second limit. Never fails.
QCoro::Task<bool> postgresHealthCheck();

// The folder of the running executable's resolved path (links resolved).
QString _appDir();

// {appDir}/runtime/postgres/bin/postgres, with ".exe" on Windows.
QString postgresExecutable(const QString &appDir);
// {appDir}/runtime/postgres/bin/postgres-launcher.exe, Windows only: the program the supervisor
// starts the server through there (see postgresSpec).
QString postgresLauncherExecutable(const QString &appDir);
// {appDir}/runtime/postgres/bin/pg_ctl, with ".exe" on Windows.
QString postgresControlExecutable(const QString &appDir);
// {appDir}/runtime/postgres/data
QString postgresDataFolder(const QString &appDir);
// {appDir}/runtime/postgres/log: the server's own log files,
// postgres-{yyyy-MM-dd_HHmmss}.log, and server-output.log (what the server prints before its
// logging collector takes over).
QString postgresLogFolder(const QString &appDir);

// How big one of the server's log files grows before the server starts the next: 10 MB.
inline constexpr int postgresLogFileMegabytes = 10;
// How long the panel keeps the server's log files: seven days.
inline constexpr int postgresLogDays = 7;
// Removes the server's log files (postgres-*.log) in `logFolder` last written before
// `now` − postgresLogDays; other files stay. Never fails.
void pruneServerLogs(const QString &logFolder, const QDateTime &now);

// How long `pg_ctl stop -m fast` may take before the server is forced down.
inline constexpr std::chrono::seconds postgresStopLimit{3};

// The PostgreSQL server of the installation folder: started as
// `postgres -D {data folder} -p 55432 -c …` (the -c settings send the server's log to
// postgresLogFolder: a new file at each start, each day and every postgresLogFileMegabytes),
// its output to server-output.log there, healthy once it accepts TCP connections on
// 127.0.0.1:55432, stopped through `pg_ctl stop -D {data folder} -m fast`. Before each start the
// log files older than postgresLogDays are removed and, when `guard` is the installation's lock,
// a server that an earlier panel left on the data folder is stopped (stopEarlierPostgres); with
// only the user's lock such a server is left alone.
// On Windows the supervisor starts postgres-launcher.exe with the same arguments instead, so the
// process it watches is the launcher's: the server refuses administrative rights, which an
// elevated panel has, and the launcher runs it with a restricted token (as pg_ctl does). The
// launcher exits with the server's exit code, and when it is forced down the server and all its
// backends end with it (they run in a job object that only the launcher holds).
ChildProcessSpec postgresSpec(const QString &appDir,
                              ServerGuard guard = ServerGuard::installationLock);

// Runs `pg_ctl stop -D {dataFolder} -m fast` and waits for it, bounded by `limit` (pg_ctl is
// ended after that). Never fails: true when pg_ctl reported the server stopped.
QCoro::Task<bool> pgCtlStop(QString pgCtl, QString dataFolder, std::chrono::seconds limit);

// pgCtlStop, blocking: for an exit that has no event loop left to wait on.
bool pgCtlStopNow(const QString &pgCtl, const QString &dataFolder, std::chrono::seconds limit);

// A server that an earlier run of the panel left running on `dataFolder` (the panel was ended
// without stopping it, e.g. by an update, a crash or kill -9) keeps the folder locked, so a new
// server would exit at once. pg_ctl finds it through the folder's postmaster.pid and shuts it
// down (fast mode) within postgresStopLimit; a server still there after that is killed through
// `pg_ctl kill KILL`, but only when the lock file's process ID is still that server (on Windows:
// a live process of this runtime's postgres.exe), never another program that has been given the
// ID since. Without a postmaster.pid this does nothing. Never fails.
QCoro::Task<void> stopEarlierPostgres(QString pgCtl, QString dataFolder);

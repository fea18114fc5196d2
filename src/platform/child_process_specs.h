#pragma once

#include <QCoroTask>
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
// {appDir}/runtime/postgres/data
QString postgresDataFolder(const QString &appDir);

// The PostgreSQL server of the installation folder: started as
// `postgres -D {data folder} -p 55432`, healthy once it accepts TCP connections on 127.0.0.1:55432.
ChildProcessSpec postgresSpec(const QString &appDir);

// A server that an earlier run of the panel left running on `dataFolder` (the panel was ended
// without stopping it, e.g. by an update or a crash) keeps the folder locked, so a new server
// would exit at once. This asks such a server to shut down (the default termination request, then
// PostgreSQL's fast shutdown if sessions hold it open) and waits, bounded, until it has gone. Only
// a live PostgreSQL server whose command line names this very data folder is touched; without one
// this does nothing. Never fails.
QCoro::Task<void> stopEarlierPostgres(QString dataFolder);

#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

// Stops the supervised database server when the panel ends inside the toolkit instead of through
// its own close: exit() called when the display connection breaks, from whichever thread noticed
// it (at times two threads at once) while the other threads still run. Such a stop can rely
// neither on the event loop nor on Qt's objects, which that exit is tearing down, so it runs on
// plain system calls and on memory made ready while the panel ran. Unix only; on other systems
// these do nothing and stopServer() returns false.
namespace ExitStop {

// Makes `{pgCtl} stop -D {dataFolder} -m fast -t {limit}` ready to run. Main thread; a later call
// replaces the earlier one.
void prepare(const QString &pgCtl, const QString &dataFolder, std::chrono::seconds limit);

// Records the server process the panel started: its own child, in a session of its own (see the
// supervisor). 0 records none.
void recordServer(qint64 pid);
// Forgets `pid` if it is the one recorded.
void forgetServer(qint64 pid);

// Stops the recorded server: runs the prepared pg_ctl and waits for it up to its limit plus a
// second, then, when the server is still there, kills the server's process group and waits up to
// two seconds more. Blocking; callable from an exit handler on any thread. A call made while
// another runs waits for that one (at most ten seconds) and returns false. True when there was a
// server to stop; the server is then no longer recorded.
bool stopServer();

} // namespace ExitStop

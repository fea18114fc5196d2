#include "exit_stop.h"

#include <atomic>

#if defined(Q_OS_UNIX)
#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace ExitStop {

#if defined(Q_OS_UNIX)
namespace {

// The prepared command line. Allocated once per prepare() and never freed: an exit handler may
// read it while static objects are being destroyed around it. A replaced one stays linked from
// its successor, for a reader that may still hold it.
struct Command {
    char *argv[10] = {};
    int limitSeconds = 0;
    const Command *replaced = nullptr;
};
std::atomic<Command *> g_command{nullptr};
std::atomic<pid_t> g_server{0};
// Whether a stop runs.
std::atomic<bool> g_busy{false};

char *copyOf(const QByteArray &bytes) {
    char *copy = new char[size_t(bytes.size()) + 1];
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()) + 1);
    return copy;
}

void pause(long milliseconds) {
    timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) == -1 && errno == EINTR) {
    }
}

// Waits up to `milliseconds` for the child `pid` to end and reaps it. True when it has ended, or
// is no longer a child of this process (reaped already). __WALL: Qt may start its children
// without an exit signal.
bool waitForEnd(pid_t pid, long milliseconds) {
    for (long waited = 0;; waited += 20) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG | __WALL);
        if (result == pid || (result == -1 && errno == ECHILD))
            return true;
        if (waited >= milliseconds)
            return false;
        pause(20);
    }
}

// Runs the prepared pg_ctl with its standard streams on the null device; true when it reported
// the server stopped.
bool runPgCtl(const Command &command) {
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    for (int fd = 0; fd <= 2; ++fd)
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                           0);
    pid_t tool = 0;
    const int spawned =
        ::posix_spawn(&tool, command.argv[0], &actions, nullptr, command.argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    for (long waited = 0;; waited += 20) {
        const pid_t result = ::waitpid(tool, &status, WNOHANG);
        if (result == tool)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (result == -1)
            return false;
        if (waited >= (command.limitSeconds + 1) * 1000L) {
            ::kill(tool, SIGKILL);
            ::waitpid(tool, &status, 0);
            return false;
        }
        pause(20);
    }
}

} // namespace

void prepare(const QString &pgCtl, const QString &dataFolder, std::chrono::seconds limit) {
    auto *command = new Command;
    const QByteArray parts[] = {
        QFile::encodeName(pgCtl), QByteArrayLiteral("stop"),
        QByteArrayLiteral("-D"),  QFile::encodeName(dataFolder),
        QByteArrayLiteral("-m"),  QByteArrayLiteral("fast"),
        QByteArrayLiteral("-t"),  QByteArray::number(qlonglong(limit.count()))};
    int i = 0;
    for (const QByteArray &part : parts)
        command->argv[i++] = copyOf(part);
    command->limitSeconds = int(limit.count());
    command->replaced = g_command.load();
    g_command.store(command);
}

void recordServer(qint64 pid) {
    g_server.store(pid_t(pid));
}

void forgetServer(qint64 pid) {
    pid_t expected = pid_t(pid);
    g_server.compare_exchange_strong(expected, 0);
}

bool stopServer() {
    if (g_busy.exchange(true)) {
        // Another thread stops the server: wait until it is done, bounded.
        for (int waited = 0; g_busy.load() && waited < 10000; waited += 20)
            pause(20);
        return false;
    }
    const pid_t server = g_server.exchange(0);
    const Command *command = g_command.load();
    if (server > 0) {
        // pg_ctl's fast shutdown first, so that the next start does not recover the files; the
        // process group (the server and its backends, in the session it was started in) is
        // killed only if the server is still the panel's live child after that.
        const bool stopped = command && runPgCtl(*command);
        if (!waitForEnd(server, stopped ? 2000 : 0)) {
            ::kill(-server, SIGKILL);
            waitForEnd(server, 2000);
        }
    }
    g_busy.store(false);
    return server > 0;
}

#else

void prepare(const QString &, const QString &, std::chrono::seconds) {}
void recordServer(qint64) {}
void forgetServer(qint64) {}
bool stopServer() {
    return false;
}

#endif

} // namespace ExitStop

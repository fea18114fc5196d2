#pragma once

#include "child_process_specs.h"
#include "failure.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <memory>

class QJSEngine;
class QProcess;
class QQmlEngine;

// The state of one supervised child.
enum class ChildStatus { stopped, starting, running, restarting, failed };

// "stopped", "starting", "running", "restarting" or "failed".
QString childStatusName(ChildStatus status);

// A child that did not answer its health check before the deadline.
class TimeoutError : public Failure {
public:
    using Failure::Failure;
};

// The supervisor's waits. The product always runs the defaults; tests scale them down.
struct SupervisorTimings {
    // Pause between two health probes.
    std::chrono::milliseconds probeInterval{3000};
    // How long a start may take to become healthy.
    std::chrono::milliseconds healthDeadline{30000};
    // The n-th restart in a row waits restartUnit × 2^min(n, 5): 2, 4, 8, 16, 32 seconds.
    std::chrono::milliseconds restartUnit{1000};
    // How long a stopping child has to exit before it is forced down (the panel's close must
    // not take more than 5 seconds).
    std::chrono::milliseconds stopGrace{3500};

    bool operator==(const SupervisorTimings &) const = default;
};

// Keeps the PostgreSQL server of the installation folder running beside the panel: starts it as a
// child process, waits until it accepts connections, restarts it with growing delays when it
// exits on its own, and stops it when asked or when the panel closes. Everything runs on the
// thread's event loop as asynchronous waits.
//
// One child per name at any time: a start replaces a process it no longer waits for (one left
// running by a failed health wait) only after that process has exited, and a start or stop
// cancels a pending delayed restart.
class Supervisor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // True exactly when the server is running.
    Q_PROPERTY(bool allHealthy READ allHealthy NOTIFY changed FINAL)
    // The server's status: "stopped", "starting", "running", "restarting" or "failed".
    Q_PROPERTY(QString postgresStatus READ postgresStatus NOTIFY changed FINAL)

public:
    // Unexpected exits in a row (with no healthy start between them) that are restarted.
    static constexpr int maxRestarts = 5;

    // Not default-constructible: Qt 6.4 builds a QML singleton with its default constructor when
    // it has one, ignoring create(), and QML would get a second supervisor.
    explicit Supervisor(ChildProcessSpec spec, QObject *parent = nullptr);
    // Disposes (asks a running child to terminate) unless that already happened. A child that is
    // still shutting down is left to finish on its own rather than killed.
    ~Supervisor() override;

    // The QML singleton is the registry's instance; QML never owns it.
    static Supervisor *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // Starts the child unless it is running and waits until it is healthy. Fails with the start
    // failure ("… could not be started: …"), the time-out ("{name} did not become healthy in
    // time") or, when the child exits before it became healthy, "{name} exited before it became
    // healthy" (the exit is then handled like any other unexpected exit). A start that a later
    // start or stop overtakes ends quietly.
    QCoro::Task<void> startAll();
    // Stops the child and prevents restarts: the spec's stop (else the default termination
    // request), then, after the grace period, a forced end. Ends once the child has exited, also
    // one that an earlier stop is still waiting for.
    QCoro::Task<void> stopAll();

    // The child's status; stopped when none is recorded.
    ChildStatus statusOf(const QString &name) const;
    bool allHealthy() const;
    QString postgresStatus() const;
    // Unexpected exits since the child last became healthy.
    int restartCountOf(const QString &name) const;
    // Process ID of the child's current process, or 0.
    qint64 processIdOf(const QString &name) const;

    // Stops notifying and starts stopAll() without waiting for it: the termination request has
    // gone out when this returns.
    void dispose();
    // For an exit that leaves no event loop (the display lost): stops the child at once,
    // blocking, through the spec's stopNow and then by force, within about 5 seconds. True when
    // there was a child to stop.
    bool stopNow();

    // Sets a status and notifies (also when it does not change) unless disposed. Public so that
    // view tests can drive the health pill.
    void _setStatus(const QString &name, ChildStatus status);
    // Test seam: shorter waits.
    void _setTimings(SupervisorTimings timings) { _timings = timings; }

signals:
    void changed();
    // A child's process started (its process ID), and the same process ended.
    void processStarted(const QString &name, qint64 pid);
    void processEnded(const QString &name, qint64 pid);

private:
    QCoro::Task<void> _startChild(ChildProcessSpec spec);
    // True once healthy; false when the wait ended early because its process exited or a later
    // start or stop took over. Fails with TimeoutError after the deadline.
    QCoro::Task<bool> _waitUntilHealthy(ChildProcessSpec spec, QPointer<QProcess> process,
                                        quint64 attempt);
    QCoro::Task<void> _watchExit(ChildProcessSpec spec, QProcess *process);
    QCoro::Task<void> _stopChild(QString name);
    QCoro::Task<void> _terminateAndWait(QPointer<QProcess> process);
    QCoro::Task<void> _waitForExiting();
    bool _isCurrent(quint64 attempt, const QPointer<QProcess> &process) const;

    ChildProcessSpec _spec;
    QHash<QString, QPointer<QProcess>> _processes;
    QHash<QString, ChildStatus> _statuses;
    QHash<QString, int> _restartCounts;
    // Processes being stopped: a later stop waits for them too.
    QList<QPointer<QProcess>> _exiting;
    bool _stopping = false;
    bool _disposed = false;
    // Counts starts and stops: a start, a delayed restart or a health wait that sees it moved on
    // has been overtaken and changes nothing more.
    quint64 _attempt = 0;
    SupervisorTimings _timings;
};

// The supervisor of the PostgreSQL server beside the running executable; starts nothing.
std::shared_ptr<Supervisor> buildSupervisor(ServerGuard guard = ServerGuard::installationLock);

#include "supervisor.h"

#include "service_registry.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QProcess>

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>
#include <algorithm>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Off unless asked for (QT_LOGGING_RULES="brevant.supervisor.info=true"): one line on standard
// error per status change, for following the server from outside the window.
Q_LOGGING_CATEGORY(lcSupervisor, "brevant.supervisor", QtWarningMsg)

namespace {

// Relays a QProcess state change as a plain signal: QProcess's own carries a private tag that the
// coroutine signal awaiters cannot take.
class StateRelay : public QObject {
    Q_OBJECT
public:
    explicit StateRelay(QProcess *process) {
        connect(process, &QProcess::stateChanged, this, &StateRelay::changed);
    }
signals:
    void changed();
};

// Waits until `process` is no longer in `state` (or is gone).
QCoro::Task<void> leaveState(QPointer<QProcess> process, QProcess::ProcessState state) {
    if (!process || process->state() != state)
        co_return;
    StateRelay relay(process);
    while (process && process->state() == state)
        co_await qCoro(&relay, &StateRelay::changed);
}

// Waits until `process` has exited (or is gone).
QCoro::Task<void> awaitExit(QPointer<QProcess> process) {
    while (process && process->state() != QProcess::NotRunning)
        co_await leaveState(process, process->state());
}

// Waits until `process` has exited or `limit` has passed.
QCoro::Task<void> awaitExit(QPointer<QProcess> process, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (process && process->state() != QProcess::NotRunning) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            co_return;
        QTimer settled;
        settled.setSingleShot(true);
        QObject::connect(process, &QProcess::stateChanged, &settled,
                         [&settled] { settled.start(0); });
        settled.start(left);
        co_await settled;
    }
}

} // namespace

QString childStatusName(ChildStatus status) {
    switch (status) {
    case ChildStatus::starting:
        return QStringLiteral("starting");
    case ChildStatus::running:
        return QStringLiteral("running");
    case ChildStatus::restarting:
        return QStringLiteral("restarting");
    case ChildStatus::failed:
        return QStringLiteral("failed");
    case ChildStatus::stopped:
        break;
    }
    return QStringLiteral("stopped");
}

Supervisor::Supervisor(ChildProcessSpec spec, QObject *parent)
    : QObject(parent)
    , _spec(std::move(spec)) {}

Supervisor::~Supervisor() {
    dispose();
    // Deleting a running QProcess kills it hard and blocks until it is gone. A server that is
    // shutting down is let go instead: it ends by itself and its exit watcher then deletes it.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (process->state() != QProcess::NotRunning) {
            process->setParent(nullptr);
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
        }
    }
}

Supervisor *Supervisor::create(QQmlEngine *, QJSEngine *) {
    return registryQmlSingleton<Supervisor>();
}

ChildStatus Supervisor::statusOf(const QString &name) const {
    return _statuses.value(name, ChildStatus::stopped);
}

bool Supervisor::allHealthy() const {
    return statusOf(_spec.name) == ChildStatus::running;
}

QString Supervisor::postgresStatus() const {
    return childStatusName(statusOf(QStringLiteral("postgres")));
}

int Supervisor::restartCountOf(const QString &name) const {
    return _restartCounts.value(name, 0);
}

qint64 Supervisor::processIdOf(const QString &name) const {
    const QPointer<QProcess> process = _processes.value(name);
    return process ? process->processId() : 0;
}

void Supervisor::_setStatus(const QString &name, ChildStatus status) {
    _statuses[name] = status;
    qCInfo(lcSupervisor).noquote() << name << childStatusName(status);
    if (!_disposed)
        emit changed();
}

bool Supervisor::stopNow() {
    _stopping = true;
    ++_attempt;
    const QPointer<QProcess> process = _processes.take(_spec.name);
    if (!process || process->state() == QProcess::NotRunning)
        return false;
    if (_spec.stopNow)
        _spec.stopNow();
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(500)) {
        process->kill();
        process->waitForFinished(1000);
    }
    return true;
}

void Supervisor::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    stopAll(); // runs on by itself; the termination request is sent before this returns
}

QCoro::Task<void> Supervisor::startAll() {
    if (statusOf(_spec.name) == ChildStatus::running)
        co_return;
    _stopping = false;
    co_await _startChild(_spec);
}

QCoro::Task<void> Supervisor::stopAll() {
    _stopping = true;
    ++_attempt; // overtakes a start in progress and a pending restart
    co_await _stopChild(_spec.name);
}

bool Supervisor::_isCurrent(quint64 attempt, const QPointer<QProcess> &process) const {
    return attempt == _attempt && process && process->state() != QProcess::NotRunning;
}

QCoro::Task<void> Supervisor::_startChild(ChildProcessSpec spec) {
    QPointer<Supervisor> self(this);
    const quint64 attempt = ++_attempt;
    const QString name = spec.name;
    _setStatus(name, ChildStatus::starting);

    // Never two children under one name: a process still running from an earlier start (one
    // whose health wait failed) goes first.
    if (QPointer<QProcess> earlier = _processes.take(name)) {
        co_await _terminateAndWait(earlier);
        if (!self || attempt != _attempt)
            co_return;
    }
    if (spec.beforeStart) {
        co_await spec.beforeStart();
        if (!self || attempt != _attempt)
            co_return;
    }

    auto *process = new QProcess(this);
    process->setProgram(spec.executable);
    process->setArguments(spec.arguments);
    // The supervisor does not read the child's output, and the child's output is not the panel's:
    // a terminal that goes away with the panel must not take the child down with it.
    const QString output = spec.outputFile.isEmpty() ? QProcess::nullDevice() : spec.outputFile;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(output, QIODevice::Truncate);
    process->setStandardInputFile(QProcess::nullDevice());
#if defined(Q_OS_UNIX)
    // A session of its own: the terminal's hang-up and Ctrl+C reach the panel alone, which then
    // stops the child in order.
    process->setChildProcessModifier([] { ::setsid(); });
#endif
    _processes.insert(name, process);
    QPointer<QProcess> watched(process);
    process->start();
    co_await leaveState(watched, QProcess::Starting);
    if (watched && watched->state() != QProcess::NotRunning) {
        emit processStarted(name, watched->processId());
        _watchExit(spec, watched); // runs in the background
    }
    if (!self)
        co_return;
    if (!watched || watched->state() == QProcess::NotRunning) {
        if (_processes.value(name) == watched)
            _processes.remove(name);
        const QString error = watched ? watched->errorString() : QString();
        if (watched)
            watched->deleteLater();
        if (attempt != _attempt)
            co_return;
        _setStatus(name, ChildStatus::failed);
        throw Failure(QStringLiteral("%1 could not be started: %2").arg(name, error));
    }
    if (attempt != _attempt)
        co_return;

    bool healthy = false;
    try {
        healthy = co_await _waitUntilHealthy(spec, watched, attempt);
    } catch (...) {
        // The time-out. The process stays recorded and watched; it is not killed.
        if (self && attempt == _attempt)
            _setStatus(name, ChildStatus::failed);
        throw;
    }
    if (!self || attempt != _attempt)
        co_return;
    if (!healthy) // exited: its exit watcher decides between a restart and failed
        throw Failure(QStringLiteral("%1 exited before it became healthy").arg(name));
    _restartCounts[name] = 0;
    _setStatus(name, ChildStatus::running);
}

QCoro::Task<bool> Supervisor::_waitUntilHealthy(ChildProcessSpec spec, QPointer<QProcess> process,
                                                quint64 attempt) {
    QPointer<Supervisor> self(this);
    const auto deadline = std::chrono::steady_clock::now() + _timings.healthDeadline;
    const auto interval = _timings.probeInterval;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool healthy = co_await spec.healthCheck();
        if (!self || !_isCurrent(attempt, process))
            co_return false;
        if (healthy)
            co_return true;
        co_await QCoro::sleepFor(interval);
        if (!self || !_isCurrent(attempt, process))
            co_return false;
    }
    throw TimeoutError(QStringLiteral("%1 did not become healthy in time").arg(spec.name));
}

QCoro::Task<void> Supervisor::_watchExit(ChildProcessSpec spec, QProcess *process) {
    QPointer<Supervisor> self(this);
    const qint64 pid = process->processId();
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process, &QProcess::finished);
    process->deleteLater();
    if (self)
        emit processEnded(spec.name, pid);
    if (!self || _stopping || _processes.value(spec.name) != process)
        co_return;
    _processes.remove(spec.name);
    const QString name = spec.name;

    // Something still answering on the child's port right after the child exited is not the
    // child: typically a server that an earlier run left behind and that could not be stopped.
    // Restarting would only repeat the collision every few seconds, so the child is failed.
    quint64 attempt = _attempt;
    const bool answered = co_await spec.healthCheck();
    if (!self || _stopping || attempt != _attempt)
        co_return;
    if (answered) {
        _setStatus(name, ChildStatus::failed);
        co_return;
    }

    const int n = _restartCounts.value(name, 0) + 1;
    _restartCounts[name] = n;
    if (n > maxRestarts) {
        _setStatus(name, ChildStatus::failed);
        co_return;
    }
    _setStatus(name, ChildStatus::restarting);
    attempt = _attempt;
    co_await QCoro::sleepFor(_timings.restartUnit * (1 << std::min(n, 5)));
    if (!self || _stopping || attempt != _attempt)
        co_return;
    try {
        co_await _startChild(spec);
    } catch (...) {
        // Shown through the status alone.
    }
}

QCoro::Task<void> Supervisor::_stopChild(QString name) {
    QPointer<Supervisor> self(this);
    if (QPointer<QProcess> process = _processes.take(name)) {
        co_await _terminateAndWait(process);
        if (!self)
            co_return;
    }
    // A child that an earlier stop is still waiting for counts as running until it is gone.
    co_await _waitForExiting();
    if (!self)
        co_return;
    _setStatus(name, ChildStatus::stopped);
}

QCoro::Task<void> Supervisor::_waitForExiting() {
    QPointer<Supervisor> self(this);
    while (self) {
        _exiting.removeIf(
            [](const QPointer<QProcess> &p) { return !p || p->state() == QProcess::NotRunning; });
        if (_exiting.isEmpty())
            co_return;
        co_await awaitExit(_exiting.first());
    }
}

QCoro::Task<void> Supervisor::_terminateAndWait(QPointer<QProcess> process) {
    QPointer<Supervisor> self(this);
    // Copied: the supervisor may be released while its child is still stopping.
    const std::function<QCoro::Task<bool>()> stop = _spec.stop;
    const std::chrono::milliseconds grace = _timings.stopGrace;
    _exiting.append(process);
    // A process still starting is asked once it runs.
    co_await leaveState(process, QProcess::Starting);
    if (process && process->state() != QProcess::NotRunning) {
        if (stop)
            stop(); // runs on by itself, within its own time limit
        else
            process->terminate();
        co_await awaitExit(process, grace);
        // Still there after the grace period: forced down.
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            co_await awaitExit(process);
        }
    }
    if (self)
        _exiting.removeAll(process);
}

std::shared_ptr<Supervisor> buildSupervisor(ServerGuard guard) {
    return std::make_shared<Supervisor>(postgresSpec(_appDir(), guard));
}

#include "supervisor.moc"

/*
 * Sends one action to a list of devices through a few coroutines that draw their targets from a
 * shared index. run() starts these workers, waits for them, and then turns the failures they
 * gathered into a list in target order. Counters, flags and results sit together in State, which
 * the workers update and the accessors read. Nothing is locked, so the object, its workers and its
 * callers must stay on one thread.
 */
#include "bulk_command.h"

#include "device_commands.h"
#include "device_service.h"
#include "failure.h"

#include <algorithm>

namespace {
const QString wipeAction = QStringLiteral("WIPE");
}

struct BulkCommand::State {
    std::shared_ptr<DeviceService> service;
    QString action;
    std::vector<BulkTarget> targets;
    std::function<void()> progress;
    size_t next = 0; // the next target to send to
    int finished = 0;
    int sent = 0;
    bool cancelled = false;
    bool running = false;
    // Failed targets' positions with their texts, sorted once the run has ended.
    std::vector<std::pair<size_t, QString>> failedAt;
    std::vector<BulkFailure> failures;
};

BulkCommand::BulkCommand(std::shared_ptr<DeviceService> service, QString action,
                         std::vector<BulkTarget> targets)
    : _state(std::make_shared<State>()) {
    _state->service = std::move(service);
    _state->action = std::move(action);
    _state->targets = std::move(targets);
}

BulkCommand::~BulkCommand() {
    // Requests on the way end without anyone to tell; nothing further is sent.
    _state->progress = nullptr;
    _state->cancelled = true;
}

QCoro::Task<void> BulkCommand::run() {
    return _run(_state);
}

// Static, with the state passed by value: the coroutine keeps its own reference and never touches
// the BulkCommand, which may be destroyed during a wait.
QCoro::Task<void> BulkCommand::_run(std::shared_ptr<State> state) {
    state->running = true;
    // 3 targets give 3 workers and 120 give 6. With no targets one worker still starts and ends at
    // once.
    const int workers =
        int(std::min<size_t>(size_t(maxInFlight), std::max<size_t>(state->targets.size(), 1)));
    // Each worker sends one request at a time and takes the next target when it has ended, so
    // at most `workers` requests are ever on the way. Tasks start at once; awaiting them in
    // turn waits for all.
    std::vector<QCoro::Task<void>> running;
    running.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i)
        running.push_back(_worker(state));
    for (auto &task : running)
        co_await task;
    // Requests end in any order, say at positions 4, 1, 2; sorting restores 1, 2, 4. Each position
    // is taken once, so there are no ties.
    std::sort(state->failedAt.begin(), state->failedAt.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    state->failures.reserve(state->failedAt.size());
    for (auto &[at, error] : state->failedAt)
        state->failures.push_back(
            {state->targets[at].deviceId, state->targets[at].name, std::move(error)});
    state->failedAt.clear();
    // Cleared only after the failure list is built, so a finished run never shows a partial list.
    state->running = false;
}

QCoro::Task<void> BulkCommand::_worker(std::shared_ptr<State> state) {
    const auto service = state->service;
    // The wipe has a service call of its own; other actions are passed on as the command type.
    const bool wipe = state->action == wipeAction;
    // Cancellation is looked at only between requests, so it never interrupts one.
    while (!state->cancelled && state->next < state->targets.size()) {
        // No co_await lies between the check and this step, so two workers cannot take the same
        // target.
        const size_t at = state->next++;
        const QString deviceId = state->targets[at].deviceId;
        std::optional<QString> failure;
        try {
            if (wipe)
                co_await service->wipe(deviceId);
            else
                co_await service->command(deviceId, state->action);
        } catch (const NoReplyError &) {
            // The panel is ending and cut its requests off: nothing further leaves.
            state->cancelled = true;
            failure = failureText(std::current_exception());
        } catch (...) {
            // Any other failure belongs to this device alone, and the worker goes on to the next.
            failure = failureText(std::current_exception());
        }
        // Success and failure both pass here, so after the run finished equals sent plus the
        // number of failures.
        ++state->finished;
        if (failure)
            state->failedAt.emplace_back(at, std::move(*failure));
        else
            ++state->sent;
        // The counters are up to date here, but at the last call running() is still true and
        // failures() still empty.
        if (state->progress)
            state->progress();
    }
}

void BulkCommand::cancel() {
    _state->cancelled = true;
}

void BulkCommand::setProgressHandler(std::function<void()> handler) {
    _state->progress = std::move(handler);
}

const QString &BulkCommand::action() const {
    return _state->action;
}

int BulkCommand::total() const {
    return int(_state->targets.size());
}

int BulkCommand::finished() const {
    return _state->finished;
}

int BulkCommand::sent() const {
    return _state->sent;
}

// next counts the targets taken: with 120 targets and next at 50 this gives 70. During a run that
// includes targets still waiting their turn.
int BulkCommand::notSent() const {
    return total() - int(_state->next);
}

bool BulkCommand::cancelled() const {
    return _state->cancelled;
}

std::vector<BulkTarget> BulkCommand::notSentTargets() const {
    return {_state->targets.begin() + std::ptrdiff_t(_state->next), _state->targets.end()};
}

bool BulkCommand::running() const {
    return _state->running;
}

const std::vector<BulkFailure> &BulkCommand::failures() const {
    return _state->failures;
}

QString BulkCommand::progressText() const {
    // An action without a command entry is shown under its own name.
    const DeviceCommand *command = deviceCommandOf(_state->action);
    const QString verb = command ? command->progressVerb : _state->action;
    return QStringLiteral("%1 %2 of %3…").arg(verb).arg(finished()).arg(total());
}

QString BulkCommand::summaryText() const {
    return bulkSummaryText(_state->action, sent(), total());
}

// Only a total of 1 takes the singular; 0 reads "0 devices".
QString bulkSummaryText(const QString &action, int sent, int total) {
    return QStringLiteral("%1 sent to %2 of %3 %4.")
        .arg(action)
        .arg(sent)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("device") : QStringLiteral("devices"));
}

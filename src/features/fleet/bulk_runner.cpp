/*
 * Drives one bulk command at a time and keeps it after it ends, so its summary, failures and
 * unsent devices can still be used. run() installs the command, waits for it and then publishes
 * the failures; retries go through _start() back into run(). The state is read from _bulk: null
 * means nothing to show, otherwise the command itself tells running from done. Views follow along
 * through changed().
 */
#include "bulk_runner.h"

#include "service_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>

BulkRunner::BulkRunner(std::shared_ptr<DeviceService> service, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
    , _failures(new BulkFailureModel(this)) {}

BulkRunner::~BulkRunner() {
    // The panel is ending: requests on the way end unseen, nothing further is sent.
    if (_bulk)
        _bulk->cancel();
}

BulkRunner *BulkRunner::create(QQmlEngine *, QJSEngine *) {
    return registryQmlSingleton<BulkRunner>();
}

QString BulkRunner::progressText() const {
    return running() ? _bulk->progressText() : QString();
}

QString BulkRunner::summary() const {
    return done() ? _bulk->summaryText() : QString();
}

QString BulkRunner::note() const {
    const int notSent = notSentCount();
    return notSent > 0 ? QStringLiteral("Cancelled: %1 not sent.").arg(notSent) : QString();
}

// Stays 0 until a cancelled run has ended. If 48 of 120 devices were sent to, it gives 72, which
// note() puts into words.
int BulkRunner::notSentCount() const {
    return done() && _bulk->cancelled() ? _bulk->notSent() : 0;
}

void BulkRunner::_progress() {
    // Devices end many times a second in a large run: views hear of it at most every 50 ms.
    if (_progressClock.isValid() && _progressClock.elapsed() < 50)
        return;
    _progressClock.restart();
    emit changed();
}

QCoro::Task<void> BulkRunner::run(QString action, std::vector<BulkTarget> targets) {
    if (running())
        co_return;
    QPointer<BulkRunner> self(this);
    auto bulk = std::make_shared<BulkCommand>(_service, std::move(action), std::move(targets));
    // The handler holds a guarded pointer because the command can outlive the runner: the
    // suspended run() shares its ownership.
    bulk->setProgressHandler([self] {
        if (self)
            self->_progress();
    });
    _bulk = bulk;
    _failures->show({});
    // Makes the first progress of this run notify at once instead of waiting out the previous
    // run's 50 ms.
    _progressClock.invalidate();
    // Started before anyone hears of it: the run is "running" from the first notification on,
    // never a summary of nothing sent.
    QCoro::Task<void> sending = bulk->run();
    emit changed();
    co_await std::move(sending);
    // Between the command's end and this point it may have been dismissed or replaced; its
    // failures must not then overwrite the newer state.
    if (!self || _bulk != bulk)
        co_return;
    _failures->show(bulk->failures());
    emit changed();
    // Reads the local bulk, since a slot on changed() may already have dismissed the run and
    // cleared _bulk.
    emit ended(bulk->sent());
}

void BulkRunner::_start(std::vector<BulkTarget> targets) {
    if (targets.empty())
        return;
    // The action and targets are passed by value, so they survive run() replacing the command they
    // came from.
    QCoro::connect(run(_bulk->action(), std::move(targets)), this, [] {});
}

void BulkRunner::cancel() {
    if (running()) {
        _bulk->cancel();
        // Only reports the request to stop; the failures and ended() still come from the waiting
        // run().
        emit changed();
    }
}

void BulkRunner::retryFailed() {
    if (!done() || _bulk->failures().empty())
        return;
    // Copied out first, because starting the new run replaces the command and empties the failure
    // list.
    std::vector<BulkTarget> targets;
    targets.reserve(_bulk->failures().size());
    for (const BulkFailure &failure : _bulk->failures())
        targets.push_back({failure.deviceId, failure.name});
    _start(std::move(targets));
}

void BulkRunner::sendToNotSent() {
    if (notSentCount() == 0)
        return;
    _start(_bulk->notSentTargets());
}

void BulkRunner::copyFailedIds() const {
    QStringList ids;
    for (const BulkFailure &failure : _failures->failures())
        ids << failure.deviceId;
    // With no failed devices the clipboard keeps what it had.
    if (!ids.isEmpty())
        QGuiApplication::clipboard()->setText(ids.join(u'\n'));
}

void BulkRunner::dismiss() {
    if (!done())
        return;
    _bulk.reset();
    // Emptied before changed(), which also announces failedCount.
    _failures->show({});
    emit changed();
}

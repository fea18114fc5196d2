#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class DeviceService;

// A device a command goes to, with the name its failure is listed under.
struct BulkTarget {
    QString deviceId;
    QString name;
};

// A device whose request failed, with the failure's text form.
struct BulkFailure {
    QString deviceId;
    QString name;
    QString error;
};

// One command (or the wipe, for "WIPE") sent to many devices, each through DeviceService as the
// one-device menu sends it, with at most maxInFlight requests on the way at a time. Cancelling
// stops the sending; requests already on the way finish and count. Everything happens on the
// thread that runs it; the state outlives this object while requests are on the way.
class BulkCommand {
public:
    // Qt's network access opens at most 6 connections to one host and queues the rest: more
    // requests "on the way" would only wait inside Qt.
    static constexpr int maxInFlight = 6;

    BulkCommand(std::shared_ptr<DeviceService> service, QString action,
                std::vector<BulkTarget> targets);
    ~BulkCommand();
    BulkCommand(const BulkCommand &) = delete;
    BulkCommand &operator=(const BulkCommand &) = delete;

    // Sends to every target, in their order, until all have ended or the run is cancelled. Never
    // fails: each device's failure is kept in failures(). Run once.
    QCoro::Task<void> run();
    // Stops sending; what is on the way still finishes.
    void cancel();
    // Called on the running thread each time a device's request has ended. Callers that draw
    // progress throttle it themselves.
    void setProgressHandler(std::function<void()> handler);

    const QString &action() const;
    int total() const;
    // Devices whose request has ended, sent or failed.
    int finished() const;
    int sent() const;
    // Devices never sent anything because the run was cancelled (known once it has ended).
    int notSent() const;
    bool cancelled() const;
    // The targets never sent anything, in their order: those after the last one taken when the
    // run was cancelled.
    std::vector<BulkTarget> notSentTargets() const;
    bool running() const;
    // The failed devices in the targets' order (complete once the run has ended).
    const std::vector<BulkFailure> &failures() const;

    // "Locking 37 of 120…": the action's verb, the devices done so far and all of them.
    QString progressText() const;
    // "LOCK sent to 118 of 120 devices."
    QString summaryText() const;

private:
    struct State;
    static QCoro::Task<void> _worker(std::shared_ptr<State> state);
    static QCoro::Task<void> _run(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};

// The summary of a run in its words: "{action} sent to {sent} of {total} devices." ("device"
// for one).
QString bulkSummaryText(const QString &action, int sent, int total);

#pragma once

#include "bulk_command.h"
#include "bulk_failure_model.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

class DeviceService;
class QJSEngine;
class QQmlEngine;

// The run over many devices of the whole window: one at a time, kept for the run of the panel so
// that it goes on, and its summary stays, whatever screen the administrator moves to. The fleet
// screen shows it in its selection bar; the title bar shows a compact progress everywhere.
class BulkRunner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A run is sending.
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    // A run has ended and its summary is kept until dismissed.
    Q_PROPERTY(bool done READ done NOTIFY changed FINAL)
    // "Locking 37 of 120…" while running.
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed FINAL)
    // Devices done and all devices of the run, for the progress bar.
    Q_PROPERTY(int finished READ finished NOTIFY changed FINAL)
    Q_PROPERTY(int total READ total NOTIFY changed FINAL)
    // "LOCK sent to 118 of 120 devices." once the run has ended.
    Q_PROPERTY(QString summary READ summary NOTIFY changed FINAL)
    // After a cancelled run: "Cancelled: 72 not sent."; otherwise empty.
    Q_PROPERTY(QString note READ note NOTIFY changed FINAL)
    // The devices a cancelled run never sent to (0 otherwise).
    Q_PROPERTY(int notSentCount READ notSentCount NOTIFY changed FINAL)
    // The failed devices of the last run, with their failures.
    Q_PROPERTY(BulkFailureModel *failures READ failures CONSTANT FINAL)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY changed FINAL)

public:
    explicit BulkRunner(std::shared_ptr<DeviceService> service, QObject *parent = nullptr);
    ~BulkRunner() override;
    // The registry's runner, for QML.
    static BulkRunner *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool running() const { return _bulk && _bulk->running(); }
    bool done() const { return _bulk && !_bulk->running(); }
    QString progressText() const;
    int finished() const { return _bulk ? _bulk->finished() : 0; }
    int total() const { return _bulk ? _bulk->total() : 0; }
    QString summary() const;
    QString note() const;
    int notSentCount() const;
    BulkFailureModel *failures() { return _failures; }
    int failedCount() const { return _failures->rowCount(); }
    // Devices the last run sent to (0 before any run).
    int sent() const { return _bulk ? _bulk->sent() : 0; }

    // Sends action ("WIPE" for the wipe) to the targets, at most BulkCommand::maxInFlight at a
    // time. Never fails; ignored (returning at once) while a run is sending.
    QCoro::Task<void> run(QString action, std::vector<BulkTarget> targets);
    // Stops sending; what is on the way finishes.
    Q_INVOKABLE void cancel();
    // Sends the last run's action again to its failed devices only.
    Q_INVOKABLE void retryFailed();
    // Sends the cancelled run's action to the devices it never sent to, and to no other.
    Q_INVOKABLE void sendToNotSent();
    // Puts the IDs of the last run's failed devices on the clipboard, one a line.
    Q_INVOKABLE void copyFailedIds() const;
    // Forgets the summary of the run that has ended.
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    // A run has ended with `sent` devices sent to.
    void ended(int sent);

private:
    void _start(std::vector<BulkTarget> targets);
    void _progress();

    std::shared_ptr<DeviceService> _service;
    std::shared_ptr<BulkCommand> _bulk;
    BulkFailureModel *_failures;
    QElapsedTimer _progressClock;
};

#pragma once

#include "bulk_command.h"
#include "bulk_failure_model.h"
#include "bulk_runner.h"
#include "device.h"
#include "device_list_model.h"
#include "view_status.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class AssignmentStore;
class DeviceService;
class FleetIndex;

// State of the fleet screen: the fleet as last fetched from Central, each device's locally stored
// assignment, and the search over both. One controller per visit of the fleet screen.
class DevicesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Load state of the last load.
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    // Text form of the last load's failure; empty while loading and after success.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    // The search text as typed.
    Q_PROPERTY(QString query READ query NOTIFY changed FINAL)
    // Number of devices in the whole fleet, whatever the query.
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY changed FINAL)
    // The devices that match the query, as list rows.
    Q_PROPERTY(DeviceListModel *visibleDevices READ visibleModel CONSTANT FINAL)
    // Number of rows of visibleDevices.
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY changed FINAL)
    // Number of selected devices (kept through searches and reloads; devices that left the fleet
    // drop out).
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed FINAL)
    // Every device the search shows is selected.
    Q_PROPERTY(bool allVisibleSelected READ allVisibleSelected NOTIFY changed FINAL)
    // A run over the selected devices is sending.
    Q_PROPERTY(bool bulkRunning READ bulkRunning NOTIFY changed FINAL)
    // A run has ended and its summary is shown until dismissed.
    Q_PROPERTY(bool bulkDone READ bulkDone NOTIFY changed FINAL)
    // "Locking 37 of 120…" while running.
    Q_PROPERTY(QString bulkProgressText READ bulkProgressText NOTIFY changed FINAL)
    // Devices done and all devices of the run, for the progress bar.
    Q_PROPERTY(int bulkFinished READ bulkFinished NOTIFY changed FINAL)
    Q_PROPERTY(int bulkTotal READ bulkTotal NOTIFY changed FINAL)
    // "LOCK sent to 118 of 120 devices." once the run has ended.
    Q_PROPERTY(QString bulkSummary READ bulkSummary NOTIFY changed FINAL)
    // After a cancelled run: "Cancelled: 72 not sent."; otherwise empty.
    Q_PROPERTY(QString bulkNote READ bulkNote NOTIFY changed FINAL)
    // The failed devices of the last run, with their failures.
    Q_PROPERTY(BulkFailureModel *bulkFailures READ bulkFailures CONSTANT FINAL)
    Q_PROPERTY(int bulkFailedCount READ bulkFailedCount NOTIFY changed FINAL)
    // The devices a cancelled run never sent to (0 otherwise).
    Q_PROPERTY(int bulkNotSentCount READ bulkNotSentCount NOTIFY changed FINAL)
    // The window's runner of those runs.
    Q_PROPERTY(BulkRunner *runner READ runner CONSTANT FINAL)

public:
    // Takes its services and the window's runner from the registry of the run (the screen's
    // construction).
    explicit DevicesController(QObject *parent = nullptr);
    // Without a runner, the controller makes one of its own.
    DevicesController(std::shared_ptr<DeviceService> deviceService,
                      std::shared_ptr<AssignmentStore> assignmentStore, QObject *parent = nullptr,
                      std::shared_ptr<BulkRunner> runner = {});
    ~DevicesController() override;

    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    const std::optional<QString> &errorText() const { return _error; }
    const QString &query() const { return _query; }
    int deviceCount() const { return static_cast<int>(_devices->size()); }
    int visibleCount() const { return static_cast<int>(_visible.size()); }
    DeviceListModel *visibleModel() { return _model; }

    const std::vector<Device> &devices() const { return *_devices; }
    // The assignment of each device of the fleet, the empty one included (made on each call).
    QHash<QString, Assignment> assignments() const;
    // The devices that match the query, in the fleet's order.
    std::vector<Device> visibleDevices() const;
    const Assignment &assignmentFor(const QString &deviceId) const;

    // Fetches the fleet and the assignments; never fails (a failure ends in Error).
    QCoro::Task<void> load();
    // Re-reads the assignments of the current fleet and notifies; failures reach the caller.
    QCoro::Task<void> refreshAssignments();
    // Sends a command, or a wipe for "WIPE", then reloads. Yields nothing on success, else the
    // failure's text. Never fails.
    QCoro::Task<std::optional<QString>> runAction(QString deviceId, QString action);

    Q_INVOKABLE void setQuery(const QString &text);

    // Selection.
    int selectedCount() const { return int(_selected.size()); }
    bool allVisibleSelected() const { return _visibleSelected == visibleCount(); }
    bool isSelected(const QString &deviceId) const { return _selected.contains(deviceId); }
    // Selects or deselects the device at a row of visibleDevices.
    Q_INVOKABLE void setSelected(int row, bool selected);
    // Selects every device the search shows, also those whose rows are not built.
    QCoro::Task<void> selectAllVisible();
    Q_INVOKABLE void requestSelectAllVisible();
    Q_INVOKABLE void clearSelection();
    // The selected devices in the fleet's order.
    std::vector<BulkTarget> selectedTargets() const;

    // Runs over many devices: the window's runner, which outlives the screen.
    BulkRunner *runner() const { return _runner.get(); }
    bool bulkRunning() const { return _runner->running(); }
    bool bulkDone() const { return _runner->done(); }
    QString bulkProgressText() const { return _runner->progressText(); }
    int bulkFinished() const { return _runner->finished(); }
    int bulkTotal() const { return _runner->total(); }
    QString bulkSummary() const { return _runner->summary(); }
    QString bulkNote() const { return _runner->note(); }
    BulkFailureModel *bulkFailures() { return _runner->failures(); }
    int bulkFailedCount() const { return _runner->failedCount(); }
    int bulkNotSentCount() const { return _runner->notSentCount(); }

    // Sends action ("WIPE" for the wipe) to the targets, at most BulkCommand::maxInFlight at a
    // time, then reloads the fleet once when any was sent. Never fails; ignored while a run is
    // sending. The run goes on when the controller is gone.
    QCoro::Task<void> runBulk(QString action, std::vector<BulkTarget> targets);
    // The question that confirms sending action to the selected devices: "Reboot 300 devices?".
    Q_INVOKABLE QString bulkQuestion(const QString &action) const;
    // A command (not the wipe) to every selected device, once the administrator has confirmed
    // it for `count` devices; nothing is sent when the selection is no longer that many.
    Q_INVOKABLE void requestBulkAction(const QString &action, int count);
    // Whether the text typed in the wipe confirmation is the number of selected devices.
    Q_INVOKABLE bool wipeConfirmationMatches(const QString &typed) const;
    // Wipes every selected device only when `typed` matches; yields whether it started.
    Q_INVOKABLE bool requestBulkWipe(const QString &typed);
    // Stops sending; what is on the way finishes.
    Q_INVOKABLE void cancelBulk();
    // Sends the last run's action again to its failed devices only.
    Q_INVOKABLE void retryFailed();
    // Sends a cancelled run's action to the devices it never sent to.
    Q_INVOKABLE void sendToNotSent();
    Q_INVOKABLE void dismissBulkSummary();

    // For the view: start the operations above without waiting for them.
    Q_INVOKABLE void requestLoad();
    Q_INVOKABLE void requestRefreshAssignments();
    // Emits actionFinished with "{action} sent to device." or the failure's text, unless the
    // controller is gone by then.
    Q_INVOKABLE void requestAction(const QString &deviceId, const QString &action);

signals:
    void changed();
    void actionFinished(const QString &message);

private:
    // The stored assignments as a read found them, or how it failed.
    struct StoredRead;
    // Every stored assignment; never fails (a failure is kept in the result).
    static QCoro::Task<StoredRead> _readStored(std::shared_ptr<AssignmentStore> store);
    // Fills the assignments of the fleet in place, from `early` when it was read while the fleet
    // was fetched and nothing was assigned or unassigned since, else from a read of its own.
    QCoro::Task<void> _loadAssignments(std::optional<QCoro::Task<StoredRead>> early = {});
    QCoro::Task<void> _reindex();
    // Indices of the devices that match the query, over the fleet and assignments in place.
    std::vector<int> _match() const;
    void _filter();
    QCoro::Task<void> _pruneSelection();
    int _countVisibleSelected() const;
    void _bulkEnded(int sent);

    std::shared_ptr<DeviceService> _deviceService;
    std::shared_ptr<AssignmentStore> _assignmentStore;
    ViewStatus _status = ViewStatus::Idle;
    std::shared_ptr<const std::vector<Device>> _devices;
    // The assignments of the devices in _devices that have one; the others have the empty one.
    QHash<QString, Assignment> _assignments;
    QString _query;
    std::optional<QString> _error;
    // The search texts of the fleet, kept until the fleet or the assignments change.
    std::shared_ptr<const FleetIndex> _searchIndex;
    // Counts the replacements of _assignments, so that derived data can tell which map it
    // was built from.
    quint64 _assignmentsVersion = 0;
    // The rows of the list model, and the fleet and assignments they were filtered from. A load
    // replaces the fleet (and then the assignments) a while before it filters again.
    std::vector<int> _visible;
    std::shared_ptr<const std::vector<Device>> _visibleOf;
    quint64 _visibleVersion = 0;
    DeviceListModel *_model;

    QSet<QString> _selected;
    // Counts the changes of _selected, so that work done on a copy can tell it is still current.
    quint64 _selectionVersion = 0;
    // How many of the visible devices are selected.
    int _visibleSelected = 0;
    std::shared_ptr<BulkRunner> _runner;
    // A run started here is awaited here, which reloads the fleet after it.
    bool _awaitingRun = false;
};

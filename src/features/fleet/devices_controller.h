#pragma once

#include "device.h"
#include "device_list_model.h"
#include "view_status.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class AssignmentStore;
class DeviceService;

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

public:
    // Takes its services from the registry of the run (the screen's construction).
    explicit DevicesController(QObject *parent = nullptr);
    DevicesController(std::shared_ptr<DeviceService> deviceService,
                      std::shared_ptr<AssignmentStore> assignmentStore, QObject *parent = nullptr);
    ~DevicesController() override;

    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    const std::optional<QString> &errorText() const { return _error; }
    const QString &query() const { return _query; }
    int deviceCount() const { return static_cast<int>(_devices->size()); }
    int visibleCount() const { return static_cast<int>(_visible.size()); }
    DeviceListModel *visibleModel() { return _model; }

    const std::vector<Device> &devices() const { return *_devices; }
    const QHash<QString, Assignment> &assignments() const { return _assignments; }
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
    QCoro::Task<void> _loadAssignments();
    QCoro::Task<void> _reindex();
    // Indices of the devices that match the query, over the fleet and assignments in place.
    std::vector<int> _match() const;
    void _filter();

    std::shared_ptr<DeviceService> _deviceService;
    std::shared_ptr<AssignmentStore> _assignmentStore;
    ViewStatus _status = ViewStatus::Idle;
    std::shared_ptr<const std::vector<Device>> _devices;
    QHash<QString, Assignment> _assignments;
    QString _query;
    std::optional<QString> _error;
    // Lower-cased search text of each device, kept until the fleet or the assignments change.
    std::shared_ptr<const std::vector<QString>> _searchTexts;
    // Counts the replacements of _assignments, so that derived data can tell which map it
    // was built from.
    quint64 _assignmentsVersion = 0;
    // The rows of the list model, and the fleet and assignments they were filtered from. A load
    // replaces the fleet (and then the assignments) a while before it filters again.
    std::vector<int> _visible;
    std::shared_ptr<const std::vector<Device>> _visibleOf;
    quint64 _visibleVersion = 0;
    DeviceListModel *_model;
};

/*
 * Reads one device's history into a row list and turns the outcome into a status, an error and one
 * shared change signal. A load awaits the row list, while the list's own signals pass on inserted
 * rows, resets and failed pages. Loads may overlap, and a counter decides which of them may write
 * the result.
 */
#include "device_history_controller.h"

#include "activity.h"
#include "service_registry.h"

#include <QPointer>

DeviceHistoryController::DeviceHistoryController(QObject *parent)
    : DeviceHistoryController(ServiceRegistry::current()->get<HistoryLog>(), QString(), parent) {}

DeviceHistoryController::DeviceHistoryController(std::shared_ptr<HistoryLog> log, QString deviceId,
                                                 QObject *parent)
    : QObject(parent)
    , _rows(new HistoryRows(std::move(log), this))
    , _deviceId(std::move(deviceId)) {
    connect(_rows, &HistoryRows::rowsInserted, this, &DeviceHistoryController::changed);
    connect(_rows, &HistoryRows::modelReset, this, &DeviceHistoryController::changed);
    connect(_rows, &HistoryRows::pageFailed, this, [this](const QString &failure) {
        _error = failure;
        _status = ViewStatus::Error;
        emit changed();
    });
}

DeviceHistoryController::~DeviceHistoryController() = default;

void DeviceHistoryController::setDeviceId(const QString &deviceId) {
    if (deviceId == _deviceId)
        return;
    _deviceId = deviceId;
    emit changed();
}

QCoro::Task<void> DeviceHistoryController::load() {
    QPointer<DeviceHistoryController> self(this);
    const Activity::Scope busy;
    const quint64 load = ++_loads;
    // Rows already shown stay while they are read again (the tab is loaded each time it opens).
    if (_status != ViewStatus::Ready) {
        _status = ViewStatus::Loading;
        _error.reset();
        emit changed();
    }
    HistoryFilter filter;
    filter.deviceId = _deviceId;
    const std::optional<QString> failure = co_await _rows->loadForScreen(filter);
    // The guard is tested first because _loads belongs to an object that may be gone by now. With
    // loads 1 and 2 both waiting, _loads is 2, so load 1 leaves here and only load 2 sets the
    // status.
    if (!self || load != _loads)
        co_return;
    _error = failure;
    _status = failure ? ViewStatus::Error : ViewStatus::Ready;
    emit changed();
}

void DeviceHistoryController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

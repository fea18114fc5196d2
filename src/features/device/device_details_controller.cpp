/*
 * Loads the resource of one device and spreads its details over the row models and the app list.
 * Each load takes a number, waits for the service and applies its result only if the controller
 * still exists and no newer load has started. _show then replaces the details and refills the
 * models before changed is emitted. A failed load sets the error but leaves the earlier details in
 * place.
 */
#include "device_details_controller.h"

#include "activity.h"
#include "device_service.h"
#include "failure.h"
#include "service_registry.h"

#include <QPointer>

DeviceDetailsController::DeviceDetailsController(QObject *parent)
    : DeviceDetailsController(ServiceRegistry::current()->get<DeviceService>(), QString(), parent) {
}

// The models are children of the controller and are refilled, never replaced, so the pointers
// handed to the view stay valid as long as it lives.
DeviceDetailsController::DeviceDetailsController(std::shared_ptr<DeviceService> deviceService,
                                                 QString deviceId, QObject *parent)
    : QObject(parent)
    , _deviceService(std::move(deviceService))
    , _deviceId(std::move(deviceId))
    , _identity(new DetailRowModel(this))
    , _software(new DetailRowModel(this))
    , _management(new DetailRowModel(this))
    , _hardware(new DetailRowModel(this))
    , _nonCompliance(new DetailRowModel(this))
    , _apps(new AppReportModel(this)) {}

DeviceDetailsController::~DeviceDetailsController() = default;

void DeviceDetailsController::setDeviceId(const QString &deviceId) {
    if (deviceId == _deviceId)
        return;
    _deviceId = deviceId;
    emit changed();
}

bool DeviceDetailsController::postureAtRisk() const {
    // A device that reports no posture code does not count as at risk; any code other than
    // "SECURE" does.
    return !_details.postureCode.isEmpty() && _details.postureCode != QLatin1String("SECURE");
}

QString DeviceDetailsController::appCountText() const {
    const int total = _apps->total();
    const QString all = total == 1 ? QStringLiteral("1 app") : QStringLiteral("%1 apps").arg(total);
    // Asks the model for its trimmed filter, so a filter of spaces still gives the plain total.
    // With one app and no match the text is "0 of 1 app".
    if (_apps->filter().isEmpty())
        return all;
    return QStringLiteral("%1 of %2").arg(_apps->rowCount()).arg(all);
}

QCoro::Task<void> DeviceDetailsController::load() {
    QPointer<DeviceDetailsController> self(this);
    Activity::Scope busy;
    const quint64 load = ++_loads;
    _status = ViewStatus::Loading;
    _error.reset();
    emit changed();
    const auto service = _deviceService;
    const QString deviceId = _deviceId;
    try {
        std::optional<DeviceResource> found = co_await service->resource(deviceId);
        // The pointer is tested first, since reading _loads needs a living object. If load 1 is
        // waiting when load 2 starts, _loads is 2, and load 1 leaves without touching the state.
        if (!self || load != _loads)
            co_return;
        // A missing device is a result, not a failure: the details are emptied and the status
        // becomes Ready.
        _gone = !found;
        _show(found ? DeviceDetails::fromAmapi(found->resource) : DeviceDetails{});
        _status = ViewStatus::Ready;
    } catch (...) {
        if (!self || load != _loads)
            co_return;
        _error = failureText(std::current_exception());
        _status = ViewStatus::Error;
    }
    emit changed();
}

void DeviceDetailsController::_show(DeviceDetails details) {
    _details = std::move(details);
    _identity->reset(DetailRowModel::factRows(_details.identity));
    _software->reset(DetailRowModel::factRows(_details.software));
    _management->reset(DetailRowModel::factRows(_details.management));
    _hardware->reset(DetailRowModel::factRows(_details.hardware));
    _nonCompliance->reset(DetailRowModel::nonComplianceRows(_details.nonCompliance));
    _apps->reset(_details.apps);
}

void DeviceDetailsController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

void DeviceDetailsController::setAppFilter(const QString &text) {
    if (text == _appFilter)
        return;
    // The text is kept as typed, so going from "ab" to "ab " still notifies although no row moves.
    // The model is filtered before the signal, so appCountText reads the new counts.
    _appFilter = text;
    _apps->setFilter(text);
    emit changed();
}

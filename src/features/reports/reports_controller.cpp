/*
 * Loads the device list, computes the report on a pool thread and hands both to _apply(), which
 * replaces the controller's pointers and refills the five models. The constructor uses the same
 * path with empty data, so accessors and models work before any load. Since the controller may be
 * destroyed while load() is suspended, its steps test a QPointer after each wait before touching
 * members.
 */
#include "reports_controller.h"

#include "device_service.h"
#include "failure.h"
#include "off_thread.h"
#include "screen_load.h"
#include "service_registry.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Carries the list out of the worker together with the figures computed from it.
struct Loaded {
    std::shared_ptr<const std::vector<Device>> devices;
    std::shared_ptr<const ReportFigures> figures;
};

} // namespace

ReportsController::ReportsController(QObject *parent)
    : ReportsController(ServiceRegistry::current()->get<DeviceService>(), {}, parent) {}

// An empty clock falls back to the current UTC time.
ReportsController::ReportsController(std::shared_ptr<DeviceService> deviceService, Clock clock,
                                     QObject *parent)
    : QObject(parent)
    , _deviceService(std::move(deviceService))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , _devices(std::make_shared<const std::vector<Device>>())
    , _figures(std::make_shared<const ReportFigures>())
    , _compliance(new BreakdownModel(this))
    , _byState(new BreakdownModel(this))
    , _byAndroid(new BreakdownModel(this))
    , _byModel(new BreakdownModel(this))
    , _attention(new AttentionModel(this)) {
    _apply(_devices, _figures);
}

ReportsController::~ReportsController() = default;

// Returns copies without the reasons, so the result stays valid after a later load.
std::vector<Device> ReportsController::needsAttention() const {
    std::vector<Device> devices;
    devices.reserve(_figures->needsAttention.size());
    for (const AttentionItem &item : _figures->needsAttention)
        devices.push_back(item.device);
    return devices;
}

QCoro::Task<void> ReportsController::load() {
    QPointer<ReportsController> self(this);
    auto service = _deviceService;
    // The captures live in this lambda object, not in its coroutine frame, so it is kept as a
    // local while load() awaits it.
    auto steps = [this, self, service]() -> QCoro::Task<bool> {
        auto devices = freedOffThread(co_await service->list());
        if (!self)
            co_return false;
        // Read once, before the worker starts: one instant applies to every device, and the worker
        // never uses _clock.
        const QDateTime now = _clock();
        // Captures values only, not the controller, which may be gone before the job ends.
        auto job = [devices, now] {
            return Loaded{devices, freedOffThread(computeReportFigures(*devices, now))};
        };
        Loaded loaded = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
        if (!self)
            co_return false;
        _apply(std::move(loaded.devices), std::move(loaded.figures));
        co_return true;
    };
    if (co_await runScreenLoad(this, _status, _error, steps))
        emit changed();
}

void ReportsController::_apply(std::shared_ptr<const std::vector<Device>> devices,
                               std::shared_ptr<const ReportFigures> figures) {
    // Both pointers change before any model resets, because countChanged() handlers may read the
    // controller straight away.
    _devices = std::move(devices);
    _figures = std::move(figures);
    // With 40 devices, a row counting 10 fills 0.25 of its bar.
    const int denominator = _figures->total > 0 ? _figures->total : 1;
    _compliance->reset(_figures->compliance(), denominator);
    _byState->reset(_figures->byState, denominator);
    _byAndroid->reset(_figures->byAndroid, denominator);
    _byModel->reset(_figures->byModel, denominator);
    _attention->reset(_figures);
}

void ReportsController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

QVariantMap ReportsController::titles() {
    QVariantMap map;
    for (const QStringView key : {u"total", u"online", u"stale", u"non_compliant", u"compliance",
                                  u"by_state", u"by_android", u"by_model"})
        map.insert(key.toString(), reportTitle(key));
    return map;
}

#include "features/reports/reports_controller.h"

#include "core/activity.h"
#include "core/failure.h"
#include "core/service_registry.h"
#include "services/device_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Tens of thousands of devices and their figures take the UI thread tens of milliseconds to free
// on a slow machine; whoever lets go of them last frees them on a worker.
template <class T> std::shared_ptr<const T> freedOffThread(T value) {
    return std::shared_ptr<const T>(new T(std::move(value)), [](const T *held) {
        QThreadPool::globalInstance()->start([held] { delete held; });
    });
}

struct Loaded {
    std::shared_ptr<const std::vector<Device>> devices;
    std::shared_ptr<const ReportFigures> figures;
};

} // namespace

ReportsController::ReportsController(QObject *parent)
    : ReportsController(ServiceRegistry::current()->get<DeviceService>(), {}, parent) {}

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

std::vector<Device> ReportsController::needsAttention() const {
    std::vector<Device> devices;
    devices.reserve(_figures->needsAttention.size());
    for (const AttentionItem &item : _figures->needsAttention)
        devices.push_back(item.device);
    return devices;
}

QCoro::Task<void> ReportsController::load() {
    QPointer<ReportsController> self(this);
    Activity::Scope busy;
    _status = ViewStatus::Loading;
    _error.reset();
    emit changed();
    auto service = _deviceService;
    try {
        auto devices = freedOffThread(co_await service->list());
        if (!self)
            co_return;
        const QDateTime now = _clock();
        auto job = [devices, now] {
            return Loaded{devices, freedOffThread(computeReportFigures(*devices, now))};
        };
        Loaded loaded = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
        if (!self)
            co_return;
        _apply(std::move(loaded.devices), std::move(loaded.figures));
        _status = ViewStatus::Ready;
    } catch (...) {
        if (!self)
            co_return;
        _error = failureText(std::current_exception());
        _status = ViewStatus::Error;
    }
    emit changed();
}

void ReportsController::_apply(std::shared_ptr<const std::vector<Device>> devices,
                               std::shared_ptr<const ReportFigures> figures) {
    _devices = std::move(devices);
    _figures = std::move(figures);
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

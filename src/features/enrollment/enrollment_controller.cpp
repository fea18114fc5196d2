#include "features/enrollment/enrollment_controller.h"

#include "core/activity.h"
#include "core/failure.h"
#include "core/service_registry.h"
#include "services/device_service.h"

#include <QPointer>

EnrollmentController::EnrollmentController(QObject *parent)
    : EnrollmentController(ServiceRegistry::current()->get<DeviceService>(), 0, parent) {}

EnrollmentController::EnrollmentController(std::shared_ptr<DeviceService> deviceService,
                                           int deviceCount, QObject *parent)
    : QObject(parent)
    , _deviceService(std::move(deviceService))
    , _deviceCount(deviceCount) {}

EnrollmentController::~EnrollmentController() = default;

void EnrollmentController::setDeviceCount(int deviceCount) {
    // The count is the fleet's size when the screen opened; it stays for every new code.
    if (_requested || deviceCount == _deviceCount)
        return;
    _deviceCount = deviceCount;
    emit changed();
}

QCoro::Task<void> EnrollmentController::request() {
    QPointer<EnrollmentController> self(this);
    Activity::Scope busy;
    _requested = true;
    _status = ViewStatus::Loading;
    _error.reset();
    emit changed();
    auto service = _deviceService;
    const int deviceCount = _deviceCount;
    try {
        Enrollment enrollment = co_await service->createEnrollment(deviceCount);
        if (!self)
            co_return;
        _enrollment = std::move(enrollment);
        _status = ViewStatus::Ready;
    } catch (...) {
        if (!self)
            co_return;
        _error =
            QStringLiteral("Could not start enrollment: ") + failureText(std::current_exception());
        _status = ViewStatus::Error;
    }
    emit changed();
}

void EnrollmentController::requestNew() {
    QCoro::connect(request(), this, [] {});
}

void EnrollmentController::_setState(ViewStatus status, std::optional<QString> error,
                                     std::optional<Enrollment> enrollment) {
    _status = status;
    _error = std::move(error);
    _enrollment = std::move(enrollment);
    emit changed();
}

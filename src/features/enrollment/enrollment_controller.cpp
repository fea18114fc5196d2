/*
 * Fetches an enrollment for a device count and publishes it through one shared changed() signal.
 * request() fixes the count, hands its steps to runScreenLoad together with the status and error
 * members, and stores the answer only if the controller still exists. The count has to be set
 * before the first request.
 */
#include "enrollment_controller.h"

#include "device_service.h"
#include "failure.h"
#include "screen_load.h"
#include "service_registry.h"

#include <QPointer>

EnrollmentController::EnrollmentController(QObject *parent)
    : EnrollmentController(ServiceRegistry::current()->get<DeviceService>(), 0, parent) {}

EnrollmentController::EnrollmentController(std::shared_ptr<DeviceService> deviceService,
                                           int deviceCount, QObject *parent)
    : QObject(parent)
    , _deviceService(std::move(deviceService))
    , _deviceCount(deviceCount) {}

EnrollmentController::~EnrollmentController() = default;

// Called after request() has begun, this does nothing and emits nothing, even when the value
// differs.
void EnrollmentController::setDeviceCount(int deviceCount) {
    // The count is the fleet's size when the screen opened; it stays for every new code.
    if (_requested || deviceCount == _deviceCount)
        return;
    _deviceCount = deviceCount;
    emit changed();
}

QCoro::Task<void> EnrollmentController::request() {
    QPointer<EnrollmentController> self(this);
    _requested = true;
    auto service = _deviceService;
    const int deviceCount = _deviceCount;
    // A coroutine lambda keeps its captures in the lambda object, so steps must stay a local here
    // until the await below has finished.
    auto steps = [this, self, service, deviceCount]() -> QCoro::Task<bool> {
        Enrollment enrollment = co_await service->createEnrollment(deviceCount);
        // The controller may be destroyed during the await, so self is tested before any member is
        // touched.
        if (!self)
            co_return false;
        _enrollment = std::move(enrollment);
        co_return true;
    };
    if (co_await runScreenLoad(this, _status, _error, steps,
                               QStringLiteral("Could not start enrollment: ")))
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

#pragma once

#include "enrollment.h"
#include "view_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class DeviceService;

// State of one enrollment screen: asks Central for a fresh enrollment token for the fleet's size
// and holds the answer. One controller per opening of the screen; a request that finishes after it
// is gone changes nothing.
class EnrollmentController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Devices in the fleet list when the screen was opened, sent with every request. Set once,
    // before the first request; later writes are ignored.
    Q_PROPERTY(int deviceCount READ deviceCount WRITE setDeviceCount NOTIFY changed FINAL)
    // Where the current request stands.
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    // "Could not start enrollment: {failure}" after a failed request; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    // Whether the error state carries a text (an error state without one shows a generic line).
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed FINAL)
    // The QR payload of the last token received; empty when none.
    Q_PROPERTY(QString payload READ payload NOTIFY changed FINAL)

public:
    // Takes the device service from the registry of the run (the screen's construction).
    explicit EnrollmentController(QObject *parent = nullptr);
    EnrollmentController(std::shared_ptr<DeviceService> deviceService, int deviceCount,
                         QObject *parent = nullptr);
    ~EnrollmentController() override;

    int deviceCount() const { return _deviceCount; }
    void setDeviceCount(int deviceCount);
    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    bool hasError() const { return _error.has_value(); }
    const std::optional<QString> &errorText() const { return _error; }
    const std::optional<Enrollment> &enrollment() const { return _enrollment; }
    QString payload() const { return _enrollment ? _enrollment->qrCode() : QString(); }

    // Asks Central for a new token. Never fails: a failure ends in Error with its text; the
    // previous enrollment stays (it is not shown while the status is Error).
    QCoro::Task<void> request();
    // For the view: starts request() without waiting for it.
    Q_INVOKABLE void requestNew();

    // For view tests: puts the controller in a state and notifies.
    void _setState(ViewStatus status, std::optional<QString> error,
                   std::optional<Enrollment> enrollment);

signals:
    void changed();

private:
    std::shared_ptr<DeviceService> _deviceService;
    int _deviceCount = 0;
    bool _requested = false;
    ViewStatus _status = ViewStatus::Idle;
    std::optional<Enrollment> _enrollment;
    std::optional<QString> _error;
};

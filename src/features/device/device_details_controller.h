#pragma once

#include "device_details.h"
#include "device_details_models.h"
#include "view_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class DeviceService;

// State of the device page's Details tab: what the device's resource tells, read from Central's
// fleet reply when the tab is first shown and again on Refresh. A load ends Ready with the
// details, Ready and `gone` when the fleet no longer holds the device, or Error with the
// failure's text. One controller per opening of the page; a load that ends after it is gone
// changes nothing, and a load overtaken by a newer one is dropped.
class DeviceDetailsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The device whose details are shown; set once, before the first load.
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY changed FINAL)
    // Load state of the last load.
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    // Text form of the last load's failure; empty while loading and after success.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    // The last load found no such device in the fleet.
    Q_PROPERTY(bool gone READ gone NOTIFY changed FINAL)
    // The device's model, else its ID.
    Q_PROPERTY(QString friendlyName READ friendlyName NOTIFY changed FINAL)
    // The fact cards.
    Q_PROPERTY(DetailRowModel *identity READ identity CONSTANT FINAL)
    Q_PROPERTY(DetailRowModel *software READ software CONSTANT FINAL)
    Q_PROPERTY(DetailRowModel *management READ management CONSTANT FINAL)
    Q_PROPERTY(DetailRowModel *hardware READ hardware CONSTANT FINAL)
    // One row per setting the device does not apply; empty when there is none.
    Q_PROPERTY(DetailRowModel *nonCompliance READ nonCompliance CONSTANT FINAL)
    // How many rows nonCompliance has (the card shows only when there are some).
    Q_PROPERTY(int reasonCount READ reasonCount NOTIFY changed FINAL)
    // The device's non-compliance details could not be read (what is listed may not be all).
    Q_PROPERTY(bool reasonsUnreadable READ reasonsUnreadable NOTIFY changed FINAL)
    // The security posture in words ("—" when not reported), whether it is anything but secure,
    // and its advice.
    Q_PROPERTY(QString posture READ posture NOTIFY changed FINAL)
    Q_PROPERTY(bool postureAtRisk READ postureAtRisk NOTIFY changed FINAL)
    Q_PROPERTY(QStringList postureAdvice READ postureAdvice NOTIFY changed FINAL)
    // The apps that match appFilter, and how many apps the device has in all.
    Q_PROPERTY(AppReportModel *apps READ apps CONSTANT FINAL)
    Q_PROPERTY(QString appFilter READ appFilter NOTIFY changed FINAL)
    Q_PROPERTY(int appCount READ appCount NOTIFY changed FINAL)
    // "80 apps", or "12 of 80 apps" while a filter narrows the list.
    Q_PROPERTY(QString appCountText READ appCountText NOTIFY changed FINAL)

public:
    // Takes its service from the registry of the run (the screen's construction).
    explicit DeviceDetailsController(QObject *parent = nullptr);
    DeviceDetailsController(std::shared_ptr<DeviceService> deviceService, QString deviceId,
                            QObject *parent = nullptr);
    ~DeviceDetailsController() override;

    const QString &deviceId() const { return _deviceId; }
    void setDeviceId(const QString &deviceId);
    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    bool gone() const { return _gone; }
    QString friendlyName() const { return _details.friendlyName; }
    // The details of the last successful load (empty while gone or before any).
    const DeviceDetails &details() const { return _details; }
    DetailRowModel *identity() const { return _identity; }
    DetailRowModel *software() const { return _software; }
    DetailRowModel *management() const { return _management; }
    DetailRowModel *hardware() const { return _hardware; }
    DetailRowModel *nonCompliance() const { return _nonCompliance; }
    int reasonCount() const { return int(_details.nonCompliance.size()); }
    bool reasonsUnreadable() const { return _details.reasonsUnreadable; }
    QString posture() const { return _details.posture; }
    bool postureAtRisk() const;
    QStringList postureAdvice() const { return _details.postureAdvice; }
    AppReportModel *apps() const { return _apps; }
    // As typed (the list is filtered by it trimmed): a field bound to it keeps its spaces.
    const QString &appFilter() const { return _appFilter; }
    int appCount() const { return _apps->total(); }
    QString appCountText() const;

    // Reads the device's resource from the fleet reply. Never fails: a failure ends in Error.
    QCoro::Task<void> load();

    // For the view.
    Q_INVOKABLE void requestLoad();
    Q_INVOKABLE void setAppFilter(const QString &text);

signals:
    void changed();

private:
    void _show(DeviceDetails details);

    std::shared_ptr<DeviceService> _deviceService;
    QString _deviceId;
    ViewStatus _status = ViewStatus::Idle;
    std::optional<QString> _error;
    bool _gone = false;
    quint64 _loads = 0; // loads started; only the latest may change the state
    DeviceDetails _details;
    DetailRowModel *_identity;
    DetailRowModel *_software;
    DetailRowModel *_management;
    DetailRowModel *_hardware;
    DetailRowModel *_nonCompliance;
    QString _appFilter;
    AppReportModel *_apps;
};

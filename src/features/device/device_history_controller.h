#pragma once

#include "history_rows.h"
#include "view_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class HistoryLog;

// State of the device page's History tab: what the panel sent to this device, newest first, read
// a page at a time as the list scrolls. Loaded whenever the tab is shown; a load that ends after
// the page is gone changes nothing, and one overtaken by a newer one is dropped.
class DeviceHistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The device whose rows are shown; set once, before the first load.
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY changed FINAL)
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    Q_PROPERTY(HistoryRows *rows READ rows CONSTANT FINAL)
    // Rows loaded so far.
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)

public:
    // Takes the history from the registry of the run (the page's construction).
    explicit DeviceHistoryController(QObject *parent = nullptr);
    DeviceHistoryController(std::shared_ptr<HistoryLog> log, QString deviceId,
                            QObject *parent = nullptr);
    ~DeviceHistoryController() override;

    const QString &deviceId() const { return _deviceId; }
    void setDeviceId(const QString &deviceId);
    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    HistoryRows *rows() const { return _rows; }
    int count() const { return _rows->rowCount(); }

    QCoro::Task<void> load();
    Q_INVOKABLE void requestLoad();

signals:
    void changed();

private:
    HistoryRows *_rows;
    QString _deviceId;
    ViewStatus _status = ViewStatus::Idle;
    std::optional<QString> _error;
    quint64 _loads = 0;
};

#pragma once

#include "report_figures.h"
#include "report_models.h"
#include "view_status.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DeviceService;

// State of one reports screen: the fleet as last loaded from Central and every figure of the
// report over it. The figures are worked out once per load, on a worker (at 50,000 devices the
// tallies take tens of milliseconds), and put in place on the UI thread together with the list;
// every read returns them as they are. A failed load keeps the previous list and its figures.
class ReportsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Load state of the last load.
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    // Text form of the last load's failure; empty while loading and after success.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    // Devices in the list.
    Q_PROPERTY(int total READ total NOTIFY changed FINAL)
    // Devices that reported within the last 24 hours.
    Q_PROPERTY(int online READ online NOTIFY changed FINAL)
    // Devices that never reported or not within the last 24 hours.
    Q_PROPERTY(int stale READ stale NOTIFY changed FINAL)
    // Devices whose policy is not complied with.
    Q_PROPERTY(int nonCompliant READ nonCompliant NOTIFY changed FINAL)
    // The four rows of the compliance card, always all four.
    Q_PROPERTY(BreakdownModel *compliance READ complianceModel CONSTANT FINAL)
    Q_PROPERTY(BreakdownModel *byState READ byStateModel CONSTANT FINAL)
    Q_PROPERTY(BreakdownModel *byAndroid READ byAndroidModel CONSTANT FINAL)
    Q_PROPERTY(BreakdownModel *byModel READ byModelModel CONSTANT FINAL)
    // The devices that need attention, with the reason of each.
    Q_PROPERTY(AttentionModel *needsAttention READ attentionModel CONSTANT FINAL)
    // Entries of needsAttention.
    Q_PROPERTY(int attentionCount READ attentionCount NOTIFY changed FINAL)

    // The report's titles and summary labels by key ("total", "by_state", …), as the command line
    // prints them.
    Q_PROPERTY(QVariantMap titles READ titles CONSTANT FINAL)

public:
    using Clock = std::function<QDateTime()>;

    // Takes the device service from the registry of the run (the screen's construction).
    explicit ReportsController(QObject *parent = nullptr);
    // clock: the current time for the 24-hour rule (tests pass a controllable one).
    ReportsController(std::shared_ptr<DeviceService> deviceService, Clock clock = {},
                      QObject *parent = nullptr);
    ~ReportsController() override;

    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    const std::optional<QString> &errorText() const { return _error; }
    const std::vector<Device> &devices() const { return *_devices; }
    const ReportFigures &figures() const { return *_figures; }

    int total() const { return _figures->total; }
    int online() const { return _figures->online; }
    int stale() const { return _figures->stale; }
    int nonCompliant() const { return _figures->nonCompliant; }
    static QVariantMap titles();
    const Breakdown &byState() const { return _figures->byState; }
    const Breakdown &byAndroid() const { return _figures->byAndroid; }
    const Breakdown &byModel() const { return _figures->byModel; }
    std::vector<Device> needsAttention() const;
    int attentionCount() const { return static_cast<int>(_figures->needsAttention.size()); }

    BreakdownModel *complianceModel() const { return _compliance; }
    BreakdownModel *byStateModel() const { return _byState; }
    BreakdownModel *byAndroidModel() const { return _byAndroid; }
    BreakdownModel *byModelModel() const { return _byModel; }
    AttentionModel *attentionModel() const { return _attention; }

    // Fetches the fleet and works out the figures; never fails (a failure ends in Error and
    // keeps the previous list and figures).
    QCoro::Task<void> load();
    // For the view: starts load() without waiting for it.
    Q_INVOKABLE void requestLoad();

signals:
    void changed();

private:
    void _apply(std::shared_ptr<const std::vector<Device>> devices,
                std::shared_ptr<const ReportFigures> figures);

    std::shared_ptr<DeviceService> _deviceService;
    Clock _clock;
    ViewStatus _status = ViewStatus::Idle;
    std::optional<QString> _error;
    std::shared_ptr<const std::vector<Device>> _devices;
    std::shared_ptr<const ReportFigures> _figures;
    BreakdownModel *_compliance;
    BreakdownModel *_byState;
    BreakdownModel *_byAndroid;
    BreakdownModel *_byModel;
    AttentionModel *_attention;
};

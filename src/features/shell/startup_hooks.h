#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

// The background duties of a run that the dashboard starts once it has been drawn: supervising
// the database server, then the boot-time update routine. Each is started and left to run on its
// own; none is waited for, and a failure of one is dropped here (each shows its own state).
class StartupHooks : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using Duty = std::function<QCoro::Task<void>()>;

    // The duties of the panel, taken from the service registry when they start.
    explicit StartupHooks(QObject *parent = nullptr);
    // Other duties, in the order they are to start (tests).
    explicit StartupHooks(std::vector<Duty> duties, QObject *parent = nullptr);

    // Starts every duty in order, the first time it is called; later calls do nothing.
    Q_INVOKABLE void run();

    // The panel's duties: the supervisor's startAll(), then the update controller's runAtBoot().
    static std::vector<Duty> panelDuties();

private:
    std::vector<Duty> _duties;
    bool _ran = false;
};

#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Which machine the panel runs on, as the settings screen shows it. Read fresh every time it is
// asked for; nothing is cached or stored.
struct MachineInfo {
    Q_GADGET
    QML_VALUE_TYPE(machineInfo)
    // The host name as the operating system reports it.
    Q_PROPERTY(QString hostname MEMBER hostname CONSTANT FINAL)
    // The platform's name ("windows" on Windows), a space, the system's version text.
    Q_PROPERTY(QString os MEMBER os CONSTANT FINAL)

public:
    QString hostname;
    QString os;

    static MachineInfo current();
};

// QML's way to MachineInfo::current(): `Machine.current()` each time a screen is built.
class Machine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE MachineInfo current() const { return MachineInfo::current(); }
};

#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The entries of a device row's action menu, from the device command table, for QML.
class DeviceCommandMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // One map per command, in menu order: { code, label }.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT FINAL)
    // The actions of the selection bar, in the same order: { code, label }, the wipe as "Wipe…".
    Q_PROPERTY(QVariantList bulkEntries READ bulkEntries CONSTANT FINAL)

public:
    using QObject::QObject;

    static QVariantList entries();
    static QVariantList bulkEntries();
};

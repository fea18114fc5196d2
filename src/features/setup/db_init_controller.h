#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The wizard's database step: opens (or creates) the local database, reports ready() once, and
// on failure offers the error for a Retry that calls start() again.
class DbInitController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // True while the database is being opened, and after success until the wizard moves on.
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    // "Could not initialise the local database: …" after a failure; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)

public:
    explicit DbInitController(QObject *parent = nullptr);

    bool busy() const { return _busy; }
    const QString &error() const { return _error; }

    // Initialises the database; the view calls it after its first frame and from Retry.
    Q_INVOKABLE void start();

signals:
    void changed();
    // The database is open. Emitted at most once per controller.
    void ready();

private:
    QCoro::Task<void> _start();
    void _notifyReady();

    bool _busy = true;
    QString _error;
    bool _notified = false;
};

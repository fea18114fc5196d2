#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The wizard's create-admin step: checks the entries, hashes the password off the UI thread and
// stores the first administrator in the local database. The password reaches nothing but the
// hash: it is never logged, shown or stored.
class CreateAdminController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // True while an account is being created, and after success until the wizard moves on.
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    // What went wrong with the last submission; empty when nothing did.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)

public:
    explicit CreateAdminController(QObject *parent = nullptr);

    bool busy() const { return _busy; }
    const QString &error() const { return _error; }

    // Name and email are trimmed; the password is taken exactly as typed. Ignored while busy.
    Q_INVOKABLE void submit(const QString &name, const QString &email, const QString &password);

signals:
    void changed();
    // The account was stored.
    void done();

private:
    QCoro::Task<void> _submit(QString name, QString email, QString password);

    bool _busy = false;
    QString _error;
};

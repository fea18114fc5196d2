#pragma once

#include "wizard_step.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QtQml/qqmlregistration.h>
#include <memory>

class SetupState;

// The first-run wizard: which step is shown, and the transitions that record a finished step in
// the preferences before moving on. It loads its SetupState as soon as it is created; a
// transition that arrives earlier waits for that load, so a flag is always written before the
// step changes. A failed write keeps the step and reports itself in error; calling the same
// transition again retries it with a freshly loaded store.
class SetupWizardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The step to start at (DbInit or CreateAdmin), given once by the gate; later writes are
    // ignored.
    Q_PROPERTY(WizardStepNs::WizardStep initialStep READ initialStep WRITE setInitialStep NOTIFY
                   changed FINAL)
    // The step shown now; after the start it changes only by the transitions below.
    Q_PROPERTY(WizardStepNs::WizardStep step READ step NOTIFY changed FINAL)
    // Why the finished step could not be recorded; empty when nothing failed.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)

public:
    explicit SetupWizardController(QObject *parent = nullptr);
    ~SetupWizardController() override;

    WizardStep initialStep() const { return _initialStep; }
    void setInitialStep(WizardStep step);
    WizardStep step() const { return _step; }
    const QString &error() const { return _error; }

    // The database step succeeded: record setup_db_ready, then move to CreateAdmin.
    Q_INVOKABLE void databaseReady();
    // The administrator was created: record setup_admin_created, then move to Done.
    Q_INVOKABLE void adminCreated();

signals:
    void changed();

private:
    enum class Flag { DbReady, AdminCreated };
    QCoro::Task<void> _load();
    QCoro::Task<void> _advance(Flag flag, WizardStep next);

    WizardStep _initialStep = WizardStep::DbInit;
    WizardStep _step = WizardStep::DbInit;
    bool _stepTaken = false;
    QString _error;
    std::shared_ptr<SetupState> _state;
    QPromise<void> _loadDone;
    QFuture<void> _loaded;
};

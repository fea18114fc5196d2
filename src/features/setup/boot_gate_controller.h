#pragma once

#include "wizard_step.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Decides, from the two first-run flags, whether the first screen is the setup wizard (and at
// which step) or the dashboard. It decides once by itself, from a queued call made by the
// constructor (so the decision starts after the creating code has connected to changed()), and
// again on every recheck(); only the latest decision counts. A decision that fails (the
// preferences cannot be read) leaves the gate on Deciding.
class BootGateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the gate shows: the progress page, the wizard at one of its steps, or the dashboard.
    Q_PROPERTY(BootDecision decision READ decision NOTIFY changed FINAL)
    // The step the wizard starts at; Done while deciding and for the dashboard.
    Q_PROPERTY(WizardStepNs::WizardStep wizardStep READ wizardStep NOTIFY changed FINAL)

public:
    enum class BootDecision { Deciding, DatabaseStep, AdminStep, Dashboard };
    Q_ENUM(BootDecision)

    explicit BootGateController(QObject *parent = nullptr);

    BootDecision decision() const { return _decision; }
    WizardStep wizardStep() const;

    // Decides afresh (the wizard's completion callback): Deciding until the new decision is in.
    Q_INVOKABLE void recheck();

signals:
    void changed();

private:
    static QCoro::Task<BootDecision> _decide();
    QCoro::Task<void> _apply(quint64 generation);

    BootDecision _decision = BootDecision::Deciding;
    quint64 _generation = 0;
};

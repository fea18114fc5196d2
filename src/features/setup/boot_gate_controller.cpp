#include "boot_gate_controller.h"

#include "setup_state.h"

#include <QPointer>

BootGateController::BootGateController(QObject *parent)
    : QObject(parent) {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_generation == 0) // nobody asked for a decision yet
                recheck();
        },
        Qt::QueuedConnection);
}

WizardStep BootGateController::wizardStep() const {
    switch (_decision) {
    case BootDecision::DatabaseStep:
        return WizardStep::DbInit;
    case BootDecision::AdminStep:
        return WizardStep::CreateAdmin;
    default:
        return WizardStep::Done;
    }
}

void BootGateController::recheck() {
    const quint64 generation = ++_generation;
    if (_decision != BootDecision::Deciding) {
        _decision = BootDecision::Deciding;
        emit changed();
    }
    _apply(generation);
}

QCoro::Task<BootGateController::BootDecision> BootGateController::_decide() {
    const std::shared_ptr<SetupState> state = co_await SetupState::load();
    // The database flag is tested first, whatever the administrator flag says.
    if (!state->dbReady())
        co_return BootDecision::DatabaseStep;
    co_return state->adminCreated() ? BootDecision::Dashboard : BootDecision::AdminStep;
}

QCoro::Task<void> BootGateController::_apply(quint64 generation) {
    QPointer<BootGateController> self(this);
    BootDecision decision;
    try {
        decision = co_await _decide();
    } catch (...) {
        co_return; // the preferences cannot be read: stay on the progress page
    }
    if (!self || generation != _generation)
        co_return; // gone, or a later decision has replaced this one
    _decision = decision;
    emit changed();
}

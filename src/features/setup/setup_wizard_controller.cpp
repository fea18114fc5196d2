#include "setup_wizard_controller.h"

#include "failure.h"
#include "setup_state.h"

#include <QCoroFuture>
#include <QPointer>

SetupWizardController::SetupWizardController(QObject *parent)
    : QObject(parent) {
    _loaded = _loadDone.future();
    _loadDone.start();
    _load();
}

// An unfinished promise is cancelled here, which also wakes any transition still waiting on it;
// that transition then finds the wizard gone and stops.
SetupWizardController::~SetupWizardController() = default;

void SetupWizardController::setInitialStep(WizardStep step) {
    if (_stepTaken)
        return;
    _stepTaken = true;
    _initialStep = step;
    _step = step;
    emit changed();
}

void SetupWizardController::databaseReady() {
    _advance(Flag::DbReady, WizardStep::CreateAdmin);
}

void SetupWizardController::adminCreated() {
    _advance(Flag::AdminCreated, WizardStep::Done);
}

QCoro::Task<void> SetupWizardController::_load() {
    QPointer<SetupWizardController> self(this);
    std::shared_ptr<SetupState> state;
    try {
        state = co_await SetupState::load();
    } catch (...) {
        // Left empty: the first transition loads the store again and reports a failure then.
    }
    if (!self)
        co_return;
    _state = std::move(state);
    _loadDone.finish();
}

QCoro::Task<void> SetupWizardController::_advance(Flag flag, WizardStep next) {
    QPointer<SetupWizardController> self(this);
    std::exception_ptr failure;
    try {
        QFuture<void> loaded = _loaded;
        co_await loaded;
        if (!self)
            co_return;
        std::shared_ptr<SetupState> state = _state;
        if (!state) {
            state = co_await SetupState::load();
            if (!self)
                co_return;
            _state = state;
        }
        if (flag == Flag::DbReady)
            co_await state->markDbReady();
        else
            co_await state->markAdminCreated();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _state.reset(); // a store that failed once keeps reporting it; the next try reloads
        _error =
            QStringLiteral("Could not record the finished setup step: ") + failureText(failure);
        emit changed();
        co_return;
    }
    _stepTaken = true;
    _step = next;
    _error.clear();
    emit changed();
}

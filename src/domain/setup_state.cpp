/*
 * Keeps two setup flags in the preferences, each read as false until it is marked. Both marks go
 * through one helper, which sets the value and saves the preferences before its task completes.
 */
#include "setup_state.h"

#include "preferences.h"

#include <QSettings>

SetupState::SetupState(std::unique_ptr<QSettings> settings)
    : _settings(std::move(settings)) {}

SetupState::~SetupState() = default;

QCoro::Task<std::shared_ptr<SetupState>> SetupState::load() {
    co_return std::shared_ptr<SetupState>(new SetupState(openPreferences()));
}

bool SetupState::dbReady() const {
    return _settings->value(dbReadyKey, false).toBool();
}

bool SetupState::adminCreated() const {
    return _settings->value(adminCreatedKey, false).toBool();
}

QCoro::Task<void> SetupState::markDbReady() {
    return _markTrue(dbReadyKey);
}

QCoro::Task<void> SetupState::markAdminCreated() {
    return _markTrue(adminCreatedKey);
}

QCoro::Task<void> SetupState::_markTrue(QString key) {
    _settings->setValue(key, true);
    savePreferences(*_settings);
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

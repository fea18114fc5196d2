/*
 * Keeps two setup flags in a settings file, each reading as false until it is marked. load()
 * checks the file's status before it builds the object, so an unreadable file raises an IoError
 * instead of passing for a fresh setup. Both marks go through _markTrue(), which flushes the file
 * before its task completes.
 */
#include "services/setup_state.h"

#include "core/failure.h"

#include <QSettings>

namespace {
// Called only for a status other than NoError, so whatever is not FormatError is an access error.
QString statusText(QSettings::Status status) {
    return status == QSettings::FormatError ? QStringLiteral("the file is not in a readable format")
                                            : QStringLiteral("the file could not be accessed");
}
} // namespace

SetupState::SetupState(std::unique_ptr<QSettings> settings)
    : _settings(std::move(settings)) {}

SetupState::~SetupState() = default;

QCoro::Task<std::shared_ptr<SetupState>> SetupState::load() {
    // QSettings reads its small file on construction; there is nothing to wait for beyond that.
    auto settings = std::make_unique<QSettings>();
    if (settings->status() != QSettings::NoError)
        throw IoError(QStringLiteral("Could not read the preferences at %1: %2.")
                          .arg(settings->fileName(), statusText(settings->status())));
    co_return std::shared_ptr<SetupState>(new SetupState(std::move(settings)));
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

// The key is taken by value so that the coroutine frame owns it; the callers hand the task on
// without awaiting it.
QCoro::Task<void> SetupState::_markTrue(QString key) {
    _settings->setValue(key, true);
    // setValue() changes only the copy in memory. sync() writes it out now and updates the status,
    // which the check below depends on.
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        throw IoError(QStringLiteral("Could not save the preferences at %1: %2.")
                          .arg(_settings->fileName(), statusText(_settings->status())));
    co_return;
}

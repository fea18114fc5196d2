#include "update_controller.h"

#include "build_info.h"
#include "failure.h"
#include "service_registry.h"
#include "update_state.h"

#include <QCoroTimer>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Off unless asked for (QT_LOGGING_RULES="brevant.update.info=true"): one line on standard error
// per change of phase or message, for following an update from outside the window.
Q_LOGGING_CATEGORY(lcUpdate, "brevant.update", QtWarningMsg)

namespace {
constexpr auto exitDelay = std::chrono::milliseconds(800);
}

UpdateController::UpdateController(std::shared_ptr<UpdateService> service, QObject *parent)
    : QObject(parent)
    , _service(std::move(service)) {}

UpdateController *UpdateController::create(QQmlEngine *, QJSEngine *) {
    return registryQmlSingleton<UpdateController>();
}

int UpdateController::percent() const {
    return int(std::lround(_progress * 100));
}

QString UpdateController::versionText() {
    return QStringLiteral("Version: %1 (build %2) · %3")
        .arg(QLatin1String(BuildInfo::currentVersion))
        .arg(BuildInfo::currentBuild)
        .arg(QLatin1String(BuildInfo::releaseChannel));
}

void UpdateController::endProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

void UpdateController::_setState(Phase phase, double progress, const QString &message) {
    _phase = phase;
    _progress = progress;
    _message = message;
    _notify();
}

void UpdateController::_notify() {
    if (lcUpdate().isInfoEnabled()) {
        // One line per phase or message, not per progress report.
        static QString last;
        const QString line = QStringLiteral("%1 %2").arg(
            QLatin1String(QMetaEnum::fromType<Phase>().valueToKey(_phase)), _message);
        if (line != last)
            qCInfo(lcUpdate).noquote() << line;
        last = line;
    }
    emit changed();
}

QCoro::Task<void> UpdateController::runAtBoot() {
    QPointer<UpdateController> self(this);
    std::shared_ptr<UpdateService> service = _service;
    try {
        const UpdateReconcile result = co_await service->reconcileOnBoot();
        if (!self)
            co_return;
        if (result == UpdateReconcile::applied)
            _message = QStringLiteral("Updated to build %1.").arg(BuildInfo::currentBuild);
        else if (result == UpdateReconcile::rolledBack)
            _message = QStringLiteral("An update did not apply and was rolled back.");
        _notify();
    } catch (...) {
        // The automatic check runs all the same.
    }
    if (!self)
        co_return;
    co_await checkAndAutoApply(false);
}

void UpdateController::cancel() {
    if (_phase != Downloading)
        return;
    if (const std::shared_ptr<DownloadCancel> cancel = _cancel)
        cancel->cancel();
}

void UpdateController::checkForUpdates() {
    // Never raises, and keeps itself alive until it ends.
    checkAndAutoApply(true);
}

QCoro::Task<void> UpdateController::checkAndAutoApply(bool manual) {
    if (_phase == Downloading || _phase == Applying)
        co_return;
    QPointer<UpdateController> self(this);
    std::shared_ptr<UpdateService> service = _service;
    try {
        if (manual)
            co_await UpdateState::clearSkip();
        if (!self)
            co_return;
        _phase = Checking;
        _notify();
        const std::optional<UpdateInfo> info = co_await service->check();
        if (!self)
            co_return;
        if (!info) {
            _phase = UpToDate;
            if (manual)
                _message = QStringLiteral("You’re on the latest version (build %1).")
                               .arg(BuildInfo::currentBuild);
            _notify();
            co_return;
        }
        // An offer that does not carry this panel's release signature is refused before
        // anything is downloaded. The refusal is shown and nothing is noted: the genuine
        // installer of the same build is still installed when it comes.
        service->verifySignature(*info);
        const bool skipped = co_await service->isSkipped(*info);
        if (!self)
            co_return;
        // An installer that failed twice is not installed again by an automatic check,
        // mandatory or not: otherwise a broken mandatory installer would close the panel at
        // every start. Another installer under the same build number is not skipped.
        if (!manual && skipped) {
            _phase = Failed;
            _message = info->mandatory
                           ? QStringLiteral("Update %1 is required but failed to install twice. "
                                            "Use “Check for updates” to retry.")
                                 .arg(info->version)
                           : QStringLiteral("Update %1 was skipped after a failed install. Use "
                                            "“Check for updates” to retry.")
                                 .arg(info->version);
            _notify();
            co_return;
        }
        co_await _downloadAndApply(*info, manual);
    } catch (...) {
        if (!self)
            co_return;
        _phase = Failed;
        _message = failureText(std::current_exception());
        _notify();
    }
}

QCoro::Task<void> UpdateController::_downloadAndApply(UpdateInfo info, bool manual) {
    // Another check that found the same offer got here first: it owns the update.
    if (_phase == Downloading || _phase == Applying)
        co_return;
    QPointer<UpdateController> self(this);
    std::shared_ptr<UpdateService> service = _service;
    _phase = Downloading;
    _progress = 0;
    _message = QStringLiteral("Downloading update %1…").arg(info.version);
    _notify();
    auto onProgress = [self](double fraction) {
        if (!self || self->_phase != Downloading)
            return;
        self->_progress = fraction;
        self->_notify();
    };
    auto cancel = std::make_shared<DownloadCancel>();
    _cancel = cancel;
    QString file;
    try {
        file = co_await service->downloadAndVerify(info, onProgress, cancel);
    } catch (const DownloadCancelled &) {
        if (!self)
            co_return;
        _cancel.reset();
        _phase = Failed;
        _message = QStringLiteral("Update %1 was cancelled. Use “Check for updates” to try again.")
                       .arg(info.version);
        _notify();
        co_return;
    } catch (...) {
        if (self)
            _cancel.reset();
        throw;
    }
    if (!self)
        co_return;
    _cancel.reset();
    _phase = Applying;
    _message = QStringLiteral("Installing update %1 — the app will restart.").arg(info.version);
    _notify();
    const bool started = co_await service->stageAndApply(info, file, manual);
    if (!self)
        co_return;
    if (started) {
        co_await QCoro::sleepFor(exitDelay);
        if (self)
            _exit(0);
        co_return;
    }
    _phase = Failed;
    _message = QStringLiteral("Could not launch the installer. Please update manually.");
    _notify();
}

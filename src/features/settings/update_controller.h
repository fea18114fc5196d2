#pragma once

#include "update_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

// What the user interface watches during a self-update. At every start runAtBoot() reports how
// the last update attempt ended and checks for a newer build; the settings screen checks by
// hand. An offered update is downloaded, verified and installed without further questions: the
// installer is started silently and, 800 ms later, the panel's process ends with exit code 0.
class UpdateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Where the self-update stands.
    Q_PROPERTY(Phase phase READ phase NOTIFY changed FINAL)
    // Download progress, 0 to 1.
    Q_PROPERTY(double progress READ progress NOTIFY changed FINAL)
    // The line under the version and in the overlay; empty when there is none.
    Q_PROPERTY(QString message READ message NOTIFY changed FINAL)
    // Checking, downloading or applying: no new check may be started.
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    // Downloading with a known progress above 0: the bar and the percentage show it.
    Q_PROPERTY(bool determinate READ determinate NOTIFY changed FINAL)
    // progress × 100, rounded to the nearest integer (halves away from zero).
    Q_PROPERTY(int percent READ percent NOTIFY changed FINAL)
    // "Version: {currentVersion} (build {currentBuild}) · {releaseChannel}".
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)
    // A build made to install updates without a release signature (digest only).
    Q_PROPERTY(bool installsUnsigned READ installsUnsigned CONSTANT FINAL)

public:
    enum Phase { Idle, Checking, UpToDate, Downloading, Applying, Failed };
    Q_ENUM(Phase)

    // Ends the process at once with the given code.
    using ProcessExit = std::function<void(int)>;

    // Not default-constructible, so that QML takes the registry's instance through create().
    explicit UpdateController(std::shared_ptr<UpdateService> service, QObject *parent = nullptr);

    // The QML singleton is the registry's instance; QML never owns it.
    static UpdateController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Phase phase() const { return _phase; }
    double progress() const { return _progress; }
    QString message() const { return _message; }
    bool busy() const { return _phase == Checking || _phase == Downloading || _phase == Applying; }
    bool determinate() const { return _phase == Downloading && _progress > 0; }
    int percent() const;
    static QString versionText();
    bool installsUnsigned() const { return _service && _service->trust().acceptsUnsigned(); }

    // Once per start: evaluates the last update attempt ("Updated to build {currentBuild}." or
    // "An update did not apply and was rolled back."; a failure of that step is ignored), then
    // runs the automatic check.
    QCoro::Task<void> runAtBoot();
    // Checks for an offer and installs it. Returns at once while a download or installation is
    // under way. A manual check clears the skipped installer first; an automatic one leaves a
    // skipped installer (its build and digest) alone, mandatory or not. An offer without this
    // panel's release signature is refused before any download and not noted anywhere. Never
    // raises: a failure ends in Failed with its text.
    QCoro::Task<void> checkAndAutoApply(bool manual = false);
    // The "Check for updates" button: a manual check, not waited for.
    Q_INVOKABLE void checkForUpdates();
    // The overlay's "Cancel": ends the download under way ("Update {version} was cancelled. Use
    // “Check for updates” to try again.", phase Failed). Does nothing in any other phase.
    Q_INVOKABLE void cancel();

    // How the process ends once the installer has started. The panel ends at once, closing
    // nothing (the supervised server is left to the installer); tests put a recorder here.
    void setProcessExit(ProcessExit exit) { _exit = std::move(exit); }
    static void endProcess(int code);

    // Sets the three fields and notifies (tests and screenshots drive the views with it).
    void _setState(Phase phase, double progress, const QString &message);

signals:
    void changed();

private:
    QCoro::Task<void> _downloadAndApply(UpdateInfo info, bool manual);
    void _notify();

    std::shared_ptr<UpdateService> _service;
    std::shared_ptr<DownloadCancel> _cancel; // of the download under way
    Phase _phase = Idle;
    double _progress = 0;
    QString _message;
    ProcessExit _exit = endProcess;
};

#pragma once

#include "central_client.h"
#include "failure.h"
#include "update_signature.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CentralGateway;
class UpdateInstaller;
class HistoryLog;

// An update offer of Central. The fields bear the names of the reply's keys.
struct UpdateInfo {
    QString version = QStringLiteral("?");
    int build = 0;
    bool mandatory = false;
    QString sha256;       // expected SHA-256 of the installer, hexadecimal in either case
    QString download_url; // handed to the download unchanged
    QString file_name = QStringLiteral("installer.bin");
    QString signature; // base64 Ed25519 signature of the offer's statement (UpdateTrust)
    qint64 size = -1;  // the installer's length in bytes; -1 when the offer states none

    // Reads an offer. "build" and "size" (when present and not null) must be JSON numbers: any
    // other type is a TypeError, and so is a size that is not a whole number of bytes. A
    // fractional build is cut to its integer part.
    static UpdateInfo fromJson(const QJsonObject &json);
};

// The outcome of the last update attempt, found at start-up.
enum class UpdateReconcile { none, pending, applied, rolledBack };

// The downloaded installer did not match its published digest.
class UpdateException : public Failure {
public:
    UpdateException();
};

// The self-update's work without any user interface: asks Central for a newer build, downloads
// and verifies the installer, notes the pending update and starts the installer, and at the next
// start tells whether the update took effect. Failures are passed on to the caller.
class UpdateService {
public:
    // The installer's start is recorded in `history` when one is given.
    explicit UpdateService(std::shared_ptr<CentralGateway> gateway,
                           std::shared_ptr<UpdateInstaller> installer = nullptr,
                           std::shared_ptr<HistoryLog> history = nullptr);

    // The offer, or none when the reply's "available" is anything but the JSON literal true or
    // when the offered build is not newer than the running one (a Central that ignores the
    // build it is told must not make the panel reinstall itself at every start).
    QCoro::Task<std::optional<UpdateInfo>> check();

    // Raises UpdateSignatureException unless the offer's signature verifies against one of the
    // panel's release keys (a build made to accept unsigned updates accepts every offer).
    void verifySignature(const UpdateInfo &info) const { _trust.verify(info); }
    const UpdateTrust &trust() const { return _trust; }
    // Test seam: other keys, or unsigned updates.
    void _setTrust(UpdateTrust trust) { _trust = std::move(trust); }

    // Checks the offer's signature first (UpdateSignatureException: nothing is downloaded), then
    // downloads the offer's installer as "brevant-panel-{build}-{file name}" into a fresh folder
    // of the user's own under downloadRoot() (mode 0700, the file 0600, whatever the umask;
    // earlier downloads there are removed first), verifies its SHA-256 (off the UI thread, on a
    // file that only this user can change) and yields the file's path. The download is held to
    // the offer's size (DownloadLimits) and ends early through `cancel`. Any failure, and an empty
    // or different digest (UpdateException), removes the folder. Progress arrives as fractions
    // from 0 to 1 whenever the download's size is known.
    QCoro::Task<QString> downloadAndVerify(UpdateInfo info, std::function<void(double)> onProgress,
                                           std::shared_ptr<DownloadCancel> cancel = {});

    // Notes the pending update, then starts the installer; true when it started. Staging the
    // build that is already pending keeps its count of starts, so that an installer that keeps
    // failing is given up after its second try; `restartCount` (a manual check) starts the
    // count again.
    QCoro::Task<bool> stageAndApply(UpdateInfo info, QString file, bool restartCount = false);

    // Evaluates the pending note once per start: none, applied (the staged installer and its
    // folder are deleted in the background), pending (one more start counted) or rolledBack (that
    // installer, by build and digest, is skipped from now on; its file is deleted too).
    QCoro::Task<UpdateReconcile> reconcileOnBoot();

    // Whether automatic checks skip this offer: the installer given up on has its build and its
    // digest. A rejected signature is never recorded as a skip.
    QCoro::Task<bool> isSkipped(UpdateInfo info);

    // The installer's file name: "brevant-panel-{build}-" and the last component of `file_name`
    // ("/" and "\" both separate folders).
    static QString targetFileName(const UpdateInfo &info);
    // Where the downloads' private folders are made: "updates" in the user's cache folder
    // (on Linux $XDG_CACHE_HOME/Brevant/Brevant MDM/updates, on Windows
    // %LOCALAPPDATA%\Brevant\Brevant MDM\cache\updates).
    static QString downloadRoot();
    // The SHA-256 digest of a file, read as a stream: 64 lower-case hexadecimal digits. On Unix
    // the file must be a regular file of this user that nobody else may write, in a folder that
    // only this user may enter; it is hashed through the descriptor that checked it.
    static QCoro::Task<QString> _sha256(QString path);

private:
    std::shared_ptr<CentralGateway> _gateway;
    std::shared_ptr<UpdateInstaller> _installer;
    std::shared_ptr<HistoryLog> _history;
    UpdateTrust _trust = UpdateTrust::builtIn();
};

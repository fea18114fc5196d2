#include "update_service.h"

#include "build_info.h"
#include "central_gateway.h"
#include "history_log.h"
#include "http_json.h"
#include "update_installer.h"
#include "update_state.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString integrityText =
    QStringLiteral("Integrity check failed — the download was corrupt or tampered with.");
const QString filePrefix = QStringLiteral("brevant-panel-");
// Each download gets a fresh folder of this name and six random characters.
const QString folderPrefix = QStringLiteral("brevant-update-");

// An optional text member: its text form, or `fallback` when absent, null or empty.
QString textOr(const QJsonObject &json, const QString &key, const QString &fallback) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    const QString text = jsonText(value);
    return text.isEmpty() ? fallback : text;
}

struct Digest {
    QString hex;
    QString error;
};

#if defined(Q_OS_UNIX)
// Whether this user alone can change what lies at `st`: owned by the effective user and not
// writable by group or others (a folder: not even enterable by them).
bool ownedPrivately(const struct stat &st, mode_t forbidden) {
    return st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}
#endif

// A fresh folder for one download, that only this user can enter, under downloadRoot().
QString makePrivateFolder(const QString &root) {
    if (!QDir().mkpath(root))
        throw IoError(QStringLiteral("Could not create the folder %1").arg(root));
#if defined(Q_OS_UNIX)
    struct stat st = {};
    if (::lstat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        throw IoError(QStringLiteral("The folder %1 does not belong to this user.").arg(root));
    if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(root).constData(), 0700) != 0)
        throw IoError(QStringLiteral("Could not restrict the folder %1.").arg(root));
#endif
    // mkdtemp on Unix: a new name, mode 0700. On Windows the folder inherits the user's own
    // local application data's permissions (the user, the system and administrators).
    QTemporaryDir dir(QDir(root).filePath(folderPrefix + QStringLiteral("XXXXXX")));
    if (!dir.isValid())
        throw IoError(
            QStringLiteral("Could not create a folder in %1: %2").arg(root, dir.errorString()));
    dir.setAutoRemove(false);
    return dir.path();
}

// The private folder of a download, when `file` lies in one: the caller may remove it whole.
QString privateFolderOf(const QString &file) {
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!info.fileName().startsWith(filePrefix) || !folder.fileName().startsWith(folderPrefix))
        return {};
    const QString root = QFileInfo(UpdateService::downloadRoot()).absoluteFilePath();
    return QFileInfo(folder.absolutePath()).absoluteFilePath() == root ? folder.absoluteFilePath()
                                                                       : QString();
}

} // namespace

UpdateException::UpdateException()
    : Failure(integrityText) {}

UpdateInfo UpdateInfo::fromJson(const QJsonObject &json) {
    UpdateInfo info;
    info.version = textOr(json, QStringLiteral("version"), QStringLiteral("?"));
    const QJsonValue build = json.value(QStringLiteral("build"));
    if (!build.isUndefined() && !build.isNull()) {
        if (!build.isDouble())
            throw TypeError(
                QStringLiteral("Central's update offer has a \"build\" that is not a number."));
        const double whole = std::trunc(build.toDouble());
        if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            throw TypeError(
                QStringLiteral("Central's update offer has a \"build\" that is out of range."));
        info.build = int(whole);
    }
    info.mandatory = json.value(QStringLiteral("mandatory")) == QJsonValue(true);
    info.sha256 = textOr(json, QStringLiteral("sha256"), {});
    info.download_url = textOr(json, QStringLiteral("download_url"), {});
    info.file_name = textOr(json, QStringLiteral("file_name"), QStringLiteral("installer.bin"));
    info.signature = textOr(json, QStringLiteral("signature"), {});
    const QJsonValue size = json.value(QStringLiteral("size"));
    if (!size.isUndefined() && !size.isNull()) {
        if (!size.isDouble())
            throw TypeError(
                QStringLiteral("Central's update offer has a \"size\" that is not a number."));
        // Whole bytes, and no more than a double holds exactly.
        const double bytes = size.toDouble();
        if (bytes < 0 || bytes > 9007199254740992.0 || std::trunc(bytes) != bytes)
            throw TypeError(QStringLiteral(
                "Central's update offer has a \"size\" that is not a whole number of bytes."));
        info.size = qint64(bytes);
    }
    return info;
}

UpdateService::UpdateService(std::shared_ptr<CentralGateway> gateway,
                             std::shared_ptr<UpdateInstaller> installer,
                             std::shared_ptr<HistoryLog> history)
    : _gateway(std::move(gateway))
    , _installer(installer ? std::move(installer) : std::make_shared<UpdateInstaller>())
    , _history(std::move(history)) {}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::check() {
    const QJsonObject reply = co_await _gateway->checkPanelUpdate();
    if (reply.value(QStringLiteral("available")) != QJsonValue(true))
        co_return std::nullopt;
    UpdateInfo info = UpdateInfo::fromJson(reply);
    if (info.build <= BuildInfo::currentBuild)
        co_return std::nullopt;
    co_return info;
}

QString UpdateService::targetFileName(const UpdateInfo &info) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString name = info.file_name.split(separators).constLast();
    // A name that ends in a separator has no file name left: the default one.
    if (name.isEmpty())
        name = QStringLiteral("installer.bin");
    return filePrefix + QString::number(info.build) + QLatin1Char('-') + name;
}

QString UpdateService::downloadRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("updates"));
}

QCoro::Task<QString> UpdateService::_sha256(QString path) {
    auto job = [path]() -> Digest {
        QFile file;
#if defined(Q_OS_UNIX)
        // The file that is checked is the file that is started: nobody but this user can write
        // it or reach it to put another in its place.
        const QByteArray name = QFile::encodeName(path);
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        struct stat folderStat = {};
        if (::lstat(folder.constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) ||
            !ownedPrivately(folderStat, 077))
            return {{}, QStringLiteral("its folder is open to other users")};
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return {{}, QString::fromLocal8Bit(std::strerror(errno))};
        struct stat fileStat = {};
        if (::fstat(fd, &fileStat) != 0 || !S_ISREG(fileStat.st_mode) ||
            !ownedPrivately(fileStat, 022)) {
            ::close(fd);
            return {{}, QStringLiteral("it could be changed by another user")};
        }
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {{}, file.errorString()};
        }
#else
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, file.errorString()};
#endif
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return {{}, file.errorString()};
        return {QString::fromLatin1(hash.result().toHex()), {}};
    };
    const Digest digest = co_await QtConcurrent::run(job);
    if (!digest.error.isEmpty())
        throw IoError(
            QStringLiteral("Could not read the downloaded update %1: %2").arg(path, digest.error));
    co_return digest.hex;
}

QCoro::Task<QString> UpdateService::downloadAndVerify(UpdateInfo info,
                                                      std::function<void(double)> onProgress,
                                                      std::shared_ptr<DownloadCancel> cancel) {
    _trust.verify(info);
    // A new download supersedes every earlier one.
    const QString root = downloadRoot();
    for (const QFileInfo &earlier :
         QDir(root).entryInfoList({folderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(earlier.absoluteFilePath()).removeRecursively();
    const QString folder = makePrivateFolder(root);
    const QString path = QDir(folder).filePath(targetFileName(info));

    std::shared_ptr<CentralGateway> gateway = _gateway;
    DownloadLimits limits;
    limits.expectedSize = info.size;
    limits.cancel = std::move(cancel);
    QString digest;
    try {
        co_await gateway->downloadPanelUpdate(std::move(onProgress), path, info.download_url,
                                              limits);
        digest = co_await _sha256(path);
    } catch (...) {
        QDir(folder).removeRecursively();
        throw;
    }
    if (info.sha256.isEmpty() || digest.compare(info.sha256, Qt::CaseInsensitive) != 0) {
        QDir(folder).removeRecursively();
        throw UpdateException();
    }
    co_return path;
}

QCoro::Task<bool> UpdateService::stageAndApply(UpdateInfo info, QString file, bool restartCount) {
    std::shared_ptr<UpdateInstaller> installer = _installer;
    int attempts = 1;
    if (!restartCount) {
        const UpdateState state = co_await UpdateState::load();
        if (state.pendingBuild == info.build)
            attempts = std::max(1, state.applyAttempts);
    }
    co_await UpdateState::setPending(attempts, info.build, file, info.sha256);
    const bool started = co_await installer->launch(file);
    if (const std::shared_ptr<HistoryLog> history = _history) {
        // Written before the panel exits for the installer.
        const std::exception_ptr failure =
            started ? nullptr
                    : std::make_exception_ptr(Failure(QStringLiteral("The installer could not be "
                                                                     "started.")));
        co_await history->record(QString(), QStringLiteral("update"),
                                 QStringLiteral("%1 (build %2)").arg(info.version).arg(info.build),
                                 failure);
    }
    co_return started;
}

namespace {
// Only a file of the form this service writes is removed, whatever the preferences say.
// The download goes with its whole private folder; a file of the update's own form elsewhere
// (noted by an earlier version of the panel) goes alone.
void discardInBackground(const QString &staged) {
    if (staged.isEmpty())
        return;
    const QString folder = privateFolderOf(staged);
    if (folder.isEmpty() && !QFileInfo(staged).fileName().startsWith(filePrefix))
        return;
    static_cast<void>(QtConcurrent::run([staged, folder] {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        else
            QFile::remove(staged);
    }));
}
} // namespace

QCoro::Task<UpdateReconcile> UpdateService::reconcileOnBoot() {
    const UpdateState state = co_await UpdateState::load();
    if (!state.pendingBuild) {
        co_await UpdateState::markGood();
        co_return UpdateReconcile::none;
    }
    const int pending = *state.pendingBuild;
    if (pending <= BuildInfo::currentBuild) {
        co_await UpdateState::clearPending();
        co_await UpdateState::markGood();
        discardInBackground(state.pendingPath.value_or(QString()));
        co_return UpdateReconcile::applied;
    }
    if (state.applyAttempts < 2) {
        co_await UpdateState::setPending(state.applyAttempts + 1, pending,
                                         state.pendingPath.value_or(QString()),
                                         state.pendingSha256.value_or(QString()));
        co_return UpdateReconcile::pending;
    }
    co_await UpdateState::setSkip(pending, state.pendingSha256.value_or(QString()));
    co_await UpdateState::clearPending();
    discardInBackground(state.pendingPath.value_or(QString()));
    co_return UpdateReconcile::rolledBack;
}

QCoro::Task<bool> UpdateService::isSkipped(UpdateInfo info) {
    const UpdateState state = co_await UpdateState::load();
    // A note without a digest (an earlier version of the panel wrote the build alone) names no
    // installer and skips nothing.
    const bool sameInstaller = state.skipBuild == info.build && state.skipSha256 &&
                               !state.skipSha256->isEmpty() &&
                               state.skipSha256->compare(info.sha256, Qt::CaseInsensitive) == 0;
    co_return sameInstaller;
}

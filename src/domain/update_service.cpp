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
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <limits>

namespace {

const QString integrityText =
    QStringLiteral("Integrity check failed — the download was corrupt or tampered with.");
const QString filePrefix = QStringLiteral("brevant-panel-");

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
    if (!size.isUndefined() && !size.isNull() && !size.isDouble())
        throw TypeError(
            QStringLiteral("Central's update offer has a \"size\" that is not a number."));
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

QCoro::Task<QString> UpdateService::_sha256(QString path) {
    auto job = [path]() -> Digest {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {{}, file.errorString()};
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
                                                      std::function<void(double)> onProgress) {
    _trust.verify(info);
    const QString path = QDir(QDir::tempPath()).filePath(targetFileName(info));
    QFile old(path);
    if ((old.exists() || QFileInfo(path).isSymLink()) && !old.remove())
        throw IoError(QStringLiteral("Could not delete the earlier download %1: %2")
                          .arg(path, old.errorString()));
    // The file is created new, so that nothing already at that name (a link planted in a shared
    // temporary folder) is written through; the download then replaces this file of our own.
    QFile placeholder(path);
    if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw IoError(QStringLiteral("Could not create the download file %1: %2")
                          .arg(path, placeholder.errorString()));
    placeholder.close();

    std::shared_ptr<CentralGateway> gateway = _gateway;
    try {
        co_await gateway->downloadPanelUpdate(std::move(onProgress), path, info.download_url);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    const QString digest = co_await _sha256(path);
    if (info.sha256.isEmpty() || digest.compare(info.sha256, Qt::CaseInsensitive) != 0) {
        QFile::remove(path);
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
    co_await UpdateState::setPending(attempts, info.build, file);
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
        const QString staged = state.pendingPath.value_or(QString());
        // Only a file of the form this service writes is removed, whatever the preferences say.
        if (!staged.isEmpty() && QFileInfo(staged).fileName().startsWith(filePrefix)) {
            auto job = [staged] {
                QFile::remove(staged);
            };
            static_cast<void>(QtConcurrent::run(job));
        }
        co_return UpdateReconcile::applied;
    }
    if (state.applyAttempts < 2) {
        co_await UpdateState::setPending(state.applyAttempts + 1, pending,
                                         state.pendingPath.value_or(QString()));
        co_return UpdateReconcile::pending;
    }
    co_await UpdateState::setSkip(pending);
    co_await UpdateState::clearPending();
    co_return UpdateReconcile::rolledBack;
}

QCoro::Task<std::optional<int>> UpdateService::skippedBuild() {
    const UpdateState state = co_await UpdateState::load();
    co_return state.skipBuild;
}

/*
 * Decides whether an update offer may be installed, by rebuilding the signed statement from the
 * offer's own fields and checking its Ed25519 signature with libsodium. The build's key text
 * passes through parseKeys into the constructor, and the key list is only read after that. verify
 * turns a refusal by accepts into an exception. With no keys every offer is refused, unless the
 * build accepts unsigned updates.
 */
#include "update_signature.h"

#include "build_info.h"
#include "update_installer.h"
#include "update_service.h"

#include <QRegularExpression>
#include <sodium.h>

// Set for this file alone by the build (src/CMakeLists.txt), so that a new key rebuilds nothing
// else.
#ifndef BREVANT_UPDATE_KEYS
#define BREVANT_UPDATE_KEYS ""
#endif
#ifndef BREVANT_UPDATE_UNSIGNED
#define BREVANT_UPDATE_UNSIGNED 0
#endif

UpdateSignatureException::UpdateSignatureException(const QString &version)
    : Failure(QStringLiteral("Update %1 was rejected: its signature does not match this panel's "
                             "release key.")
                  .arg(version)) {}

UpdateTrust UpdateTrust::builtIn() {
    return UpdateTrust(parseKeys(QStringLiteral(BREVANT_UPDATE_KEYS)),
                       BREVANT_UPDATE_UNSIGNED != 0);
}

UpdateTrust::UpdateTrust(QList<QByteArray> keys, bool acceptUnsigned)
    : _acceptUnsigned(acceptUnsigned) {
    // The length test matters because crypto_sign_verify_detached gets a bare pointer and reads 32
    // bytes from it.
    for (QByteArray &key : keys)
        if (key.size() == crypto_sign_PUBLICKEYBYTES)
            _keys << std::move(key);
}

QList<QByteArray> UpdateTrust::parseKeys(const QString &commaSeparated) {
    QList<QByteArray> keys;
    for (const QString &part : commaSeparated.split(u',', Qt::SkipEmptyParts)) {
        // Decoding is strict: a stray character drops the entry instead of being skipped, which
        // would yield different key bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            part.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == crypto_sign_PUBLICKEYBYTES)
            keys << decoded.decoded;
    }
    return keys;
}

QByteArray UpdateTrust::statement(const QString &platform, const QString &channel, int build,
                                  const QString &version, const QString &sha256, qint64 size,
                                  const QString &launch) {
    // These bytes are the signed message: changing a label, the order or a line end invalidates
    // existing signatures.
    QByteArray out("brevant-panel-update-v2\n");
    out += "platform=" + platform.toUtf8() + '\n';
    out += "channel=" + channel.toUtf8() + '\n';
    out += "build=" + QByteArray::number(build) + '\n';
    out += "version=" + version.toUtf8() + '\n';
    out += "sha256=" + sha256.toLower().toLatin1() + '\n';
    out += "size=" + QByteArray::number(size) + '\n';
    out += "launch=" + launch.toUtf8() + '\n';
    return out;
}

QByteArray UpdateTrust::statementOf(const UpdateInfo &info) {
    // The launch mode comes from the name the download is saved under, which launch() later sees:
    // for build 12, "dir/Setup.MSI" becomes "brevant-panel-12-Setup.MSI", hence "msi".
    return statement(BuildInfo::platformName(), QString::fromLatin1(BuildInfo::releaseChannel),
                     info.build, info.version, info.sha256, info.size,
                     UpdateInstaller::launchMode(UpdateService::targetFileName(info)));
}

bool UpdateTrust::accepts(const UpdateInfo &info) const {
    if (_acceptUnsigned)
        return true;
    // \z matches only at the very end, whereas $ would also allow a trailing line feed. An offer
    // without a size keeps -1 and is refused below.
    static const QRegularExpression hex64(QStringLiteral("\\A[0-9a-fA-F]{64}\\z"));
    // Each field is one line of the statement: nothing may reach into the next one.
    if (info.build < 0 || info.size < 0 || info.version.contains(u'\n') ||
        info.version.contains(u'\r') || !hex64.match(info.sha256).hasMatch())
        return false;
    const auto signature = QByteArray::fromBase64Encoding(info.signature.trimmed().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    // sodium_init returns 1 when already initialised, so repeated calls pass; only a negative
    // result is a failure.
    if (!signature || signature.decoded.size() != crypto_sign_BYTES || sodium_init() < 0)
        return false;
    const QByteArray message = statementOf(info);
    const auto *sig = reinterpret_cast<const unsigned char *>(signature.decoded.constData());
    const auto *bytes = reinterpret_cast<const unsigned char *>(message.constData());
    // One matching key is enough, so a panel with two keys accepts offers signed with either.
    for (const QByteArray &key : _keys) {
        if (crypto_sign_verify_detached(sig, bytes, static_cast<unsigned long long>(message.size()),
                                        reinterpret_cast<const unsigned char *>(key.constData())) ==
            0)
            return true;
    }
    return false;
}

void UpdateTrust::verify(const UpdateInfo &info) const {
    if (!accepts(info))
        throw UpdateSignatureException(info.version);
}

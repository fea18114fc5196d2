/*
 * Signs update offers with an Ed25519 key, both for the running server and for the one-shot --sign
 * command. Either way the offer is first written as a fixed text by statement(), and sign() then
 * signs those bytes, so the two agree for equal inputs. offerSignature() adds the deliberate
 * faults on the server's path, while the command goes straight to sign(). The key comes from
 * fromKeyFile(), and an object without one produces empty signatures.
 */
#include "dev_signing.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sodium.h>

const QStringList &DevSigning::faultModes() {
    // These words are matched literally in offerSignature(), and parseDevOptions checks
    // --signature-fault against this list, so a new mode has to be added in both places.
    static const QStringList modes{QStringLiteral("normal"), QStringLiteral("none"),
                                   QStringLiteral("other-build"), QStringLiteral("other-digest")};
    return modes;
}

std::optional<DevSigning> DevSigning::fromKeyFile(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the signing key %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Trimmed first because strict decoding would reject the line break that usually ends a key
    // file.
    const auto seed = QByteArray::fromBase64Encoding(file.readAll().trimmed(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // sodium_init() must succeed before other libsodium calls; it returns 1 when already
    // initialised, so loading a second key also passes the test. The length is checked because the
    // key generation below reads exactly 32 bytes.
    if (!seed || seed.decoded.size() != crypto_sign_SEEDBYTES || sodium_init() < 0) {
        *error = QStringLiteral("The signing key %1 does not hold a base64 32-byte Ed25519 seed.")
                     .arg(path);
        return std::nullopt;
    }
    DevSigning signing;
    // libsodium has to write the public key somewhere, but it is not needed separately: the
    // 64-byte secret key already contains it.
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    signing.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(publicKey, reinterpret_cast<unsigned char *>(signing.secretKey.data()),
                             reinterpret_cast<const unsigned char *>(seed.decoded.constData()));
    return signing;
}

QByteArray DevSigning::statement(const QString &platform, const QString &channel, qint64 build,
                                 const QString &version, const QByteArray &sha256, qint64 size,
                                 const QString &fileName) {
    // Only the file name's ending matters and its case does not: "Setup.MSI" gives "msi", while
    // "setup.exe" gives "program".
    const QByteArray launch =
        fileName.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive) ? "msi" : "program";
    // The signature covers these exact bytes, so the order, the labels and the final line break
    // are all part of the format, and a verifier must rebuild them identically. The digest is
    // expected as hex text and is lower-cased so that its spelling cannot change the result.
    return "brevant-panel-update-v2\nplatform=" + platform.toUtf8() +
           "\nchannel=" + channel.toUtf8() + "\nbuild=" + QByteArray::number(build) +
           "\nversion=" + version.toUtf8() + "\nsha256=" + sha256.toLower() +
           "\nsize=" + QByteArray::number(size) + "\nlaunch=" + launch + '\n';
}

QByteArray DevSigning::sign(const QByteArray &message) const {
    // Without a loaded key the array is empty, and libsodium would read 64 bytes regardless of its
    // size. The empty result means unsigned.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return QByteArray(reinterpret_cast<const char *>(signature), crypto_sign_BYTES).toBase64();
}

QByteArray DevSigning::offerSignature(const QString &platform, const QString &channel, qint64 build,
                                      const QString &version, const QByteArray &sha256, qint64 size,
                                      const QString &fileName) const {
    if (fault == QLatin1String("none"))
        return {};
    // build is a local copy, so only the signed text changes: an offer of build 7 gets a genuine
    // signature over build 8.
    if (fault == QLatin1String("other-build"))
        build += 1;
    // The replacement is again 64 hex digits, so the statement keeps its shape and only the digest
    // differs. The mode "normal" reaches the end with every value unchanged.
    const QByteArray digest =
        fault == QLatin1String("other-digest")
            ? QCryptographicHash::hash("other " + sha256, QCryptographicHash::Sha256).toHex()
            : sha256;
    return sign(statement(platform, channel, build, version, digest, size, fileName));
}

// Meant to be asked before parseDevOptions, which does not register --sign and would refuse it.
// "--signing-key" does not match, since the name must be complete or followed by "=".
bool isSignCommand(const QStringList &arguments) {
    for (const QString &argument : arguments.mid(1))
        if (argument == QLatin1String("--sign") || argument.startsWith(QLatin1String("--sign=")))
            return true;
    return false;
}

// Returns 2 for wrong usage, 1 for a key or installer that cannot be read, and 0 on success.
// Messages go to standard error, so standard output holds nothing but the signature and can be
// captured by a script.
int runSignCommand(const QStringList &arguments) {
    QCommandLineParser parser;
    const QCommandLineOption sign(QStringLiteral("sign"),
                                  QStringLiteral("Installer whose offer to sign."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("signing-key"),
                                 QStringLiteral("Key file (base64 Ed25519 seed)."),
                                 QStringLiteral("KEY"));
    const QCommandLineOption build(QStringLiteral("offer-build"), QStringLiteral("Build number."),
                                   QStringLiteral("B"));
    const QCommandLineOption version(QStringLiteral("offer-version"),
                                     QStringLiteral("Version text."), QStringLiteral("V"));
    const QCommandLineOption platform(QStringLiteral("platform"),
                                      QStringLiteral("Platform (default windows)."),
                                      QStringLiteral("P"), QStringLiteral("windows"));
    const QCommandLineOption channel(QStringLiteral("channel"),
                                     QStringLiteral("Release channel (default stable)."),
                                     QStringLiteral("C"), QStringLiteral("stable"));
    parser.addOptions({sign, key, build, version, platform, channel});
    const auto usage = [](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return 2;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    bool ok = false;
    // A missing --offer-build gives empty text, which fails to convert, so ok covers both absent
    // and malformed numbers.
    const qint64 buildNumber = parser.value(build).toLongLong(&ok);
    if (!parser.isSet(key) || !ok || buildNumber < 1 || parser.value(version).trimmed().isEmpty())
        return usage(QStringLiteral(
            "usage: brevant-central-dev --sign FILE --signing-key KEY --offer-build B "
            "--offer-version V [--platform P] [--channel C]"));
    QString error;
    const std::optional<DevSigning> signing = DevSigning::fromKeyFile(parser.value(key), &error);
    if (!signing) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QFile file(parser.value(sign));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the installer in pieces, so it need not fit in memory.
    // addData() returns false if reading stops before the end, which keeps a partial digest from
    // being signed.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        std::fprintf(stderr, "Cannot read %s: %s\n", qPrintable(file.fileName()),
                     qPrintable(file.errorString()));
        return 1;
    }
    // The same version text, size and file name as an offer made with --offer-file and
    // --offer-version.
    const QByteArray signature = signing->sign(DevSigning::statement(
        parser.value(platform), parser.value(channel), buildNumber, parser.value(version).trimmed(),
        hash.result().toHex(), file.size(), QFileInfo(file.fileName()).fileName()));
    std::printf("%s\n", signature.constData());
    return 0;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// How the development Central signs its panel-update offers, as a release pipeline would: an
// Ed25519 detached signature (base64 in the offer's "signature") over the offer's statement.
// The statement's bytes (UTF-8, one LF after each line):
//
//   brevant-panel-update-v2
//   platform={platform}
//   channel={channel}
//   build={build}
//   version={version}
//   sha256={64 lower-case hexadecimal digits}
//   size={the installer's length in bytes}
//   launch={"msi" for a file name ending in ".msi" in any letter case, else "program"}
//
// The key file holds the base64 of a 32-byte Ed25519 seed on one line (scripts/build makes one
// per build tree: build/update-signing.key).
struct DevSigning {
    // What the offers carry, for trying the panel's refusals: "normal" (a true signature),
    // "none" (no "signature" member), "other-build" or "other-digest" (a true signature of the
    // same key over a statement naming build + 1, or another digest).
    static const QStringList &faultModes();

    QByteArray secretKey; // libsodium's 64-byte secret key; empty: offers go out unsigned
    QString fault = QStringLiteral("normal");

    // Reads a key file; nullopt, with a message in error, when it cannot be read or holds no seed.
    static std::optional<DevSigning> fromKeyFile(const QString &path, QString *error);

    static QByteArray statement(const QString &platform, const QString &channel, qint64 build,
                                const QString &version, const QByteArray &sha256, qint64 size,
                                const QString &fileName);
    // The base64 signature an offer carries (the fault applied), or empty for none.
    QByteArray offerSignature(const QString &platform, const QString &channel, qint64 build,
                              const QString &version, const QByteArray &sha256, qint64 size,
                              const QString &fileName) const;
    // The base64 signature of one statement.
    QByteArray sign(const QByteArray &statement) const;
};

// `brevant-central-dev --sign FILE --signing-key KEY --offer-build B --offer-version V
// [--platform P] [--channel C]`: prints the base64 signature of FILE's offer on standard output.
bool isSignCommand(const QStringList &arguments);
// Runs it; yields the exit status (2 for a usage error, 1 when a file cannot be read).
int runSignCommand(const QStringList &arguments);

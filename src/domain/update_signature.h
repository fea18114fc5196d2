#pragma once

#include "failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct UpdateInfo;

// An offer whose signature is missing or does not verify against any release key of this panel.
// Its text: "Update {version} was rejected: its signature does not match this panel's release key."
class UpdateSignatureException : public Failure {
public:
    explicit UpdateSignatureException(const QString &version);
};

// The release keys of a panel build and the check of an offer's signature against them.
//
// An offer is signed with Ed25519 (a detached signature, sent base64-encoded as "signature") over
// one statement that binds what gets installed and how it is started. Its bytes are UTF-8, each
// line ended by one LF, no other white space:
//
//   brevant-panel-update-v2
//   platform={platform}        e.g. "windows"
//   channel={channel}          e.g. "stable"
//   build={build}              decimal, no sign, no leading zeros
//   version={version}          the offer's version text exactly as sent
//   sha256={digest}            the installer's SHA-256, 64 lower-case hexadecimal digits
//   size={size}                the installer's length in bytes, decimal, no leading zeros
//   launch={mode}              "msi" when the file name ends in ".msi" (any letter case; started
//                              through msiexec), otherwise "program" (started itself)
//
// The download is then held to that size and checked against that digest, so the signature
// covers the file. A version holding a line break, a digest that is not 64 hexadecimal digits or
// an offer without a size never verifies.
class UpdateTrust {
public:
    // The keys built into this panel (BREVANT_UPDATE_KEYS) and whether the build installs
    // unsigned updates (BREVANT_UPDATE_UNSIGNED).
    static UpdateTrust builtIn();

    // `keys`: raw 32-byte Ed25519 public keys; keys of another length are dropped (the build
    // refuses a key list with such an entry).
    UpdateTrust(QList<QByteArray> keys, bool acceptUnsigned);

    // Base64 public keys separated by commas (white space around them ignored); keys that do not
    // decode to 32 bytes are dropped.
    static QList<QByteArray> parseKeys(const QString &commaSeparated);

    static QByteArray statement(const QString &platform, const QString &channel, int build,
                                const QString &version, const QString &sha256, qint64 size,
                                const QString &launch);
    // The statement of an offer for this panel's platform and release channel.
    static QByteArray statementOf(const UpdateInfo &info);

    // True when the offer's signature verifies over its statement (this panel's platform and
    // release channel) with one of the keys, or when the build accepts unsigned updates.
    bool accepts(const UpdateInfo &info) const;
    // accepts(), or UpdateSignatureException.
    void verify(const UpdateInfo &info) const;

    bool acceptsUnsigned() const { return _acceptUnsigned; }
    const QList<QByteArray> &keys() const { return _keys; }

private:
    QList<QByteArray> _keys;
    bool _acceptUnsigned = false;
};

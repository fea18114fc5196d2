#pragma once

#include "build_info.h"
#include "update_service.h"
#include "update_signature.h"

#include <QByteArray>
#include <QString>
#include <sodium.h>

// A release key pair made for one test: signs offers the way a release pipeline does, and is the
// one key the service under test trusts.
struct TestReleaseKey {
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};

    TestReleaseKey() {
        if (sodium_init() < 0)
            qFatal("libsodium could not be initialised");
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    UpdateTrust trust() const { return UpdateTrust({publicKey}, false); }

    QString sign(const QByteArray &statement) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char *>(statement.constData()),
                             static_cast<unsigned long long>(statement.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(signature), crypto_sign_BYTES).toBase64());
    }

    // The signature of an offer for this panel's platform and channel.
    QString signOffer(const UpdateInfo &info) const { return sign(UpdateTrust::statementOf(info)); }
    QString signOffer(int build, const QString &version, const QString &digest, qint64 size,
                      const QString &fileName = QStringLiteral("setup.exe")) const {
        UpdateInfo info;
        info.build = build;
        info.version = version;
        info.sha256 = digest;
        info.size = size;
        info.file_name = fileName;
        return signOffer(info);
    }
};

// DevicePolicy reading and writing: whatever policy is read, the body written for it is valid
// JSON, and reading a written body gives the same record (except the Wi-Fi network, which the
// panel writes but never reads back) and writes the same body again.
#include "device_policy.h"
#include "fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!doc.isObject())
        return 0;
    DevicePolicy read;
    try {
        read = DevicePolicy::fromJson(doc.object());
    } catch (const TypeError &) {
        return 0;
    }

    auto readBack = [](const DevicePolicy &policy, QByteArray &body) {
        body = policy.toBody();
        QJsonParseError error{};
        const QJsonDocument written = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !written.isObject())
            oracleFailed(QStringLiteral("written body is not a JSON object: %1")
                             .arg(QString::fromUtf8(body)));
        try {
            return DevicePolicy::fromJson(written.object());
        } catch (const TypeError &e) {
            oracleFailed(QStringLiteral("written body does not read: %1: %2")
                             .arg(e.toString(), QString::fromUtf8(body)));
        }
    };

    QByteArray firstBody, secondBody;
    const DevicePolicy once = readBack(read, firstBody);
    DevicePolicy twice = readBack(once, secondBody);
    if (secondBody != firstBody)
        oracleFailed(QStringLiteral("the body changed when written again:\n%1\n%2")
                         .arg(QString::fromUtf8(firstBody), QString::fromUtf8(secondBody)));
    twice.wifiSsid = once.wifiSsid;
    twice.wifiPassphrase = once.wifiPassphrase;
    if (!(twice == once))
        oracleFailed(QStringLiteral("reading the written body gave another record: %1")
                         .arg(QString::fromUtf8(secondBody)));
    return 0;
}

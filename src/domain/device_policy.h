#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The editable policy of one device: the settings the panel edits, read from an AMAPI policy
// resource and written back as a policy body. Every other key of a policy resource is ignored.
//
// A plain record: the controller changes its fields in place. Build one with designated
// initializers (`DevicePolicy{.kioskMode = true}`); an omitted field takes the default below.
// The two lists are values, so every record owns its own. Optional texts that are empty count
// as absent wherever they are used; the four texts with a default are never absent.
// `wifiSsid` and `wifiPassphrase` are only ever set on the screen: reading leaves them absent.
struct DevicePolicy {
    bool cameraDisabled = false;
    bool screenCaptureDisabled = false;
    bool bluetoothDisabled = false;
    bool bluetoothConfigDisabled = false;
    bool wifiConfigDisabled = false;
    bool tetheringConfigDisabled = false;
    bool cellBroadcastsConfigDisabled = false;
    bool mobileNetworksConfigDisabled = false;
    bool dataRoamingDisabled = false;
    bool outgoingCallsDisabled = false;
    bool smsDisabled = false;
    bool usbFileTransferDisabled = false;
    bool mountPhysicalMediaDisabled = false;
    bool adjustVolumeDisabled = false;
    bool unmuteMicrophoneDisabled = false;
    bool outgoingBeamDisabled = false;
    bool factoryResetDisabled = false;
    bool safeBootDisabled = false;
    bool addUserDisabled = false;
    bool removeUserDisabled = false;
    bool modifyAccountsDisabled = false;
    bool installAppsDisabled = false;
    bool uninstallAppsDisabled = false;
    bool keyguardDisabled = false;
    bool setWallpaperDisabled = false;
    bool setUserIconDisabled = false;
    bool credentialsConfigDisabled = false;
    bool networkResetDisabled = false;
    bool blockDeveloperSettings = false;
    bool blockUntrustedApps = false;
    bool enforcePlayProtect = false;
    bool passwordEnabled = false;
    QString passwordQuality = QStringLiteral("PASSWORD_QUALITY_UNSPECIFIED");
    qint64 passwordMinimumLength = 0;
    // Whole days.
    qint64 passwordExpirationDays = 0;
    qint64 passwordHistoryLength = 0;
    qint64 maximumFailedPasswordsForWipe = 0;
    QString defaultPermissionPolicy = QStringLiteral("PROMPT");
    QString playStoreMode = QStringLiteral("BLACKLIST");
    QStringList blockedApps = {};
    QStringList forcedApps = {};
    // Lock-down to kioskApp, or to a locked launcher when kioskApp is absent or empty.
    bool kioskMode = false;
    std::optional<QString> kioskApp = {};
    bool networkEscapeHatchEnabled = false;
    std::optional<QString> alwaysOnVpnPackage = {};
    bool vpnLockdown = false;
    std::optional<QString> wifiSsid = {};
    std::optional<QString> wifiPassphrase = {};
    QString encryptionPolicy = QStringLiteral("ENCRYPTION_POLICY_UNSPECIFIED");
    std::optional<QString> ownerLockScreenInfo = {};

    // Reads an AMAPI policy resource. Raises TypeError when `applications` or `passwordPolicies`
    // is present and not an array, or `advancedSecurityOverrides`, `alwaysOnVpnPackage` or
    // `deviceOwnerLockScreenInfo` is present and not an object. Nothing below that level fails.
    static DevicePolicy fromJson(const QJsonObject &json);

    // The AMAPI policy body as compact JSON text with a fixed key order: the 34 keys that are
    // always written, then the conditional ones. Never fails and never changes the record.
    QByteArray toBody() const;

    // Present and not empty: how every consumer reads an optional text.
    static bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }
    // A decimal integer with an optional sign and nothing else around it; nullopt when the text
    // does not parse or does not fit in 64 bits.
    static std::optional<qint64> parseInteger(QStringView text);
    // The `GUID` of a pushed Wi-Fi network: "wifi-" and a non-negative decimal hash of the SSID
    // that is the same on every run and platform.
    static QString wifiGuid(const QString &ssid);

    bool operator==(const DevicePolicy &other) const = default;

private:
    // True only for the JSON boolean true.
    static bool _b(const QJsonValue &value);
    // An integer as is, another number truncated toward zero, anything else parsed from its text
    // form; 0 when that does not parse.
    static qint64 _int(const QJsonValue &value);
    // "7776000s" gives 90: the 's' characters removed, parsed, divided by 86400 toward zero.
    static qint64 _durationToDays(const std::optional<QString> &text);
};

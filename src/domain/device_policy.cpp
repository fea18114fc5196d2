/*
 * Translates between an AMAPI policy resource and the flat record the panel edits. Reading checks
 * the containers it needs first and throws on a wrong type, then fills a default-constructed
 * record through lenient helpers that turn absent or odd values into defaults. Writing goes the
 * other way and builds a body with a fixed key order, leaving out conditional keys whose setting
 * is unset. The plain on/off settings go through one shared table in both directions, so a setting
 * listed there is both read and written. Expiry is held in days and converted to a seconds text at
 * the edges.
 */
#include "device_policy.h"

#include "failure.h"
#include "http_json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <cmath>
#include <limits>

namespace {

// The record's flags that carry the top-level AMAPI setting of the same name, in body order.
struct TopLevelFlag {
    const char *key;
    // Pointer to a member of the record, so one loop can read or write each flag on whichever
    // record it is given.
    bool DevicePolicy::*field;
};
// Builds the JSON key by stringizing the field name, so key and field cannot drift apart. It also
// means that renaming a field in the record changes the key that is read and sent.
#define BREVANT_FLAG(name)                                                                         \
    TopLevelFlag {                                                                                 \
#name, &DevicePolicy::name                                                                 \
    }
// A new plain flag needs a bool field in the record and an entry here; without the entry it would
// be neither read nor written. The position in the table sets the position in the body.
constexpr TopLevelFlag kTopLevelFlags[] = {
    BREVANT_FLAG(cameraDisabled),
    BREVANT_FLAG(screenCaptureDisabled),
    BREVANT_FLAG(bluetoothDisabled),
    BREVANT_FLAG(bluetoothConfigDisabled),
    BREVANT_FLAG(wifiConfigDisabled),
    BREVANT_FLAG(tetheringConfigDisabled),
    BREVANT_FLAG(cellBroadcastsConfigDisabled),
    BREVANT_FLAG(mobileNetworksConfigDisabled),
    BREVANT_FLAG(dataRoamingDisabled),
    BREVANT_FLAG(outgoingCallsDisabled),
    BREVANT_FLAG(smsDisabled),
    BREVANT_FLAG(usbFileTransferDisabled),
    BREVANT_FLAG(mountPhysicalMediaDisabled),
    BREVANT_FLAG(adjustVolumeDisabled),
    BREVANT_FLAG(unmuteMicrophoneDisabled),
    BREVANT_FLAG(outgoingBeamDisabled),
    BREVANT_FLAG(factoryResetDisabled),
    BREVANT_FLAG(safeBootDisabled),
    BREVANT_FLAG(addUserDisabled),
    BREVANT_FLAG(removeUserDisabled),
    BREVANT_FLAG(modifyAccountsDisabled),
    BREVANT_FLAG(installAppsDisabled),
    BREVANT_FLAG(uninstallAppsDisabled),
    BREVANT_FLAG(keyguardDisabled),
    BREVANT_FLAG(setWallpaperDisabled),
    BREVANT_FLAG(setUserIconDisabled),
    BREVANT_FLAG(credentialsConfigDisabled),
    BREVANT_FLAG(networkResetDisabled),
};
#undef BREVANT_FLAG

// Must stay the same text as the record's default for passwordQuality: toBody compares against it
// to decide whether a password policy is written at all.
const QString kQualityUnspecified = QStringLiteral("PASSWORD_QUALITY_UNSPECIFIED");
// Likewise equal to the record's default for encryptionPolicy, so an untouched record writes no
// encryption key.
const QString kEncryptionUnspecified = QStringLiteral("ENCRYPTION_POLICY_UNSPECIFIED");
constexpr qint64 kSecondsPerDay = 86400;

// QJsonObject::value gives an undefined value for a missing key, so a missing key and an explicit
// null are treated alike.
bool isAbsent(const QJsonValue &value) {
    return value.isUndefined() || value.isNull();
}

// Text form of a value; absent and null give nullopt.
std::optional<QString> textOf(const QJsonValue &value) {
    if (isAbsent(value))
        return std::nullopt;
    return jsonText(value);
}

// An empty string in the JSON counts as present and is returned as it is; the fallback replaces
// absent and null values, not empty text.
QString textOr(const QJsonValue &value, const QString &fallback) {
    return textOf(value).value_or(fallback);
}

// Absent or null reads as an empty array, so callers can loop without a check. Another type
// throws, because treating it as empty would silently drop what the policy holds there.
QJsonArray arrayMember(const QJsonObject &json, const QString &key) {
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return {};
    if (!value.isArray())
        throw TypeError(QStringLiteral("Policy member \"%1\" is not an array").arg(key));
    return value.toArray();
}

// Same rule as arrayMember, but absence stays visible as nullopt; callers that don't need the
// difference substitute an empty object, whose lookups then all come back undefined.
std::optional<QJsonObject> objectMember(const QJsonObject &json, const QString &key) {
    const QJsonValue value = json.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isObject())
        throw TypeError(QStringLiteral("Policy member \"%1\" is not an object").arg(key));
    return value.toObject();
}

// days × 86400 as decimal text, exact for every positive 64-bit day count (the product itself
// may not fit in 64 bits when a very large number is typed into the expiry field).
QString secondsOfDays(qint64 days) {
    // The product is computed as head × 1000000 + tail, each part well inside 64 bits. For 12
    // days, low is 1036800, giving head 1 and tail 36800.
    constexpr qint64 kSplit = 1000000;
    const qint64 high = (days / kSplit) * kSecondsPerDay;
    const qint64 low = (days % kSplit) * kSecondsPerDay;
    const qint64 head = high + low / kSplit;
    const qint64 tail = low % kSplit;
    // With no head the tail is the whole number and must not be padded, else small results would
    // start with zeros.
    if (head == 0)
        return QString::number(tail);
    // The tail stands for the last six digits, so its leading zeros matter: head 1 and tail 36800
    // join as "1036800", where plain joining would give "136800".
    return QString::number(head) + QString::number(tail).rightJustified(6, QLatin1Char('0'));
}

} // namespace

std::optional<qint64> DevicePolicy::parseInteger(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    // One leading sign is accepted, and a sign alone is rejected. Spaces, a second sign or a
    // decimal point fail in the digit loop below.
    if (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')) {
        negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
        if (text.isEmpty())
            return std::nullopt;
    }
    // Magnitude up to 2^63, so that the most negative value parses too.
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max()) + 1;
    quint64 magnitude = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const quint64 digit = c.unicode() - '0';
        // Tests before multiplying, so magnitude can't pass 2^63. After 922337203685477580, a next
        // digit of 8 is accepted and reaches the limit exactly, while 9 lowers the quotient to
        // 922337203685477579 and is refused.
        if (magnitude > (kLimit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 has no positive qint64 form, so its negative is returned directly instead of by
    // negating a converted value.
    if (negative)
        return magnitude == kLimit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    // Without a minus sign 2^63 is one too large, so "9223372036854775808" fails while
    // "9223372036854775807" parses.
    if (magnitude == kLimit)
        return std::nullopt;
    return qint64(magnitude);
}

QString DevicePolicy::wifiGuid(const QString &ssid) {
    // The first 8 bytes of SHA-256, big-endian, with the top bit cleared: stable everywhere
    // and non-negative even where it is read as a signed 64-bit number.
    const QByteArray digest = QCryptographicHash::hash(ssid.toUtf8(), QCryptographicHash::Sha256);
    // The GUID depends on the SSID's UTF-8 bytes alone, so the same network with a new passphrase
    // keeps its GUID. Changing the hash, the byte order or the mask would give existing networks
    // new GUIDs.
    const quint64 value =
        qFromBigEndian<quint64>(digest.constData()) & quint64(std::numeric_limits<qint64>::max());
    return QStringLiteral("wifi-") + QString::number(value);
}

// The string "true" and the number 1 both read as false, as does a missing key, which matches the
// record's defaults.
bool DevicePolicy::_b(const QJsonValue &value) {
    return value.isBool() && value.toBool();
}

qint64 DevicePolicy::_int(const QJsonValue &value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isnan(number))
            return 0;
        const double truncated = std::trunc(number);
        // Out-of-range numbers saturate instead of overflowing the conversion.
        if (truncated >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        // The bounds are uneven on purpose: -2^63 fits in qint64 and passes on, while +2^63 does
        // not and is caught by the >= above.
        if (truncated < -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        // An integer-typed value keeps every digit; a double goes through its truncation.
        return value.toInteger(static_cast<qint64>(truncated));
    }
    return parseInteger(textOr(value, QString())).value_or(0);
}

qint64 DevicePolicy::_durationToDays(const std::optional<QString> &text) {
    if (!hasText(text))
        return 0;
    QString seconds = *text;
    // Text that is not a whole number after this, such as "3.5s", yields 0 days. A part of a day
    // is dropped: "100000s" gives 1.
    seconds.remove(QLatin1Char('s'));
    return parseInteger(seconds).value_or(0) / kSecondsPerDay;
}

DevicePolicy DevicePolicy::fromJson(const QJsonObject &json) {
    DevicePolicy policy;

    // Applications: blocked and forced packages in array order, the last kiosk package wins.
    std::optional<QString> kioskPackage;
    // Entries that are not objects or lack a package name are skipped, and install types other
    // than the three below leave no trace in the record. Repeated packages are kept as repeated.
    for (const QJsonValue &element : arrayMember(json, QStringLiteral("applications"))) {
        if (!element.isObject())
            continue;
        const QJsonObject app = element.toObject();
        const std::optional<QString> package = textOf(app.value(QLatin1String("packageName")));
        if (!package)
            continue;
        const QString installType = textOr(app.value(QLatin1String("installType")), QString());
        if (installType == QLatin1String("BLOCKED"))
            policy.blockedApps.append(*package);
        if (installType == QLatin1String("FORCE_INSTALLED"))
            policy.forcedApps.append(*package);
        if (installType == QLatin1String("KIOSK"))
            kioskPackage = package;
    }

    const QJsonObject overrides =
        objectMember(json, QStringLiteral("advancedSecurityOverrides")).value_or(QJsonObject());

    // The device-scoped password policy, failing that the first non-empty one.
    QJsonObject chosen;
    // An entry with device scope ends the search wherever it stands. Until then the first
    // non-empty object is held: for an empty object, a profile-scoped entry and a device-scoped
    // one, the last is chosen.
    for (const QJsonValue &element : arrayMember(json, QStringLiteral("passwordPolicies"))) {
        if (!element.isObject())
            continue;
        const QJsonObject candidate = element.toObject();
        if (textOf(candidate.value(QLatin1String("passwordScope"))) ==
            QLatin1String("SCOPE_DEVICE")) {
            chosen = candidate;
            break;
        }
        if (chosen.isEmpty())
            chosen = candidate;
    }

    const QJsonObject vpn =
        objectMember(json, QStringLiteral("alwaysOnVpnPackage")).value_or(QJsonObject());
    const std::optional<QJsonObject> lockScreenInfo =
        objectMember(json, QStringLiteral("deviceOwnerLockScreenInfo"));

    // Overwrites each flag, so one missing from the resource becomes false.
    for (const TopLevelFlag &flag : kTopLevelFlags)
        policy.*flag.field = _b(json.value(QLatin1String(flag.key)));

    policy.blockDeveloperSettings = textOf(overrides.value(QLatin1String("developerSettings"))) ==
                                    QLatin1String("DEVELOPER_SETTINGS_DISABLED");
    policy.blockUntrustedApps = textOf(overrides.value(QLatin1String("untrustedAppsPolicy"))) ==
                                QLatin1String("DISALLOW_INSTALL");
    policy.enforcePlayProtect =
        textOf(overrides.value(QLatin1String("googlePlayProtectVerifyApps"))) ==
        QLatin1String("VERIFY_APPS_ENFORCED");

    const std::optional<QString> quality = textOf(chosen.value(QLatin1String("passwordQuality")));
    // When no password policy was chosen, quality is absent and this is false; the numbers below
    // then read as 0, because their lookups are undefined.
    policy.passwordEnabled = !chosen.isEmpty() && quality && *quality != kQualityUnspecified;
    policy.passwordQuality = quality.value_or(kQualityUnspecified);
    policy.passwordMinimumLength = _int(chosen.value(QLatin1String("passwordMinimumLength")));
    policy.passwordExpirationDays =
        _durationToDays(textOf(chosen.value(QLatin1String("passwordExpirationTimeout"))));
    policy.passwordHistoryLength = _int(chosen.value(QLatin1String("passwordHistoryLength")));
    policy.maximumFailedPasswordsForWipe =
        _int(json.value(QLatin1String("maximumFailedPasswordsForWipe")));

    // The fallback is the value the new record already holds, so the defaults are stated once, in
    // the struct.
    policy.defaultPermissionPolicy = textOr(json.value(QLatin1String("defaultPermissionPolicy")),
                                            policy.defaultPermissionPolicy);
    policy.playStoreMode = textOr(json.value(QLatin1String("playStoreMode")), policy.playStoreMode);

    // Kiosk mode comes from either a KIOSK app or the custom launcher flag. With the launcher
    // alone, kioskApp stays absent, which is how toBody knows to write the flag again.
    policy.kioskMode =
        kioskPackage.has_value() || _b(json.value(QLatin1String("kioskCustomLauncherEnabled")));
    policy.kioskApp = kioskPackage;
    policy.networkEscapeHatchEnabled = _b(json.value(QLatin1String("networkEscapeHatchEnabled")));
    policy.alwaysOnVpnPackage = textOf(vpn.value(QLatin1String("packageName")));
    policy.vpnLockdown = _b(vpn.value(QLatin1String("lockdownEnabled")));
    policy.encryptionPolicy =
        textOr(json.value(QLatin1String("encryptionPolicy")), kEncryptionUnspecified);
    if (lockScreenInfo)
        policy.ownerLockScreenInfo = textOf(lockScreenInfo->value(QLatin1String("defaultMessage")));
    return policy;
}

QByteArray DevicePolicy::toBody() const {
    // Nothing is merged: a package in both the blocked and the forced list produces two entries.
    // The key is written even with no applications.
    JsonArrayText applications;
    for (const QString &package : blockedApps)
        applications.append(JsonText()
                                .add(QStringLiteral("packageName"), package)
                                .add(QStringLiteral("installType"), QStringLiteral("BLOCKED")));
    for (const QString &package : forcedApps)
        applications.append(
            JsonText()
                .add(QStringLiteral("packageName"), package)
                .add(QStringLiteral("installType"), QStringLiteral("FORCE_INSTALLED"))
                .add(QStringLiteral("autoUpdateMode"),
                     QStringLiteral("AUTO_UPDATE_HIGH_PRIORITY")));
    if (kioskMode && hasText(kioskApp))
        applications.append(JsonText()
                                .add(QStringLiteral("packageName"), *kioskApp)
                                .add(QStringLiteral("installType"), QStringLiteral("KIOSK")));

    // The 28 table flags and the six keys added up to statusReportingSettings make up the 34 fixed
    // ones; everything after that is conditional.
    JsonText body;
    for (const TopLevelFlag &flag : kTopLevelFlags)
        body.add(QLatin1String(flag.key), this->*flag.field);
    body.add(QStringLiteral("advancedSecurityOverrides"),
             JsonText()
                 .add(QStringLiteral("developerSettings"),
                      blockDeveloperSettings ? QStringLiteral("DEVELOPER_SETTINGS_DISABLED")
                                             : QStringLiteral("DEVELOPER_SETTINGS_ALLOWED"))
                 .add(QStringLiteral("untrustedAppsPolicy"),
                      blockUntrustedApps ? QStringLiteral("DISALLOW_INSTALL")
                                         : QStringLiteral("ALLOW_INSTALL_DEVICE_WIDE"))
                 .add(QStringLiteral("googlePlayProtectVerifyApps"),
                      enforcePlayProtect ? QStringLiteral("VERIFY_APPS_ENFORCED")
                                         : QStringLiteral("VERIFY_APPS_USER_CHOICE")));
    body.add(QStringLiteral("defaultPermissionPolicy"), defaultPermissionPolicy);
    body.add(QStringLiteral("playStoreMode"), playStoreMode);
    body.add(QStringLiteral("applications"), applications);
    body.add(QStringLiteral("networkEscapeHatchEnabled"), networkEscapeHatchEnabled);
    body.add(QStringLiteral("statusReportingSettings"),
             JsonText()
                 .add(QStringLiteral("deviceSettingsEnabled"), true)
                 .add(QStringLiteral("softwareInfoEnabled"), true)
                 .add(QStringLiteral("memoryInfoEnabled"), true)
                 .add(QStringLiteral("applicationReportsEnabled"), true)
                 .add(QStringLiteral("commonCriteriaModeEnabled"), false));

    // Complements the KIOSK entry above: in kiosk mode exactly one of the two is written,
    // depending on whether kioskApp has text.
    if (kioskMode && !hasText(kioskApp))
        body.add(QStringLiteral("kioskCustomLauncherEnabled"), true);
    // Both tests are needed, since the switch can be on while the quality is still the unspecified
    // default; nothing is written then.
    if (passwordEnabled && passwordQuality != kQualityUnspecified) {
        JsonText password;
        // The scope is fixed, and it is the one fromJson prefers when it reads the body back.
        password.add(QStringLiteral("passwordScope"), QStringLiteral("SCOPE_DEVICE"));
        password.add(QStringLiteral("passwordQuality"), passwordQuality);
        // Zero stands for "not set" in these numbers, so zero and negative values are left out,
        // and an absent key reads back as 0.
        if (passwordMinimumLength > 0)
            password.add(QStringLiteral("passwordMinimumLength"), passwordMinimumLength);
        if (passwordHistoryLength > 0)
            password.add(QStringLiteral("passwordHistoryLength"), passwordHistoryLength);
        if (passwordExpirationDays > 0)
            password.add(QStringLiteral("passwordExpirationTimeout"),
                         secondsOfDays(passwordExpirationDays) + QLatin1Char('s'));
        body.add(QStringLiteral("passwordPolicies"), JsonArrayText().append(password));
    }
    if (maximumFailedPasswordsForWipe > 0)
        body.add(QStringLiteral("maximumFailedPasswordsForWipe"), maximumFailedPasswordsForWipe);
    if (encryptionPolicy != kEncryptionUnspecified)
        body.add(QStringLiteral("encryptionPolicy"), encryptionPolicy);
    // The lockdown setting travels inside this object, so without a package name it is not sent.
    if (hasText(alwaysOnVpnPackage))
        body.add(QStringLiteral("alwaysOnVpnPackage"),
                 JsonText()
                     .add(QStringLiteral("packageName"), *alwaysOnVpnPackage)
                     .add(QStringLiteral("lockdownEnabled"), vpnLockdown));
    if (hasText(wifiSsid)) {
        // An empty passphrase counts as none: the network is then written as open, with no
        // Passphrase key.
        const bool secured = hasText(wifiPassphrase);
        JsonText wifi;
        wifi.add(QStringLiteral("SSID"), *wifiSsid);
        wifi.add(QStringLiteral("Security"),
                 secured ? QStringLiteral("WPA-PSK") : QStringLiteral("None"));
        if (secured)
            wifi.add(QStringLiteral("Passphrase"), *wifiPassphrase);
        wifi.add(QStringLiteral("AutoConnect"), true);
        const JsonText network = JsonText()
                                     .add(QStringLiteral("GUID"), wifiGuid(*wifiSsid))
                                     .add(QStringLiteral("Name"), *wifiSsid)
                                     .add(QStringLiteral("Type"), QStringLiteral("WiFi"))
                                     .add(QStringLiteral("WiFi"), wifi);
        body.add(QStringLiteral("openNetworkConfiguration"),
                 JsonText().add(QStringLiteral("NetworkConfigurations"),
                                JsonArrayText().append(network)));
    }
    if (hasText(ownerLockScreenInfo))
        body.add(QStringLiteral("deviceOwnerLockScreenInfo"),
                 JsonText().add(QStringLiteral("defaultMessage"), *ownerLockScreenInfo));
    return body.toJson();
}

/*
 * Checks a device policy record in both directions: how fromJson turns a JSON object into fields,
 * and which bytes toBody writes for those fields. Data rows feed most tests, and each row compares
 * against a whole record or a whole body, so a field that changes by accident fails too. The
 * record with every field changed serves both the full body and the round trip, and one test
 * proves that it really differs from the defaults everywhere. The names from policyFieldNames tie
 * the parts together: the first 28 are the plain on/off flags, which the tests build and strip as
 * a block.
 */
#include "device_policy.h"
#include "device_policy_fields.h"
#include "failure.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QTest>
#include <limits>

namespace {

// The policy body as a JSON object, to look at its members.
QJsonObject bodyObject(const DevicePolicy &policy) {
    // QJsonObject does not keep the written order of keys, so tests that use this see content
    // only. The order is checked on the raw bytes in defaultBody and fullBody.
    return QJsonDocument::fromJson(policy.toBody()).object();
}

// Stops the whole run on malformed input. Without that, a typing mistake in a row would be read as
// an empty object, and a row that expects the defaults would pass without testing anything.
QJsonObject parse(const QByteArray &json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

// Decodes as UTF-8, which the rows with an accented SSID and with Arabic digits depend on.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

// A record in which every field differs from its default.
DevicePolicy everyFieldChanged() {
    // Designated initializers must follow the order in which the fields are declared, so a field
    // moved in the record has to move here as well. Some values are chosen for their edge cases:
    // "com.both" is in both app lists, the passphrase has outer spaces that must survive, and 90
    // days must come out as 7776000 seconds.
    return DevicePolicy{
        .cameraDisabled = true,
        .screenCaptureDisabled = true,
        .bluetoothDisabled = true,
        .bluetoothConfigDisabled = true,
        .wifiConfigDisabled = true,
        .tetheringConfigDisabled = true,
        .cellBroadcastsConfigDisabled = true,
        .mobileNetworksConfigDisabled = true,
        .dataRoamingDisabled = true,
        .outgoingCallsDisabled = true,
        .smsDisabled = true,
        .usbFileTransferDisabled = true,
        .mountPhysicalMediaDisabled = true,
        .adjustVolumeDisabled = true,
        .unmuteMicrophoneDisabled = true,
        .outgoingBeamDisabled = true,
        .factoryResetDisabled = true,
        .safeBootDisabled = true,
        .addUserDisabled = true,
        .removeUserDisabled = true,
        .modifyAccountsDisabled = true,
        .installAppsDisabled = true,
        .uninstallAppsDisabled = true,
        .keyguardDisabled = true,
        .setWallpaperDisabled = true,
        .setUserIconDisabled = true,
        .credentialsConfigDisabled = true,
        .networkResetDisabled = true,
        .blockDeveloperSettings = true,
        .blockUntrustedApps = true,
        .enforcePlayProtect = true,
        .passwordEnabled = true,
        .passwordQuality = s("ALPHANUMERIC"),
        .passwordMinimumLength = 8,
        .passwordExpirationDays = 90,
        .passwordHistoryLength = 3,
        .maximumFailedPasswordsForWipe = 10,
        .defaultPermissionPolicy = s("DENY"),
        .playStoreMode = s("WHITELIST"),
        .blockedApps = {s("com.game"), s("com.both")},
        .forcedApps = {s("com.mail"), s("com.both")},
        .kioskMode = true,
        .kioskApp = s("com.example.survey"),
        .networkEscapeHatchEnabled = true,
        .alwaysOnVpnPackage = s("com.vpn"),
        .vpnLockdown = true,
        .wifiSsid = s("Office-5G"),
        .wifiPassphrase = s(" secret pass "),
        .encryptionPolicy = s("ENABLED_WITH_PASSWORD"),
        .ownerLockScreenInfo = s("Call 555-0100"),
    };
}

// Gives the text of the 28 flags with one shared value, in the order of policyFieldNames. Each
// entry ends with a comma, the last one too, so the caller must put another member straight after
// it. The result relies on the flags being the first 28 names: a flag added or moved there changes
// the expected bodies as well.
QByteArray flagsText(const char *value) {
    QByteArray text;
    for (const QString &name : policyFieldNames().first(28))
        text += '"' + name.toUtf8() + "\":" + value + ',';
    return text;
}

// A member without a comma on either side: defaultBody closes the object right after it, and
// fullBody starts its next piece with a comma. The block is the same in both bodies, as no field
// of the record controls it.
const QByteArray kStatusReporting =
    R"("statusReportingSettings":{"deviceSettingsEnabled":true,"softwareInfoEnabled":true,)"
    R"("memoryInfoEnabled":true,"applicationReportsEnabled":true,"commonCriteriaModeEnabled":false})";

} // namespace

// Qt Test runs each slot once per row of the slot named the same with "_data" added, so the two
// must be renamed together and the column names must match the QFETCH names.
class TestDevicePolicy : public QObject {
    Q_OBJECT
private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<DevicePolicy>("expected");
        QTest::newRow("empty object") << QByteArray("{}") << DevicePolicy{};
        QTest::newRow("device scope wins over an earlier scope")
            << QByteArray(R"({"passwordPolicies":[
                {"passwordScope":"SCOPE_PROFILE","passwordQuality":"ALPHABETIC","passwordMinimumLength":4},
                {"passwordScope":"SCOPE_DEVICE","passwordQuality":"NUMERIC","passwordMinimumLength":6}]})")
            << DevicePolicy{.passwordEnabled = true,
                            .passwordQuality = s("NUMERIC"),
                            .passwordMinimumLength = 6};
        // With no device scope in the list, the entry of another scope is used rather than
        // ignored.
        QTest::newRow("only another scope") << QByteArray(R"({"passwordPolicies":[
                {"passwordScope":"SCOPE_PROFILE","passwordQuality":"ALPHABETIC","passwordMinimumLength":4}]})")
                                            << DevicePolicy{.passwordEnabled = true,
                                                            .passwordQuality = s("ALPHABETIC"),
                                                            .passwordMinimumLength = 4};
        // The empty object, the number and the text are passed over without an error. "COMPLEX" is
        // then the first usable entry, and the later "SOMETHING" does not replace it.
        QTest::newRow("first non-empty object wins")
            << QByteArray(R"({"passwordPolicies":[{}, 7, "x",
                {"passwordQuality":"COMPLEX"}, {"passwordQuality":"SOMETHING"}]})")
            << DevicePolicy{.passwordEnabled = true, .passwordQuality = s("COMPLEX")};
        // An unspecified quality leaves passwordEnabled false, yet the numbers beside it are kept:
        // 864000 seconds / 86400 = 10 days. The same record would write no password block, as
        // conditionalBody checks.
        QTest::newRow("unspecified quality still reads the counts")
            << QByteArray(R"({"passwordPolicies":[{"passwordQuality":"PASSWORD_QUALITY_UNSPECIFIED",
                "passwordMinimumLength":6,"passwordHistoryLength":3,
                "passwordExpirationTimeout":"864000s"}]})")
            << DevicePolicy{.passwordMinimumLength = 6,
                            .passwordExpirationDays = 10,
                            .passwordHistoryLength = 3};
        QTest::newRow("absent quality")
            << QByteArray(R"({"passwordPolicies":[{"passwordMinimumLength":5}]})")
            << DevicePolicy{.passwordMinimumLength = 5};
        // A KIOSK application turns kiosk mode on even though the launcher flag says false. With
        // two of them, "com.b" replaces "com.a", since the record holds one kiosk app.
        QTest::newRow("kiosk application beats the launcher flag, last one wins")
            << QByteArray(R"({"kioskCustomLauncherEnabled":false,"applications":[
                {"packageName":"com.a","installType":"KIOSK"},
                {"packageName":"com.b","installType":"KIOSK"}]})")
            << DevicePolicy{.kioskMode = true, .kioskApp = s("com.b")};
        QTest::newRow("locked launcher") << QByteArray(R"({"kioskCustomLauncherEnabled":true})")
                                         << DevicePolicy{.kioskMode = true};
        // Text is not converted to a boolean, so the string "true" leaves kiosk mode off.
        QTest::newRow("launcher flag as text")
            << QByteArray(R"({"kioskCustomLauncherEnabled":"true"})") << DevicePolicy{};
        // Entries are taken in order and duplicates are kept. The bare text, the entry with no
        // package and the null package are skipped, and so are the lower-case "blocked", AVAILABLE
        // and the missing install type. That leaves "com.x" blocked twice and forced once, while
        // the number 42 becomes the package text "42".
        QTest::newRow("application walk") << QByteArray(R"({"applications":[
                {"packageName":"com.x","installType":"BLOCKED"},
                "com.y",
                {"installType":"BLOCKED"},
                {"packageName":null,"installType":"FORCE_INSTALLED"},
                {"packageName":"com.x","installType":"FORCE_INSTALLED","autoUpdateMode":"AUTO_UPDATE_DEFAULT"},
                {"packageName":"com.x","installType":"BLOCKED"},
                {"packageName":"com.z","installType":"blocked"},
                {"packageName":"com.w","installType":"AVAILABLE"},
                {"packageName":"com.v"},
                {"packageName":42,"installType":"FORCE_INSTALLED"}]})")
                                          << DevicePolicy{.blockedApps = {s("com.x"), s("com.x")},
                                                          .forcedApps = {s("com.x"), s("42")}};
        // The text "true" and the number 1 both read as false; only the two real JSON trues set
        // their flags.
        QTest::newRow("flags need the JSON true")
            << QByteArray(R"({"cameraDisabled":true,"smsDisabled":"true","safeBootDisabled":1,
                "networkResetDisabled":true,"keyguardDisabled":false})")
            << DevicePolicy{.cameraDisabled = true, .networkResetDisabled = true};
        QTest::newRow("security overrides") << QByteArray(R"({"advancedSecurityOverrides":{
                "developerSettings":"DEVELOPER_SETTINGS_DISABLED",
                "untrustedAppsPolicy":"DISALLOW_INSTALL",
                "googlePlayProtectVerifyApps":"VERIFY_APPS_ENFORCED"}})")
                                            << DevicePolicy{.blockDeveloperSettings = true,
                                                            .blockUntrustedApps = true,
                                                            .enforcePlayProtect = true};
        // Each override is an exact, case-sensitive match on one value. Any other value, even the
        // enforcing one in lower case, leaves its field false.
        QTest::newRow("other override values") << QByteArray(R"({"advancedSecurityOverrides":{
                "developerSettings":"DEVELOPER_SETTINGS_ALLOWED",
                "untrustedAppsPolicy":"ALLOW_INSTALL_IN_PERSONAL_PROFILE_ONLY",
                "googlePlayProtectVerifyApps":"verify_apps_enforced"}})")
                                               << DevicePolicy{};
        // Null counts as absent for texts, lists and objects alike, so those fields keep their
        // defaults and no type error is raised. Scalars are converted both ways: the text "12"
        // becomes the count 12, and the number 3 becomes the text "3".
        QTest::newRow("texts, numbers as text, nulls as absent")
            << QByteArray(R"({"defaultPermissionPolicy":"GRANT","playStoreMode":null,
                "encryptionPolicy":3,"maximumFailedPasswordsForWipe":"12","applications":null,
                "passwordPolicies":null,"advancedSecurityOverrides":null,
                "alwaysOnVpnPackage":null,"deviceOwnerLockScreenInfo":null})")
            << DevicePolicy{.maximumFailedPasswordsForWipe = 12,
                            .defaultPermissionPolicy = s("GRANT"),
                            .encryptionPolicy = s("3")};
        // The record has room for the default message only, so the localized ones are dropped on
        // reading.
        QTest::newRow("vpn, escape hatch and lock-screen message")
            << QByteArray(R"({"alwaysOnVpnPackage":{"packageName":"com.vpn","lockdownEnabled":true},
                "networkEscapeHatchEnabled":true,
                "deviceOwnerLockScreenInfo":{"defaultMessage":"Call 555","localizedMessages":{"de":"Ruf"}}})")
            << DevicePolicy{.networkEscapeHatchEnabled = true,
                            .alwaysOnVpnPackage = s("com.vpn"),
                            .vpnLockdown = true,
                            .ownerLockScreenInfo = s("Call 555")};
        // Lockdown follows the same strict rule as the flags, and an object that lacks its package
        // or message leaves that field unset.
        QTest::newRow("lockdown as text, message absent")
            << QByteArray(R"({"alwaysOnVpnPackage":{"lockdownEnabled":"true"},
                "deviceOwnerLockScreenInfo":{}})")
            << DevicePolicy{};
        // Because these two are ignored here, the Wi-Fi fields do not come back after a write,
        // which is why roundTrip clears them from its expectation.
        QTest::newRow("network configuration and status reporting are not read")
            << QByteArray(R"({"openNetworkConfiguration":{"NetworkConfigurations":[{"GUID":"g",
                "Name":"Office","Type":"WiFi","WiFi":{"SSID":"Office","Security":"None"}}]},
                "statusReportingSettings":{"deviceSettingsEnabled":true}})")
            << DevicePolicy{};
    }
    void reading() {
        QFETCH(QByteArray, json);
        QFETCH(DevicePolicy, expected);
        const DevicePolicy actual = DevicePolicy::fromJson(parse(json));
        QVERIFY2(actual == expected, qPrintable(differingFields(actual, expected).join(u' ')));
    }

    // Counts read through the integer rule.
    void integerReading_data() {
        // The values are JSON source, not plain text: a row with inner quotes puts a JSON string
        // into the document, and one without puts a number, boolean, null or array there.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << QByteArray("8") << qint64(8);
        QTest::newRow("text") << QByteArray(R"("8")") << qint64(8);
        QTest::newRow("signed text") << QByteArray(R"("-3")") << qint64(-3);
        // Fractions are cut toward zero and not rounded, so 8.9 gives 8 and -8.9 gives -8. The
        // same fraction written as text is not an integer and gives 0.
        QTest::newRow("fraction") << QByteArray("8.9") << qint64(8);
        QTest::newRow("negative fraction") << QByteArray("-8.9") << qint64(-8);
        QTest::newRow("boolean") << QByteArray("true") << qint64(0);
        QTest::newRow("letters") << QByteArray(R"("abc")") << qint64(0);
        QTest::newRow("fraction as text") << QByteArray(R"("8.5")") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("array") << QByteArray("[8]") << qint64(0);
        // This is 2^53 + 1, the first whole number a double cannot hold. Reading it through a
        // double would give 9007199254740992.
        QTest::newRow("beyond double precision")
            << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        QTest::newRow("huge number saturates")
            << QByteArray("1e300") << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative number saturates")
            << QByteArray("-1e300") << std::numeric_limits<qint64>::min();
        // Text out of range gives 0, unlike a JSON number out of range, which stops at the limit
        // of the type.
        QTest::newRow("text beyond 64 bits")
            << QByteArray(R"("99999999999999999999")") << qint64(0);
    }
    void integerReading() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        // The same value goes through a top-level count and through one nested in a password
        // entry, so both places are held to one integer rule.
        const DevicePolicy wipe =
            DevicePolicy::fromJson(parse(R"({"maximumFailedPasswordsForWipe":)" + value + '}'));
        QCOMPARE(wipe.maximumFailedPasswordsForWipe, expected);
        const DevicePolicy length = DevicePolicy::fromJson(
            parse(R"({"passwordPolicies":[{"passwordMinimumLength":)" + value + "}]}"));
        QCOMPARE(length.passwordMinimumLength, expected);
    }

    void expirationReading_data() {
        QTest::addColumn<QByteArray>("value"); // empty: key absent
        QTest::addColumn<qint64>("expected");
        // The stored unit is whole days: 7776000 / 86400 = 90. Division drops the remainder, so
        // 86399 seconds are 0 days.
        QTest::newRow("90 days") << QByteArray(R"("7776000s")") << qint64(90);
        QTest::newRow("a second short of a day") << QByteArray(R"("86399s")") << qint64(0);
        // The number must be whole once the "s" is gone. "86400.5" is not, so the result is 0 and
        // not 1 day.
        QTest::newRow("fractional seconds") << QByteArray(R"("86400.5s")") << qint64(0);
        // Each "s" is removed wherever it stands, not just the one at the end, so "s172800s"
        // becomes 172800 and gives 2 days.
        QTest::newRow("every s removed") << QByteArray(R"("s172800s")") << qint64(2);
        QTest::newRow("negative") << QByteArray(R"("-172800s")") << qint64(-2);
        QTest::newRow("number of seconds") << QByteArray("172800") << qint64(2);
        QTest::newRow("empty") << QByteArray(R"("")") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("absent") << QByteArray() << qint64(0);
        QTest::newRow("letters") << QByteArray(R"("abc")") << qint64(0);
    }
    void expirationReading() {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        // The leading comma belongs to the optional member, so an empty value leaves the entry
        // with its quality alone and the JSON stays valid.
        const QByteArray member =
            value.isEmpty() ? QByteArray() : R"(,"passwordExpirationTimeout":)" + value;
        const DevicePolicy policy = DevicePolicy::fromJson(
            parse(R"({"passwordPolicies":[{"passwordQuality":"NUMERIC")" + member + "}]}"));
        QCOMPARE(policy.passwordExpirationDays, expected);
    }

    // Each of these keys has to hold a list or an object. Another type is an error and not a
    // default, in contrast to null, which reading() shows to count as absent.
    void typeErrors_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::newRow("applications object")
            << QByteArray(R"({"applications":{"packageName":"com.a"}})") << s("applications");
        QTest::newRow("applications text")
            << QByteArray(R"({"applications":"com.a"})") << s("applications");
        QTest::newRow("password policies object")
            << QByteArray(R"({"passwordPolicies":{"passwordQuality":"NUMERIC"}})")
            << s("passwordPolicies");
        QTest::newRow("overrides array")
            << QByteArray(R"({"advancedSecurityOverrides":[]})") << s("advancedSecurityOverrides");
        QTest::newRow("vpn text") << QByteArray(R"({"alwaysOnVpnPackage":"com.vpn"})")
                                  << s("alwaysOnVpnPackage");
        QTest::newRow("lock-screen info boolean")
            << QByteArray(R"({"deviceOwnerLockScreenInfo":true})")
            << s("deviceOwnerLockScreenInfo");
    }
    void typeErrors() {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        const QJsonObject object = parse(json);
        try {
            DevicePolicy::fromJson(object);
            // Reached only if nothing was thrown. The call above is made for its exception, and
            // its result is dropped.
            QFAIL("no type error");
        } catch (const TypeError &error) {
            // The message has to name the offending key, so that whoever reads it can find the
            // wrong member; the rest of the wording is free to change.
            QVERIFY2(error.description().contains(key), qPrintable(error.description()));
        }
    }

    // The defaults give exactly the 34 keys that are always written, in their fixed order.
    void defaultBody() {
        // Compared as bytes, since comparing parsed objects would miss a change in key order. The
        // count is 28 flags and 6 more keys: overrides, permission policy, store mode,
        // applications, escape hatch and status reporting.
        const QByteArray expected =
            '{' + flagsText("false") +
            R"("advancedSecurityOverrides":{"developerSettings":"DEVELOPER_SETTINGS_ALLOWED",)"
            R"("untrustedAppsPolicy":"ALLOW_INSTALL_DEVICE_WIDE",)"
            R"("googlePlayProtectVerifyApps":"VERIFY_APPS_USER_CHOICE"},)"
            R"("defaultPermissionPolicy":"PROMPT","playStoreMode":"BLACKLIST","applications":[],)"
            R"("networkEscapeHatchEnabled":false,)" +
            kStatusReporting + '}';
        QCOMPARE(DevicePolicy{}.toBody(), expected);
        // Reading an empty object and writing the result must add no conditional key.
        QCOMPARE(bodyObject(DevicePolicy::fromJson({})).size(), 34);
    }

    // Every conditional key, in its fixed order, with a Wi-Fi GUID that must never change.
    void fullBody() {
        // Applications come out as blocked, then forced, then the kiosk app, and "com.both" is
        // written once for each list. The 90 days become 90 * 86400 = 7776000 seconds, and the
        // passphrase keeps its outer spaces.
        const QByteArray expected =
            '{' + flagsText("true") +
            R"("advancedSecurityOverrides":{"developerSettings":"DEVELOPER_SETTINGS_DISABLED",)"
            R"("untrustedAppsPolicy":"DISALLOW_INSTALL",)"
            R"("googlePlayProtectVerifyApps":"VERIFY_APPS_ENFORCED"},)"
            R"("defaultPermissionPolicy":"DENY","playStoreMode":"WHITELIST","applications":[)"
            R"({"packageName":"com.game","installType":"BLOCKED"},)"
            R"({"packageName":"com.both","installType":"BLOCKED"},)"
            R"({"packageName":"com.mail","installType":"FORCE_INSTALLED","autoUpdateMode":"AUTO_UPDATE_HIGH_PRIORITY"},)"
            R"({"packageName":"com.both","installType":"FORCE_INSTALLED","autoUpdateMode":"AUTO_UPDATE_HIGH_PRIORITY"},)"
            R"({"packageName":"com.example.survey","installType":"KIOSK"}],)"
            R"("networkEscapeHatchEnabled":true,)" +
            kStatusReporting +
            R"(,"passwordPolicies":[{"passwordScope":"SCOPE_DEVICE","passwordQuality":"ALPHANUMERIC",)"
            R"("passwordMinimumLength":8,"passwordHistoryLength":3,"passwordExpirationTimeout":"7776000s"}],)"
            R"("maximumFailedPasswordsForWipe":10,"encryptionPolicy":"ENABLED_WITH_PASSWORD",)"
            R"("alwaysOnVpnPackage":{"packageName":"com.vpn","lockdownEnabled":true},)"
            R"("openNetworkConfiguration":{"NetworkConfigurations":[{"GUID":"wifi-418406243915942564",)"
            R"("Name":"Office-5G","Type":"WiFi","WiFi":{"SSID":"Office-5G","Security":"WPA-PSK",)"
            R"("Passphrase":" secret pass ","AutoConnect":true}}]},)"
            R"("deviceOwnerLockScreenInfo":{"defaultMessage":"Call 555-0100"}})";
        QCOMPARE(everyFieldChanged().toBody(), expected);
    }

    // The conditional part of the body: everything but the always-written keys other than
    // "applications".
    void conditionalBody_data() {
        QTest::addColumn<DevicePolicy>("policy");
        QTest::addColumn<QByteArray>("expected");
        // Kiosk mode without an app is written as the launcher flag. With an app, the KIOSK entry
        // stands in its place and the flag is left out, as the "kiosk app last" row shows.
        QTest::newRow("locked launcher")
            << DevicePolicy{.kioskMode = true}
            << QByteArray(R"({"applications":[],"kioskCustomLauncherEnabled":true})");
        // An app that is set but empty counts as no app, so no entry with an empty package name is
        // written.
        QTest::newRow("locked launcher, empty app")
            << DevicePolicy{.kioskMode = true, .kioskApp = s("")}
            << QByteArray(R"({"applications":[],"kioskCustomLauncherEnabled":true})");
        QTest::newRow("kiosk app last") << DevicePolicy{.forcedApps = {s("com.a")},
                                                        .kioskMode = true,
                                                        .kioskApp = s("com.example.survey")}
                                        << QByteArray(R"({"applications":[
                {"packageName":"com.a","installType":"FORCE_INSTALLED","autoUpdateMode":"AUTO_UPDATE_HIGH_PRIORITY"},
                {"packageName":"com.example.survey","installType":"KIOSK"}]})");
        // The app stays in the record while kiosk mode is off, but nothing about it reaches the
        // body.
        QTest::newRow("kiosk off keeps the app out")
            << DevicePolicy{.kioskApp = s("com.example.survey")}
            << QByteArray(R"({"applications":[]})");
        // Writing neither trims names nor merges duplicates: three stored entries give three
        // written ones, each with its leading space.
        QTest::newRow("package in both lists, written as stored")
            << DevicePolicy{.blockedApps = {s(" com.p"), s(" com.p")}, .forcedApps = {s(" com.p")}}
            << QByteArray(R"({"applications":[
                {"packageName":" com.p","installType":"BLOCKED"},
                {"packageName":" com.p","installType":"BLOCKED"},
                {"packageName":" com.p","installType":"FORCE_INSTALLED","autoUpdateMode":"AUTO_UPDATE_HIGH_PRIORITY"}]})");
        QTest::newRow("password with zero counts")
            << DevicePolicy{.passwordEnabled = true, .passwordQuality = s("NUMERIC")}
            << QByteArray(R"({"applications":[],"passwordPolicies":[
                {"passwordScope":"SCOPE_DEVICE","passwordQuality":"NUMERIC"}]})");
        // Only counts above zero are written, so negative ones vanish just as the zeros in the row
        // before do.
        QTest::newRow("negative counts left out")
            << DevicePolicy{.passwordEnabled = true,
                            .passwordQuality = s("COMPLEX"),
                            .passwordMinimumLength = -1,
                            .passwordExpirationDays = -3,
                            .passwordHistoryLength = -2,
                            .maximumFailedPasswordsForWipe = -4}
            << QByteArray(R"({"applications":[],"passwordPolicies":[
                {"passwordScope":"SCOPE_DEVICE","passwordQuality":"COMPLEX"}]})");
        // 9223372036854775807 days * 86400 is far beyond 64 bits, so the seconds must not be
        // computed in a qint64, where the product would overflow.
        QTest::newRow("largest expiry written exactly")
            << DevicePolicy{.passwordEnabled = true,
                            .passwordQuality = s("NUMERIC"),
                            .passwordExpirationDays = std::numeric_limits<qint64>::max()}
            << QByteArray(R"({"applications":[],"passwordPolicies":[
                {"passwordScope":"SCOPE_DEVICE","passwordQuality":"NUMERIC",
                 "passwordExpirationTimeout":"796899343984252629724800s"}]})");
        QTest::newRow("one day") << DevicePolicy{.passwordEnabled = true,
                                                 .passwordQuality = s("NUMERIC"),
                                                 .passwordExpirationDays = 1}
                                 << QByteArray(R"({"applications":[],"passwordPolicies":[
                {"passwordScope":"SCOPE_DEVICE","passwordQuality":"NUMERIC",
                 "passwordExpirationTimeout":"86400s"}]})");
        // A password block needs both the enabled flag and a specified quality. This row lacks the
        // quality and the next one lacks the flag; in both, the minimum length is lost from the
        // body.
        QTest::newRow("unspecified quality writes no password")
            << DevicePolicy{.passwordEnabled = true, .passwordMinimumLength = 6}
            << QByteArray(R"({"applications":[]})");
        QTest::newRow("password off writes no password")
            << DevicePolicy{.passwordQuality = s("NUMERIC"), .passwordMinimumLength = 6}
            << QByteArray(R"({"applications":[]})");
        // The wipe count sits at the top level of the body and does not depend on the password
        // settings.
        QTest::newRow("wipe count without password")
            << DevicePolicy{.maximumFailedPasswordsForWipe = 5}
            << QByteArray(R"({"applications":[],"maximumFailedPasswordsForWipe":5})");
        QTest::newRow("encryption")
            << DevicePolicy{.encryptionPolicy = s("ENABLED_WITHOUT_PASSWORD")}
            << QByteArray(R"({"applications":[],"encryptionPolicy":"ENABLED_WITHOUT_PASSWORD"})");
        QTest::newRow("vpn without lockdown")
            << DevicePolicy{.alwaysOnVpnPackage = s("com.vpn")} << QByteArray(R"({"applications":[],
                "alwaysOnVpnPackage":{"packageName":"com.vpn","lockdownEnabled":false}})");
        // Lockdown has no meaning without a package, so the whole VPN member is left out even
        // though lockdown is on.
        QTest::newRow("empty vpn package")
            << DevicePolicy{.alwaysOnVpnPackage = s(""), .vpnLockdown = true}
            << QByteArray(R"({"applications":[]})");
        // An empty passphrase means an open network: security "None" and no passphrase key. The
        // GUID equals the one in fullBody, where the same SSID has a passphrase, so a change of
        // passphrase must not change it.
        QTest::newRow("open network")
            << DevicePolicy{.wifiSsid = s("Office-5G"), .wifiPassphrase = s("")}
            << QByteArray(
                   R"({"applications":[],"openNetworkConfiguration":{"NetworkConfigurations":[
                {"GUID":"wifi-418406243915942564","Name":"Office-5G","Type":"WiFi",
                 "WiFi":{"SSID":"Office-5G","Security":"None","AutoConnect":true}}]}})");
        // Another SSID gives another GUID, and this number pins how non-ASCII characters enter it.
        // The spaces around the passphrase are kept.
        QTest::newRow("secured network, non-ASCII SSID")
            << DevicePolicy{.wifiSsid = s("Café Wi‑Fi"), .wifiPassphrase = s(" pw ")}
            << QByteArray(
                   R"({"applications":[],"openNetworkConfiguration":{"NetworkConfigurations":[
                {"GUID":"wifi-4943453075519301207","Name":"Café Wi‑Fi","Type":"WiFi",
                 "WiFi":{"SSID":"Café Wi‑Fi","Security":"WPA-PSK","Passphrase":" pw ","AutoConnect":true}}]}})");
        // The SSID decides whether a network is written at all; a passphrase alone produces
        // nothing.
        QTest::newRow("passphrase without SSID")
            << DevicePolicy{.wifiSsid = s(""), .wifiPassphrase = s("pw")}
            << QByteArray(R"({"applications":[]})");
        QTest::newRow("lock-screen message")
            << DevicePolicy{.ownerLockScreenInfo = s("Call 555")}
            << QByteArray(
                   R"({"applications":[],"deviceOwnerLockScreenInfo":{"defaultMessage":"Call 555"}})");
        QTest::newRow("empty lock-screen message")
            << DevicePolicy{.ownerLockScreenInfo = s("")} << QByteArray(R"({"applications":[]})");
    }
    void conditionalBody() {
        QFETCH(DevicePolicy, policy);
        QFETCH(QByteArray, expected);
        QJsonObject body = bodyObject(policy);
        // Takes out the flags, whose values the two full-body tests cover, so that each row can
        // list just what its policy adds.
        for (const QString &name : policyFieldNames().first(28))
            body.remove(name);
        // Taking a key both removes it and proves that it was there. A body that lost one of these
        // keys would otherwise pass unnoticed. "applications" stays in, because its entries vary
        // from row to row.
        for (const char *key :
             {"advancedSecurityOverrides", "defaultPermissionPolicy", "playStoreMode",
              "networkEscapeHatchEnabled", "statusReportingSettings"})
            QVERIFY2(!body.take(QLatin1String(key)).isUndefined(), key);
        // Compared as parsed objects, so the line breaks in the rows and the order of keys do not
        // matter. The order inside arrays still does, and that is what checks the order of the
        // applications.
        QCOMPARE(body, parse(expected));
    }

    // Reading what was written gives the record back, except what is never read.
    void roundTrip_data() {
        QTest::addColumn<DevicePolicy>("policy");
        QTest::newRow("defaults") << DevicePolicy{};
        QTest::newRow("every field changed") << everyFieldChanged();
        // The full record takes the KIOSK application path, so this copy drops the app to send
        // kiosk mode through the launcher flag instead. It also carries a second password quality
        // through both directions.
        DevicePolicy launcher = everyFieldChanged();
        launcher.kioskApp.reset();
        launcher.passwordQuality = s("BIOMETRIC_WEAK");
        QTest::newRow("locked launcher") << launcher;
    }
    void roundTrip() {
        QFETCH(DevicePolicy, policy);
        DevicePolicy expected = policy;
        // The network configuration is written but not read, so these two fields come back unset
        // whatever the policy held.
        expected.wifiSsid.reset();
        expected.wifiPassphrase.reset();
        const DevicePolicy read = DevicePolicy::fromJson(bodyObject(policy));
        QVERIFY2(read == expected, qPrintable(differingFields(read, expected).join(u' ')));
    }

    // Guards the fixture: a field added to the record and to policyFieldNames but forgotten in
    // everyFieldChanged fails here. Otherwise fullBody and roundTrip would run without exercising
    // it.
    void fixtureChangesEveryField() {
        QCOMPARE(differingFields(everyFieldChanged(), DevicePolicy{}), policyFieldNames());
    }

    void integerText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << s("12") << true << qint64(12);
        QTest::newRow("plus") << s("+7") << true << qint64(7);
        QTest::newRow("minus") << s("-7") << true << qint64(-7);
        QTest::newRow("largest") << s("9223372036854775807") << true
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << s("-9223372036854775808") << true
                                  << std::numeric_limits<qint64>::min();
        // Text outside the 64-bit range is refused and not clamped to the nearest limit.
        QTest::newRow("one past largest") << s("9223372036854775808") << false << qint64(0);
        QTest::newRow("empty") << s("") << false << qint64(0);
        QTest::newRow("sign only") << s("-") << false << qint64(0);
        // Parsing is strict: an optional sign and ASCII decimal digits, with no trimming of
        // spaces, no hex prefix and no digits of other scripts.
        QTest::newRow("spaces") << s(" 12") << false << qint64(0);
        QTest::newRow("hex") << s("0x10") << false << qint64(0);
        QTest::newRow("non-ASCII digit") << s("١٢") << false << qint64(0);
    }
    void integerText() {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        QFETCH(qint64, value);
        const std::optional<qint64> parsed = DevicePolicy::parseInteger(text);
        // Failure is an empty optional and not 0, so a caller can tell bad text from a real zero.
        // The value column means nothing in the rows that must fail, hence the check before it is
        // read.
        QCOMPARE(parsed.has_value(), parses);
        if (parses)
            QCOMPARE(*parsed, value);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
BREVANT_TEST_MAIN(TestDevicePolicy)
#include "test_device_policy.moc"

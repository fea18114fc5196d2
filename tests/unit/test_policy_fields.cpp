/*
 * Checks the table of editor rows against the DevicePolicy record it edits. A row ties a key, a
 * label and a control kind to a variant that can hold a pointer to a DevicePolicy member. The
 * tests walk sections() or look rows up with findRow, push control input through
 * setFieldFromInput, and read the result back through fieldValue, differingFields or the member
 * pointer itself. Visibility and the selected drop-down option are worked out from the policy
 * passed in, so those tests set up a policy and ask. Policies are local values, so no test depends
 * on what another one left behind.
 */
#include "device_policy_fields.h"
#include "policy_fields.h"
#include "test_main.h"

#include <QTest>
#include <limits>

using namespace PolicyFields;

namespace {

QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Something the row's control could deliver that differs from every default.
QVariant nonDefaultInput(const Row &row) {
    // The number and package texts are padded with spaces so that they also pass through trimming:
    // " 7 " has to be read as 7. A switch gives true, which counts as a change only while switches
    // default to off, so adding one that defaults to on would fail rowsEditTheirOwnField.
    switch (row.kind) {
    case ControlKind::Switch:
        return true;
    case ControlKind::IntegerField:
        return s(" 7 ");
    case ControlKind::TextField:
        return s(" com.example.x ");
    case ControlKind::MaskedTextField:
        return s(" pass ");
    case ControlKind::DropDown:
        // Takes the last option because the first may be what the default already shows. The row
        // must have at least one option, since last() may not be called on an empty list.
        return row.options.last().value;
    default:
        // An invalid QVariant for kinds without a simple input. Package lists do not get this far,
        // because rowsEditTheirOwnField handles them and continues before calling here.
        return {};
    }
}

// Assigning to the optional makes it present whatever the text is, so visibility_data can tell a
// package that is present but empty from one that is absent.
DevicePolicy withVpn(const char *package) {
    DevicePolicy policy;
    policy.alwaysOnVpnPackage = s(package);
    return policy;
}

// Builds the same present-but-possibly-empty state for the SSID, on which the Wi-Fi password row
// depends.
DevicePolicy withSsid(const char *ssid) {
    DevicePolicy policy;
    policy.wifiSsid = s(ssid);
    return policy;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot with the same stem, which then runs once per table row and reads its cells with QFETCH.
class TestPolicyFields : public QObject {
    Q_OBJECT
private slots:
    void sectionsInScreenOrder() {
        QStringList titles;
        QList<int> sizes;
        for (const Section &section : sections()) {
            titles << section.title;
            sizes << int(section.rows.size());
        }
        // Titles and sizes are gathered in iteration order, so swapping two sections fails here
        // even if their contents are unchanged. The extra parentheses keep the preprocessor from
        // splitting the braced list into several macro arguments.
        QCOMPARE(titles, (QStringList{s("Lock-down (kiosk)"), s("Hardware & connectivity"),
                                      s("User, account & system"), s("Security posture"),
                                      s("Password policy"), s("App control"), s("Network"),
                                      s("Lock-screen owner info")}));
        QCOMPARE(sizes, (QList<int>{2, 16, 12, 4, 6, 4, 5, 1}));
        // The note is fetched on its own because it is not part of sections(): it has no field,
        // and everyFieldReachedOnce requires one of each row found there.
        QCOMPARE(closingNote().kind, ControlKind::Note);
        QVERIFY(closingNote().subtitle.startsWith(s("Geofencing appears here")));
    }

    // Every field of the record is edited by exactly one row, and the row's key is its name.
    void everyFieldReachedOnce() {
        QStringList keys;
        for (const Section &section : sections())
            for (const Row &row : section.rows) {
                // A monostate means the row is bound to no member. Such a row would draw a control
                // that edits nothing, so it is rejected by key.
                QVERIFY2(!std::holds_alternative<std::monostate>(row.field), qPrintable(row.key));
                keys << row.key;
            }
        // This is the sum of the section sizes checked above: 2 + 16 + 12 + 4 + 6 + 4 + 5 + 1 =
        // 50. A new field needs both places updated, as well as the label table below.
        QCOMPARE(keys.size(), 50);
        // Sorting removes screen order from the comparison but keeps duplicates. If one key
        // appeared twice and another were missing, the count would still be 50, yet the sorted
        // lists would differ.
        keys.sort();
        QStringList expected = policyFieldNames();
        expected.sort();
        QCOMPARE(keys, expected);
    }

    // Each label names the field its row edits, as the editor's tables pair them.
    void labelsEditTheirFields() {
        static const std::pair<const char *, const char *> table[] = {
            {"Lock-down mode", "kioskMode"},
            {"Kiosk app package (blank = locked launcher)", "kioskApp"},
            {"Disable camera", "cameraDisabled"},
            {"Block screenshots", "screenCaptureDisabled"},
            {"Disable microphone", "unmuteMicrophoneDisabled"},
            {"Disable Bluetooth", "bluetoothDisabled"},
            {"Lock Bluetooth config", "bluetoothConfigDisabled"},
            {"Lock Wi-Fi config", "wifiConfigDisabled"},
            {"Block tethering / hotspot", "tetheringConfigDisabled"},
            {"Lock mobile-network config", "mobileNetworksConfigDisabled"},
            {"Block data roaming", "dataRoamingDisabled"},
            {"Lock cell-broadcast config", "cellBroadcastsConfigDisabled"},
            {"Block NFC beam", "outgoingBeamDisabled"},
            {"Block outgoing calls", "outgoingCallsDisabled"},
            {"Block SMS", "smsDisabled"},
            {"Block USB file transfer", "usbFileTransferDisabled"},
            {"Block external storage", "mountPhysicalMediaDisabled"},
            {"Lock volume", "adjustVolumeDisabled"},
            {"Disable factory reset", "factoryResetDisabled"},
            {"Disable safe boot", "safeBootDisabled"},
            {"Block adding users", "addUserDisabled"},
            {"Block removing users", "removeUserDisabled"},
            {"Block modifying accounts", "modifyAccountsDisabled"},
            {"Block installing apps", "installAppsDisabled"},
            {"Block uninstalling apps", "uninstallAppsDisabled"},
            {"Disable lock screen (keyguard)", "keyguardDisabled"},
            {"Block changing wallpaper", "setWallpaperDisabled"},
            {"Block changing user icon", "setUserIconDisabled"},
            {"Lock credential config", "credentialsConfigDisabled"},
            {"Block network reset", "networkResetDisabled"},
            {"Block developer options", "blockDeveloperSettings"},
            {"Block sideloading (untrusted apps)", "blockUntrustedApps"},
            {"Enforce Google Play Protect", "enforcePlayProtect"},
            {"Storage encryption", "encryptionPolicy"},
            {"Require a screen-lock password", "passwordEnabled"},
            {"Complexity", "passwordQuality"},
            {"Minimum length (0 = default)", "passwordMinimumLength"},
            {"Expiry in days (0 = never)", "passwordExpirationDays"},
            {"History length (0 = off)", "passwordHistoryLength"},
            {"Wipe after N failed attempts (0 = off)", "maximumFailedPasswordsForWipe"},
            {"Runtime permissions default", "defaultPermissionPolicy"},
            {"Play Store mode", "playStoreMode"},
            {"Blocked apps", "blockedApps"},
            {"Force-installed apps", "forcedApps"},
            {"Network escape hatch", "networkEscapeHatchEnabled"},
            {"Always-on VPN app package", "alwaysOnVpnPackage"},
            {"VPN lockdown (no traffic without VPN)", "vpnLockdown"},
            {"Push Wi-Fi SSID (optional)", "wifiSsid"},
            {"Wi-Fi password (WPA-PSK)", "wifiPassphrase"},
            {"Message shown on lock screen (name / phone)", "ownerLockScreenInfo"},
        };
        QStringList keys;
        for (const auto &[label, key] : table) {
            const Row *row = findRow(s(key));
            // QVERIFY2 returns from the test when the row is null, which protects the dereference
            // on the next line. The key serves as the failure message.
            QVERIFY2(row, key);
            QCOMPARE(row->label, s(label));
            keys << s(key);
        }
        // Comparing with the full list of names makes the table itself complete: a field added to
        // the record without a label entry here fails, even though every listed pair still
        // matches.
        keys.sort();
        QStringList expected = policyFieldNames();
        expected.sort();
        QCOMPARE(keys, expected);
    }

    // Each row's accessor reaches the member its key names, and only that one.
    void rowsEditTheirOwnField() {
        for (const Section &section : sections())
            for (const Row &row : section.rows) {
                // A fresh policy for each row means differingFields can report nothing but the
                // effect of this row's edit.
                DevicePolicy policy;
                const QVariant before = fieldValue(policy, row.key);
                QVERIFY2(before.isValid(), qPrintable(row.key));
                if (row.kind == ControlKind::PackageList) {
                    // A package list does not accept plain text through setFieldFromInput: the
                    // call must return false and leave the policy at its defaults.
                    QVERIFY(!setFieldFromInput(policy, row.key, s("com.example.x")));
                    QCOMPARE(policy, DevicePolicy{});
                    // With the input path closed to lists, the member pointer is used directly.
                    // std::get throws if the row holds a pointer to another type, so this also
                    // checks that the kind and the field type agree.
                    policy.*std::get<QStringList DevicePolicy::*>(row.field) << s("com.a");
                    QCOMPARE(differingFields(policy, DevicePolicy{}), QStringList{row.key});
                    QCOMPARE(fieldValue(policy, row.key).toStringList(), QStringList{s("com.a")});
                    continue;
                }
                QVERIFY2(setFieldFromInput(policy, row.key, nonDefaultInput(row)),
                         qPrintable(row.key));
                // Switching the password on also picks a quality (see passwordSwitch).
                QStringList expected{row.key};
                if (row.key == s("passwordEnabled"))
                    expected << s("passwordQuality");
                // The list comparison depends on order, so for the password switch differingFields
                // has to name passwordEnabled before passwordQuality. A row bound to the wrong
                // member shows up here as a different name.
                QCOMPARE(differingFields(policy, DevicePolicy{}), expected);
                // Checks reading as well as writing: the edit must be visible through fieldValue
                // under the same key, not just in the record.
                QVERIFY2(fieldValue(policy, row.key) != before, qPrintable(row.key));
            }
    }

    void visibility_data() {
        // Columns have to be declared before rows are added, and the streamed cells must follow
        // the same order and types. The names are the ones that QFETCH uses in visibility().
        QTest::addColumn<QString>("row");
        QTest::addColumn<DevicePolicy>("policy");
        QTest::addColumn<bool>("visible");
        QTest::newRow("kiosk app, lock-down off") << s("kioskApp") << DevicePolicy{} << false;
        QTest::newRow("kiosk app, lock-down on")
            << s("kioskApp") << DevicePolicy{.kioskMode = true} << true;
        QTest::newRow("lock-down switch") << s("kioskMode") << DevicePolicy{} << true;
        // These four rows depend on the password switch. addRow builds a distinct name from the
        // format for each, so a failure tells which row it was.
        for (const char *row : {"passwordQuality", "passwordMinimumLength",
                                "passwordExpirationDays", "passwordHistoryLength"}) {
            QTest::addRow("%s, password off", row) << s(row) << DevicePolicy{} << false;
            QTest::addRow("%s, password on", row)
                << s(row) << DevicePolicy{.passwordEnabled = true} << true;
        }
        // The wipe count stays visible with the password off, unlike the other numeric password
        // rows, so it must not be folded into the loop above.
        QTest::newRow("wipe count, password off")
            << s("maximumFailedPasswordsForWipe") << DevicePolicy{} << true;
        QTest::newRow("vpn lockdown, no package") << s("vpnLockdown") << DevicePolicy{} << false;
        // Presence alone is not enough to show the lockdown row: an optional that holds empty text
        // must count as no package.
        QTest::newRow("vpn lockdown, empty package") << s("vpnLockdown") << withVpn("") << false;
        QTest::newRow("vpn lockdown, package") << s("vpnLockdown") << withVpn("com.vpn") << true;
        QTest::newRow("wifi password, no SSID") << s("wifiPassphrase") << DevicePolicy{} << false;
        QTest::newRow("wifi password, empty SSID") << s("wifiPassphrase") << withSsid("") << false;
        QTest::newRow("wifi password, SSID") << s("wifiPassphrase") << withSsid("Office") << true;
        // The note has no field but is still a known row and is shown, whereas an unknown key is
        // treated as hidden rather than as an error.
        QTest::newRow("closing note") << s("closingNote") << DevicePolicy{} << true;
        QTest::newRow("unknown row") << s("nothing") << DevicePolicy{} << false;
    }
    void visibility() {
        QFETCH(QString, row);
        QFETCH(DevicePolicy, policy);
        QFETCH(bool, visible);
        QCOMPARE(isRowVisible(policy, row), visible);
    }

    // Text typed into a count field.
    void integerInput_data() {
        QTest::addColumn<QVariant>("input");
        // Cells are matched by exact type, which is why the expected values are written as
        // qint64(0) and not as a plain int. The inputs are wrapped in QVariant for the same
        // reason.
        QTest::addColumn<qint64>("stored");
        QTest::newRow("letters") << QVariant(s("abc")) << qint64(0);
        QTest::newRow("spaces around") << QVariant(s(" 12 ")) << qint64(12);
        QTest::newRow("empty") << QVariant(s("")) << qint64(0);
        QTest::newRow("blank") << QVariant(s("   ")) << qint64(0);
        // A minus sign is accepted and the value is stored as it is, without being clamped to 0.
        QTest::newRow("negative") << QVariant(s("-5")) << qint64(-5);
        QTest::newRow("inner space") << QVariant(s("1 2")) << qint64(0);
        QTest::newRow("fraction") << QVariant(s("12.5")) << qint64(0);
        // Twenty nines exceed the qint64 range, and the result is 0 instead of the nearest limit.
        // The next row, 2^63 - 1, is the largest value that still gets through.
        QTest::newRow("too large") << QVariant(s("99999999999999999999")) << qint64(0);
        QTest::newRow("largest") << QVariant(s("9223372036854775807"))
                                 << std::numeric_limits<qint64>::max();
        QTest::newRow("number") << QVariant(42) << qint64(42);
    }
    void integerInput() {
        QFETCH(QVariant, input);
        QFETCH(qint64, stored);
        // Starting from 99, which no table row expects, proves that a 0 was written by the call
        // and not left over from the default.
        DevicePolicy policy{.passwordMinimumLength = 99};
        // Unreadable text still counts as accepted input: "abc" returns true and stores 0. This
        // differs from a drop-down, which refuses an unknown value.
        QVERIFY(setFieldFromInput(policy, u"passwordMinimumLength", input));
        QCOMPARE(policy.passwordMinimumLength, stored);
        QCOMPARE(fieldValue(policy, u"passwordMinimumLength").value<qint64>(), stored);
    }

    void textInput_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input");
        // An absent value has to be written as std::optional<QString>(), because std::nullopt has
        // a type of its own and would not match the column.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("trimmed") << s("kioskApp") << s("  com.a ") << std::optional(s("com.a"));
        QTest::newRow("blank is absent")
            << s("alwaysOnVpnPackage") << s("   ") << std::optional<QString>();
        QTest::newRow("empty is absent") << s("wifiSsid") << s("") << std::optional<QString>();
        QTest::newRow("message trimmed")
            << s("ownerLockScreenInfo") << s(" Call 555\n") << std::optional(s("Call 555"));
        // The passphrase is exempt from trimming, as spaces can be part of it. Thus "   " is a
        // stored value here, while the same text clears the VPN package.
        QTest::newRow("passphrase as typed")
            << s("wifiPassphrase") << s("  pass word ") << std::optional(s("  pass word "));
        QTest::newRow("passphrase of spaces")
            << s("wifiPassphrase") << s("   ") << std::optional(s("   "));
        QTest::newRow("empty passphrase")
            << s("wifiPassphrase") << s("") << std::optional<QString>();
    }
    void textInput() {
        QFETCH(QString, field);
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, stored);
        DevicePolicy policy;
        // The rows of this table must name existing text fields: findRow is dereferenced without a
        // check, and std::get throws for a field of another type.
        const auto member = std::get<std::optional<QString> DevicePolicy::*>(findRow(field)->field);
        // The old text makes clearing observable, since an absent result can then only come from
        // the call having reset the member.
        policy.*member = s("old");
        QVERIFY(setFieldFromInput(policy, field, input));
        QCOMPARE(policy.*member, stored);
    }

    // A VPN package of only spaces hides the lockdown switch again.
    void clearingVpnHidesLockdown() {
        DevicePolicy policy;
        // The same policy is edited twice, so the second check shows that visibility follows the
        // current value and is not remembered from the first edit.
        setFieldFromInput(policy, u"alwaysOnVpnPackage", s("com.vpn"));
        QVERIFY(isRowVisible(policy, u"vpnLockdown"));
        setFieldFromInput(policy, u"alwaysOnVpnPackage", s("  "));
        QVERIFY(!isRowVisible(policy, u"vpnLockdown"));
    }

    void passwordSwitch_data() {
        QTest::addColumn<QString>("qualityBefore");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("qualityAfter");
        // Turning the password on without a chosen quality picks NUMERIC. Where a quality is
        // already set, or the switch goes off, the stored one stays.
        QTest::newRow("on from unspecified")
            << s("PASSWORD_QUALITY_UNSPECIFIED") << true << s("NUMERIC");
        QTest::newRow("on keeps a chosen quality") << s("ALPHABETIC") << true << s("ALPHABETIC");
        QTest::newRow("off keeps the quality") << s("COMPLEX") << false << s("COMPLEX");
        QTest::newRow("off from unspecified")
            << s("PASSWORD_QUALITY_UNSPECIFIED") << false << s("PASSWORD_QUALITY_UNSPECIFIED");
    }
    void passwordSwitch() {
        QFETCH(QString, qualityBefore);
        QFETCH(bool, on);
        QFETCH(QString, qualityAfter);
        // Starting from !on makes every table row a real change of the switch. The length of 6 is
        // there to show that the other password settings survive it.
        DevicePolicy policy{
            .passwordEnabled = !on, .passwordQuality = qualityBefore, .passwordMinimumLength = 6};
        QVERIFY(setFieldFromInput(policy, u"passwordEnabled", on));
        QCOMPARE(policy.passwordEnabled, on);
        QCOMPARE(policy.passwordQuality, qualityAfter);
        QCOMPARE(policy.passwordMinimumLength, qint64(6));
    }

    void dropDowns_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("encryption default")
            << s("encryptionPolicy") << s("ENCRYPTION_POLICY_UNSPECIFIED") << 0;
        QTest::newRow("encryption with password")
            << s("encryptionPolicy") << s("ENABLED_WITH_PASSWORD") << 2;
        // An index of 0 does not prove that the first option is stored. A value missing from the
        // options, such as ASK below, is also shown as the first one.
        QTest::newRow("play store unspecified shows the first option")
            << s("playStoreMode") << s("PLAY_STORE_MODE_UNSPECIFIED") << 0;
        QTest::newRow("approved apps only") << s("playStoreMode") << s("WHITELIST") << 1;
        QTest::newRow("permission deny") << s("defaultPermissionPolicy") << s("DENY") << 2;
        QTest::newRow("unknown permission") << s("defaultPermissionPolicy") << s("ASK") << 0;
        QTest::newRow("weak biometric") << s("passwordQuality") << s("BIOMETRIC_WEAK") << 6;
    }
    void dropDowns() {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        QFETCH(int, shown);
        DevicePolicy policy;
        // A reference into the policy, so each later comparison sees what the calls in between did
        // to the member.
        QString &member = policy.*std::get<QString DevicePolicy::*>(findRow(field)->field);
        member = stored;
        QCOMPARE(selectedOptionIndex(policy, field), shown);
        // Showing a value does not change it; only a pick from the table does.
        QCOMPARE(member, stored);
        // A value outside the row's options is refused with false, and the earlier value survives.
        QVERIFY(!setFieldFromInput(policy, field, s("NOT_OFFERED")));
        QCOMPARE(member, stored);
        const QString first = findRow(field)->options.first().value;
        QVERIFY(setFieldFromInput(policy, field, first));
        QCOMPARE(member, first);
    }

    void unknownAndFieldlessRows() {
        DevicePolicy policy;
        QVERIFY(!fieldValue(policy, u"nothing").isValid());
        QVERIFY(!setFieldFromInput(policy, u"nothing", true));
        // The closing note is a known row without a field, and it gives the same answers as an
        // unknown key: an invalid value on reading and false on writing.
        QVERIFY(!fieldValue(policy, u"closingNote").isValid());
        QVERIFY(!setFieldFromInput(policy, u"closingNote", s("x")));
        // A switch has no options, so the index is -1. That keeps it apart from 0, which a
        // drop-down returns for a value it does not recognise.
        QCOMPARE(selectedOptionIndex(policy, u"cameraDisabled"), -1);
        QCOMPARE(policy, DevicePolicy{});
    }

    void absentTextReadsEmpty() {
        const QVariant value = fieldValue(DevicePolicy{}, u"kioskApp");
        // The type is checked because an invalid QVariant also converts to an empty string.
        // Without this line, an absent text could not be told from an unknown row.
        QCOMPARE(value.metaType(), QMetaType::fromType<QString>());
        QCOMPARE(value.toString(), QString());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// the class definition, as the next line does.
BREVANT_TEST_MAIN(TestPolicyFields)
#include "test_policy_fields.moc"

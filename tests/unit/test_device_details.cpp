// Reading a device's details from its resource, and taking one resource out of the fleet reply.
#include "await.h"
#include "device_details.h"
#include "device_resource_reader.h"
#include "failure.h"
#include "fleet_sample.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Nothing is requested from this address. The readers only need it for their failure texts, which
// refusedLikeTheFleet() compares word for word.
const QString baseUrl = QStringLiteral("http://127.0.0.1:8000");
// The text shown where a value is missing or unusable. Rows that expect it also require the fact's
// value to be null.
const QString dash = QStringLiteral("—");
// The reading's "now"; security patch ages count in the local calendar.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-15T12:00:00Z"), Qt::ISODate);

// A mistyped literal ends the whole run. Without that it would parse as an empty object, and the
// many rows that expect "—" would pass without testing anything.
QJsonObject objectOf(const QByteArray &json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", qPrintable(error.errorString()));
    return document.object();
}

// Joins the four cards into one list. Posture, non-compliance entries and apps are no facts and
// are checked on their own.
QList<DetailFact> allFacts(const DeviceDetails &d) {
    return d.identity + d.software + d.management + d.hardware;
}

// The list is static so that the returned pointer outlives the call. The next call replaces the
// list, so a pointer must be used before then. Gives null for an unknown key.
const DetailFact *factNamed(const DeviceDetails &d, const QString &key) {
    static QList<DetailFact> facts;
    facts = allFacts(d);
    for (const DetailFact &fact : facts)
        if (fact.key == key)
            return &fact;
    return nullptr;
}

// The cards show local time, so the expected text is worked out in the zone of the machine running
// the test. Seconds are dropped, as on the cards.
QString local(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A resource as the development Central writes one, with every member the tab shows.
const QByteArray typical = R"({
  "name": "enterprises/LC0abc/devices/3f9a0c",
  "state": "ACTIVE", "appliedState": "ACTIVE",
  "policyName": "enterprises/LC0abc/policies/default",
  "appliedPolicyName": "enterprises/LC0abc/policies/device-3f9a0c",
  "appliedPolicyVersion": "12", "policyCompliant": false, "apiLevel": 34,
  "managementMode": "DEVICE_OWNER", "ownership": "COMPANY_OWNED",
  "enrollmentTime": "2026-06-01T08:00:00Z",
  "lastStatusReportTime": "2026-12-15T08:59:30.123456789Z",
  "lastPolicySyncTime": "2026-12-15T11:58:00Z",
  "hardwareInfo": {"brand": "google", "manufacturer": "Google", "model": "Pixel 8",
                   "serialNumber": "3A12BC34DE"},
  "softwareInfo": {"androidVersion": "14", "androidBuildNumber": "UQ1A.240105.004",
                   "securityPatchLevel": "2026-11-05", "androidDevicePolicyVersionName": "121.03.2",
                   "androidDevicePolicyVersionCode": 2301, "primaryLanguageCode": "de-DE",
                   "systemUpdateInfo": {"updateStatus": "OS_UPDATE_AVAILABLE"}},
  "memoryInfo": {"totalRam": "8273461248", "totalInternalStorage": "128000000000"},
  "networkInfo": {"imei": "356938035643809", "wifiMacAddress": "a4:50:46:12:34:56",
                  "networkOperatorName": "Telekom",
                  "telephonyInfos": [{"phoneNumber": "+49 151 23456789", "carrierName": "O2"},
                                     {"carrierName": "Telekom"}]},
  "displays": [{"width": 1080, "height": 2400, "density": 428}, {"width": 720, "height": 720}],
  "powerManagementEvents": [
    {"eventType": "BATTERY_LEVEL_COLLECTED", "createTime": "2026-12-15T09:00:00Z", "batteryLevel": 76},
    {"eventType": "BATTERY_LEVEL_COLLECTED", "createTime": "2026-12-14T09:00:00Z", "batteryLevel": 99},
    {"eventType": "POWER_CONNECTED", "createTime": "2026-12-15T10:00:00Z"}],
  "nonComplianceDetails": [
    {"settingName": "passwordPolicies", "nonComplianceReason": "USER_ACTION", "currentValue": 4},
    {"settingName": "applications", "nonComplianceReason": "APP_NOT_INSTALLED",
     "packageName": "com.microsoft.teams"},
    {"settingName": "kioskCustomization", "nonComplianceReason": "SOMETHING_NEW",
     "currentValue": {"statusBar": "HIDDEN"}}],
  "securityPosture": {"devicePosture": "AT_RISK", "postureDetails": [
    {"securityRisk": "COMPROMISED_OS",
     "advice": [{"defaultMessage": "Reset the device to factory settings."}]}]},
  "applicationReports": [
    {"packageName": "com.android.chrome", "displayName": "Chrome", "versionName": "131.0.1",
     "versionCode": 676, "state": "INSTALLED", "applicationSource": "SYSTEM_APP_UPDATED_VERSION"},
    {"packageName": "com.example.survey", "versionCode": "17", "state": "REMOVED",
     "applicationSource": "INSTALLED_FROM_PLAY_STORE"},
    {"packageName": "com.example.new", "applicationSource": "SIDELOADED"}]
})";

} // namespace

// The tests need no server and no set-up: JSON literals go through DeviceDetails::fromAmapi() with
// the fixed "now", and hand-made replies go through the resource readers. Qt Test pairs each
// "_data" slot with its test by name, so the two have to be renamed together.
class TestDeviceDetails : public QObject {
    Q_OBJECT

private slots:
    // One fact of a resource: as shown, and whether it is drawn in the warning colour.
    void factsAsShown_data() {
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");

        // The warning defaults to false and is compared in each row, so a row that leaves it out
        // also checks that the fact is not drawn as a warning.
        const auto row = [](const char *name, const QByteArray &resource, const char *key,
                            const QString &text, bool warning = false) {
            QTest::newRow(name) << resource << QString::fromLatin1(key) << text << warning;
        };
        row("typical: friendly name", typical, "friendly_name", "Pixel 8");
        // The ID is the part of "name" after the last slash.
        row("typical: ID from the name", typical, "id", "3f9a0c");
        row("typical: serial", typical, "serial_number", "3A12BC34DE");
        // Only the first of the two telephony entries has a number. The other is skipped and
        // leaves no empty place or stray comma.
        row("typical: phone numbers", typical, "phone_numbers", "+49 151 23456789");
        // The operator's name equals the second entry's carrier and is shown once, not twice.
        row("typical: carriers, operator last", typical, "carriers", "O2, Telekom");
        row("typical: Android with API level", typical, "android_version", "14 (API 34)");
        // From 5 November to 15 December: 25 days to the end of November and 15 more make 40, well
        // within the 90 that go without a warning.
        row("typical: patch age", typical, "security_patch_level", "2026-11-05 · 40 days");
        // The code is a JSON number here and a text in the "version code alone" row; both forms
        // are accepted.
        row("typical: policy app version", typical, "device_policy_version", "121.03.2 (2301)");
        row("typical: update status in words", typical, "system_update", "OS update available");
        row("typical: management mode in words", typical, "management_mode",
            "Fully managed (device owner)");
        // 1 June to 1 December is 183 days, and 14 more make 197. The remaining four hours are
        // dropped.
        row("typical: enrolment", typical, "enrollment_time",
            local("2026-06-01T08:00:00Z") + " · 197 days ago");
        // The resource gives nine decimals of a second, and the time still has to parse. The age
        // is a little over three hours and is cut to whole hours.
        row("typical: last report", typical, "last_status_report",
            local("2026-12-15T08:59:30Z") + " · 3 h ago");
        row("typical: last sync", typical, "last_policy_sync",
            local("2026-12-15T11:58:00Z") + " · 2 min ago");
        // The resource names two policies. The applied one wins over the assigned "default".
        row("typical: applied policy's ID", typical, "policy", "device-3f9a0c");
        row("typical: not compliant", typical, "compliant", "No", true);
        // Sizes use powers of 1000: 8273461248 bytes are 8.27 GB, shown as 8.3. Powers of 1024
        // would give 7.7. The resource sends the number as text.
        row("typical: RAM", typical, "total_ram", "8.3 GB");
        row("typical: storage", typical, "internal_storage", "128 GB");
        // The second display has no density, so its "dpi" part is left out and the size is still
        // shown.
        row("typical: displays", typical, "displays", "1080 × 2400 px, 428 dpi, 720 × 720 px");
        // The older reading of 99 must not win, and neither must the later POWER_CONNECTED event,
        // which carries no level.
        row("typical: latest battery event", typical, "battery",
            "76 % · " + local("2026-12-15T09:00:00Z") + " · 3 h ago");

        // 1 September to 15 December is 29 + 31 + 30 + 15 = 105 days. The next row, from 16
        // September, comes to exactly 90 and has no warning, so the warning starts above 90 and
        // not at it.
        row("patch older than 90 days", R"({"softwareInfo":{"securityPatchLevel":"2026-09-01"}})",
            "security_patch_level", "2026-09-01 · 105 days", true);
        row("patch of exactly 90 days", R"({"softwareInfo":{"securityPatchLevel":"2026-09-16"}})",
            "security_patch_level", "2026-09-16 · 90 days");
        // Text that is no date is shown as sent, without an age and without a warning.
        row("patch that is no date", R"({"softwareInfo":{"securityPatchLevel":"soon"}})",
            "security_patch_level", "soon");
        // An empty "name" counts as missing, so the "id" member is used.
        row("ID member when the name is empty", R"({"name":"","id":"7"})", "id", "7");
        row("friendly name falls back to the ID", R"({"name":"e/LC/devices/ab12"})",
            "friendly_name", "ab12");
        row("top-level model without hardwareInfo", R"({"model":"TC52"})", "model", "TC52");
        row("API level alone", R"({"apiLevel":33})", "android_version", "API 33");
        row("version code alone", R"({"softwareInfo":{"androidDevicePolicyVersionCode":"88"}})",
            "device_policy_version", "88");
        // A code without words of its own is shown as sent, so that a new value from the service
        // stays visible.
        row("unknown management mode as sent", R"({"managementMode":"FUTURE_MODE"})",
            "management_mode", "FUTURE_MODE");
        row("compliant", R"({"policyCompliant":true})", "compliant", "Yes");
        // A device clock may run slightly ahead: two minutes is accepted and reads as "just now".
        // The row with a time 30 minutes ahead expects "—", so the limit lies somewhere between
        // the two.
        row("report time a little ahead (the clocks differ)",
            R"({"lastStatusReportTime":"2026-12-15T12:02:00Z"})", "last_status_report",
            local("2026-12-15T12:02:00Z") + " · just now");
        row("small memory", R"({"memoryInfo":{"totalRam":512}})", "total_ram", "512 B");
        // The level is rounded to a whole percent, 41.6 to 42. Without a creation time the date
        // and the age are both left out.
        row("battery event without time", R"({"powerManagementEvents":[
            {"eventType":"BATTERY_LEVEL_COLLECTED","batteryLevel":41.6}]})",
            "battery", "42 %");

        // Absent, null or of another type: "—", and never a failure.
        row("absent hardwareInfo", "{}", "serial_number", dash);
        row("null serial", R"({"hardwareInfo":{"serialNumber":null}})", "serial_number", dash);
        // Text made only of spaces counts as missing, or the card would show a seemingly empty
        // fact.
        row("blank serial", R"({"hardwareInfo":{"serialNumber":"  "}})", "serial_number", dash);
        row("hardwareInfo a text", R"({"hardwareInfo":"Pixel"})", "brand", dash);
        row("softwareInfo a number", R"({"softwareInfo":5})", "android_version", dash);
        row("patch level an object", R"({"softwareInfo":{"securityPatchLevel":{}}})",
            "security_patch_level", dash);
        row("memory a list", R"({"memoryInfo":[1,2]})", "total_ram", dash);
        // Sizes may come as text, but only when the text is a number.
        row("RAM a word", R"({"memoryInfo":{"totalRam":"lots"}})", "total_ram", dash);
        row("RAM negative", R"({"memoryInfo":{"totalRam":-1}})", "total_ram", dash);
        row("networkInfo true", R"({"networkInfo":true})", "imei", dash);
        row("telephonyInfos a text", R"({"networkInfo":{"telephonyInfos":"O2"}})", "carriers",
            dash);
        // Items are judged one by one: a number, a null and an object whose phone number has the
        // wrong type each add nothing, so no number is left to show.
        row("telephony items of other types",
            R"({"networkInfo":{"telephonyInfos":[1,null,{"phoneNumber":{}}]}})", "phone_numbers",
            dash);
        row("displays an object", R"({"displays":{"width":1}})", "displays", dash);
        // A display needs both sizes as numbers. The valid height doesn't save the second item.
        row("display sizes as words", R"({"displays":[5,{"width":"wide","height":2}]})", "displays",
            dash);
        row("events a number", R"({"powerManagementEvents":42})", "battery", dash);
        // Unlike a memory size, a battery level is taken only as a JSON number.
        row("battery level a text", R"({"powerManagementEvents":[
            {"eventType":"BATTERY_LEVEL_COLLECTED","batteryLevel":"76"}]})",
            "battery", dash);
        row("enrolment time a number", R"({"enrollmentTime":5})", "enrollment_time", dash);
        row("enrolment time no time", R"({"enrollmentTime":"yesterday"})", "enrollment_time", dash);
        // A text "false" is not read as a refusal. Showing "No" here would raise a warning that
        // the resource doesn't support.
        row("compliance the text false", R"({"policyCompliant":"false"})", "compliant", dash);
        row("policy name a list", R"({"policyName":["default"]})", "policy", dash);
        row("update info a text", R"({"softwareInfo":{"systemUpdateInfo":"UP_TO_DATE"}})",
            "system_update", dash);

        // Values no device can report: "—".
        row("battery above 100", R"({"powerManagementEvents":[
            {"eventType":"BATTERY_LEVEL_COLLECTED","batteryLevel":140}]})",
            "battery", dash);
        row("battery below 0", R"({"powerManagementEvents":[
            {"eventType":"BATTERY_LEVEL_COLLECTED","batteryLevel":-3}]})",
            "battery", dash);
        row("report time in the future", R"({"lastStatusReportTime":"2026-12-15T12:30:00Z"})",
            "last_status_report", dash);
        row("enrolment next year", R"({"enrollmentTime":"2027-12-15T12:00:00Z"})",
            "enrollment_time", dash);
        // Numbers are not turned into text for these members, unlike the device ID, where a
        // numeric "id" is accepted.
        row("serial a number", R"({"hardwareInfo":{"serialNumber":12345}})", "serial_number", dash);
        row("model a number", R"({"hardwareInfo":{"model":7}})", "model", dash);
        row("Android version a number", R"({"softwareInfo":{"androidVersion":14}})",
            "android_version", dash);
    }
    void factsAsShown() {
        QFETCH(QByteArray, resource);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        const DeviceDetails details = DeviceDetails::fromAmapi(objectOf(resource), now);
        const DetailFact *fact = factNamed(details, key);
        // The key has to exist even when its value is missing: a fact is shown as "—" and not
        // dropped from its card.
        QVERIFY2(fact, qPrintable(key));
        QCOMPARE(fact->text, text);
        QCOMPARE(fact->warning, warning);
        // The dash is only display text. The null value underneath is what lets toJson() and other
        // readers tell a missing value from a real one.
        if (text == dash)
            QVERIFY(fact->value.isNull());
        // Every fact of every card shows something.
        for (const DetailFact &other : allFacts(details))
            QVERIFY2(!other.text.isEmpty(), qPrintable(other.key));
    }

    // Members whose every part is absent, null or of another type: every fact "—", no entries.
    // Non-compliance details that cannot be read are told, never taken for none.
    void unreadableReasonsAreTold_data() {
        QTest::addColumn<QByteArray>("resource");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<int>("listed");
        // A missing member and an empty list both mean that there are no reasons to show, so
        // neither raises the flag, even when the device is reported as not compliant.
        QTest::newRow("none sent") << QByteArray(R"({"policyCompliant":false})") << false << 0;
        QTest::newRow("an empty list")
            << QByteArray(R"({"nonComplianceDetails":[]})") << false << 0;
        QTest::newRow("a text") << QByteArray(R"({"nonComplianceDetails":"camera"})") << true << 0;
        QTest::newRow("an object")
            << QByteArray(R"({"nonComplianceDetails":{"a":1}})") << true << 0;
        // The flag and the entries are independent: the number 7 can't be read and sets the flag,
        // while the readable entry next to it is still listed, hence a count of 1.
        QTest::newRow("a list with a number")
            << QByteArray(R"({"nonComplianceDetails":[{"settingName":"camera"},7]})") << true << 1;
    }
    void unreadableReasonsAreTold() {
        QFETCH(QByteArray, resource);
        QFETCH(bool, unreadable);
        QFETCH(int, listed);
        const DeviceDetails details = DeviceDetails::fromAmapi(objectOf(resource), now);
        QCOMPARE(details.reasonsUnreadable, unreadable);
        QCOMPARE(details.nonCompliance.size(), listed);
    }

    void nothingUsable_data() {
        QTest::addColumn<QByteArray>("resource");
        QTest::newRow("empty") << QByteArray("{}");
        // (The ID follows the fleet's rule, which renders any value of "name" or "id".)
        QByteArray nulls = R"({"name":null,"id":null)";
        // All three bodies start from the same prefix, left without its closing brace. The loop
        // adds one member at a time, and the brace follows when the row is added.
        QByteArray numbers = nulls;
        QByteArray texts = nulls;
        for (const char *member : {"model",
                                   "state",
                                   "appliedState",
                                   "policyName",
                                   "appliedPolicyName",
                                   "appliedPolicyVersion",
                                   "policyCompliant",
                                   "apiLevel",
                                   "managementMode",
                                   "ownership",
                                   "enrollmentTime",
                                   "lastStatusReportTime",
                                   "lastPolicySyncTime",
                                   "hardwareInfo",
                                   "softwareInfo",
                                   "memoryInfo",
                                   "networkInfo",
                                   "displays",
                                   "powerManagementEvents",
                                   "nonComplianceDetails",
                                   "securityPosture",
                                   "applicationReports"}) {
            // A QByteArray and not a bare literal: adding a character to a literal would move a
            // pointer instead of joining text.
            const QByteArray sep = ",";
            nulls += sep + '"' + member + "\":null";
            // The names follow no JSON type: "numbers" collects lists and "texts" collects
            // objects. For "model" the three bodies gain null, [true,{}] and {"x":[]} in turn. The
            // list also tests members that are rightly lists, since neither of its items is
            // usable.
            numbers += sep + '"' + member + "\":[true,{}]";
            texts += sep + '"' + member + "\":{\"x\":[]}";
        }
        QTest::newRow("all null") << nulls + "}";
        QTest::newRow("all lists") << numbers + "}";
        QTest::newRow("all objects") << texts + "}";
        QTest::newRow("report members of the wrong type")
            << QByteArray(R"({"nonComplianceDetails":"USER_ACTION","powerManagementEvents":42,
                "securityPosture":["AT_RISK"],"applicationReports":{"packageName":"x"}})");
        // Here the outer types are right and the faults lie one level down, so the readers get
        // past the first type check and have to reject each item or member.
        QTest::newRow("report items of the wrong type")
            << QByteArray(R"({"nonComplianceDetails":[1,"x",null],"applicationReports":[[],7],
                "securityPosture":{"devicePosture":5,"postureDetails":[{"advice":"x"},3]}})");
    }
    void nothingUsable() {
        QFETCH(QByteArray, resource);
        const DeviceDetails details = DeviceDetails::fromAmapi(objectOf(resource), now);
        // "name" and "id" are null in the generated bodies and absent from the others, so even the
        // ID has to come out as "—". A member that can't be read must not raise a warning either.
        for (const DetailFact &fact : allFacts(details)) {
            QVERIFY2(fact.text == dash, qPrintable(fact.key + ": " + fact.text));
            QVERIFY(fact.value.isNull());
            QVERIFY(!fact.warning);
        }
        QVERIFY(details.nonCompliance.isEmpty());
        QVERIFY(details.apps.isEmpty());
        QCOMPARE(details.posture, dash);
        QVERIFY(details.postureAdvice.isEmpty());
    }

    // Each known code has its own phrase, compared exactly. A code without one passes through
    // unchanged, which is how "SOMETHING_NEW" also appears among the entries of the typical
    // resource.
    void reasonCodesInWords_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("user action") << "USER_ACTION"
                                     << "Waiting for the user to act";
        QTest::newRow("app not installed") << "APP_NOT_INSTALLED"
                                           << "App not installed";
        QTest::newRow("API level") << "API_LEVEL"
                                   << "Not supported by this Android version";
        QTest::newRow("management mode") << "MANAGEMENT_MODE"
                                         << "Not supported in this management mode";
        QTest::newRow("invalid value") << "INVALID_VALUE"
                                       << "Invalid value";
        QTest::newRow("unsupported") << "UNSUPPORTED"
                                     << "Not supported by the device";
        QTest::newRow("app installed") << "APP_INSTALLED"
                                       << "App is installed";
        QTest::newRow("pending") << "PENDING"
                                 << "Not applied yet";
        QTest::newRow("app incompatible") << "APP_INCOMPATIBLE"
                                          << "App incompatible with the device";
        QTest::newRow("app not updated") << "APP_NOT_UPDATED"
                                         << "App not updated";
        QTest::newRow("device incompatible") << "DEVICE_INCOMPATIBLE"
                                             << "Device incompatible";
        QTest::newRow("project not permitted") << "PROJECT_NOT_PERMITTED"
                                               << "Not permitted for this project";
        QTest::newRow("unspecified") << "NON_COMPLIANCE_REASON_UNSPECIFIED"
                                     << "Unspecified reason";
        QTest::newRow("unknown code as sent") << "SOMETHING_NEW"
                                              << "SOMETHING_NEW";
        QTest::newRow("missing") << "" << dash;
    }
    void reasonCodesInWords() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(nonComplianceReasonText(code), text);
    }

    // The entries, the posture and the apps of one resource, in the resource's order.
    void entriesPostureAndApps() {
        const DeviceDetails d = DeviceDetails::fromAmapi(objectOf(typical), now);
        // The fields in order are the setting, the reason in words, the code as sent, the package
        // and the current value. The value may be of any JSON type and becomes text: the number 4
        // turns into "4" and the object into compact JSON.
        const QList<NonComplianceLine> lines{
            {"passwordPolicies", "Waiting for the user to act", "USER_ACTION", "", "4"},
            {"applications", "App not installed", "APP_NOT_INSTALLED", "com.microsoft.teams", ""},
            {"kioskCustomization", "SOMETHING_NEW", "SOMETHING_NEW", "",
             R"({"statusBar":"HIDDEN"})"}};
        QCOMPARE(d.nonCompliance, lines);
        QCOMPARE(d.posture, QStringLiteral("At risk"));
        // The advice sits two lists deep, in the "advice" of each posture detail, and is flattened
        // into plain lines.
        QCOMPARE(d.postureAdvice, QStringList{"Reset the device to factory settings."});

        // Fallbacks by app: the second has no display name, so the package name stands in, and its
        // version code stands alone. The third has no version or state at all, and its unknown
        // source is shown as sent.
        const QList<AppLine> apps{
            {"Chrome", "com.android.chrome", "131.0.1 (676)", "Installed", "Updated system app"},
            {"com.example.survey", "com.example.survey", "17", "Removed", "Play Store"},
            {"com.example.new", "com.example.new", dash, dash, "SIDELOADED"}};
        QCOMPARE(d.apps, apps);

        // For scripts: stable keys, codes as sent, null where nothing is known.
        const QJsonObject json = d.toJson();
        QCOMPARE(json["id"].toString(), QStringLiteral("3f9a0c"));
        // The card shows words for this code, but the JSON keeps the code, so that rewording the
        // tab doesn't break a script.
        QCOMPARE(json["management"]["management_mode"].toString(), QStringLiteral("DEVICE_OWNER"));
        // Given in UTC and cut from nine decimals to milliseconds, unlike the card, which shows
        // local time to the minute.
        QCOMPARE(json["management"]["last_status_report"].toString(),
                 QStringLiteral("2026-12-15T08:59:30.123Z"));
        // The exact byte count, not the rounded "8.3 GB". It is too large for 32 bits, hence
        // toInteger() and the LL suffix.
        QCOMPARE(json["hardware"]["total_ram"].toInteger(), 8273461248LL);
        // The resource has no such member. A key missing from the JSON would read as undefined,
        // which differs from null, so this also proves that the key is written.
        QCOMPARE(json["identity"]["meid"], QJsonValue(QJsonValue::Null));
        QCOMPARE(json["non_compliance"][2]["reason"].toString(), QStringLiteral("SOMETHING_NEW"));
        // The entry on screen holds an empty text for the missing value; the JSON says null
        // instead.
        QCOMPARE(json["non_compliance"][1]["current_value"], QJsonValue(QJsonValue::Null));
        QCOMPARE(json["security_posture"]["posture"].toString(), QStringLiteral("AT_RISK"));
        QCOMPARE(json["apps"].toArray().size(), 3);
        QCOMPARE(json["apps"][2]["version"], QJsonValue(QJsonValue::Null));
    }

    void humanUnitsAndAges_data() {
        // QTest needs the streamed type to match the column exactly, which is why each number
        // below is wrapped in qint64.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Plain bytes have no decimal, while 1000 already moves to the next unit and gets one:
        // "1.0 KB".
        QTest::newRow("bytes") << qint64(999) << "999 B";
        QTest::newRow("kilobytes") << qint64(1000) << "1.0 KB";
        // 999,960 bytes are 999.96 KB, which would round to "1000.0 KB". The unit is chosen with
        // the rounding in mind, so the text moves on to "1.0 MB".
        QTest::newRow("rounds up a unit") << qint64(999'960) << "1.0 MB";
        QTest::newRow("three digits without decimals") << qint64(256'000'000'000) << "256 GB";
        QTest::newRow("terabytes") << qint64(2'500'000'000'000) << "2.5 TB";
    }
    void humanUnitsAndAges() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(humanBytes(bytes), text);
    }

    void agoTexts() {
        // Takes an age in seconds and places the moment that long before the fixed "now", so the
        // results don't depend on the clock.
        const auto ago = [](qint64 seconds) {
            return agoText(now.addSecs(-seconds), now);
        };
        // Each pair of values sits on either side of a limit. Ages are cut, never rounded up: 3599
        // seconds are still 59 minutes.
        QCOMPARE(ago(59), QStringLiteral("just now"));
        QCOMPARE(ago(60), QStringLiteral("1 min ago"));
        QCOMPARE(ago(3599), QStringLiteral("59 min ago"));
        QCOMPARE(ago(3 * 3600 + 59), QStringLiteral("3 h ago"));
        // Hours run on past one day, up to 47, and days start at 48 hours. "1 day" therefore never
        // appears.
        QCOMPARE(ago(47 * 3600), QStringLiteral("47 h ago"));
        QCOMPARE(ago(48 * 3600), QStringLiteral("2 days ago"));
    }

    // One device out of a fleet reply: the fast walk finds what the reference reading finds,
    // with the resource's own text, for devices anywhere in the reply and in odd replies.
    void resourceFromTheFleetReply_data() {
        // The start of a row's name matters: the test treats rows named "mark: " and "varied"
        // differently when it checks the raw text. Keep the prefix when adding rows of these
        // kinds.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<bool>("found");

        const QByteArray sample = sampleFleetJson(300, 11, false);
        const QJsonArray devices = QJsonDocument::fromJson(sample).object()["devices"].toArray();
        // Takes the ID by the rule for fleet devices from the parsed sample, so the rows don't
        // depend on what IDs the sample makes up.
        const auto idAt = [&](qsizetype i) {
            return deviceIdOfResource(devices[i].toObject());
        };
        QTest::newRow("first") << sample << idAt(0) << true;
        QTest::newRow("middle") << sample << idAt(150) << true;
        QTest::newRow("last") << sample << idAt(299) << true;
        QTest::newRow("no such device") << sample << "not-there" << false;
        const QByteArray varied = sampleFleetJson(300, 12, true);
        const QJsonArray odd = QJsonDocument::fromJson(varied).object()["devices"].toArray();
        for (qsizetype i : {0, 37, 111, 222}) {
            // The varied sample may hold items that are no objects. They have no ID to look for,
            // so such an index adds no row.
            if (odd[i].isObject())
                QTest::addRow("varied %lld", qlonglong(i))
                    << varied << deviceIdOfResource(odd[i].toObject()) << true;
        }
        // The first name decodes to "e/d/ab", so that device is "ab" and not the one wanted. The
        // nested object named "7" is no device either; the match has to be the item whose own "id"
        // is "7".
        QTest::newRow("ID member, escaped name")
            << QByteArray(R"({"devices":[{"name":"e/d/a\u0062"},{"id":"7","x":[{"name":"7"}]}]})")
            << "7" << true;
        // The escape has to be decoded before comparing: the raw bytes never contain "ab".
        QTest::newRow("escaped name")
            << QByteArray(R"({"devices":[{"name":"e/d/a\u0062"}]})") << "ab" << true;
        QTest::newRow("numeric ID") << QByteArray(R"({"devices":[{"id":7}]})") << "7" << true;
        // Both names end in "x". The fast walk has to settle on the same one as the reference, and
        // the differing "n" would show a wrong choice.
        QTest::newRow("first of two with the ID")
            << QByteArray(R"({"devices":[{"name":"a/x","n":1},{"name":"b/x","n":2}]})") << "x"
            << true;
        // The second list replaces the first, so the walk can't settle for a match in the first
        // "devices" it meets.
        QTest::newRow("repeated devices member: the last counts")
            << QByteArray(R"({"devices":[{"name":"x"}],"devices":[{"name":"y"}]})") << "x" << false;
        // A null list simply has no devices. An object in the same place is refused as a failure,
        // as refusedLikeTheFleet() shows.
        QTest::newRow("devices null") << QByteArray(R"({"devices":null})") << "x" << false;
        QTest::newRow("no devices member")
            << QByteArray(R"({"other":[{"name":"x"}]})") << "x" << false;
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF{\"devices\":[{\"name\":\"x\"}]}") << "x" << true;
        // Qt drops the mark at the start of a plain string and keeps it in an escaped one.
        QTest::newRow("mark: byte order mark starting a plain name")
            << QByteArray("{\"devices\":[{\"name\":\"\xEF\xBB\xBFx\"}]}") << "x" << true;
        // Once the mark is dropped the name is empty, and an empty name gives way to the "id"
        // member.
        QTest::newRow("mark: byte order mark alone as the name")
            << QByteArray("{\"devices\":[{\"name\":\"\xEF\xBB\xBF\",\"id\":\"y\"}]}") << "y"
            << true;
        // Here the mark is part of the ID, so the wanted ID has to contain it too.
        QTest::newRow("mark: byte order mark starting an escaped ID")
            << QByteArray("{\"devices\":[{\"id\":\"\\ufeffx\"}]}") << QStringLiteral("\uFEFFx")
            << true;
        // Brackets, quotes and backslashes inside strings are not structure.
        QTest::newRow("structure inside strings")
            << QByteArray("{\"a\":\"}{[\",\"devices\":[{\"name\":\"e/d/a\",\"note\":"
                          "\"}]\\\"{\\\\\"},{\"name\":\"e/d/x\",\"n\":\"\\\\\"}]}")
            << "x" << true;
        // The third item is a list that holds a matching object, but only direct items of
        // "devices" count. The match is the last item, followed by a space and another member.
        QTest::newRow("items that are not objects")
            << QByteArray(R"({"devices":[1,"x",[{"name":"x"}],null,{"name":"x"}] , "z":[]})") << "x"
            << true;
        // Only "devices" at the top level is the fleet, and that one is empty here.
        QTest::newRow("nested devices member is not the fleet's")
            << QByteArray(R"({"meta":{"devices":[{"name":"x"}]},"devices":[]})") << "x" << false;
        QTest::newRow("white space everywhere")
            << QByteArray(" {\n \"devices\" :\t[ { \"name\" : \"x\" } ]\r\n} \n") << "x" << true;
    }
    void resourceFromTheFleetReply() {
        QFETCH(QByteArray, body);
        QFETCH(QString, deviceId);
        QFETCH(bool, found);
        const HttpReply reply{200, body};
        // The two readers get the same reply. Checking each against the row's own expectation, and
        // not just against the other, also catches a mistake they share.
        const auto reference = readDeviceResourceReference(reply, baseUrl, deviceId);
        const auto fast = readDeviceResource(reply, baseUrl, deviceId);
        QCOMPARE(reference.has_value(), found);
        QCOMPARE(fast.has_value(), found);
        // Both results are empty from here on, so reading through them below would be invalid.
        if (!found)
            return;
        QCOMPARE(fast->resource, reference->resource);
        // Left to the reference reading, whose compact text keeps a mark that Qt would drop on
        // reading it back.
        if (QByteArray(QTest::currentDataTag()).startsWith("mark: ")) {
            // For these rows the two raw texts are compared directly, because parsing the text
            // again could drop the mark and give a different resource.
            QCOMPARE(fast->raw, reference->raw);
            return;
        }
        // The raw text is the resource exactly as it stands in the reply.
        QCOMPARE(QJsonDocument::fromJson(fast->raw).object(), reference->resource);
        // Verbatim unless the reply is one the fast walk leaves to the reference reading.
        if (!QByteArray(QTest::currentDataTag()).startsWith("varied"))
            QVERIFY(body.contains(fast->raw));
    }

    // A reply the fleet reading refuses is refused with the same failure.
    void refusedLikeTheFleet_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        const QByteArray whole = sampleFleetJson(40, 3, false);
        // The status is 200 throughout the malformed rows, so the refusal has to come from the
        // body. The text still starts with that status.
        QTest::newRow("cut in half")
            << 200 << whole.left(whole.size() / 2)
            << "ApiException(200): Central (" + baseUrl + ") returned a non-JSON response.";
        // This body is valid JSON with a member of the wrong type, so the text differs from the
        // malformed rows and carries no status.
        QTest::newRow("devices not a list")
            << 200 << QByteArray(R"({"devices":{"name":"x"}})")
            << "Central (" + baseUrl + ") returned \"devices\" that is not a list.";
        // An error status is reported with the reply's own "detail" text, and "devices" is not
        // looked for.
        QTest::newRow("error status") << 503 << QByteArray(R"({"detail":"maintenance"})")
                                      << QStringLiteral("ApiException(503): maintenance");
        // The wanted device stands complete before the error. The walk must not return at the
        // match: the rest of the reply has to be valid too.
        QTest::newRow("missing comma between members")
            << 200 << QByteArray(R"({"devices":[{"name":"x"}] "a":1})")
            << "ApiException(200): Central (" + baseUrl + ") returned a non-JSON response.";
        QTest::newRow("missing comma between items")
            << 200 << QByteArray(R"({"devices":[{"name":"y"} {"name":"x"}]})")
            << "ApiException(200): Central (" + baseUrl + ") returned a non-JSON response.";
        // The list opened for "a" is closed by a brace. Counting depth without checking the kind
        // of bracket would miss this.
        QTest::newRow("mismatched brackets")
            << 200 << QByteArray(R"({"devices":[{"name":"x","a":[}]})")
            << "ApiException(200): Central (" + baseUrl + ") returned a non-JSON response.";
        // The byte C3 starts a two-byte character, and 28 can't continue one. The error sits
        // inside a string, where a search for structure alone would pass over it.
        QTest::newRow("not UTF-8")
            << 200 << QByteArray("{\"devices\":[{\"name\":\"x\",\"a\":\"\xC3\x28\"}]}")
            << "ApiException(200): Central (" + baseUrl + ") returned a non-JSON response.";
        // The outer object is complete, so the error shows only if the walk also checks what
        // follows its closing brace.
        QTest::newRow("trailing garbage")
            << 200 << QByteArray(R"({"devices":[{"name":"x"}]} x)")
            << "ApiException(200): Central (" + baseUrl + ") returned a non-JSON response.";
    }
    void refusedLikeTheFleet() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        try {
            readDeviceResource(HttpReply{status, body}, baseUrl, QStringLiteral("x"));
            QFAIL("expected a failure");
        } catch (...) {
            // The failures come as more than one kind, so the handler catches anything and lets
            // failureText() turn it into the text that is compared. The exception can be fetched
            // this way only while the handler runs.
            QCOMPARE(failureText(std::current_exception()), failure);
        }
    }

    void offThreadResumesWithTheResource() {
        // The wanted device comes second and has an extra member, so returning the first item or
        // only its name would be noticed.
        const QByteArray body = R"({"devices":[{"name":"e/d/one"},{"name":"e/d/two","k":1}]})";
        const auto found = awaitTask(
            readDeviceResourceOffThread(HttpReply{200, body}, baseUrl, QStringLiteral("two")));
        // Checked first because the next line reads through the optional result.
        QVERIFY(found);
        // The raw text runs from the object's opening brace to its closing one, without the list's
        // brackets or the comma before it.
        QCOMPARE(found->raw, QByteArray(R"({"name":"e/d/two","k":1})"));
    }
};

// Qt Test finds the slots through the code moc generates. The class is declared in a .cpp file, so
// that code has to be included here, after the class.
BREVANT_TEST_MAIN(TestDeviceDetails)
#include "test_device_details.moc"

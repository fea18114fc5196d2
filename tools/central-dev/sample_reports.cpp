/*
 * Builds the JSON text of what a sample device reports, from values settled beforehand
 * (ReportDraws) and from further draws on the Random handed in. reportMembers() writes one object
 * in a single pass through a JsonWriter, then cuts off the outer braces so that the text can be
 * joined to other members. Two constant tables supply the apps and the reasons for non-compliance,
 * and the draws pick rows from them. The generator moves on with every draw, so adding, dropping
 * or moving one changes what a seed yields from there on.
 */
#include "sample_reports.h"

#include "json_writer.h"
#include "sample_fleet.h"

#include <array>

namespace {

// A row of the app table. `system` decides the "applicationSource" of the app and must agree with
// the position of the row: the rows that have it set come before those that do not.
struct AppSpec {
    const char *package;
    const char *name;
    bool system; // shipped with the device (factory or updated version), else from Play
};

// Apps a managed fleet reports: the system apps every device has first, then business apps.
constexpr std::array<AppSpec, 84> appCatalogue{{
    {"com.android.settings", "Settings", true},
    {"com.google.android.apps.work.clouddpc", "Android Device Policy", true},
    {"com.android.chrome", "Chrome", true},
    {"com.google.android.gms", "Google Play services", true},
    {"com.android.vending", "Google Play Store", true},
    {"com.google.android.dialer", "Phone", true},
    {"com.google.android.apps.messaging", "Messages", true},
    {"com.google.android.contacts", "Contacts", true},
    {"com.google.android.GoogleCamera", "Camera", true},
    {"com.google.android.calendar", "Calendar", true},
    {"com.google.android.deskclock", "Clock", true},
    {"com.google.android.calculator", "Calculator", true},
    {"com.google.android.apps.photos", "Photos", true},
    {"com.google.android.gm", "Gmail", true},
    {"com.google.android.apps.maps", "Maps", true},
    {"com.google.android.youtube", "YouTube", true},
    {"com.google.android.apps.docs", "Drive", true},
    {"com.google.android.keep", "Keep Notes", true},
    {"com.google.android.apps.nbu.files", "Files by Google", true},
    {"com.google.android.inputmethod.latin", "Gboard", true},
    {"com.google.android.googlequicksearchbox", "Google", true},
    {"com.google.android.apps.wellbeing", "Digital Wellbeing", true},
    {"com.google.android.apps.safetyhub", "Personal Safety", true},
    {"com.google.android.markup", "Markup", true},
    {"com.google.android.apps.recorder", "Recorder", true},
    {"com.google.android.apps.tachyon", "Meet", true},
    {"com.google.android.documentsui", "Files", true},
    {"com.android.bluetooth", "Bluetooth", true},
    {"com.android.providers.downloads.ui", "Downloads", true},
    {"com.android.printspooler", "Print Spooler", true},
    {"com.microsoft.teams", "Microsoft Teams", false},
    {"com.microsoft.office.outlook", "Microsoft Outlook", false},
    {"com.microsoft.office.officehubrow", "Microsoft 365 (Office)", false},
    {"com.microsoft.skydrive", "Microsoft OneDrive", false},
    {"com.microsoft.office.onenote", "Microsoft OneNote", false},
    {"com.microsoft.launcher", "Microsoft Launcher", false},
    {"com.azure.authenticator", "Microsoft Authenticator", false},
    {"com.microsoft.windowsintune.companyportal", "Intune Company Portal", false},
    {"com.slack", "Slack", false},
    {"us.zoom.videomeetings", "Zoom", false},
    {"com.cisco.webex.meetings", "Webex", false},
    {"com.salesforce.chatter", "Salesforce", false},
    {"com.sap.mobile.apps.sap.concur", "SAP Concur", false},
    {"com.servicenow.fulfiller", "ServiceNow Agent", false},
    {"com.atlassian.android.jira.core", "Jira Cloud", false},
    {"com.atlassian.android.confluence.core", "Confluence Cloud", false},
    {"com.dropbox.android", "Dropbox", false},
    {"com.box.android", "Box", false},
    {"com.adobe.reader", "Adobe Acrobat Reader", false},
    {"com.adobe.scan.android", "Adobe Scan", false},
    {"com.docusign.ink", "DocuSign", false},
    {"com.okta.android.auth", "Okta Verify", false},
    {"com.duosecurity.duomobile", "Duo Mobile", false},
    {"com.cisco.anyconnect.vpn.android.avf", "Cisco Secure Client", false},
    {"com.paloaltonetworks.globalprotect", "GlobalProtect", false},
    {"com.zscaler.zscaler", "Zscaler Client Connector", false},
    {"com.lookout", "Lookout for Work", false},
    {"com.zebra.mdna.enterprisebrowser", "Enterprise Browser", false},
    {"com.symbol.datawedge", "DataWedge", false},
    {"com.zebra.workstationconnect", "Workstation Connect", false},
    {"com.honeywell.scanner.service", "Honeywell Scanner", false},
    {"com.honeywell.launcher", "Honeywell Launcher", false},
    {"com.soti.mobicontrol", "SOTI MobiControl", false},
    {"com.teamviewer.quicksupport.market", "TeamViewer QuickSupport", false},
    {"com.whatsapp.w4b", "WhatsApp Business", false},
    {"com.linkedin.android", "LinkedIn", false},
    {"com.ubercab", "Uber", false},
    {"com.lufthansa.android.lufthansa", "Lufthansa", false},
    {"de.hafas.android.db", "DB Navigator", false},
    {"com.deepl.mobiletranslator", "DeepL", false},
    {"com.google.android.apps.translate", "Google Translate", false},
    {"com.google.android.apps.authenticator2", "Google Authenticator", false},
    {"com.google.android.apps.meetings", "Google Meet (original)", false},
    {"com.google.android.apps.tasks", "Google Tasks", false},
    {"com.google.android.apps.docs.editors.sheets", "Google Sheets", false},
    {"com.google.android.apps.docs.editors.docs", "Google Docs", false},
    {"com.google.android.apps.docs.editors.slides", "Google Slides", false},
    {"com.google.android.apps.dynamite", "Google Chat", false},
    {"com.example.survey", "Field Survey", false},
    {"com.example.timesheet", "Timesheet", false},
    {"com.example.inventory", "Inventory Scanner", false},
    {"com.example.delivery", "Proof of Delivery", false},
    {"com.example.intranet", "Intranet", false},
    {"com.example.expenses", "Expenses", false},
}};
// The number of leading catalogue rows with `system` set. reportMembers() takes the system apps by
// position, not by the flag, so a system app added at the front needs this number raised along
// with the array size. An array size above the number of rows would compile and leave rows with
// null names at the end.
constexpr std::size_t systemApps = 30;

// Settings a device may fail to apply, with AMAPI's reason and the app concerned, if any.
struct NonComplianceSpec {
    // `setting` and `reason` are set in every row and written unconditionally; the two pointers
    // after them may be null, which leaves their member out of the entry.
    const char *setting;
    const char *reason;
    const char *package;
    const char *fieldPath;
};
// "passwordPolicies" has no row here: reportMembers() writes that entry itself for a non-compliant
// device, so a row for it could list the setting twice.
constexpr std::array<NonComplianceSpec, 9> nonComplianceKinds{{
    {"applications", "APP_NOT_INSTALLED", "com.microsoft.teams", "applications[0]"},
    {"applications", "APP_INCOMPATIBLE", "com.example.survey", "applications[2]"},
    {"applications", "APP_NOT_UPDATED", "com.google.android.gm", "applications[1]"},
    {"encryptionPolicy", "USER_ACTION", nullptr, nullptr},
    {"systemUpdate", "PENDING", nullptr, nullptr},
    {"advancedSecurityOverrides", "API_LEVEL", nullptr,
     "advancedSecurityOverrides.commonCriteriaMode"},
    {"usbDataAccess", "MANAGEMENT_MODE", nullptr, nullptr},
    {"keyguardDisabledFeatures", "INVALID_VALUE", nullptr, nullptr},
    {"statusReportingSettings", "UNSUPPORTED", nullptr,
     "statusReportingSettings.commonCriteriaModeEnabled"},
}};

// Takes three draws and gives "1.0.0" up to "30.99.999", without padding the parts.
QByteArray versionName(Random &random) {
    return QByteArray::number(random.between(1, 30)) + "." +
           QByteArray::number(random.between(0, 99)) + "." +
           QByteArray::number(random.between(0, 999));
}

// The members "nonComplianceDetails" (non-compliant devices only), "powerManagementEvents",
// "securityPosture" and "applicationReports". The further entries, the older events and the
// apps come from a stream of the device's own beside the one its facts are drawn from.
} // namespace

// `draws` is only read, but `random` is left further along. How far depends on the branches taken,
// so whatever a caller draws from it afterwards differs between, say, a compliant and a
// non-compliant device.
QByteArray reportMembers(const ReportDraws &draws, Random &random) {
    QByteArray scratch;
    JsonWriter w(scratch);
    // The outer object is there so that the writer sets the commas between the members; its braces
    // are taken off at the end.
    w.beginObject();
    if (draws.nonCompliant) {
        w.key("nonComplianceDetails").beginArray();
        // The password entry comes first and is not drawn here: its value is `passwordLength` from
        // the facts of the device. A compliant device gets no "nonComplianceDetails" at all rather
        // than an empty list.
        w.beginObject()
            .key("settingName")
            .value("passwordPolicies")
            .key("nonComplianceReason")
            .value("USER_ACTION")
            .key("fieldPath")
            .value("passwordPolicies[0].passwordMinimumLength")
            .key("currentValue")
            .value(draws.passwordLength)
            .endObject();
        // 0 to 2 entries beside the password one, so a non-compliant device lists 1 to 3.
        const qint64 more = random.below(3);
        // Drawn even when `more` is 0, so this branch takes two draws whatever comes out.
        const std::size_t first = std::size_t(random.below(qint64(nonComplianceKinds.size())));
        for (qint64 i = 0; i < more; ++i) {
            // Steps of 4 through 9 rows give two different rows: with `first` 7 the entries are
            // rows 7 and (7 + 4) % 9 = 2. The three "applications" rows lie next to each other, so
            // a step of 4 never takes two of them for one device.
            const NonComplianceSpec &kind =
                nonComplianceKinds[(first + std::size_t(i) * 4) % nonComplianceKinds.size()];
            w.beginObject().key("settingName").value(kind.setting);
            w.key("nonComplianceReason").value(kind.reason);
            if (kind.package)
                w.key("packageName").value(kind.package);
            if (kind.fieldPath)
                w.key("fieldPath").value(kind.fieldPath);
            w.endObject();
        }
        w.endArray();
    }

    // Battery samples of the last days, oldest first, ending with the one of the last report.
    w.key("powerManagementEvents").beginArray();
    // One to three older samples, so the list has 2 to 4 events together with the final one.
    const int older = int(random.between(1, 3));
    // Counts down so that the oldest sample is written first. Each lies i days before `lastSeen`,
    // moved forward by less than an hour; as that is far less than a day, the samples stay in time
    // order and all come before `lastSeen`.
    for (int i = older; i >= 1; --i)
        w.beginObject()
            .key("eventType")
            .value("BATTERY_LEVEL_COLLECTED")
            .key("createTime")
            .value(rfc3339(draws.lastSeen - i * msPerDay + random.below(3600'000)))
            .key("batteryLevel")
            .value(int(random.between(10, 100)))
            .endObject();
    // The closing sample takes its level from `draws` instead of a new draw, so it agrees with the
    // battery level the caller settled on.
    w.beginObject()
        .key("eventType")
        .value("BATTERY_LEVEL_COLLECTED")
        .key("createTime")
        .value(rfc3339(draws.lastSeen))
        .key("batteryLevel")
        .value(draws.batteryLevel)
        .endObject();
    w.endArray();

    w.key("securityPosture").beginObject();
    w.key("devicePosture").value(draws.atRisk ? "AT_RISK" : "SECURE");
    // The posture was settled by the caller and takes no draw here. A device that is not at risk
    // has no "postureDetails" member.
    if (draws.atRisk) {
        w.key("postureDetails").beginArray().beginObject();
        w.key("securityRisk").value("COMPROMISED_OS");
        w.key("advice")
            .beginArray()
            .beginObject()
            .key("defaultMessage")
            .value("Reset the device to factory settings.")
            .endObject()
            .endArray();
        w.endObject().endArray();
    }
    w.endObject();

    // Most devices carry a dozen or so apps, some a few dozen, a few up to 80; the system apps
    // first. (Every app adds some 200 bytes to the fleet reply, which a large fleet feels.)
    const qint64 roll = random.below(100);
    // A roll of 0 to 79 gives 10 to 16 apps, 80 to 96 gives 17 to 40, and 97 to 99 gives 41 to 80.
    // The upper limit must stay within the 84 catalogue rows, because `order` is read up to
    // `count`.
    const int count = int(roll < 80   ? random.between(10, 16)
                          : roll < 97 ? random.between(17, 40)
                                      : random.between(41, 80));
    // Row numbers of the catalogue, shuffled in place of the rows themselves. Each number occurs
    // once and swaps keep it so, which is why a device never lists an app twice.
    std::array<std::size_t, appCatalogue.size()> order;
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The first apps are the system ones in catalogue order; the rest a shuffled pick of the
    // others (a partial Fisher–Yates over the business apps).
    const std::size_t fromSystem = std::min<std::size_t>(std::size_t(count) * 2 / 3, systemApps);
    // Only the places still to be filled are shuffled. With 10 apps, places 6 to 9 are drawn, the
    // first of them from rows 6 to 83, so system apps beyond the fixed 6 can also turn up here.
    for (std::size_t i = fromSystem; i < std::size_t(count); ++i) {
        // `j` starts at `i`, so an app may stay where it is and places already filled are not
        // touched again.
        const std::size_t j = i + std::size_t(random.below(qint64(order.size() - i)));
        std::swap(order[i], order[j]);
    }
    // Must stay the last member and follow another one: SampleDevice::appsAt holds the position of
    // ',"applicationReports"', comma included, in this text.
    w.key("applicationReports").beginArray();
    for (int i = 0; i < count; ++i) {
        const AppSpec &app = appCatalogue[order[std::size_t(i)]];
        // The draw happens for system apps only, as && stops at the flag. A system app therefore
        // takes one draw more than a business app, and turning the operands round would shift all
        // later draws.
        const bool updated = app.system && random.percent(60);
        w.beginObject();
        w.key("packageName").value(app.package);
        w.key("displayName").value(app.name);
        w.key("versionName").value(versionName(random));
        // The upper limit fits an int, whose largest value is 2147483647.
        w.key("versionCode").value(int(random.between(1, 2'000'000'000)));
        // About 3 in 100 apps are reported as removed; they stay in the list and count towards
        // `count`.
        w.key("state").value(random.percent(3) ? "REMOVED" : "INSTALLED");
        w.key("applicationSource")
            .value(!app.system ? "INSTALLED_FROM_PLAY_STORE"
                   : updated   ? "SYSTEM_APP_UPDATED_VERSION"
                               : "SYSTEM_APP_FACTORY_VERSION");
        w.endObject();
    }
    w.endArray();
    w.endObject();
    // Drops the first and the last character: {"a":1} has 7 characters, and the 5 from position 1
    // are "a":1. The text is never empty, since three of the members are written for every device.
    return scratch.sliced(1, scratch.size() - 2);
}

// The same members with values of the wrong JSON type, for the wrong_types fault.
const QByteArrayView wrongTypeMembers =
    R"("nonComplianceDetails":"USER_ACTION","powerManagementEvents":42,)"
    R"("securityPosture":["AT_RISK"],"applicationReports":{"packageName":"com.android.chrome"})";

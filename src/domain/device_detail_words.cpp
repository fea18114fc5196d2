/*
 * Turns AMAPI codes into words through fixed lookup tables. A caller picks a table and hands it to
 * wordsFor with an optional code, while reasons for non-compliance have a function of their own
 * with the table inside. Both paths end in the same three ways: the words, the code itself when
 * the table lacks it, or "—" when there is no code.
 */
#include "device_detail_words.h"

#include "device_details.h"

namespace detail_words {

// A table of AMAPI codes to words; a code not in it is shown as it stands.
QString wordsFor(const QHash<QString, QString> &table, const std::optional<QString> &code) {
    // This must stay the same character as the dash in device_details.cpp: shownOrNull there
    // compares with it to turn an app's unknown state or source into null.
    if (!code)
        return QStringLiteral("—");
    // The code is its own default, so a value AMAPI adds later is still shown. An empty string
    // would come back empty, so callers pass no value for a blank code.
    return table.value(*code, *code);
}

const QHash<QString, QString> &managementModes() {
    // The table is built at the first call, which keeps it free of any start-up order between
    // files. "Unspecified" means the code was reported as such; a member that is absent shows "—"
    // instead.
    static const QHash<QString, QString> table{
        {QStringLiteral("DEVICE_OWNER"), QStringLiteral("Fully managed (device owner)")},
        {QStringLiteral("PROFILE_OWNER"), QStringLiteral("Work profile (profile owner)")},
        {QStringLiteral("MANAGEMENT_MODE_UNSPECIFIED"), QStringLiteral("Unspecified")}};
    return table;
}

const QHash<QString, QString> &ownerships() {
    static const QHash<QString, QString> table{
        {QStringLiteral("COMPANY_OWNED"), QStringLiteral("Company-owned")},
        {QStringLiteral("PERSONALLY_OWNED"), QStringLiteral("Personally owned")},
        {QStringLiteral("OWNERSHIP_UNSPECIFIED"), QStringLiteral("Unspecified")}};
    return table;
}

const QHash<QString, QString> &updateStatuses() {
    static const QHash<QString, QString> table{
        {QStringLiteral("UP_TO_DATE"), QStringLiteral("Up to date")},
        {QStringLiteral("OS_UPDATE_AVAILABLE"), QStringLiteral("OS update available")},
        {QStringLiteral("SECURITY_UPDATE_AVAILABLE"), QStringLiteral("Security update available")},
        {QStringLiteral("UNKNOWN_UPDATE_AVAILABLE"), QStringLiteral("Update available")},
        {QStringLiteral("UPDATE_STATUS_UNKNOWN"), QStringLiteral("Unknown")}};
    return table;
}

const QHash<QString, QString> &postures() {
    static const QHash<QString, QString> table{
        {QStringLiteral("SECURE"), QStringLiteral("Secure")},
        {QStringLiteral("AT_RISK"), QStringLiteral("At risk")},
        {QStringLiteral("POTENTIALLY_COMPROMISED"), QStringLiteral("Potentially compromised")},
        {QStringLiteral("POSTURE_UNSPECIFIED"), QStringLiteral("Unspecified")}};
    return table;
}

// These words, like those of appSources, also go into the JSON of an app, where other tables'
// words are for display and scripts get the code. Rewording an entry therefore changes what
// scripts read.
const QHash<QString, QString> &appStates() {
    static const QHash<QString, QString> table{
        {QStringLiteral("INSTALLED"), QStringLiteral("Installed")},
        {QStringLiteral("REMOVED"), QStringLiteral("Removed")},
        {QStringLiteral("APPLICATION_STATE_UNSPECIFIED"), QStringLiteral("Unspecified")}};
    return table;
}

const QHash<QString, QString> &appSources() {
    static const QHash<QString, QString> table{
        {QStringLiteral("INSTALLED_FROM_PLAY_STORE"), QStringLiteral("Play Store")},
        {QStringLiteral("SYSTEM_APP_FACTORY_VERSION"), QStringLiteral("System app")},
        {QStringLiteral("SYSTEM_APP_UPDATED_VERSION"), QStringLiteral("Updated system app")},
        {QStringLiteral("APPLICATION_SOURCE_UNSPECIFIED"), QStringLiteral("Unspecified")}};
    return table;
}

} // namespace detail_words

// Takes a plain string, since a non-compliance line stores an absent code as an empty one.
QString nonComplianceReasonText(const QString &code) {
    static const QHash<QString, QString> reasons{
        {QStringLiteral("NON_COMPLIANCE_REASON_UNSPECIFIED"), QStringLiteral("Unspecified reason")},
        {QStringLiteral("API_LEVEL"), QStringLiteral("Not supported by this Android version")},
        {QStringLiteral("MANAGEMENT_MODE"),
         QStringLiteral("Not supported in this management mode")},
        {QStringLiteral("USER_ACTION"), QStringLiteral("Waiting for the user to act")},
        {QStringLiteral("INVALID_VALUE"), QStringLiteral("Invalid value")},
        {QStringLiteral("APP_NOT_INSTALLED"), QStringLiteral("App not installed")},
        {QStringLiteral("UNSUPPORTED"), QStringLiteral("Not supported by the device")},
        {QStringLiteral("APP_INSTALLED"), QStringLiteral("App is installed")},
        {QStringLiteral("PENDING"), QStringLiteral("Not applied yet")},
        {QStringLiteral("APP_INCOMPATIBLE"), QStringLiteral("App incompatible with the device")},
        {QStringLiteral("APP_NOT_UPDATED"), QStringLiteral("App not updated")},
        {QStringLiteral("DEVICE_INCOMPATIBLE"), QStringLiteral("Device incompatible")},
        {QStringLiteral("PROJECT_NOT_PERMITTED"), QStringLiteral("Not permitted for this project")},
    };
    // Tested before the lookup, because an empty code would otherwise be returned as an empty
    // text.
    if (code.isEmpty())
        return QStringLiteral("—");
    return reasons.value(code, code);
}

/*
 * Builds the table of policy rows once and answers questions about it by key: a field's value,
 * whether its row is shown, which option is selected and how typed input is stored. Each row holds
 * a pointer to the policy member it edits, so reading and writing need no code per field. The
 * lookups start from findRow, then work from the row's kind and the type of its member pointer.
 * The policy belongs to the caller and is passed into each call; the table itself is constant
 * after its first use.
 */
#include "policy_fields.h"

#include <algorithm>

namespace PolicyFields {
namespace {

// A field's name and its member, spelled once.
#define BREVANT_FIELD(name) QStringLiteral(#name), &DevicePolicy::name

// The key and the member come first and side by side because BREVANT_FIELD expands to both
// arguments at once. Designated initializers must follow the order in which Row declares its
// members, so a new one has to be put in its declared place.
Row toggle(QString key, bool DevicePolicy::*field, QString label) {
    return Row{.key = std::move(key),
               .kind = ControlKind::Switch,
               .label = std::move(label),
               .field = field};
}

// Without a visibleWhen argument the pointer stays null and the row is shown for every policy, as
// with the wipe limit, which does not depend on the password switch.
Row integerField(QString key, qint64 DevicePolicy::*field, QString label,
                 bool (*visibleWhen)(const DevicePolicy &) = nullptr) {
    return Row{.key = std::move(key),
               .kind = ControlKind::IntegerField,
               .label = std::move(label),
               .field = field,
               .visibleWhen = visibleWhen};
}

// The member is optional so that a blank entry can be stored as absent and not as an empty string.
Row textField(QString key, std::optional<QString> DevicePolicy::*field, QString label) {
    return Row{.key = std::move(key),
               .kind = ControlKind::TextField,
               .label = std::move(label),
               .field = field};
}

// The order of the options matters: the first one is what the control shows when the stored value
// matches none of them.
Row dropDown(QString key, QString DevicePolicy::*field, QString label, QList<Option> options) {
    return Row{.key = std::move(key),
               .kind = ControlKind::DropDown,
               .label = std::move(label),
               .options = std::move(options),
               .field = field};
}

// Such a row only describes the list for display and reading; setFieldFromInput refuses it, so its
// packages are changed elsewhere.
Row packageList(QString key, QStringList DevicePolicy::*field, QString label) {
    return Row{.key = std::move(key),
               .kind = ControlKind::PackageList,
               .label = std::move(label),
               .hint = QStringLiteral("com.example.app"),
               .field = field};
}

// A named function because four password rows share the condition. Row keeps a plain function
// pointer, so a condition can be a function or a lambda without captures, and it can look at
// nothing but the policy.
bool passwordShown(const DevicePolicy &policy) {
    return policy.passwordEnabled;
}

// The order here is the order on screen. Each key must be unique across all sections, since
// findRow stops at the first match and a second row with the same key could not be reached by it.
// A key must also equal the field's name, which callers pass in as a string.
QList<Section> buildSections() {
    return {
        {QStringLiteral("Lock-down (kiosk)"),
         {
             Row{.key = QStringLiteral("kioskMode"),
                 .kind = ControlKind::Switch,
                 .label = QStringLiteral("Lock-down mode"),
                 .subtitle =
                     QStringLiteral("Restrict the device to a single app / locked launcher"),
                 .dense = false,
                 .field = &DevicePolicy::kioskMode},
             Row{.key = QStringLiteral("kioskApp"),
                 .kind = ControlKind::TextField,
                 .label = QStringLiteral("Kiosk app package (blank = locked launcher)"),
                 .hint = QStringLiteral("com.example.survey"),
                 .outlined = false,
                 .field = &DevicePolicy::kioskApp,
                 .visibleWhen =
                     [](const DevicePolicy &policy) {
                         // Hiding the row does not clear kioskApp: conditions receive a const
                         // policy, so a package typed earlier is there again when the mode is
                         // switched back on.
                         return policy.kioskMode;
                     }},
         }},
        {QStringLiteral("Hardware & connectivity"),
         {
             toggle(BREVANT_FIELD(cameraDisabled), QStringLiteral("Disable camera")),
             toggle(BREVANT_FIELD(screenCaptureDisabled), QStringLiteral("Block screenshots")),
             toggle(BREVANT_FIELD(unmuteMicrophoneDisabled), QStringLiteral("Disable microphone")),
             toggle(BREVANT_FIELD(bluetoothDisabled), QStringLiteral("Disable Bluetooth")),
             toggle(BREVANT_FIELD(bluetoothConfigDisabled),
                    QStringLiteral("Lock Bluetooth config")),
             toggle(BREVANT_FIELD(wifiConfigDisabled), QStringLiteral("Lock Wi-Fi config")),
             toggle(BREVANT_FIELD(tetheringConfigDisabled),
                    QStringLiteral("Block tethering / hotspot")),
             toggle(BREVANT_FIELD(mobileNetworksConfigDisabled),
                    QStringLiteral("Lock mobile-network config")),
             toggle(BREVANT_FIELD(dataRoamingDisabled), QStringLiteral("Block data roaming")),
             toggle(BREVANT_FIELD(cellBroadcastsConfigDisabled),
                    QStringLiteral("Lock cell-broadcast config")),
             toggle(BREVANT_FIELD(outgoingBeamDisabled), QStringLiteral("Block NFC beam")),
             toggle(BREVANT_FIELD(outgoingCallsDisabled), QStringLiteral("Block outgoing calls")),
             toggle(BREVANT_FIELD(smsDisabled), QStringLiteral("Block SMS")),
             toggle(BREVANT_FIELD(usbFileTransferDisabled),
                    QStringLiteral("Block USB file transfer")),
             toggle(BREVANT_FIELD(mountPhysicalMediaDisabled),
                    QStringLiteral("Block external storage")),
             toggle(BREVANT_FIELD(adjustVolumeDisabled), QStringLiteral("Lock volume")),
         }},
        {QStringLiteral("User, account & system"),
         {
             toggle(BREVANT_FIELD(factoryResetDisabled), QStringLiteral("Disable factory reset")),
             toggle(BREVANT_FIELD(safeBootDisabled), QStringLiteral("Disable safe boot")),
             toggle(BREVANT_FIELD(addUserDisabled), QStringLiteral("Block adding users")),
             toggle(BREVANT_FIELD(removeUserDisabled), QStringLiteral("Block removing users")),
             toggle(BREVANT_FIELD(modifyAccountsDisabled),
                    QStringLiteral("Block modifying accounts")),
             toggle(BREVANT_FIELD(installAppsDisabled), QStringLiteral("Block installing apps")),
             toggle(BREVANT_FIELD(uninstallAppsDisabled),
                    QStringLiteral("Block uninstalling apps")),
             toggle(BREVANT_FIELD(keyguardDisabled),
                    QStringLiteral("Disable lock screen (keyguard)")),
             toggle(BREVANT_FIELD(setWallpaperDisabled),
                    QStringLiteral("Block changing wallpaper")),
             toggle(BREVANT_FIELD(setUserIconDisabled), QStringLiteral("Block changing user icon")),
             toggle(BREVANT_FIELD(credentialsConfigDisabled),
                    QStringLiteral("Lock credential config")),
             toggle(BREVANT_FIELD(networkResetDisabled), QStringLiteral("Block network reset")),
         }},
        {QStringLiteral("Security posture"),
         {
             toggle(BREVANT_FIELD(blockDeveloperSettings),
                    QStringLiteral("Block developer options")),
             toggle(BREVANT_FIELD(blockUntrustedApps),
                    QStringLiteral("Block sideloading (untrusted apps)")),
             toggle(BREVANT_FIELD(enforcePlayProtect),
                    QStringLiteral("Enforce Google Play Protect")),
             dropDown(BREVANT_FIELD(encryptionPolicy), QStringLiteral("Storage encryption"),
                      {
                          {QStringLiteral("ENCRYPTION_POLICY_UNSPECIFIED"),
                           QStringLiteral("Device default")},
                          {QStringLiteral("ENABLED_WITHOUT_PASSWORD"),
                           QStringLiteral("Enabled (no password)")},
                          {QStringLiteral("ENABLED_WITH_PASSWORD"),
                           QStringLiteral("Enabled (with password)")},
                      }),
         }},
        {QStringLiteral("Password policy"),
         {
             Row{.key = QStringLiteral("passwordEnabled"),
                 .kind = ControlKind::Switch,
                 .label = QStringLiteral("Require a screen-lock password"),
                 .dense = false,
                 .field = &DevicePolicy::passwordEnabled,
                 // A password without a quality would not be written, so switching it on
                 // starts from a numeric PIN.
                 .afterChange =
                     [](DevicePolicy &policy) {
                         // The hook runs after the switch is stored, so passwordEnabled already
                         // has its new value. Switching on turns PASSWORD_QUALITY_UNSPECIFIED into
                         // NUMERIC, while a quality such as COMPLEX is kept. Switching off changes
                         // nothing more, so the chosen quality survives.
                         if (policy.passwordEnabled &&
                             policy.passwordQuality ==
                                 QLatin1String("PASSWORD_QUALITY_UNSPECIFIED"))
                             policy.passwordQuality = QStringLiteral("NUMERIC");
                     }},
             Row{.key = QStringLiteral("passwordQuality"),
                 .kind = ControlKind::DropDown,
                 .label = QStringLiteral("Complexity"),
                 .options =
                     {
                         {QStringLiteral("SOMETHING"), QStringLiteral("Any (pattern/PIN)")},
                         {QStringLiteral("NUMERIC"), QStringLiteral("Numeric")},
                         {QStringLiteral("NUMERIC_COMPLEX"),
                          QStringLiteral("Numeric (no repeats)")},
                         {QStringLiteral("ALPHABETIC"), QStringLiteral("Letters")},
                         {QStringLiteral("ALPHANUMERIC"), QStringLiteral("Letters + numbers")},
                         {QStringLiteral("COMPLEX"), QStringLiteral("Complex (all rules)")},
                         {QStringLiteral("BIOMETRIC_WEAK"), QStringLiteral("Biometric (weak)")},
                     },
                 .field = &DevicePolicy::passwordQuality,
                 .visibleWhen = passwordShown},
             integerField(BREVANT_FIELD(passwordMinimumLength),
                          QStringLiteral("Minimum length (0 = default)"), passwordShown),
             integerField(BREVANT_FIELD(passwordExpirationDays),
                          QStringLiteral("Expiry in days (0 = never)"), passwordShown),
             integerField(BREVANT_FIELD(passwordHistoryLength),
                          QStringLiteral("History length (0 = off)"), passwordShown),
             integerField(BREVANT_FIELD(maximumFailedPasswordsForWipe),
                          QStringLiteral("Wipe after N failed attempts (0 = off)")),
         }},
        {QStringLiteral("App control"),
         {
             dropDown(BREVANT_FIELD(defaultPermissionPolicy),
                      QStringLiteral("Runtime permissions default"),
                      {
                          {QStringLiteral("PROMPT"), QStringLiteral("Prompt the user")},
                          {QStringLiteral("GRANT"), QStringLiteral("Auto-grant")},
                          {QStringLiteral("DENY"), QStringLiteral("Auto-deny")},
                      }),
             dropDown(BREVANT_FIELD(playStoreMode), QStringLiteral("Play Store mode"),
                      {
                          {QStringLiteral("BLACKLIST"), QStringLiteral("All apps except blocked")},
                          {QStringLiteral("WHITELIST"), QStringLiteral("Only approved apps")},
                      }),
             packageList(BREVANT_FIELD(blockedApps), QStringLiteral("Blocked apps")),
             packageList(BREVANT_FIELD(forcedApps), QStringLiteral("Force-installed apps")),
         }},
        {QStringLiteral("Network"),
         {
             toggle(BREVANT_FIELD(networkEscapeHatchEnabled),
                    QStringLiteral("Network escape hatch")),
             textField(BREVANT_FIELD(alwaysOnVpnPackage),
                       QStringLiteral("Always-on VPN app package")),
             Row{.key = QStringLiteral("vpnLockdown"),
                 .kind = ControlKind::Switch,
                 .label = QStringLiteral("VPN lockdown (no traffic without VPN)"),
                 .field = &DevicePolicy::vpnLockdown,
                 .visibleWhen =
                     [](const DevicePolicy &policy) {
                         // The row follows another field, so an edit of alwaysOnVpnPackage can add
                         // or remove this row as well. The vpnLockdown flag keeps its value while
                         // the row is hidden.
                         return DevicePolicy::hasText(policy.alwaysOnVpnPackage);
                     }},
             textField(BREVANT_FIELD(wifiSsid), QStringLiteral("Push Wi-Fi SSID (optional)")),
             Row{.key = QStringLiteral("wifiPassphrase"),
                 .kind = ControlKind::MaskedTextField,
                 .label = QStringLiteral("Wi-Fi password (WPA-PSK)"),
                 .field = &DevicePolicy::wifiPassphrase,
                 .visibleWhen =
                     [](const DevicePolicy &policy) {
                         return DevicePolicy::hasText(policy.wifiSsid);
                     }},
         }},
        {QStringLiteral("Lock-screen owner info"),
         {
             textField(BREVANT_FIELD(ownerLockScreenInfo),
                       QStringLiteral("Message shown on lock screen (name / phone)")),
         }},
    };
}
#undef BREVANT_FIELD

// The variant holds a pointer to member, and get_if returns a pointer to that, hence the two
// stars: the first yields the pointer to member, the second applies it to the policy. If the row's
// field has another type than T, or the row has no field, the result is null and the caller must
// not write.
template <class T> T *member(DevicePolicy &policy, const Row &row) {
    const auto *field = std::get_if<T DevicePolicy::*>(&row.field);
    return field ? &(policy.**field) : nullptr;
}

} // namespace

// Built on the first call and kept until the program ends. The list is never changed afterwards,
// so pointers to its rows stay valid, and both findRow and the editor's list model rely on that.
const QList<Section> &sections() {
    static const QList<Section> table = buildSections();
    return table;
}

// Kept out of sections(), so code that walks the sections has to add the note itself. It has no
// field, which leaves its variant at monostate.
const Row &closingNote() {
    static const Row note{
        .key = QStringLiteral("closingNote"),
        .kind = ControlKind::Note,
        .subtitle = QStringLiteral(
            "Geofencing appears here once the location companion app is enabled — AMAPI does "
            "not report device GPS on its own. Lost mode (locate/lock) is available from the "
            "device menu on the fleet list.")};
    return note;
}

// A linear search, comparing keys exactly and with case. The returned pointer refers to a static
// table and must not be deleted; an unknown key gives null, which callers have to test.
const Row *findRow(QStringView key) {
    for (const Section &section : sections())
        for (const Row &row : section.rows)
            if (row.key == key)
                return &row;
    // The note is looked up too, so isRowVisible gives true for "closingNote", whereas fieldValue
    // gives an invalid value for it.
    if (closingNote().key == key)
        return &closingNote();
    return nullptr;
}

QVariant fieldValue(const DevicePolicy &policy, QStringView field) {
    const Row *row = findRow(field);
    if (!row)
        return {};
    // The explicit QVariant return type is needed because std::visit requires the same result type
    // for every alternative, and the branches produce different ones.
    return std::visit(
        [&policy](const auto &ref) -> QVariant {
            using Ref = std::decay_t<decltype(ref)>;
            // The branches are chosen at compile time because a monostate cannot be applied to a
            // policy. The optional text needs its own branch: in the last one the variant would
            // hold a std::optional instead of a QString, and readers that check for a string type
            // would not recognise it. That last branch serves bool, QString and QStringList.
            if constexpr (std::is_same_v<Ref, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<Ref, qint64 DevicePolicy::*>)
                return QVariant::fromValue<qint64>(policy.*ref);
            else if constexpr (std::is_same_v<Ref, std::optional<QString> DevicePolicy::*>)
                return (policy.*ref).value_or(QString());
            else
                return QVariant::fromValue(policy.*ref);
        },
        row->field);
}

// The row's kind selects how the input is read, and member() then checks that the field has the
// type this kind writes. Each refusal returns before anything is stored, so true means that the
// value was written, even if it equals the old one. Visibility is not consulted here.
bool setFieldFromInput(DevicePolicy &policy, QStringView field, const QVariant &input) {
    const Row *row = findRow(field);
    if (!row)
        return false;
    switch (row->kind) {
    case ControlKind::Switch:
        if (bool *target = member<bool>(policy, *row))
            *target = input.toBool();
        else
            return false;
        break;
    case ControlKind::IntegerField:
        // Typing " 8 " stores 8, and text that does not parse, such as "abc", stores 0, which the
        // labels of the integer rows describe as default, never or off.
        if (qint64 *target = member<qint64>(policy, *row))
            *target = parseIntegerInput(input.toString());
        else
            return false;
        break;
    case ControlKind::TextField:
    // For a text field "  office " is stored as "office" and a few spaces become absent. For the
    // masked field the same spaces are kept as they are, and only a text of length zero becomes
    // absent.
    case ControlKind::MaskedTextField: {
        auto *target = member<std::optional<QString>>(policy, *row);
        if (!target)
            return false;
        // Only the masked field (a passphrase) keeps surrounding spaces.
        const QString text =
            row->kind == ControlKind::TextField ? input.toString().trimmed() : input.toString();
        *target = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        break;
    }
    case ControlKind::DropDown: {
        QString *target = member<QString>(policy, *row);
        const QString value = input.toString();
        // The stored value is compared, not the label: for passwordQuality "NUMERIC" is accepted
        // and "Numeric" is refused.
        const bool offered = std::any_of(row->options.cbegin(), row->options.cend(),
                                         [&value](const Option &o) { return o.value == value; });
        if (!target || !offered)
            return false;
        *target = value;
        break;
    }
    case ControlKind::PackageList:
    case ControlKind::Note:
        return false;
    }
    // The hook must come after the store, since it reads the new value. It may change other fields
    // too, so a caller has to refresh more than the edited row after a successful call.
    if (row->afterChange)
        row->afterChange(policy);
    return true;
}

// An unknown key short-circuits to false before the row is used; a known row without a condition
// is shown.
bool isRowVisible(const DevicePolicy &policy, QStringView rowKey) {
    const Row *row = findRow(rowKey);
    return row && row->shownFor(policy);
}

// The result is a position in the row's options, so it can be passed to a control that lists them
// in the same order. For encryptionPolicy a stored "ENABLED_WITH_PASSWORD" gives 2.
int selectedOptionIndex(const DevicePolicy &policy, QStringView field) {
    const Row *row = findRow(field);
    if (!row || row->kind != ControlKind::DropDown)
        return -1;
    const auto *text = std::get_if<QString DevicePolicy::*>(&row->field);
    if (!text)
        return -1;
    const QString &stored = policy.**text;
    for (qsizetype i = 0; i < row->options.size(); ++i)
        if (row->options[i].value == stored)
            return int(i);
    // No option matched, so the first is shown. The policy is const here, so the unmatched value
    // is not replaced by being displayed.
    return 0;
}

// Trimming happens on a view, so no copy of the text is made.
qint64 parseIntegerInput(const QString &text) {
    return DevicePolicy::parseInteger(QStringView(text).trimmed()).value_or(0);
}

} // namespace PolicyFields

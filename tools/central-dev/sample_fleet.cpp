/*
 * Builds a fleet of sample Android devices in memory and writes it as JSON. generate turns a seed
 * and a reference time into devices and their policies, storing each device's fixed members in
 * details and its status members in reports. _appendDevice joins these ready pieces with the
 * fields that can change later, and both deviceText and replyText go through it. replyText keeps
 * its text until _replyStale is set, so a change to a device or a switch must mark it stale.
 * Removed devices keep their slots, because _index holds positions in _devices.
 */
#include "sample_fleet.h"

#include "json_writer.h"
#include "sample_random.h"
#include "sample_reports.h"
#include "sample_time.h"

#include <algorithm>
#include <array>

namespace {

constexpr QByteArrayView digits = "0123456789";
constexpr QByteArrayView upperAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr QByteArrayView lowerHex = "0123456789abcdef";

// One kind of device and how often it occurs. minAndroid and maxAndroid must stay within 10 to 15,
// the range the tables and formulas below cover. telephony decides whether the baseband, IMEI,
// operator and carrier members are written, and weight is relative to the sum of all weights, not
// a percentage.
struct ModelSpec {
    const char *brand;
    const char *manufacturer;
    const char *model;
    const char *hardware;
    const char *serialPrefix;
    int minAndroid;
    int maxAndroid;
    int width;
    int height;
    int density;
    int ramGb;
    int storageGb;
    bool telephony;
    int weight;
};

// A fleet of a mid-sized company: phones, rugged handhelds and a few tablets.
constexpr std::array<ModelSpec, 14> models{{
    {"google", "Google", "Pixel 7", "panther", "2B", 13, 15, 1080, 2400, 420, 8, 128, true, 9},
    {"google", "Google", "Pixel 8", "shiba", "3A", 14, 15, 1080, 2400, 428, 8, 128, true, 8},
    {"google", "Google", "Pixel 6a", "bluejay", "2A", 12, 15, 1080, 2400, 429, 6, 128, true, 6},
    {"samsung", "samsung", "SM-A546B", "s5e8835", "R5CW", 13, 14, 1080, 2340, 450, 8, 256, true,
     14},
    {"samsung", "samsung", "SM-G736B", "qcom", "R5CT", 12, 14, 1080, 2408, 450, 6, 128, true, 10},
    {"samsung", "samsung", "SM-T575", "exynos9810", "R52R", 11, 13, 1920, 1200, 240, 4, 64, false,
     4},
    {"samsung", "samsung", "SM-X200", "ums512_1h10", "R9PT", 12, 14, 1920, 1200, 240, 3, 32, false,
     3},
    {"Zebra", "Zebra Technologies", "TC52", "qcom", "21", 10, 13, 720, 1280, 320, 4, 32, true, 9},
    {"Zebra", "Zebra Technologies", "TC21", "qcom", "22", 11, 13, 720, 1280, 320, 3, 32, true, 6},
    {"Honeywell", "Honeywell", "CT40", "qcom", "20", 10, 12, 720, 1280, 320, 4, 32, true, 4},
    {"motorola", "motorola", "moto g54 5G", "mt6855", "ZY22", 13, 14, 1080, 2400, 400, 4, 128, true,
     6},
    {"Nokia", "HMD Global", "Nokia G22", "ums9230_4h10", "PNH", 12, 13, 720, 1600, 270, 4, 64, true,
     3},
    {"Lenovo", "LENOVO", "TB-X606F", "mt6771", "HA1", 10, 11, 1200, 1920, 240, 4, 64, false, 2},
    {"Redmi", "Xiaomi", "23021RAAEG", "mt6768", "6E4", 13, 14, 1080, 2400, 395, 4, 128, true, 4},
}};

// Indexed by Android version minus 10, like kernels: Android 13 takes entry 3, "TQ3A" and
// "5.10.198". A newer version in models needs an entry in both tables, and a look at the
// patch-date range in generate, which counts back from 15.
constexpr std::array<const char *, 6> buildPrefixes{"QP1A", "RQ3A", "SQ3A", "TQ3A", "UQ1A", "AP4A"};
constexpr std::array<const char *, 6> kernels{"4.14.190", "4.19.157", "5.4.210",
                                              "5.10.198", "5.15.137", "6.1.75"};
constexpr std::array<const char *, 6> carriers{"Vodafone", "Telekom", "O2",
                                               "Orange",   "AT&T",    "T-Mobile"};
constexpr std::array<const char *, 5> languages{"en-US", "de-DE", "en-GB", "fr-FR", "es-ES"};

// Weighted choice: the roll is reduced by each weight passed until it falls inside one. The
// weights sum to 88; a roll of 20 leaves 11 after the Pixel 7 (9), then 3 after the Pixel 8 (8),
// which is below 6 and so picks the Pixel 6a.
const ModelSpec &pickModel(Random &random) {
    int total = 0;
    for (const auto &model : models)
        total += model.weight;
    qint64 roll = random.below(total);
    for (const auto &model : models) {
        if (roll < model.weight)
            return model;
        roll -= model.weight;
    }
    // Reached only by a roll not below the total weight.
    return models.front();
}

// A 15-digit IMEI with its Luhn check digit.
QByteArray imei(Random &random) {
    QByteArray body = "35" + random.chars(12, digits);
    int sum = 0;
    for (int i = 0; i < body.size(); ++i) {
        int d = body[i] - '0';
        // Luhn doubles every second digit starting beside the check digit. The body has 14 digits,
        // so these are the odd indexes, 13 down to 1. A 7 becomes 14, then 5, the sum of its two
        // digits.
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    // The check digit lifts the sum to a multiple of 10: a sum of 63 gives 7. The outer remainder
    // turns the 10 that a sum of 70 would give into 0.
    return body + QByteArray::number((10 - sum % 10) % 10);
}

QByteArray macAddress(Random &random) {
    QByteArray out;
    for (int i = 0; i < 6; ++i) {
        if (i)
            out.append(':');
        out.append(random.chars(2, lowerHex));
    }
    return out;
}

} // namespace

// Draws come in a fixed sequence, so an added, removed or moved draw changes the values drawn
// after it for the same device. Report times and patch dates are counted back from reference, so
// the same seed with another reference gives other dates.
SampleFleet SampleFleet::generate(int count, quint64 seed, const QDateTime &reference,
                                  SampleVariety variety) {
    // A negative count gives an empty fleet, which still has its default policy; a count above
    // maxDevices is cut to it.
    count = std::clamp(count, 0, maxDevices);
    SampleFleet fleet;
    Random fleetRandom(seed);
    fleet._enterpriseName =
        "enterprises/LC0" + fleetRandom.chars(7, "0123456789abcdefghijklmnopqrstuvwxyz");
    const QByteArray &enterprise = fleet._enterpriseName;
    const qint64 now = reference.toMSecsSinceEpoch();
    const qint64 today = floorDiv(now, msPerDay);
    QByteArray scratch;
    scratch.reserve(4096);
    // Drawn before the loop and independent of count. The multiplier used with it below is odd, so
    // no two device numbers share a starting value in 64-bit arithmetic.
    const quint64 streamBase = fleetRandom.next();

    fleet._devices.reserve(std::size_t(count));
    fleet._index.reserve(count);
    for (int n = 0; n < count; ++n) {
        // Each device draws from a stream of its own, so device n is the same whatever the count.
        Random random(streamBase + quint64(n) * 0xd1b54a32d192ed03ULL);
        SampleDevice device;
        // Ids are the keys of _index. A repeated one is drawn again, as inserting it would
        // redirect the earlier device's entry to the new position.
        do
            device.id = random.chars(16, lowerHex);
        while (fleet._index.contains(device.id));

        const ModelSpec &spec = pickModel(random);
        const int android = int(random.between(spec.minAndroid, spec.maxAndroid));
        // Android 12 is API level 31; 12L took 32, so 13 is 33, 14 is 34 and 15 is 35.
        const int apiLevel = android >= 13 ? android + 20 : android + 19;
        const bool noModel = random.percent(3);

        // Management state: mostly active; "state" is left out now and then, leaving only the
        // state the device last applied.
        const qint64 stateRoll = random.below(100);
        // Of 100 rolls, 82 give ACTIVE, 7 DISABLED, 7 PROVISIONING and 4 LOST. The local state
        // stays set even when device.state is cleared below, and the display state relies on that.
        const QByteArray state = stateRoll < 82   ? "ACTIVE"
                                 : stateRoll < 89 ? "DISABLED"
                                 : stateRoll < 96 ? "PROVISIONING"
                                                  : "LOST";
        device.state = state;
        device.appliedState = state;
        if (random.percent(4))
            device.state.clear();

        // Reports: mostly within the last hours, some stale by days, some never. AMAPI writes
        // milliseconds or nanoseconds, now and then no fraction at all.
        qint64 enrolled = now - random.between(3 * msPerDay, 700 * msPerDay);
        const qint64 reportRoll = random.below(100);
        // Half the devices use three fraction digits, 35% use nine and 15% none.
        const int fraction = random.percent(50) ? 3 : (random.percent(70) ? 9 : 0);
        // Rolls from 94 up mean a device that has not reported: lastSeen stays at the enrolment
        // time and lastStatusReportTime stays empty, so that member is left out. Among the others,
        // 72% reported within 6 hours, 6% within 6 to 23 hours and 16% over 25 hours ago, which
        // leaves no report age close to one day.
        qint64 lastSeen = enrolled;
        if (reportRoll < 72)
            lastSeen = now - random.between(5'000, 6 * 3600'000);
        else if (reportRoll < 78)
            lastSeen = now - random.between(6 * 3600'000, 23 * 3600'000);
        else if (reportRoll < 94)
            lastSeen = now - random.between(25 * 3600'000, 90 * msPerDay);
        if (reportRoll < 94)
            device.lastStatusReportTime = rfc3339(lastSeen, fraction);
        // A device enrolled 5 days ago may have drawn a last report 60 days old. Enrolment is then
        // moved to between an hour and 30 days before that report, so that no device reports
        // before it exists.
        if (enrolled > lastSeen)
            enrolled = lastSeen - random.between(3600'000, 30 * msPerDay);

        const qint64 complianceRoll = random.below(100);
        device.compliance = complianceRoll < 12   ? SampleDevice::Compliance::NonCompliant
                            : complianceRoll < 17 ? SampleDevice::Compliance::Unreported
                                                  : SampleDevice::Compliance::Compliant;

        // Devices 2, 9, 16 and so on have a policy of their own, named after their id; the rest
        // share "default". The policy body is written at the end of the loop under the same
        // policyId.
        const bool ownPolicy = n % 7 == 2;
        const QByteArray policyId = ownPolicy ? "device-" + device.id : QByteArray("default");
        device.policyName = enterprise + "/policies/" + policyId;

        // Older systems may have older patches: the limit is 60 days back for Android 15 and 60 +
        // 5 * 180 = 960 days for Android 10. Above Android 15 the limit would drop below the
        // 20-day minimum.
        const qint64 patchDays = today - random.between(20, 60 + (15 - android) * 180);
        const Civil patch = civilFromDays(patchDays);
        // Android security patch levels are dated the 1st or the 5th of a month, so the drawn day
        // is replaced. The build number and build time keep the drawn date.
        const Civil patchDay{patch.year, patch.month, random.percent(60) ? 1 : 5};
        QByteArray build = buildPrefixes[std::size_t(android - 10)];
        build.append('.');
        // Two digits each for year, month and day: 5 August 2023 on Android 13 gives
        // "TQ3A.230805." followed by three random digits.
        appendDigits(build, patch.year % 100, 2);
        appendDigits(build, patch.month, 2);
        appendDigits(build, patch.day, 2);
        build.append('.');
        build.append(random.chars(3, digits));

        // Empties the shared buffer for this device; its text is copied into device.details before
        // the next round.
        scratch.resize(0);
        JsonWriter w(scratch);
        w.beginObject();
        w.key("managementMode").value("DEVICE_OWNER");
        w.key("ownership").value("COMPANY_OWNED");
        // Sent as a string, as JSON for Google APIs does with 64-bit integers; the memory sizes
        // below follow the same form.
        w.key("appliedPolicyVersion").value(QByteArray::number(random.between(1, 40)));
        w.key("apiLevel").value(apiLevel);
        w.key("enrollmentTime").value(rfc3339(enrolled));
        w.key("lastPolicySyncTime").value(rfc3339(lastSeen - random.between(0, 3600'000)));
        w.key("userName").value(enterprise + "/users/1" + random.chars(20, digits));
        // Collects what reportMembers needs in order to agree with this device: when it was last
        // seen, whether it breaks its policy, its password length, battery level and risk flag.
        ReportDraws draws;
        draws.lastSeen = lastSeen;
        if (device.compliance == SampleDevice::Compliance::NonCompliant) {
            draws.nonCompliant = true;
            draws.passwordLength = int(random.between(0, 5));
        }

        w.key("hardwareInfo").beginObject();
        w.key("brand").value(spec.brand);
        w.key("hardware").value(spec.hardware);
        if (spec.telephony)
            w.key("deviceBasebandVersion")
                .value(QByteArray(spec.hardware) + "-" + random.chars(6, digits) + "-" +
                       random.chars(8, upperAlnum));
        w.key("manufacturer").value(spec.manufacturer);
        // The random part fills the serial up to 14 characters whatever the prefix: 12 after "2B",
        // 10 after "R5CW".
        w.key("serialNumber")
            .value(spec.serialPrefix +
                   random.chars(12 - int(qstrlen(spec.serialPrefix)) + 2, upperAlnum));
        // About 3% of devices report no model, even when variety.models is set. With
        // variety.models at 5, device 7 becomes "Model 2".
        if (!noModel)
            w.key("model").value(variety.models > 0
                                     ? "Model " + QByteArray::number(n % variety.models)
                                     : QByteArray(spec.model));
        w.endObject();

        w.key("softwareInfo").beginObject();
        // variety.versions replaces only this text: with 3 versions, device 5 reports "3". The API
        // level, build number and kernel still follow the drawn android.
        w.key("androidVersion")
            .value(QByteArray::number(variety.versions > 0 ? n % variety.versions + 1 : android));
        w.key("androidDevicePolicyVersionCode").value(int(random.between(1800, 2600)));
        w.key("androidDevicePolicyVersionName")
            .value(QByteArray::number(random.between(100, 140)) + "." +
                   QByteArray::number(random.between(10, 99)) + "." +
                   QByteArray::number(random.between(1, 9)));
        w.key("androidBuildNumber").value(build);
        w.key("deviceKernelVersion")
            .value(QByteArray(kernels[std::size_t(android - 10)]) + "-android" +
                   QByteArray::number(android) + "-" + QByteArray::number(random.between(1, 9)) +
                   "-g" + random.chars(12, lowerHex));
        w.key("bootloaderVersion")
            .value(QByteArray(spec.hardware) + "-" + QByteArray::number(random.between(1, 9)) +
                   "." + QByteArray::number(random.between(0, 9)) + "-" + random.chars(7, digits));
        w.key("androidBuildTime").value(rfc3339(patchDays * msPerDay, 0));
        w.key("securityPatchLevel").value(dateText(patchDay));
        w.key("primaryLanguageCode").value(random.pick(languages));
        w.key("systemUpdateInfo")
            .beginObject()
            .key("updateStatus")
            .value(random.percent(85) ? "UP_TO_DATE" : "OS_UPDATE_AVAILABLE")
            .endObject();
        w.endObject();

        // RAM is counted in binary units less up to 300 MiB, storage in decimal units less up to
        // 9000 MB, so totals fall a little short of the nominal size. The qint64 casts are needed
        // because 8 * 1024 * 1024 * 1024 does not fit a 32-bit int.
        w.key("memoryInfo")
            .beginObject()
            .key("totalRam")
            .value(QByteArray::number(qint64(spec.ramGb) * 1024 * 1024 * 1024 -
                                      random.between(0, 300) * 1024 * 1024))
            .key("totalInternalStorage")
            .value(QByteArray::number(qint64(spec.storageGb) * 1000 * 1000 * 1000 -
                                      random.between(0, 9000) * 1000 * 1000))
            .endObject();

        w.key("networkInfo").beginObject();
        if (spec.telephony)
            w.key("imei").value(imei(random));
        w.key("wifiMacAddress").value(macAddress(random));
        if (spec.telephony) {
            // Picked once, so that the operator and the carrier in telephonyInfos are the same.
            const char *carrier = random.pick(carriers);
            w.key("networkOperatorName").value(carrier);
            w.key("telephonyInfos").beginArray().beginObject();
            if (random.percent(70))
                w.key("phoneNumber").value("+49 15" + random.chars(9, digits));
            w.key("carrierName").value(carrier).endObject().endArray();
        }
        w.endObject();

        w.key("displays").beginArray();
        w.beginObject()
            .key("name")
            .value("Built-in Screen")
            .key("displayId")
            .value(0)
            .key("refreshRate")
            .value(spec.density >= 400 ? 90 : 60)
            .key("state")
            .value(state == "ACTIVE" ? "ON" : "OFF")
            .key("density")
            .value(spec.density)
            .key("width")
            .value(spec.width)
            .key("height")
            .value(spec.height)
            .endObject();
        w.endArray();

        draws.batteryLevel = int(random.between(4, 100));
        draws.atRisk = random.percent(4);
        w.endObject();
        // Keep the members only: the fixed members are written before them.
        device.details = scratch.sliced(1, scratch.size() - 2);
        // Reports draw from a second stream, so a change in how many values reportMembers takes
        // does not alter the policy drawn from random below.
        Random reportRandom(streamBase ^
                            (quint64(n) * 0x9fb21c651e98df25ULL + 0x5851f42d4c957f2dULL));
        device.reports = reportMembers(draws, reportRandom);
        // Where _appendDevice cuts the reports when application reports are switched off. The
        // match includes the comma, so the part before it ends cleanly; everything from there on
        // is dropped, so members to be kept must come earlier. It is -1 when there is no match,
        // and then nothing is cut.
        device.appsAt = device.reports.indexOf(",\"applicationReports\":");

        if (ownPolicy) {
            QByteArray body;
            JsonWriter p(body);
            p.beginObject();
            p.key("cameraDisabled").value(random.percent(40));
            p.key("screenCaptureDisabled").value(random.percent(50));
            p.key("bluetoothDisabled").value(random.percent(20));
            p.key("usbFileTransferDisabled").value(random.percent(60));
            p.key("factoryResetDisabled").value(random.percent(50));
            p.key("advancedSecurityOverrides")
                .beginObject()
                .key("developerSettings")
                .value(random.percent(70) ? "DEVELOPER_SETTINGS_DISABLED"
                                          : "DEVELOPER_SETTINGS_ALLOWED")
                .key("untrustedAppsPolicy")
                .value("DISALLOW_INSTALL")
                .key("googlePlayProtectVerifyApps")
                .value("VERIFY_APPS_ENFORCED")
                .endObject();
            p.key("defaultPermissionPolicy").value(random.percent(50) ? "PROMPT" : "GRANT");
            p.key("playStoreMode").value(random.percent(70) ? "WHITELIST" : "BLACKLIST");
            p.key("applications").beginArray();
            p.beginObject()
                .key("packageName")
                .value("com.android.chrome")
                .key("installType")
                .value("FORCE_INSTALLED")
                .key("autoUpdateMode")
                .value("AUTO_UPDATE_HIGH_PRIORITY")
                .endObject();
            if (random.percent(50))
                p.beginObject()
                    .key("packageName")
                    .value("com.facebook.katana")
                    .key("installType")
                    .value("BLOCKED")
                    .endObject();
            p.endArray();
            p.key("networkEscapeHatchEnabled").value(random.percent(30));
            p.key("statusReportingSettings")
                .beginObject()
                .key("deviceSettingsEnabled")
                .value(true)
                .key("softwareInfoEnabled")
                .value(true)
                .key("memoryInfoEnabled")
                .value(true)
                .key("applicationReportsEnabled")
                .value(true)
                .key("commonCriteriaModeEnabled")
                .value(false)
                .endObject();
            if (random.percent(60)) {
                p.key("passwordPolicies").beginArray().beginObject();
                p.key("passwordScope").value("SCOPE_DEVICE");
                p.key("passwordQuality")
                    .value(random.percent(50) ? "NUMERIC_COMPLEX" : "ALPHANUMERIC");
                p.key("passwordMinimumLength").value(int(random.between(4, 10)));
                // A duration in seconds with an "s" suffix: 30 days become "2592000s".
                p.key("passwordExpirationTimeout")
                    .value(QByteArray::number(random.between(30, 180) * 86400) + "s");
                p.endObject().endArray();
            }
            p.key("deviceOwnerLockScreenInfo")
                .beginObject()
                .key("defaultMessage")
                .value("Company property. If found, please call +49 30 1234567.")
                .endObject();
            p.endObject();
            fleet._policies.append({QString::fromLatin1(policyId), body});
        }

        // The size before push_back is the position the device is about to take. The insert must
        // come first, because the move may leave device.id empty.
        fleet._index.insert(device.id, qsizetype(fleet._devices.size()));
        fleet._devices.push_back(std::move(device));
    }
    fleet._live = count;

    QByteArray defaultPolicy;
    JsonWriter p(defaultPolicy);
    p.beginObject()
        .key("screenCaptureDisabled")
        .value(true)
        .key("advancedSecurityOverrides")
        .beginObject()
        .key("developerSettings")
        .value("DEVELOPER_SETTINGS_DISABLED")
        .endObject()
        .key("playStoreMode")
        .value("BLACKLIST")
        .key("statusReportingSettings")
        .beginObject()
        .key("deviceSettingsEnabled")
        .value(true)
        .key("softwareInfoEnabled")
        .value(true)
        .endObject()
        .endObject();
    // Put in front after the loop, so the shared policy comes before those of single devices.
    fleet._policies.prepend({QStringLiteral("default"), defaultPolicy});
    return fleet;
}

// Setting the value it already has returns early, so an unchanged fleet does not count as changed.
// While the switch is on, wrongTypeMembers takes the place of each device's reports; details is
// written as usual.
void SampleFleet::setWrongTypes(bool wrongTypes) {
    if (wrongTypes == _wrongTypes)
        return;
    _wrongTypes = wrongTypes;
    changed();
}

void SampleFleet::setAppReports(bool appReports) {
    if (appReports == _appReports)
        return;
    _appReports = appReports;
    changed();
}

// Yields nullptr for an unknown id and for a removed device, whose entry is still in _index. The
// pointer leads into _devices itself, so edits made through it alter the fleet, and replyText
// shows them only once the reply is stale.
SampleDevice *SampleFleet::find(QByteArrayView id) {
    const auto at = _index.constFind(id.toByteArray());
    if (at == _index.cend())
        return nullptr;
    SampleDevice &device = _devices[std::size_t(*at)];
    return device.wiped ? nullptr : &device;
}

bool SampleFleet::remove(QByteArrayView id) {
    SampleDevice *device = find(id);
    if (!device)
        return false;
    // The slot is marked, not erased: erasing would shift later devices away from the positions in
    // _index. A second removal finds nothing and returns false, so _live drops once per device.
    device->wiped = true;
    device->details.clear();
    device->details.squeeze();
    device->reports.clear();
    device->reports.squeeze();
    --_live;
    changed();
    return true;
}

// Appends one complete object with a writer of its own, which knows nothing of objects already in
// out; the caller places the commas between devices. Empty state, appliedState and report time,
// and unreported compliance, leave their members out instead of writing null.
void SampleFleet::_appendDevice(QByteArray &out, const SampleDevice &device) const {
    JsonWriter w(out);
    w.beginObject();
    w.key("name").value(_enterpriseName + "/devices/" + device.id);
    if (!device.state.isEmpty())
        w.key("state").value(device.state);
    if (!device.appliedState.isEmpty())
        w.key("appliedState").value(device.appliedState);
    w.key("policyName").value(device.policyName);
    w.key("appliedPolicyName").value(device.policyName);
    if (device.compliance != SampleDevice::Compliance::Unreported)
        w.key("policyCompliant").value(device.compliance == SampleDevice::Compliance::Compliant);
    if (!device.lastStatusReportTime.isEmpty())
        w.key("lastStatusReportTime").value(device.lastStatusReportTime);
    w.rawMembers(device.details);
    QByteArrayView reports(device.reports);
    if (!_appReports && device.appsAt >= 0)
        reports = reports.first(device.appsAt);
    w.rawMembers(_wrongTypes ? wrongTypeMembers : reports);
    w.endObject();
}

// Built anew at each call by the same routine as the list, so both show a device alike, including
// the effect of the two switches.
QByteArray SampleFleet::deviceText(const SampleDevice &device) const {
    QByteArray out;
    _appendDevice(out, device);
    return out;
}

QByteArray SampleFleet::replyText() {
    if (!_replyStale)
        return _reply;
    // Reserves room in advance so that the buffer need not grow repeatedly. The 400 allows for the
    // members written outside details and reports; a low estimate costs a reallocation, not
    // correctness.
    qsizetype estimate = 32;
    for (const auto &device : _devices)
        estimate += device.details.size() + device.reports.size() + 400;
    // Rebuilt in place: memory the previous text had touched is reused, which matters for tens
    // of megabytes on a machine where touching fresh pages is slow. A reply still being sent
    // holds its own reference, and the text is then written into a new buffer.
    _reply.resize(0);
    _reply.reserve(estimate);
    _reply.append("{\"devices\":[");
    // A flag rather than the loop position decides on the comma, because the first devices may be
    // removed ones that are skipped.
    bool first = true;
    for (const auto &device : _devices) {
        if (device.wiped)
            continue;
        if (!first)
            _reply.append(',');
        first = false;
        _appendDevice(_reply, device);
    }
    _reply.append("]}");
    _replyStale = false;
    return _reply;
}

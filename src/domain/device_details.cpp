/*
 * Turns one AMAPI device resource into groups of labelled facts, with lists of non-compliance
 * reasons, posture advice and apps, and writes the result as JSON for scripts.
 * DeviceDetails::fromAmapi reads members through small readers that give nothing for a wrong type,
 * then hands the results to builders that fill a fact's key, label, shown text and JSON value. A
 * fact without data keeps its place, with "—" as text and null as value. Ages are measured against
 * the `now` the caller passes. toJson works from the filled object alone and no longer needs the
 * resource.
 */
#include "device_details.h"

#include "device_detail_words.h"

#include "device_reading.h"
#include "http_json.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using namespace detail_words;

// More than decoration: nonComplianceOf, shownOrNull and the choice of the friendly name compare
// with it to tell that nothing is known. wordsFor writes the same character, so the two must
// change together.
const QString dash = QStringLiteral("—");
const QString dot = QStringLiteral(" · ");
// A security patch older than this many days is shown in the warning colour.
constexpr qint64 patchWarningDays = 90;

// An empty object instead of an error lets lookups be chained: a member of a missing section comes
// out undefined, which the readers below take as none.
QJsonObject objectOf(const QJsonValue &value) {
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Anything but an array becomes an empty one, so the loops over it simply do not run.
QJsonArray arrayOf(const QJsonValue &value) {
    return value.isArray() ? value.toArray() : QJsonArray();
}

// A text member: a string (empty counts as absent). Anything else, a number included, is not
// what the device was meant to report: none. (Numbers have integerOf.)
std::optional<QString> textOf(const QJsonValue &value) {
    if (!value.isString())
        return std::nullopt;
    // Trimming serves the blank test only; the text is returned with its own spaces, and a caller
    // that parses it trims again.
    QString text = value.toString();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// How far ahead of this machine's clock a report time may be and still be taken as the clocks'
// small difference ("just now"); further ahead it is not a time the device can have reported.
constexpr qint64 clockSkewSeconds = 300;

// A code member (AMAPI's enumerations): a string that is not blank; anything else: none.
std::optional<QString> codeOf(const QJsonValue &value) {
    return value.isString() ? textOf(value) : std::nullopt;
}

// A whole number member: a JSON number without fraction, or a string of one (AMAPI's int64).
std::optional<qint64> integerOf(const QJsonValue &value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below 9e15 a double still holds every whole number exactly (the limit is 2^53, about
        // 9.007e15) and the cast cannot overflow. 1080.0 gives 1080; 1080.5 gives none.
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9e15)
            return qint64(number);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        // The whole string must be a decimal number that fits 64 bits: " 42 " gives 42, while
        // "42x", "4.2" and an overflowing value give none.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// An int64 member as text: AMAPI writes it as a string, a JSON number being a harmless variant.
std::optional<QString> integerTextOf(const QJsonValue &value) {
    // A string passes through as it stands, without a check that it holds digits. A JSON number 7
    // becomes "7", so the fact's value is a string either way.
    if (value.isString())
        return textOf(value);
    if (const auto number = integerOf(value))
        return QString::number(*number);
    return std::nullopt;
}

// Only a string that is not blank is parsed; a JSON number is refused rather than taken as a count
// of seconds.
std::optional<QDateTime> timeOf(const QJsonValue &value) {
    const auto text = textOf(value);
    if (!text || !value.isString())
        return std::nullopt;
    return parseReportTime(*text);
}

// For the shown text: this machine's time zone, to the minute.
QString localText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// For the JSON value: UTC with milliseconds, so what scripts get does not depend on the time zone
// of the machine.
QString isoText(const QDateTime &time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString daysText(qint64 days) {
    return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days);
}

// Text and value part ways when there is no data: people see "—", scripts get null. Callers may
// replace the text afterwards, and the value then still holds what was passed in here.
DetailFact textFact(const char *key, const char *label, const std::optional<QString> &text) {
    return {QString::fromLatin1(key), QString::fromUtf8(label), text.value_or(dash),
            text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null)};
}

// A code shown in words; scripts get the code.
DetailFact codeFact(const char *key, const char *label, const std::optional<QString> &code,
                    const QHash<QString, QString> &words) {
    return {QString::fromLatin1(key), QString::fromUtf8(label), wordsFor(words, code),
            code ? QJsonValue(*code) : QJsonValue(QJsonValue::Null)};
}

DetailFact timeFact(const char *key, const char *label, const std::optional<QDateTime> &time,
                    const QDateTime &now) {
    // secsTo is positive when the report lies ahead of now. A time 200 seconds ahead passes and
    // agoText calls it "just now"; one 301 seconds ahead is shown as unknown, and its value is
    // null too.
    if (!time || now.secsTo(*time) > clockSkewSeconds)
        return {QString::fromLatin1(key), QString::fromUtf8(label), dash,
                QJsonValue(QJsonValue::Null)};
    return {QString::fromLatin1(key), QString::fromUtf8(label),
            localText(*time) + dot + agoText(*time, now), isoText(*time)};
}

// Zero is a valid size and shows as "0 B"; a negative one counts as unknown. The value keeps the
// exact number of bytes while the text is rounded.
DetailFact bytesFact(const char *key, const char *label, const std::optional<qint64> &bytes) {
    if (!bytes || *bytes < 0)
        return {QString::fromLatin1(key), QString::fromUtf8(label), dash,
                QJsonValue(QJsonValue::Null)};
    return {QString::fromLatin1(key), QString::fromUtf8(label), humanBytes(*bytes),
            QJsonValue(*bytes)};
}

// The texts of one member of every object in a list, those that are present, in order and
// without repeats.
QStringList textsOf(const QJsonArray &items, QLatin1String member) {
    QStringList texts;
    for (const QJsonValue &item : items) {
        // An item that is not an object, or lacks the member, gives no text and is passed over
        // without ending the list.
        const auto text = textOf(objectOf(item).value(member));
        if (text && !texts.contains(*text))
            texts << *text;
    }
    return texts;
}

// Scripts get an array and need not split the joined text. An empty list becomes null, not an
// empty array.
DetailFact listFact(const char *key, const char *label, const QStringList &texts) {
    if (texts.isEmpty())
        return {QString::fromLatin1(key), QString::fromUtf8(label), dash,
                QJsonValue(QJsonValue::Null)};
    return {QString::fromLatin1(key), QString::fromUtf8(label), texts.join(QStringLiteral(", ")),
            QJsonArray::fromStringList(texts)};
}

// Starts from the plain fact and adds to it only when the date can be used. A patch level that is
// not an ISO date, or lies in the future, stays as reported, without age or warning.
DetailFact securityPatchFact(const std::optional<QString> &patch, const QDateTime &now) {
    DetailFact fact = textFact("security_patch_level", "Security patch level", patch);
    if (!patch)
        return fact;
    const QDate date = QDate::fromString(patch->trimmed(), Qt::ISODate);
    if (!date.isValid())
        return fact;
    // Counted in calendar days up to the local date of now, so the hour plays no part. An age of
    // 90 days gives no warning, 91 does.
    const qint64 age = date.daysTo(now.toLocalTime().date());
    if (age < 0)
        return fact;
    fact.text = date.toString(Qt::ISODate) + dot + daysText(age);
    fact.warning = age > patchWarningDays;
    return fact;
}

// Android version, with the API level when the resource gives it: "14 (API 34)".
DetailFact androidFact(const QJsonObject &software, const QJsonObject &resource) {
    // The value is the version alone; the API level, which sits at the top of the resource and not
    // in softwareInfo, goes into the text only.
    DetailFact fact = textFact("android_version", "Android version",
                               textOf(software.value(QLatin1String("androidVersion"))));
    if (const auto api = integerOf(resource.value(QLatin1String("apiLevel"))); api && *api > 0) {
        // A null value means the text is still "—", so the level replaces it ("API 34") instead of
        // being appended to a dash.
        if (fact.value.isNull())
            fact.text = QStringLiteral("API %1").arg(*api);
        else
            fact.text += QStringLiteral(" (API %1)").arg(*api);
    }
    return fact;
}

// Name and code give "1.2 (12)", one of them alone stands by itself, and neither gives "—". They
// are joined before the fact is made, so the JSON value is the joined text as well.
DetailFact policyVersionFact(const QJsonObject &software) {
    auto name = textOf(software.value(QLatin1String("androidDevicePolicyVersionName")));
    const auto code = integerOf(software.value(QLatin1String("androidDevicePolicyVersionCode")));
    if (name && code)
        name = QStringLiteral("%1 (%2)").arg(*name).arg(*code);
    else if (!name && code)
        name = QString::number(*code);
    return textFact("device_policy_version", "Android Device Policy", name);
}

// "1080 × 2400 px, 420 dpi" per display, in the resource's order.
DetailFact displaysFact(const QJsonArray &displays) {
    QStringList texts;
    for (const QJsonValue &item : displays) {
        const QJsonObject display = objectOf(item);
        const auto width = integerOf(display.value(QLatin1String("width")));
        const auto height = integerOf(display.value(QLatin1String("height")));
        const auto density = integerOf(display.value(QLatin1String("density")));
        QString text;
        // A size needs both sides; with only one of them it is left out, and the density may still
        // stand alone as "420 dpi". A display with neither adds nothing to the list.
        if (width && height)
            text = QStringLiteral("%1 × %2 px").arg(*width).arg(*height);
        if (density)
            text += (text.isEmpty() ? QString() : QStringLiteral(", ")) +
                    QStringLiteral("%1 dpi").arg(*density);
        if (!text.isEmpty())
            texts << text;
    }
    return listFact("displays", "Displays", texts);
}

// The last battery level the device reported: the latest BATTERY_LEVEL_COLLECTED event.
DetailFact batteryFact(const QJsonArray &events, const QDateTime &now) {
    // Both stay unset until a usable event is found, and `at` stays unset after that if the event
    // had no readable time.
    std::optional<double> level;
    std::optional<QDateTime> at;
    for (const QJsonValue &item : events) {
        const QJsonObject event = objectOf(item);
        if (event.value(QLatin1String("eventType")).toString() !=
            QLatin1String("BATTERY_LEVEL_COLLECTED"))
            continue;
        const QJsonValue value = event.value(QLatin1String("batteryLevel"));
        // An event without a numeric level is skipped before its time is compared, so it cannot
        // push out an earlier good reading.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            continue;
        const auto time = timeOf(event.value(QLatin1String("createTime")));
        // The latest event counts; one without a time only when nothing else has one.
        if (level && (!time || (at && *time <= *at)))
            continue;
        // Reached by the first usable event, by a timed one after an untimed one, and by a later
        // time than the one held. With the times none, 10:00, 09:00 the second event is kept; on
        // equal times the first one stays.
        level = value.toDouble();
        at = time;
    }
    // The level is judged after the choice, so a latest event that says 150 gives "—" and not the
    // reading before it.
    const QString key = QStringLiteral("battery");
    const QString label = QStringLiteral("Battery");
    // A level outside 0 to 100 per cent, or reported from the future, is no level at all.
    if (!level || *level < 0 || *level > 100 || (at && now.secsTo(*at) > clockSkewSeconds))
        return {key, label, dash, QJsonValue(QJsonValue::Null)};
    // Text and JSON share the rounded level: 54.6 is 55 in both. An event without a time shows the
    // level alone, with null as its time.
    const double rounded = std::round(*level);
    QString text = QStringLiteral("%1 %").arg(rounded);
    QJsonObject value{{QStringLiteral("level"), rounded},
                      {QStringLiteral("time"), at ? QJsonValue(isoText(*at)) : QJsonValue()}};
    if (at)
        text += dot + localText(*at) + dot + agoText(*at, now);
    return {key, label, text, value};
}

// Absent and null give an empty text, which toJson writes as null. Objects and arrays become JSON
// on one line; they are handled apart because a QJsonDocument is built from one of these two, not
// from a single number or string.
QString currentValueText(const QJsonValue &value) {
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return jsonText(value);
}

QList<NonComplianceLine> nonComplianceOf(const QJsonArray &entries) {
    QList<NonComplianceLine> lines;
    for (const QJsonValue &item : entries) {
        // Skipped here, but not unnoticed: fromAmapi looks at the same list again and sets
        // reasonsUnreadable for such an entry.
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        NonComplianceLine line;
        line.setting = textOf(entry.value(QLatin1String("settingName"))).value_or(dash);
        const auto code = codeOf(entry.value(QLatin1String("nonComplianceReason")));
        // The line keeps the raw code for scripts beside the words for people; empty stands for no
        // code, and the words are then "—".
        line.reasonCode = code.value_or(QString());
        line.reason = nonComplianceReasonText(line.reasonCode);
        line.packageName = textOf(entry.value(QLatin1String("packageName"))).value_or(QString());
        line.currentValue = currentValueText(entry.value(QLatin1String("currentValue")));
        // A setting or a reason is enough to keep the entry; a package name or current value alone
        // is not.
        if (line.setting == dash && line.reasonCode.isEmpty())
            continue; // an entry that names nothing
        lines << line;
    }
    return lines;
}

QList<AppLine> appsOf(const QJsonArray &reports) {
    QList<AppLine> apps;
    // An upper bound, as reports that are not objects or name no app are dropped.
    apps.reserve(reports.size());
    for (const QJsonValue &item : reports) {
        if (!item.isObject())
            continue;
        const QJsonObject report = item.toObject();
        AppLine app;
        const auto package = textOf(report.value(QLatin1String("packageName")));
        const auto name = textOf(report.value(QLatin1String("displayName")));
        if (!package && !name)
            continue; // a report that names no app
        // Set before the name, which falls back to it. An app known only by its display name gets
        // "—" as package; one known only by its package shows that in both places.
        app.packageName = package.value_or(dash);
        app.name = name.value_or(app.packageName);
        // The same rule as for the device policy version: "5.1 (510)" with both, otherwise
        // whichever is there.
        auto version = textOf(report.value(QLatin1String("versionName")));
        const auto code = integerOf(report.value(QLatin1String("versionCode")));
        if (version && code)
            version = QStringLiteral("%1 (%2)").arg(*version).arg(*code);
        else if (!version && code)
            version = QString::number(*code);
        app.version = version.value_or(dash);
        app.state = wordsFor(appStates(), codeOf(report.value(QLatin1String("state"))));
        app.source =
            wordsFor(appSources(), codeOf(report.value(QLatin1String("applicationSource"))));
        apps << app;
    }
    return apps;
}

// The key is what scripts look up, so it must be unique within a group: a second fact with the
// same key would overwrite the first. Labels, shown texts and warnings are not carried over, nor
// is the order, since a QJsonObject sorts its keys.
QJsonObject factsJson(const QList<DetailFact> &facts) {
    QJsonObject object;
    for (const DetailFact &fact : facts)
        object.insert(fact.key, fact.value);
    return object;
}

// A shown text for scripts: "—" (nothing known) becomes null.
QJsonValue shownOrNull(const QString &text) {
    return text == dash ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The counterpart of shownOrNull for fields that store "nothing known" as an empty text instead of
// a dash.
QJsonValue optionalText(const QString &text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QString humanBytes(qint64 bytes) {
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    // From 1000 bytes on, the loop below runs at least once, so unit has left -1 before it is used
    // as an index; the bound of 4 stops it at the last entry, "PB".
    double value = double(bytes);
    int unit = -1;
    while (value >= 999.95 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    // One decimal for small values, none for larger ones: 1500 gives "1.5 KB" and 128000000000
    // gives "128 GB". From 99.95 on, one decimal would round to "100.0", so it is dropped there
    // already.
    const int decimals = value < 99.95 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString agoText(const QDateTime &then, const QDateTime &now) {
    // Negative when `then` lies ahead of now, which falls under the first test.
    const qint64 seconds = then.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now"); // a time in the future too: the clocks differ a little
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    // Hours run up to 47, so days start at 2. Every step rounds down: 3 days and 5 hours is "3
    // days ago".
    if (seconds < 48 * 3600)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 ago").arg(daysText(seconds / 86400));
}

// The resource name comes first and "id" is only asked when it is absent, null or empty. The
// result is empty when neither is there.
QString deviceIdOfResource(const QJsonObject &resource) {
    const QJsonValue nameValue = resource.value(QLatin1String("name"));
    const QString name =
        nameValue.isUndefined() || nameValue.isNull() ? QString() : jsonText(nameValue);
    // "enterprises/E1/devices/D1" gives "D1". Without a slash lastIndexOf returns -1, so the cut
    // starts at 0 and the whole name is kept.
    if (!name.isEmpty())
        return name.mid(name.lastIndexOf(u'/') + 1);
    const QJsonValue id = resource.value(QLatin1String("id"));
    return id.isUndefined() || id.isNull() ? QString() : jsonText(id);
}

DeviceDetails DeviceDetails::fromAmapi(const QJsonObject &resource, const QDateTime &now) {
    DeviceDetails d;
    const QJsonObject hardware = objectOf(resource.value(QLatin1String("hardwareInfo")));
    const QJsonObject software = objectOf(resource.value(QLatin1String("softwareInfo")));
    const QJsonObject memory = objectOf(resource.value(QLatin1String("memoryInfo")));
    const QJsonObject network = objectOf(resource.value(QLatin1String("networkInfo")));
    const QJsonArray telephony = arrayOf(network.value(QLatin1String("telephonyInfos")));

    d.id = deviceIdOfResource(resource);
    // hardwareInfo is asked first, then a "model" at the top of the resource.
    auto model = textOf(hardware.value(QLatin1String("model")));
    if (!model)
        model = textOf(resource.value(QLatin1String("model")));
    // A model of "—" is a placeholder, so the ID names the device instead, the same rule as
    // Device::friendlyName. The model fact below still shows the dash.
    d.friendlyName = model && *model != dash ? *model : d.id;

    // The SIMs' carriers come first and the network operator is added only if it is new: carriers
    // A, A, B with operator B give "A, B".
    QStringList carriers = textsOf(telephony, QLatin1String("carrierName"));
    if (const auto op = textOf(network.value(QLatin1String("networkOperatorName")));
        op && !carriers.contains(*op))
        carriers << *op;
    // The order here is the order of the list. An empty name or ID is passed as no value, so that
    // it shows "—" and gives null, not an empty text.
    d.identity = {
        textFact("friendly_name", "Friendly name",
                 d.friendlyName.isEmpty() ? std::nullopt : std::optional(d.friendlyName)),
        textFact("id", "ID", d.id.isEmpty() ? std::nullopt : std::optional(d.id)),
        textFact("brand", "Brand", textOf(hardware.value(QLatin1String("brand")))),
        textFact("manufacturer", "Manufacturer",
                 textOf(hardware.value(QLatin1String("manufacturer")))),
        textFact("model", "Model", model),
        textFact("serial_number", "Serial number",
                 textOf(hardware.value(QLatin1String("serialNumber")))),
        textFact("imei", "IMEI", textOf(network.value(QLatin1String("imei")))),
        textFact("meid", "MEID", textOf(network.value(QLatin1String("meid")))),
        textFact("wifi_mac_address", "Wi-Fi MAC address",
                 textOf(network.value(QLatin1String("wifiMacAddress")))),
        listFact("phone_numbers", "Phone numbers",
                 textsOf(telephony, QLatin1String("phoneNumber"))),
        listFact("carriers", "Carriers", carriers),
    };

    d.software = {
        androidFact(software, resource),
        textFact("build_number", "Build number",
                 textOf(software.value(QLatin1String("androidBuildNumber")))),
        securityPatchFact(textOf(software.value(QLatin1String("securityPatchLevel"))), now),
        policyVersionFact(software),
        textFact("primary_language", "Primary language",
                 textOf(software.value(QLatin1String("primaryLanguageCode")))),
        codeFact("system_update", "System update",
                 codeOf(objectOf(software.value(QLatin1String("systemUpdateInfo")))
                            .value(QLatin1String("updateStatus"))),
                 updateStatuses()),
    };

    // Policy name: the policy's ID (the part after ".../policies/").
    auto policy = textOf(resource.value(QLatin1String("appliedPolicyName")));
    // The policy reported as applied wins; "policyName" only fills in when that is absent or
    // blank.
    if (!policy)
        policy = textOf(resource.value(QLatin1String("policyName")));
    // Made from the full name first and shortened afterwards, so for "enterprises/E1/policies/p1"
    // the text is "p1" and scripts still get the whole resource name.
    DetailFact policyFact = textFact("policy", "Policy", policy);
    if (policy)
        policyFact.text = policy->mid(policy->lastIndexOf(u'/') + 1);
    // Three outcomes: true is "Yes", false is "No" with a warning, and anything that is not a
    // boolean stays "—" with null and no warning, so an unknown state is not taken for a failure.
    const QJsonValue compliant = resource.value(QLatin1String("policyCompliant"));
    DetailFact compliance{QStringLiteral("compliant"), QStringLiteral("Compliant"), dash,
                          QJsonValue(QJsonValue::Null)};
    if (compliant.isBool()) {
        compliance.text = compliant.toBool() ? QStringLiteral("Yes") : QStringLiteral("No");
        compliance.value = compliant.toBool();
        compliance.warning = !compliant.toBool();
    }
    // The two states are shown as the codes they are; management mode and ownership go through
    // their word tables.
    d.management = {
        textFact("state", "State", textOf(resource.value(QLatin1String("state")))),
        textFact("applied_state", "Applied state",
                 textOf(resource.value(QLatin1String("appliedState")))),
        codeFact("management_mode", "Management mode",
                 codeOf(resource.value(QLatin1String("managementMode"))), managementModes()),
        codeFact("ownership", "Ownership", codeOf(resource.value(QLatin1String("ownership"))),
                 ownerships()),
        timeFact("enrollment_time", "Enrolled",
                 timeOf(resource.value(QLatin1String("enrollmentTime"))), now),
        timeFact("last_status_report", "Last status report",
                 timeOf(resource.value(QLatin1String("lastStatusReportTime"))), now),
        timeFact("last_policy_sync", "Last policy sync",
                 timeOf(resource.value(QLatin1String("lastPolicySyncTime"))), now),
        policyFact,
        textFact("applied_policy_version", "Applied policy version",
                 integerTextOf(resource.value(QLatin1String("appliedPolicyVersion")))),
        compliance,
    };

    // Sizes may come as strings, as AMAPI writes int64: "8000000000" shows as "8.0 GB" and goes to
    // scripts as a number.
    d.hardware = {
        bytesFact("total_ram", "RAM", integerOf(memory.value(QLatin1String("totalRam")))),
        bytesFact("internal_storage", "Internal storage",
                  integerOf(memory.value(QLatin1String("totalInternalStorage")))),
        displaysFact(arrayOf(resource.value(QLatin1String("displays")))),
        batteryFact(arrayOf(resource.value(QLatin1String("powerManagementEvents"))), now),
    };

    const QJsonValue reasons = resource.value(QLatin1String("nonComplianceDetails"));
    d.nonCompliance = nonComplianceOf(arrayOf(reasons));
    // A named copy, because any_of needs begin and end of one and the same array. It is empty when
    // the member is no array.
    const QJsonArray reasonList = reasons.toArray();
    // Tells "no reasons given" from "reasons given in a form that cannot be read". Absent, null
    // and an empty array leave it false; an object, a text, or an array such as ["x"] makes it
    // true.
    d.reasonsUnreadable =
        !reasons.isUndefined() && !reasons.isNull() &&
        (!reasons.isArray() || std::any_of(reasonList.begin(), reasonList.end(),
                                           [](const QJsonValue &e) { return !e.isObject(); }));
    const QJsonObject posture = objectOf(resource.value(QLatin1String("securityPosture")));
    const auto postureCode = codeOf(posture.value(QLatin1String("devicePosture")));
    // The code is kept for toJson and the words for display; without a code they are empty and
    // "—".
    d.postureCode = postureCode.value_or(QString());
    d.posture = wordsFor(postures(), postureCode);
    // Advice is nested two lists deep. Repeats are dropped across all the details, so the same
    // message given for two risks appears once, at its first place.
    for (const QJsonValue &detail : arrayOf(posture.value(QLatin1String("postureDetails")))) {
        for (const QJsonValue &advice : arrayOf(objectOf(detail).value(QLatin1String("advice")))) {
            const auto text = textOf(objectOf(advice).value(QLatin1String("defaultMessage")));
            if (text && !d.postureAdvice.contains(*text))
                d.postureAdvice << *text;
        }
    }

    d.apps = appsOf(arrayOf(resource.value(QLatin1String("applicationReports"))));
    return d;
}

QJsonObject DeviceDetails::toJson() const {
    QJsonArray reasons;
    // Each field is turned to null by the marker it uses for "nothing known": the setting by the
    // dash, the others by an empty text. The reason goes out both as code and as words.
    for (const NonComplianceLine &line : nonCompliance)
        reasons.append(
            QJsonObject{{QStringLiteral("setting"), shownOrNull(line.setting)},
                        {QStringLiteral("reason"), optionalText(line.reasonCode)},
                        {QStringLiteral("reason_text"), line.reason},
                        {QStringLiteral("package"), optionalText(line.packageName)},
                        {QStringLiteral("current_value"), optionalText(line.currentValue)}});
    QJsonArray appList;
    // State and source are the shown words here, not AMAPI's codes, as an AppLine keeps only the
    // words.
    for (const AppLine &app : apps)
        appList.append(QJsonObject{{QStringLiteral("name"), shownOrNull(app.name)},
                                   {QStringLiteral("package"), shownOrNull(app.packageName)},
                                   {QStringLiteral("version"), shownOrNull(app.version)},
                                   {QStringLiteral("state"), shownOrNull(app.state)},
                                   {QStringLiteral("source"), shownOrNull(app.source)}});
    // The top-level "id" is always a string, empty when unknown, while the "id" inside "identity"
    // is null in that case.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("identity"), factsJson(identity)},
        {QStringLiteral("software"), factsJson(software)},
        {QStringLiteral("management"), factsJson(management)},
        {QStringLiteral("hardware"), factsJson(hardware)},
        {QStringLiteral("non_compliance"), reasons},
        {QStringLiteral("security_posture"),
         QJsonObject{{QStringLiteral("posture"), optionalText(postureCode)},
                     {QStringLiteral("advice"), QJsonArray::fromStringList(postureAdvice)}}},
        {QStringLiteral("apps"), appList},
    };
}

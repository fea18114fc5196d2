/*
 * Builds Device values from device JSON and answers questions about their name and age.
 * fromAmapi() reduces the JSON to a DeviceMembers record, in which an absent or null member is an
 * empty optional. deviceFromMembers() then applies the fallbacks and has parseReportTime() read
 * the report time, so any reader that fills the same record gets the same device. A hardwareInfo
 * or softwareInfo of the wrong type throws, while an unreadable time only leaves the device
 * without one.
 */
#include "device.h"

#include "device_reading.h"
#include "failure.h"
#include "http_json.h"

#include <QJsonValue>
#include <QTimeZone>

namespace {

// Stored when no model was reported and recognised again by friendlyName(), so both must use this
// constant.
const QString noModel = QStringLiteral("—");
constexpr qint64 staleAfterMs = 24LL * 60 * 60 * 1000;

// Absent and null both give none. Other types are converted, so the number 14 reads as "14".
std::optional<QString> memberText(const QJsonValue &value) {
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return jsonText(value);
}

// A nested member that must be an object when it is there at all.
std::optional<QJsonObject> nestedObject(const QJsonObject &json, QLatin1String key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Unlike memberText(), this does not convert a wrong type: the exception ends the reading of
    // the whole device.
    if (!value.isObject())
        throw TypeError(QStringLiteral("The device member \"%1\" is not a JSON object.").arg(key));
    return value.toObject();
}

// Reads the fixed-width decimal number at text[pos, pos + width).
bool readDigits(QStringView text, qsizetype &pos, int width, int &out) {
    // pos and out are set only after all digits were read, so a failed call leaves both unchanged.
    if (pos + width > text.size())
        return false;
    int value = 0;
    for (int i = 0; i < width; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += width;
    out = value;
    return true;
}

// Also false at the end of the text, so callers need no bounds check of their own.
bool isDigitAt(QStringView text, qsizetype pos) {
    return pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9';
}

} // namespace

Device::Device(QString id, QString model, QString androidVersion, QString state,
               std::optional<QDateTime> lastStatusReportTime, bool policyCompliant)
    : _id(std::move(id))
    , _model(std::move(model))
    , _androidVersion(std::move(androidVersion))
    , _state(std::move(state))
    , _lastStatusReportTime(std::move(lastStatusReportTime))
    , _policyCompliant(policyCompliant) {}

Device Device::fromAmapi(const QJsonObject &json) {
    DeviceMembers members;
    members.name = memberText(json.value(QLatin1String("name")));
    members.id = memberText(json.value(QLatin1String("id")));
    members.model = memberText(json.value(QLatin1String("model")));
    members.state = memberText(json.value(QLatin1String("state")));
    members.appliedState = memberText(json.value(QLatin1String("appliedState")));
    members.lastStatusReportTime = memberText(json.value(QLatin1String("lastStatusReportTime")));
    if (const auto hw = nestedObject(json, QLatin1String("hardwareInfo"))) {
        members.hasHardwareInfo = true;
        members.hardwareModel = memberText(hw->value(QLatin1String("model")));
    }
    if (const auto sw = nestedObject(json, QLatin1String("softwareInfo"))) {
        members.hasSoftwareInfo = true;
        members.androidVersion = memberText(sw->value(QLatin1String("androidVersion")));
    }
    const QJsonValue compliant = json.value(QLatin1String("policyCompliant"));
    // Only a literal false counts. An absent member, null or the text "false" leaves the device
    // compliant.
    members.policyCompliantFalse = compliant.isBool() && !compliant.toBool();
    return deviceFromMembers(members);
}

Device deviceFromMembers(const DeviceMembers &m) {
    // "enterprises/e1/devices/d7" gives "d7", and a name without a slash is kept whole. The id
    // member is used only when the name is absent or empty.
    const QString name = m.name.value_or(QString());
    // AMAPI names a device enterprises/{enterpriseId}/devices/{deviceId}.
    QString id = name.isEmpty() ? m.id.value_or(QString()) : name.mid(name.lastIndexOf(u'/') + 1);

    // The hardware model comes first, then the top-level model, then noModel. An empty text counts
    // as a value and stops the search; the same holds for state before appliedState below.
    std::optional<QString> model = m.hasHardwareInfo ? m.hardwareModel : std::nullopt;
    if (!model)
        model = m.model;

    return Device(std::move(id), model.value_or(noModel),
                  m.hasSoftwareInfo ? m.androidVersion.value_or(QString()) : QString(),
                  m.state ? *m.state : m.appliedState.value_or(QString()),
                  parseReportTime(m.lastStatusReportTime.value_or(QString())),
                  !m.policyCompliantFalse);
}

// Reads from left to right, with pos at the next unread character, and gives none at the first
// thing that does not fit, leftover text included. "2025-03-14T10:30:00.123456789+02:00" becomes
// 08:30:00.123 UTC; "20250314T10" becomes 10:00 local time.
std::optional<QDateTime> parseReportTime(QStringView text) {
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0;
    if (!readDigits(text, pos, 4, year))
        return std::nullopt;
    // Extended (2025-03-14) or basic (20250314) form.
    const bool extendedDate = pos < text.size() && text[pos] == u'-';
    if (extendedDate)
        ++pos;
    if (!readDigits(text, pos, 2, month))
        return std::nullopt;
    // After a first hyphen the second is required, so "2025-0314" gives none. The pos++ inside the
    // test steps over it.
    if (extendedDate && (pos >= text.size() || text[pos++] != u'-'))
        return std::nullopt;
    if (!readDigits(text, pos, 2, day) || !QDate::isValid(year, month, day))
        return std::nullopt;
    const QDate date(year, month, day);
    if (pos == text.size())
        return QDateTime(date, QTime(0, 0)); // a date alone: local midnight

    if (text[pos] != u'T' && text[pos] != u't' && text[pos] != u' ')
        return std::nullopt;
    ++pos;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!readDigits(text, pos, 2, hour))
        return std::nullopt;
    // Minutes and seconds are optional; colons are either used throughout or not at all.
    const bool extendedTime = pos < text.size() && text[pos] == u':';
    if (extendedTime || isDigitAt(text, pos)) {
        if (extendedTime)
            ++pos;
        if (!readDigits(text, pos, 2, minute))
            return std::nullopt;
        // A mixed form such as "10:3015" finds no seconds here, and the zone step below then
        // rejects what is left.
        const bool secondsFollow =
            extendedTime ? (pos < text.size() && text[pos] == u':') : isDigitAt(text, pos);
        if (secondsFollow) {
            if (extendedTime)
                ++pos;
            if (!readDigits(text, pos, 2, second))
                return std::nullopt;
            if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
                ++pos;
                if (!isDigitAt(text, pos))
                    return std::nullopt;
                // Any number of digits (AMAPI writes up to nine); kept to the millisecond.
                int scale = 100;
                // scale runs 100, 10, 1 and then 0, so further digits are consumed but add
                // nothing: ".5" gives 500 and ".1239" gives 123, cut off rather than rounded.
                for (; isDigitAt(text, pos); ++pos) {
                    msec += (text[pos].unicode() - u'0') * scale;
                    scale /= 10;
                }
            }
        }
    }
    // Hour 24 and the leap second 60 are refused too, as QTime cannot hold them.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time(hour, minute, second, msec);

    if (pos == text.size()) {
        // No zone designator: local time. A time that does not exist locally gives none.
        QDateTime local(date, time);
        if (!local.isValid())
            return std::nullopt;
        return local;
    }
    int offsetSeconds = 0;
    const QChar zone = text[pos++];
    if (zone == u'Z' || zone == u'z') {
        if (pos != text.size())
            return std::nullopt;
    } else if (zone == u'+' || zone == u'-') {
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours))
            return std::nullopt;
        // "+02", "+0200" and "+02:00" are all accepted; "+02:" is not, because digits must follow
        // the colon.
        if (pos < text.size()) {
            if (text[pos] == u':')
                ++pos;
            if (!readDigits(text, pos, 2, offsetMinutes))
                return std::nullopt;
        }
        if (pos != text.size() || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "+05:30" gives (5 * 60 + 30) * 60 = 19,800 seconds, and "-05:30" the same negated.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (zone == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Made once: QTimeZone::utc() builds its zone anew on every call.
    static const QTimeZone utcZone = QTimeZone::utc();
    // The written clock time is first taken as UTC and then moved back by the offset: 10:30 at
    // +02:00 becomes 08:30 UTC.
    QDateTime utc(date, time, utcZone);
    // Most reports are in UTC ("Z"); shifting by nothing is skipped, it costs a zone look-up.
    return offsetSeconds == 0 ? utc : utc.addSecs(-offsetSeconds);
}

// An empty model can come from the JSON itself, as only an absent one becomes noModel; either way
// the ID is shown.
QString Device::friendlyName() const {
    return (_model.isEmpty() || _model == noModel) ? _id : _model;
}

bool Device::isStale(const QDateTime &now) const {
    // Report times are kept to the millisecond, so "more than 86,400,000,000 µs" is "more than
    // 86,400,000 ms"; exactly 24 hours, and a report in the future, are not stale.
    if (!_lastStatusReportTime)
        return true;
    // msecsTo() compares instants, so now may be local time while the report is in UTC.
    return _lastStatusReportTime->msecsTo(now) > staleAfterMs;
}

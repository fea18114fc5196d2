#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// What the device page's Details tab and `devices show` tell about one device, read from the
// whole AMAPI device resource as Central relays it. The reading is lenient where the fleet
// reading is strict: a member that is absent, null or of an unexpected type shows "—" and
// never fails the reading, whatever else the resource holds.

// One labelled fact of a card, ready to show.
struct DetailFact {
    QString key;   // stable name for scripts ("serial_number")
    QString label; // as the card heads it ("Serial number")
    QString text;  // as shown; "—" when the resource does not tell
    // For scripts: null when the resource does not tell, else the value in a plain form (times
    // in ISO 8601 UTC, sizes in bytes, levels as numbers, codes as AMAPI writes them).
    QJsonValue value;
    bool warning = false; // drawn in the warning colour (an old security patch)

    bool operator==(const DetailFact &) const = default;
};

// One entry of the resource's "nonComplianceDetails": a setting the device does not apply.
struct NonComplianceLine {
    QString setting;      // settingName, "—" when missing
    QString reason;       // the reason in words
    QString reasonCode;   // nonComplianceReason as AMAPI writes it; empty when missing
    QString packageName;  // empty when the entry names none
    QString currentValue; // text form of currentValue; empty when not given

    bool operator==(const NonComplianceLine &) const = default;
};

// One app of the resource's "applicationReports".
struct AppLine {
    QString name;        // displayName, else the package, else "—"
    QString packageName; // "—" when missing
    QString version;     // versionName (versionCode), "—" when missing
    QString state;       // in words, "—" when missing
    QString source;      // in words, "—" when missing

    bool operator==(const AppLine &) const = default;
};

struct DeviceDetails {
    QString id;           // the device ID, as the fleet names it
    QString friendlyName; // the model, else the ID

    QList<DetailFact> identity;
    QList<DetailFact> software;
    QList<DetailFact> management;
    QList<DetailFact> hardware;

    QList<NonComplianceLine> nonCompliance;
    // The device sent non-compliance details that could not be read (not a list, or entries that
    // are not objects): what is listed may not be all.
    bool reasonsUnreadable = false;
    // securityPosture.devicePosture in words ("—" when missing), its code (empty when missing),
    // and the advice of its postureDetails, one text each.
    QString posture;
    QString postureCode;
    QStringList postureAdvice;

    QList<AppLine> apps;

    // Reads a device resource. Ages and "… ago" are counted up to now; local times are shown in
    // the machine's time zone.
    static DeviceDetails fromAmapi(const QJsonObject &resource,
                                   const QDateTime &now = QDateTime::currentDateTimeUtc());

    // The details for scripts: one object per card with the facts' keys and values, the
    // non-compliance entries, the security posture and the apps.
    QJsonObject toJson() const;
};

// The device ID of a resource, by the fleet's rule: the last segment of "name", or "id" when the
// name is absent or empty.
QString deviceIdOfResource(const QJsonObject &resource);

// AMAPI's non-compliance reason code in words ("USER_ACTION" → "Needs the user to act"); an
// unknown code is shown as it stands, a missing one as "—".
QString nonComplianceReasonText(const QString &code);

// A size in bytes in decimal units, one decimal below 100 ("7.8 GB", "512 MB", "980 B").
QString humanBytes(qint64 bytes);
// How long ago `then` was, seen at `now`: "just now", "5 min ago", "3 h ago", "12 days ago".
QString agoText(const QDateTime &then, const QDateTime &now);

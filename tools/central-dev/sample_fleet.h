#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <utility>
#include <vector>

// One device of the sample fleet. The members that commands, wipes and policy assignments change
// are kept apart; everything else of the AMAPI device resource is written once, at generation.
struct SampleDevice {
    enum class Compliance { Compliant, NonCompliant, Unreported };

    QByteArray id;
    QByteArray state;                // "state"; empty leaves the member out
    QByteArray appliedState;         // "appliedState"; empty leaves the member out
    QByteArray policyName;           // "policyName" and "appliedPolicyName"
    QByteArray lastStatusReportTime; // RFC 3339 in UTC; empty leaves the member out
    Compliance compliance = Compliance::Compliant;
    QByteArray details; // the other members as compact JSON text, without the braces
    // "nonComplianceDetails", "powerManagementEvents", "securityPosture" and
    // "applicationReports" as compact JSON members, written after the others
    QByteArray reports;
    qsizetype appsAt = -1; // where ',"applicationReports"' starts in `reports`
    bool wiped = false;
};

// For benchmarks: how many distinct models and Android versions the fleet has. 0 keeps the
// catalogue's (14 models, the versions each model runs); N names device n's model "Model {n % N}"
// and its Android version "{n % N + 1}", and draws everything else as usual.
struct SampleVariety {
    int models = 0;
    int versions = 0;
};

// A deterministic sample of AMAPI device resources: the same count, seed and reference time give
// the same devices, byte for byte. Times are spread backwards from the reference time, so a fleet
// generated "now" has mostly recent reports, some stale ones and some devices that never reported.
class SampleFleet {
public:
    static constexpr int maxDevices = 200000;

    // count is clamped to 0..maxDevices.
    static SampleFleet generate(int count, quint64 seed, const QDateTime &reference,
                                SampleVariety variety = {});

    // "enterprises/LC0…", the parent of every device and policy name.
    const QByteArray &enterpriseName() const { return _enterpriseName; }
    // Devices still enrolled (wiped ones excluded).
    int size() const { return _live; }
    const std::vector<SampleDevice> &devices() const { return _devices; }
    // Policies the sample starts with (policy ID, AMAPI policy body as compact JSON text): a
    // "default" policy and a policy of their own for some devices.
    const QList<std::pair<QString, QByteArray>> &policies() const { return _policies; }

    // The enrolled device with this ID, or nullptr. After changing it, call changed().
    SampleDevice *find(QByteArrayView id);
    void changed() { _replyStale = true; }
    // Wipes a device: it leaves the fleet. False when no enrolled device has this ID.
    bool remove(QByteArrayView id);

    // Whether the reply gives "nonComplianceDetails", "powerManagementEvents", "securityPosture"
    // and "applicationReports" values of the wrong JSON type (a text, a number, a list, an
    // object), as a faulty Central would; the fleet reading does not look at them.
    void setWrongTypes(bool wrongTypes);
    // Whether the devices carry "applicationReports" (as when their policy asks for them), by
    // far the largest member: without it the reply is about a third of the size.
    void setAppReports(bool appReports);

    // {"devices":[…]} for GET /api/devices, built once and reused until the fleet changes.
    QByteArray replyText();
    // One device resource as compact JSON text.
    QByteArray deviceText(const SampleDevice &device) const;

private:
    void _appendDevice(QByteArray &out, const SampleDevice &device) const;

    QByteArray _enterpriseName;
    std::vector<SampleDevice> _devices;
    QHash<QByteArray, qsizetype> _index;
    QList<std::pair<QString, QByteArray>> _policies;
    int _live = 0;
    QByteArray _reply;
    bool _replyStale = true;
    bool _wrongTypes = false;
    bool _appReports = true;
};

// RFC 3339 text of a UTC time as AMAPI writes it: "2024-05-01T10:22:33.123Z" (fractionDigits 3),
// nine fraction digits, or none (fractionDigits 0).
QByteArray rfc3339(const QDateTime &time, int fractionDigits = 3);
QByteArray rfc3339(qint64 msecsSinceEpoch, int fractionDigits = 3);

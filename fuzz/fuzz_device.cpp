// Device reading: one device resource read by Device::fromAmapi gives the same record as the same
// resource inside a fleet reply read the fast way, and its report time survives a round trip.
#include "device_reading.h"
#include "fleet_reader.h"
#include "fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {
const QString baseUrl = QStringLiteral("http://127.0.0.1:8000");

// A report time that was read, written back in UTC with milliseconds, reads as the same instant.
void checkReportTime(const QString &text) {
    const std::optional<QDateTime> read = parseReportTime(text);
    if (!read)
        return;
    if (!read->isValid())
        oracleFailed(QStringLiteral("invalid time read from \"%1\"").arg(text));
    const QDateTime utc = read->toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999)
        return; // outside what the four-digit form can write
    const QString written = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const std::optional<QDateTime> again = parseReportTime(written);
    if (!again || *again != *read)
        oracleFailed(QStringLiteral("\"%1\" read as %2, written as \"%3\", read back as %4")
                         .arg(text, read->toString(Qt::ISODateWithMs), written,
                              again ? again->toString(Qt::ISODateWithMs) : QStringLiteral("none")));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkReportTime(QString::fromUtf8(bytes));

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return 0;
    const FleetOutcome single = fleetOutcomeOf([&] {
        const Device device = Device::fromAmapi(doc.object());
        // Derived values must be computable for any record.
        (void)device.friendlyName();
        (void)device.isStale();
        return std::vector<Device>{device};
    });
    // Qt skips a byte order mark only at the start of a document.
    const QByteArray item = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const QByteArray fleet = "{\"devices\":[" + item + "]}";
    const FleetOutcome read = fleetOutcomeOf([&] { return readFleet({200, fleet}, baseUrl); });
    // The fleet reading words a failure as its own; only the kind of failure must agree.
    const bool bothFailed = !single.failure.isEmpty() && !read.failure.isEmpty();
    if (!bothFailed && !(single == read))
        oracleFailed(QStringLiteral("Device::fromAmapi %1\nfleet reading %2")
                         .arg(describe(single), describe(read)));
    if (const auto *device = single.devices.empty() ? nullptr : &single.devices.front()) {
        if (device->lastStatusReportTime())
            checkReportTime(doc.object().value(QLatin1String("lastStatusReportTime")).toString());
    }
    return 0;
}

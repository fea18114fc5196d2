#include "features/reports/report_figures.h"

#include <algorithm>

namespace {

const QString unknownLabel = QStringLiteral("Unknown");

// Counts a raw field of every device (no label text is built per device), then turns the raw
// values into labels and merges those that share a label. Raw values are met in fleet order, so
// a label's first raw value is where the label itself was first met: the rows come out exactly
// as reports::_tally over the labels gives them.
template <class RawOf, class LabelOfRaw>
Breakdown tallyRaw(const std::vector<Device> &devices, RawOf rawOf, LabelOfRaw labelOfRaw) {
    QHash<QString, int> rawIndex;
    Breakdown raw;
    for (const Device &device : devices) {
        const QString &value = rawOf(device);
        auto it = rawIndex.constFind(value);
        if (it == rawIndex.constEnd()) {
            rawIndex.insert(value, static_cast<int>(raw.size()));
            raw.emplace_back(value, 1);
        } else {
            ++raw[static_cast<size_t>(it.value())].second;
        }
    }
    Breakdown rows;
    QHash<QString, int> labelIndex;
    for (const auto &[value, count] : raw) {
        const QString label = labelOfRaw(value);
        auto it = labelIndex.constFind(label);
        if (it == labelIndex.constEnd()) {
            labelIndex.insert(label, static_cast<int>(rows.size()));
            rows.emplace_back(label, count);
        } else {
            rows[static_cast<size_t>(it.value())].second += count;
        }
    }
    reports::sortByCount(rows);
    return rows;
}

QString stateLabelOf(const QString &state) {
    return reports::_pretty(state.isEmpty() ? QStringLiteral("UNKNOWN") : state);
}

QString androidLabelOf(const QString &version) {
    return version.isEmpty() ? unknownLabel : QStringLiteral("Android ") + version;
}

QString modelLabelOf(const QString &model) {
    return model.isEmpty() ? unknownLabel : model;
}

} // namespace

Breakdown ReportFigures::compliance() const {
    return {{QStringLiteral("Compliant"), compliant()},
            {QStringLiteral("Non-compliant"), nonCompliant},
            {QStringLiteral("Seen < 24h"), online},
            {QStringLiteral("Stale (24h+)"), stale}};
}

QString reports::stateLabel(const Device &device) {
    return stateLabelOf(device.state());
}

QString reports::androidLabel(const Device &device) {
    return androidLabelOf(device.androidVersion());
}

QString reports::modelLabel(const Device &device) {
    return modelLabelOf(device.model());
}

QString reports::_pretty(const QString &code) {
    QString text = code.toLower();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString reports::_reason(const Device &device, const QDateTime &now) {
    QStringList parts;
    if (!device.policyCompliant())
        parts << QStringLiteral("policy non-compliant");
    if (device.isStale(now))
        parts << (device.lastStatusReportTime() ? QStringLiteral("not seen in 24h+")
                                                : QStringLiteral("never reported"));
    return parts.join(QStringLiteral(" · "));
}

void reports::sortByCount(Breakdown &rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
}

ReportFigures computeReportFigures(const std::vector<Device> &devices, const QDateTime &now) {
    ReportFigures figures;
    figures.total = static_cast<int>(devices.size());
    // One pass for the counts; the attention list is non-compliant devices in fleet order, then
    // compliant stale ones in fleet order (a stable sort by the compliance flag).
    std::vector<size_t> staleCompliant;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device &device = devices[i];
        const bool stale = device.isStale(now);
        if (stale)
            ++figures.stale;
        if (!device.policyCompliant()) {
            ++figures.nonCompliant;
            figures.needsAttention.push_back({device, reports::_reason(device, now)});
        } else if (stale) {
            staleCompliant.push_back(i);
        }
    }
    figures.online = figures.total - figures.stale;
    figures.needsAttention.reserve(figures.needsAttention.size() + staleCompliant.size());
    for (size_t i : staleCompliant)
        figures.needsAttention.push_back({devices[i], reports::_reason(devices[i], now)});

    figures.byState = tallyRaw(
        devices, [](const Device &d) -> const QString & { return d.state(); }, stateLabelOf);
    figures.byAndroid = tallyRaw(
        devices, [](const Device &d) -> const QString & { return d.androidVersion(); },
        androidLabelOf);
    figures.byModel = tallyRaw(
        devices, [](const Device &d) -> const QString & { return d.model(); }, modelLabelOf);
    return figures;
}

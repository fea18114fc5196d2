#pragma once

#include "device.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

// A breakdown: (label, count) rows in the order they are shown, largest count first, equal counts
// in the order their labels were first met in the fleet.
using Breakdown = std::vector<std::pair<QString, int>>;

// One entry of the attention list: the device and why it is listed.
struct AttentionItem {
    Device device;
    // "policy non-compliant", "never reported" / "not seen in 24h+", joined by " · ".
    QString reason;
};

// Every figure of the fleet report, computed at one moment.
struct ReportFigures {
    int total = 0;
    // Reported within the last 24 hours.
    int online = 0;
    // Never reported, or not within the last 24 hours. online + stale == total.
    int stale = 0;
    int nonCompliant = 0;
    Breakdown byState;
    Breakdown byAndroid;
    Breakdown byModel;
    // Non-compliant devices first, then compliant but stale ones; fleet order within each group.
    std::vector<AttentionItem> needsAttention;

    int compliant() const { return total - nonCompliant; }
    // The fixed four rows of the compliance card: "Compliant", "Non-compliant", "Seen < 24h",
    // "Stale (24h+)", zeros included.
    Breakdown compliance() const;
};

// The report's sections, titled as the reports screen heads its cards and as the command line
// prints them: the summary (its four figures), then the four breakdowns.
struct ReportSection {
    QString key;   // CSV and JSON name: summary, compliance, by_state, by_android, by_model
    QString title; // "Summary", "Compliance & connectivity", "By state", …
    Breakdown rows;
};

QList<ReportSection> reportSections(const ReportFigures &figures);

// The title of a section by its key, and the label of a summary figure by its key ("total",
// "online", "stale", "non_compliant"); empty for an unknown key.
QString reportTitle(QStringView key);

// The report over the fleet (in Central's order), with `now` deciding which devices are stale.
ReportFigures computeReportFigures(const std::vector<Device> &devices, const QDateTime &now);

namespace reports {

// The label of one device in each breakdown.
QString stateLabel(const Device &device);   // _pretty(state), "Unknown" when empty
QString androidLabel(const Device &device); // "Android {version}", "Unknown" when empty
QString modelLabel(const Device &device);   // the model ("—" stays "—"), "Unknown" when empty

// Counts the labels of the devices: labels in first-met order, then sorted by count, largest
// first, keeping first-met order between equal counts. Every label is kept.
template <class LabelOf> Breakdown _tally(const std::vector<Device> &devices, LabelOf labelOf);

// A label from an AMAPI code: lower-cased, "_" as spaces, first character upper-cased
// (PREPARING_FOR_MIGRATION gives "Preparing for migration").
QString _pretty(const QString &code);

// Why a device needs attention ("" when it does not).
QString _reason(const Device &device, const QDateTime &now);

// Sorts rows by count, largest first, stable.
void sortByCount(Breakdown &rows);

} // namespace reports

template <class LabelOf>
Breakdown reports::_tally(const std::vector<Device> &devices, LabelOf labelOf) {
    Breakdown rows;
    QHash<QString, int> index;
    for (const Device &device : devices) {
        const QString label = labelOf(device);
        auto it = index.constFind(label);
        if (it == index.constEnd()) {
            index.insert(label, static_cast<int>(rows.size()));
            rows.emplace_back(label, 1);
        } else {
            ++rows[static_cast<size_t>(it.value())].second;
        }
    }
    sortByCount(rows);
    return rows;
}

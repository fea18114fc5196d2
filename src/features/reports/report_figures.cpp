#include "report_figures.h"

#include <algorithm>

namespace {

const QString unknownLabel = QStringLiteral("Unknown");

// Counts the raw values of one field (no label text is built per device); finish() turns them
// into labels and merges those that share a label. Raw values are met in fleet order, so a
// label's first raw value is where the label itself was first met: the rows come out exactly as
// reports::_tally over the labels gives them.
class RawTally {
public:
    void add(const QString &value) {
        auto it = _index.constFind(value);
        if (it == _index.constEnd()) {
            _index.insert(value, static_cast<int>(_raw.size()));
            _raw.emplace_back(value, 1);
        } else {
            ++_raw[static_cast<size_t>(it.value())].second;
        }
    }

    template <class LabelOfRaw> Breakdown finish(LabelOfRaw labelOfRaw) const {
        Breakdown rows;
        QHash<QString, int> labelIndex;
        for (const auto &[value, count] : _raw) {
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

private:
    QHash<QString, int> _index;
    Breakdown _raw;
};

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

namespace {

// The reason line of a device from its compliance and staleness. There are five possible lines;
// each is one shared text, so that a list of tens of thousands of entries makes no new string.
const QString &reasonOf(bool compliant, bool stale, bool reported) {
    static const QString none;
    static const QString nonCompliant = QStringLiteral("policy non-compliant");
    static const QString neverReported = QStringLiteral("never reported");
    static const QString notSeen = QStringLiteral("not seen in 24h+");
    static const QString nonCompliantNever = nonCompliant + QStringLiteral(" · ") + neverReported;
    static const QString nonCompliantNotSeen = nonCompliant + QStringLiteral(" · ") + notSeen;
    if (!stale)
        return compliant ? none : nonCompliant;
    if (compliant)
        return reported ? notSeen : neverReported;
    return reported ? nonCompliantNotSeen : nonCompliantNever;
}

} // namespace

QString reports::_reason(const Device &device, const QDateTime &now) {
    return reasonOf(device.policyCompliant(), device.isStale(now),
                    device.lastStatusReportTime().has_value());
}

void reports::sortByCount(Breakdown &rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
}

ReportFigures computeReportFigures(const std::vector<Device> &devices, const QDateTime &now) {
    ReportFigures figures;
    figures.total = static_cast<int>(devices.size());
    // One pass over the fleet for the counts, the staleness of each device and the three raw
    // tallies: a device's texts lie near each other in memory, so reading them together costs
    // fewer cache misses than a pass per breakdown.
    std::vector<char> stale(devices.size());
    size_t staleCompliant = 0;
    RawTally states, versions, models;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device &device = devices[i];
        stale[i] = device.isStale(now);
        figures.stale += stale[i];
        if (!device.policyCompliant())
            ++figures.nonCompliant;
        else if (stale[i])
            ++staleCompliant;
        states.add(device.state());
        versions.add(device.androidVersion());
        models.add(device.model());
    }
    figures.online = figures.total - figures.stale;
    figures.byState = states.finish(stateLabelOf);
    figures.byAndroid = versions.finish(androidLabelOf);
    figures.byModel = models.finish(modelLabelOf);

    // Non-compliant devices in fleet order, then compliant stale ones in fleet order (a stable
    // sort by the compliance flag).
    figures.needsAttention.reserve(static_cast<size_t>(figures.nonCompliant) + staleCompliant);
    for (const bool compliant : {false, true}) {
        for (size_t i = 0; i < devices.size(); ++i) {
            const Device &device = devices[i];
            if (device.policyCompliant() != compliant || (compliant && !stale[i]))
                continue;
            figures.needsAttention.push_back(
                {device, reasonOf(compliant, stale[i], device.lastStatusReportTime().has_value())});
        }
    }
    return figures;
}

namespace {

struct Title {
    QStringView key;
    QString text;
};

// The report's texts, in one place for the screen and the command line.
const std::vector<Title> &titles() {
    static const std::vector<Title> table{
        {u"summary", QStringLiteral("Summary")},
        {u"total", QStringLiteral("Total devices")},
        {u"online", QStringLiteral("Seen < 24h")},
        {u"stale", QStringLiteral("Stale")},
        {u"non_compliant", QStringLiteral("Non-compliant")},
        {u"compliance", QStringLiteral("Compliance & connectivity")},
        {u"by_state", QStringLiteral("By state")},
        {u"by_android", QStringLiteral("By Android version")},
        {u"by_model", QStringLiteral("By model")},
    };
    return table;
}

} // namespace

QString reportTitle(QStringView key) {
    for (const Title &title : titles())
        if (title.key == key)
            return title.text;
    return {};
}

QList<ReportSection> reportSections(const ReportFigures &figures) {
    auto section = [](QStringView key, Breakdown rows) {
        return ReportSection{key.toString(), reportTitle(key), std::move(rows)};
    };
    return {section(u"summary", {{reportTitle(u"total"), figures.total},
                                 {reportTitle(u"online"), figures.online},
                                 {reportTitle(u"stale"), figures.stale},
                                 {reportTitle(u"non_compliant"), figures.nonCompliant}}),
            section(u"compliance", figures.compliance()), section(u"by_state", figures.byState),
            section(u"by_android", figures.byAndroid), section(u"by_model", figures.byModel)};
}

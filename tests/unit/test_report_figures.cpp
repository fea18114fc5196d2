/*
 * Checks computeReportFigures and its label helpers by data rows: builders turn lists of strings
 * into fleets of Device, the figures are computed for one fixed clock, and the results are
 * flattened to strings or string lists before they are compared. A breakdown is checked along two
 * paths, as a member of ReportFigures and through the plain tally over the same label function, so
 * the two cannot drift apart unnoticed. The other slots cover the label text, the counts, the
 * attention list and its reasons. The clock is passed in and never read from the system, so the
 * 24-hour limit can be tested to the millisecond.
 */
#include "report_figures.h"
#include "test_main.h"

#include <QTest>

// addColumn and QFETCH handle a column's type through Qt's meta-type system. The macro specialises
// a Qt template, so it has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Breakdown)
Q_DECLARE_METATYPE(std::vector<Device>)

namespace {

// Ages are counted back from this instant. In UTC no daylight saving change can stretch or shorten
// a day.
const QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);

// A device that reported `ago` before now (none: never reported).
Device device(const QString &id, const QString &model, const QString &android, const QString &state,
              std::optional<qint64> agoMs, bool compliant = true) {
    std::optional<QDateTime> report;
    // The optional itself is tested, not its value, so an age of 0 is a report made at this very
    // moment. A negative age lies in the future: -2 * hour gives 14:00 on the same day.
    if (agoMs)
        report = now.addMSecs(-*agoMs);
    return Device(id, model, android, state, report, compliant);
}

// In milliseconds, the unit addMSecs takes.
constexpr qint64 hour = 3600 * 1000;

// Devices differing only in the field a breakdown reads.
std::vector<Device> withModels(const QStringList &models) {
    std::vector<Device> devices;
    // The size before the push becomes the ID, so devices are numbered 0, 1, 2 in list order and
    // repeated models still give distinct devices.
    for (const QString &model : models)
        devices.push_back(device(QString::number(devices.size()), model, {}, {}, hour));
    return devices;
}
std::vector<Device> withAndroid(const QStringList &versions) {
    std::vector<Device> devices;
    for (const QString &version : versions)
        devices.push_back(device(QString::number(devices.size()), "M", version, {}, hour));
    return devices;
}
std::vector<Device> withStates(const QStringList &states) {
    std::vector<Device> devices;
    for (const QString &state : states)
        devices.push_back(device(QString::number(devices.size()), "M", {}, state, hour));
    return devices;
}

// Keeps the row order, so one comparison covers labels, counts and order, and a mismatch prints
// readable text: {{"M", 2}, {"Unknown", 1}} becomes "M=2, Unknown=1". No rows give an empty
// string.
QString show(const Breakdown &rows) {
    QStringList parts;
    for (const auto &[label, count] : rows)
        parts << QStringLiteral("%1=%2").arg(label).arg(count);
    return parts.join(QStringLiteral(", "));
}

// Keeps the list order, so comparing the result checks membership and order together.
QStringList ids(const std::vector<AttentionItem> &items) {
    QStringList out;
    for (const AttentionItem &item : items)
        out << item.device.id();
    return out;
}

} // namespace

class TestReportFigures : public QObject {
    Q_OBJECT

private slots:
    // Each breakdown: labels, counts, order by count with ties in first-met order; the figures
    // agree with the plain tally over the labels.
    void breakdowns_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<Breakdown>("expected");
        const QString dash = QStringLiteral("—");

        QTest::newRow("model: empty is Unknown")
            << "model" << QStringList{"M", "", "M"} << Breakdown{{"M", 2}, {"Unknown", 1}};
        // The dash is an ordinary model name: its two devices get a row of their own, and the
        // device without a model stays at Unknown=1.
        QTest::newRow("model: dash and Unknown are different rows")
            << "model" << QStringList{"", dash, dash} << Breakdown{{dash, 2}, {"Unknown", 1}};
        // Rows are keyed by label, not by the raw value: one literal Unknown and one empty model
        // make 1 + 1 = 2.
        QTest::newRow("model: a model called Unknown shares the empty model's row")
            << "model" << QStringList{"Pixel", "Unknown", "", "Pixel", "Pixel"}
            << Breakdown{{"Pixel", 3}, {"Unknown", 2}};
        // C, A and B all end at 2 and come out in the order of first appearance, not
        // alphabetically and not in the order they reached 2, which is A, C, B.
        QTest::newRow("model: ties keep first-met order")
            << "model" << QStringList{"C", "A", "B", "A", "C", "B", "D"}
            << Breakdown{{"C", 2}, {"A", 2}, {"B", 2}, {"D", 1}};
        QTest::newRow("model: a later label overtakes on count only")
            << "model" << QStringList{"A", "B", "B"} << Breakdown{{"B", 2}, {"A", 1}};
        // The empty version gets no "Android " prefix. It ties with Android 13 at 1 and follows it
        // because it was met later.
        QTest::newRow("android") << "android" << QStringList{"14", "13", "14", ""}
                                 << Breakdown{{"Android 14", 2}, {"Android 13", 1}, {"Unknown", 1}};
        // Unknown has no fixed place at the end: at equal counts it leads when it was met first.
        QTest::newRow("android: empty first")
            << "android" << QStringList{"", "12"} << Breakdown{{"Unknown", 1}, {"Android 12", 1}};
        QTest::newRow("state: pretty labels, empty is Unknown")
            << "state" << QStringList{"", "DISABLED", "ACTIVE", "ACTIVE"}
            << Breakdown{{"Active", 2}, {"Unknown", 1}, {"Disabled", 1}};
        // Five codes give three labels. Both spellings of provisioning merge, and so do UNKNOWN
        // and the empty state. At 2 each, Provisioning (first met at index 1) precedes Unknown
        // (index 2), while Lost, met first of all, has only 1.
        QTest::newRow("state: codes with one label merge where the first was met")
            << "state" << QStringList{"LOST", "PROVISIONING", "UNKNOWN", "", "provisioning"}
            << Breakdown{{"Provisioning", 2}, {"Unknown", 2}, {"Lost", 1}};
        QTest::newRow("state: many words") << "state" << QStringList{"PREPARING_FOR_MIGRATION"}
                                           << Breakdown{{"Preparing for migration", 1}};
    }
    void breakdowns() {
        QFETCH(QString, which);
        QFETCH(QStringList, values);
        QFETCH(Breakdown, expected);
        std::vector<Device> devices;
        // The member pointer picks the breakdown and the function pointer the matching label rule,
        // so all kinds of row share the two comparisons at the end.
        const Breakdown ReportFigures::*member = nullptr;
        QString (*labelOf)(const Device &) = nullptr;
        if (which == "model") {
            devices = withModels(values);
            member = &ReportFigures::byModel;
            labelOf = reports::modelLabel;
        } else if (which == "android") {
            devices = withAndroid(values);
            member = &ReportFigures::byAndroid;
            labelOf = reports::androidLabel;
        } else {
            // Takes whatever is neither model nor android, which in the rows is "state". A new
            // kind of breakdown needs its own branch before this one.
            devices = withStates(values);
            member = &ReportFigures::byState;
            labelOf = reports::stateLabel;
        }
        const ReportFigures figures = computeReportFigures(devices, now);
        QCOMPARE(show(figures.*member), show(expected));
        QCOMPARE(show(reports::_tally(devices, labelOf)), show(expected));
    }

    void pretty_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("ACTIVE") << "ACTIVE"
                                << "Active";
        QTest::newRow("underscores") << "PREPARING_FOR_MIGRATION"
                                     << "Preparing for migration";
        QTest::newRow("UNKNOWN") << "UNKNOWN"
                                 << "Unknown";
        // An empty code stays empty here, so the Unknown of the state breakdown has to come from
        // stateLabel.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("lower case in") << "lost"
                                       << "Lost";
        // The underscore turns into a space, which is then the first character, so the x after it
        // stays in lower case.
        QTest::newRow("leading underscore") << "_X"
                                            << " x";
    }
    void pretty() {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(reports::_pretty(code), label);
    }

    // Counts, the attention list's order and reasons, and the 24-hour boundary on the clock
    // given.
    void figuresAndAttention_data() {
        QTest::addColumn<std::vector<Device>>("devices");
        QTest::addColumn<QList<int>>("counts"); // total, online, stale, nonCompliant
        QTest::addColumn<QStringList>("attention");
        QTest::addColumn<QStringList>("reasons");

        QTest::newRow("empty fleet")
            << std::vector<Device>{} << QList<int>{0, 0, 0, 0} << QStringList{} << QStringList{};
        QTest::newRow("compliant, 23 hours ago")
            << std::vector<Device>{device("a", "M", "14", "ACTIVE", 23 * hour)}
            << QList<int>{1, 1, 0, 0} << QStringList{} << QStringList{};
        // The limit is inclusive: 86,400,000 ms still counts as online. The next row adds 1 ms,
        // which moves the device from online to stale and onto the list.
        QTest::newRow("exactly 24 hours is not stale")
            << std::vector<Device>{device("a", "M", "14", "ACTIVE", 24 * hour)}
            << QList<int>{1, 1, 0, 0} << QStringList{} << QStringList{};
        QTest::newRow("24 hours and a millisecond is stale")
            << std::vector<Device>{device("a", "M", "14", "ACTIVE", 24 * hour + 1)}
            << QList<int>{1, 0, 1, 0} << QStringList{"a"} << QStringList{"not seen in 24h+"};
        // A device whose clock runs two hours ahead has a negative age, which is below the limit.
        QTest::newRow("a report in the future is not stale")
            << std::vector<Device>{device("a", "M", "14", "ACTIVE", -2 * hour)}
            << QList<int>{1, 1, 0, 0} << QStringList{} << QStringList{};
        QTest::newRow("non-compliant a minute ago: listed, online")
            << std::vector<Device>{device("a", "M", "14", "ACTIVE", 60000, false)}
            << QList<int>{1, 1, 0, 1} << QStringList{"a"} << QStringList{"policy non-compliant"};
        // Online are nc1 and fresh (2). The other four are stale, those that never reported
        // included. nc1, nc-never and nc-stale are non-compliant (3). stale1 is first in the fleet
        // but fourth in the list, behind that whole group. A device with two reasons gets both in
        // one text, compliance first.
        QTest::newRow("non-compliant before stale, list order within each group")
            << std::vector<Device>{device("stale1", "M", "", "", 25 * hour),
                                   device("nc1", "M", "", "", hour, false),
                                   device("fresh", "M", "", "", hour),
                                   device("never", "M", "", "", std::nullopt),
                                   device("nc-never", "M", "", "", std::nullopt, false),
                                   device("nc-stale", "M", "", "", 48 * hour, false)}
            << QList<int>{6, 2, 4, 3}
            << QStringList{"nc1", "nc-never", "nc-stale", "stale1", "never"}
            << QStringList{"policy non-compliant", "policy non-compliant · never reported",
                           "policy non-compliant · not seen in 24h+", "not seen in 24h+",
                           "never reported"};
    }
    void figuresAndAttention() {
        QFETCH(std::vector<Device>, devices);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, attention);
        QFETCH(QStringList, reasons);
        const ReportFigures f = computeReportFigures(devices, now);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{f.total, f.online, f.stale, f.nonCompliant}), counts);
        QCOMPARE(ids(f.needsAttention), attention);
        QStringList gotReasons;
        for (const AttentionItem &item : f.needsAttention)
            gotReasons << item.reason;
        QCOMPARE(gotReasons, reasons);
        // With no devices the breakdowns have no rows at all, while compliance() below keeps its
        // four rows at zero.
        if (devices.empty()) {
            QVERIFY(f.byState.empty() && f.byAndroid.empty() && f.byModel.empty());
        }
        // Each pair adds up to the total. The six-device row gives Compliant=3, Non-compliant=3,
        // Seen < 24h=2, Stale (24h+)=4.
        QCOMPARE(show(f.compliance()), QStringLiteral("Compliant=%1, Non-compliant=%2, "
                                                      "Seen < 24h=%3, Stale (24h+)=%4")
                                           .arg(f.total - f.nonCompliant)
                                           .arg(f.nonCompliant)
                                           .arg(f.online)
                                           .arg(f.stale));
    }

    // The same compliant device read at two moments: 23 hours after its report it needs nothing,
    // 25 hours after it it follows every non-compliant device.
    void clockMovesDeviceIntoAttention() {
        // The compliant device stands first in the fleet, so its second place in the later result
        // comes from the grouping and not from the fleet's order.
        const std::vector<Device> devices{device("later", "M", "", "", 23 * hour),
                                          device("nc", "M", "", "", 0, false)};
        QCOMPARE(ids(computeReportFigures(devices, now).needsAttention), QStringList{"nc"});
        // Two hours on, the ages are 25 and 2 hours.
        QCOMPARE(ids(computeReportFigures(devices, now.addSecs(2 * 3600)).needsAttention),
                 (QStringList{"nc", "later"}));
    }
};

BREVANT_TEST_MAIN(TestReportFigures)
#include "test_report_figures.moc"

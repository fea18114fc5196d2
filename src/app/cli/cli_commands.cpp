/*
 * Carries out the command line's operations as coroutines that take an Invocation and yield the
 * bytes to print, or throw. A command checks its arguments, gets its services from the registry,
 * awaits them, and has the result laid out as a table, CSV or JSON. Arguments are checked before a
 * service is asked, except that a QR image size can only be judged once the payload is known.
 * Commands that need assignments open the local database first. A run over many devices is shared
 * through runUnderWay, so that interruptRun can stop it from outside the coroutine.
 */
#include "cli_commands.h"

#include "assignment_store.h"
#include "bulk_command.h"
#include "cli_format.h"
#include "device_commands.h"
#include "device_details.h"
#include "device_service.h"
#include "devices_controller.h"
#include "enrollment.h"
#include "local_database.h"
#include "qr_code.h"
#include "report_figures.h"
#include "service_registry.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QPainter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <array>

// The accessors forward to the parser without a check, so it must be set and must outlive the
// command, which may read options again after it was suspended.
QString Invocation::value(const QString &option) const {
    return parser->value(option);
}

bool Invocation::isSet(const QString &option) const {
    return parser->isSet(option);
}

QStringList Invocation::positional() const {
    return parser->positionalArguments();
}

namespace {

// Callers resolve the format before they load anything, so a misspelt name fails without a request
// being made.
OutputFormat formatOf(const Invocation &call) {
    const QString name = call.value(QStringLiteral("format"));
    const auto format = outputFormatNamed(name);
    if (!format)
        throw UsageError(QStringLiteral("Unknown format “%1”: use table, csv or json.").arg(name));
    return *format;
}

// An argument as a message may repeat it: control characters (a terminal would act on them)
// written as \xNN or \uNNNN.
QString echoed(const QString &text) {
    QString out;
    out.reserve(text.size());
    // A tab comes out as the four characters \x09 and an escape character as \x1b; two digits are
    // padded with zero so that the end of the code stays clear.
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            out += c;
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// The device ID argument, trimmed as --ids-from trims its lines; a blank one names no device.
QString deviceIdOf(const Invocation &call) {
    // value(0) gives an empty string when there is no argument, so a missing ID and a blank one
    // end in the same error.
    const QString id = call.positional().value(0).trimmed();
    if (id.isEmpty())
        throw UsageError(QStringLiteral("The device ID is empty."));
    return id;
}

// Opens the local database as the panel does at start. A failure is left to the store, which
// then reports the database as not open, in the words the screens use.
QCoro::Task<void> openDatabase() {
    // The exception surfaces at the co_await, so the await has to stand inside the try; the caller
    // then goes on as if the database had opened and meets the failure at the store.
    try {
        co_await LocalDatabase::initialize();
    } catch (...) {
    }
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The columns of the fleet list, as CSV and JSON name them and as the table heads them.
constexpr qsizetype fleetColumns = 10;
// Column i of a row belongs to fleetKeys[i] and fleetHeads[i], and fillFleetRow and fleetJson use
// the positions as plain numbers. A new or moved column must be changed in all four places: an
// array given too few texts still compiles and leaves empty ones at its end.
const std::array<QString, fleetColumns> fleetKeys{
    "id", "name", "model", "android", "state", "compliant", "last_seen", "stale", "user", "email"};
const std::array<QString, fleetColumns> fleetHeads{
    "ID", "NAME", "MODEL", "ANDROID", "STATE", "COMPLIANT", "LAST SEEN", "STALE", "USER", "EMAIL"};
using FleetRow = std::array<QString, fleetColumns>;

// A device's row as text: the last report in ISO 8601 UTC (empty when it never reported), the
// flags as true/false, the user and email empty when none.
void fillFleetRow(FleetRow &row, const Device &device, const Assignment &assignment,
                  const QDateTime &now) {
    // All ten cells are assigned on each call, so callers can reuse one row for the whole fleet
    // without a value of the previous device staying behind. The caller passes now, so that every
    // device in a document is judged stale or not at the same instant.
    const auto &seen = device.lastStatusReportTime();
    row[0] = device.id();
    row[1] = device.friendlyName();
    row[2] = device.model();
    row[3] = device.androidVersion();
    row[4] = device.state();
    row[5] = boolText(device.policyCompliant());
    row[6] = seen ? isoUtcText(seen->toMSecsSinceEpoch()) : QString();
    row[7] = boolText(device.isStale(now));
    row[8] = assignment.userName().value_or(QString());
    row[9] = assignment.userEmail().value_or(QString());
}

// The devices as JSON objects whose members follow the columns' order.
QByteArray fleetJson(const std::vector<Device> &devices, const DevicesController &fleet,
                     const QDateTime &now) {
    OrderedJsonWriter json;
    json.beginObject();
    json.key(QStringLiteral("devices"));
    json.beginArray();
    FleetRow row;
    for (const Device &device : devices) {
        const Assignment &assignment = fleet.assignmentFor(device.id());
        fillFleetRow(row, device, assignment, now);
        json.beginObject();
        // The first five columns are plain text and can be written in a loop. The others are
        // written one by one because their JSON type matters: the flags are booleans here, not the
        // words “true” and “false” that the row holds.
        for (qsizetype i = 0; i < 5; ++i) {
            json.key(fleetKeys[i]);
            json.value(row[i]);
        }
        json.key(fleetKeys[5]);
        json.value(device.policyCompliant());
        json.key(fleetKeys[6]);
        // A device that never reported gets null, where the table and CSV show an empty cell, so a
        // reader of the JSON need not treat an empty string as a time.
        if (device.lastStatusReportTime())
            json.value(row[6]);
        else
            json.null();
        json.key(fleetKeys[7]);
        json.value(device.isStale(now));
        json.key(fleetKeys[8]);
        json.value(assignment.userName());
        json.key(fleetKeys[9]);
        json.value(assignment.userEmail());
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.take();
}

QByteArray fleetDocument(const std::vector<Device> &devices, const DevicesController &fleet,
                         OutputFormat format) {
    // Taken once, before the formats part, so that the staleness of all rows is measured against
    // the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (format == OutputFormat::Json)
        return fleetJson(devices, fleet, now);
    FleetRow row;
    if (format == OutputFormat::Csv) {
        // Written straight into one buffer: an export of tens of thousands of devices.
        QString out;
        // Room for about 110 characters a record, plus one record for the header: 100 devices
        // reserve 101 × 110 = 11110. This is only an estimate to avoid repeated growing; longer
        // output still fits, as the string grows when needed.
        out.reserve(qsizetype(devices.size() + 1) * 110);
        appendCsvRecord(out, fleetKeys.data(), fleetColumns);
        for (const Device &device : devices) {
            fillFleetRow(row, device, fleet.assignmentFor(device.id()), now);
            appendCsvRecord(out, row.data(), fleetColumns);
        }
        return out.toUtf8();
    }
    TextRows rows;
    rows.header = QStringList(fleetHeads.cbegin(), fleetHeads.cend());
    rows.rows.reserve(qsizetype(devices.size()));
    for (const Device &device : devices) {
        fillFleetRow(row, device, fleet.assignmentFor(device.id()), now);
        rows.rows.append(QStringList(row.cbegin(), row.cend()));
    }
    return toTable(rows);
}

// The enrollment QR code as a PNG to print: whole pixels per module, a quiet zone of at least
// four modules, black on white (a transparent background would vanish on a dark viewer).
QImage printableQr(const QString &payload, int size) {
    // The matrix is made here only to learn how many modules the code has; renderQrImage below is
    // given the payload, not this matrix.
    const std::optional<QrMatrix> matrix = encodeQr(payload);
    if (!matrix)
        throw Failure(QStringLiteral("The QR payload from Central is too long for a QR code."));
    const int modules = matrix->size();
    // The 8 stands for the quiet zone, four modules on either side. With 512 pixels and 33 modules
    // this is 512 / 41 = 12 pixels per module, the remainder being dropped.
    const int pixelsPerModule = size / (modules + 8);
    // Under two pixels a module the code is refused. For 33 modules the least size is 41 × 2 = 82:
    // 82 / 41 gives 2 and passes, 81 / 41 gives 1 and does not.
    if (pixelsPerModule < 2)
        throw UsageError(QStringLiteral("--size %1 is too small for this QR code of %2×%2 modules: "
                                        "use at least %3.")
                             .arg(size)
                             .arg(modules)
                             .arg((modules + 8) * 2));
    // What the modules leave over is split between the two sides. For 512 pixels and 33 modules of
    // 12 pixels that is (512 - 396) / 2 = 58, more than the 48 that four modules need. The
    // division above rounds down, so the margin never falls below four modules.
    const QImage code = renderQrImage(payload, size, (size - modules * pixelsPerModule) / 2);
    // This format has no alpha channel, and the code is drawn over a white fill, so what is
    // transparent in the rendered code ends up white in the file.
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, code);
    // The painter must let go of the image before the image is returned, as it may not still be
    // active on it then.
    painter.end();
    return image;
}

// Writes the whole file or nothing: an earlier file of that name stays until the new one is done.
void writePng(const QImage &image, const QString &path) {
    // QSaveFile writes to a temporary file and puts it in place of the target only at commit(), so
    // leaving this function by an exception before that keeps the earlier file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    QImageWriter writer(&file, "png");
    // The writer may already have put part of the image into the temporary file when it fails;
    // cancelling makes sure that this part can never be committed.
    if (!writer.write(image)) {
        file.cancelWriting();
        throw IoError(QStringLiteral("Could not write %1: %2").arg(path, writer.errorString()));
    }
    // Errors that appear only when the data is flushed or the file renamed are reported here, so a
    // write counts as done only after this succeeds.
    if (!file.commit())
        throw IoError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

// Writes only the array, so the caller must have written the key before it. An empty breakdown
// gives an empty array, so the key stays in the JSON although the table leaves such a section out.
void writeBreakdown(OrderedJsonWriter &json, const Breakdown &rows) {
    json.beginArray();
    for (const auto &[label, count] : rows) {
        json.beginObject();
        json.key(QStringLiteral("label"));
        json.value(label);
        json.key(QStringLiteral("count"));
        json.value(count);
        json.endObject();
    }
    json.endArray();
}

QByteArray reportDocument(const ReportFigures &figures, OutputFormat format) {
    const QList<ReportSection> sections = reportSections(figures);
    if (format == OutputFormat::Json) {
        // The figures, then the sections and the devices that need attention, in the screen's
        // order.
        OrderedJsonWriter json;
        json.beginObject();
        const std::pair<QString, int> figuresInOrder[] = {
            {QStringLiteral("total"), figures.total},
            {QStringLiteral("online"), figures.online},
            {QStringLiteral("stale"), figures.stale},
            {QStringLiteral("non_compliant"), figures.nonCompliant},
            {QStringLiteral("compliant"), figures.compliant()}};
        for (const auto &[key, figure] : figuresInOrder) {
            json.key(key);
            json.value(figure);
        }
        // The first section is skipped because the figures already stand above as members of the
        // object. CSV and the tables have no such members and go through all sections, so the
        // order in which reportSections returns them matters here.
        for (const ReportSection &section : sections.mid(1)) {
            json.key(section.key);
            writeBreakdown(json, section.rows);
        }
        json.key(QStringLiteral("needs_attention"));
        json.beginArray();
        for (const AttentionItem &item : figures.needsAttention) {
            json.beginObject();
            json.key(QStringLiteral("id"));
            json.value(item.device.id());
            json.key(QStringLiteral("name"));
            json.value(item.device.friendlyName());
            json.key(QStringLiteral("reason"));
            json.value(item.reason);
            json.endObject();
        }
        json.endArray();
        json.endObject();
        return json.take();
    }
    if (format == OutputFormat::Csv) {
        // One table: a section column, then the label and count of a figure or breakdown row, or
        // the name, ID and reason of a device that needs attention.
        TextRows rows;
        // Each row must fill all five cells to stay in line with this header. Breakdown rows leave
        // the last two empty, and attention rows leave the count empty.
        rows.header = QStringList{"section", "label", "count", "device_id", "reason"};
        for (const ReportSection &section : sections)
            for (const auto &[label, count] : section.rows)
                rows.rows.append({section.key, label, QString::number(count), {}, {}});
        for (const AttentionItem &item : figures.needsAttention)
            rows.rows.append({QStringLiteral("needs_attention"),
                              item.device.friendlyName(),
                              {},
                              item.device.id(),
                              item.reason});
        return toCsv(rows);
    }
    QByteArray out;
    for (const ReportSection &section : sections) {
        if (section.rows.empty())
            continue; // as on the screen: an empty breakdown has no card
        TextRows rows;
        rows.header = QStringList{section.title.toUpper(), QStringLiteral("COUNT")};
        for (const auto &[label, count] : section.rows)
            rows.rows.append({label, QString::number(count)});
        out += toTable(rows) + '\n';
    }
    // Unlike an empty breakdown, this table is not skipped when it has no rows: its heading then
    // says NEEDS ATTENTION (0), which tells the reader that the check was made.
    TextRows attention;
    attention.header =
        QStringList{QStringLiteral("NEEDS ATTENTION (%1)").arg(figures.needsAttention.size()),
                    QStringLiteral("ID"), QStringLiteral("REASON")};
    for (const AttentionItem &item : figures.needsAttention)
        attention.rows.append({item.device.friendlyName(), item.device.id(), item.reason});
    return out + toTable(attention);
}

// The details as the Details tab shows them: one table per card (label and text), the
// non-compliance entries with the security posture, then the apps.
QByteArray detailsTable(const DeviceDetails &details) {
    QByteArray out;
    // Appends to out through the captured reference, so the order of the calls below is the order
    // of the cards in the output. The second heading is empty because the column holds texts of
    // different kinds.
    const auto facts = [&out](const QString &title, const QList<DetailFact> &list) {
        TextRows rows;
        rows.header = QStringList{title.toUpper(), QString()};
        for (const DetailFact &fact : list)
            rows.rows.append({fact.label, fact.text});
        out += toTable(rows) + '\n';
    };
    facts(QStringLiteral("Identity"), details.identity);
    facts(QStringLiteral("Software"), details.software);
    facts(QStringLiteral("Management"), details.management);
    // The posture also for a compliant device, whenever it is anything but secure.
    const bool postureAtRisk =
        !details.postureCode.isEmpty() && details.postureCode != QLatin1String("SECURE");
    // Any one of three things brings up this block: an entry, a posture other than secure, or
    // reasons that could not be read. With no entries, readable reasons and the code SECURE, or no
    // code at all, the block is left out whole.
    if (!details.nonCompliance.isEmpty() || postureAtRisk || details.reasonsUnreadable) {
        TextRows rows;
        rows.header = QStringList{QStringLiteral("WHY NON-COMPLIANT"), QStringLiteral("REASON"),
                                  QStringLiteral("PACKAGE"), QStringLiteral("CURRENT VALUE")};
        for (const NonComplianceLine &line : details.nonCompliance)
            rows.rows.append({line.setting, line.reason, line.packageName, line.currentValue});
        // The block may be here for the posture alone, and then there are no entries; a table with
        // only its heading would suggest reasons that do not exist.
        if (!rows.rows.isEmpty())
            out += toTable(rows);
        if (details.reasonsUnreadable)
            out += QStringLiteral("The device’s reasons could not be read.\n").toUtf8();
        QString posture = QStringLiteral("Security posture: %1\n").arg(details.posture);
        for (const QString &advice : details.postureAdvice)
            posture += QStringLiteral("  • %1\n").arg(advice);
        out += posture.toUtf8() + '\n';
    }
    facts(QStringLiteral("Hardware"), details.hardware);
    TextRows apps;
    apps.header =
        QStringList{QStringLiteral("APPS (%1)").arg(details.apps.size()), QStringLiteral("PACKAGE"),
                    QStringLiteral("VERSION"), QStringLiteral("STATE"), QStringLiteral("SOURCE")};
    for (const AppLine &app : details.apps)
        apps.rows.append({app.name, app.packageName, app.version, app.state, app.source});
    return out + toTable(apps);
}

QByteArray line(const QString &text) {
    return (text + u'\n').toUtf8();
}

const QString queryName = QStringLiteral("query");
const QString idsFromName = QStringLiteral("ids-from");

// Asks whether the option was given, not whether it has text, so a blank --query still counts as
// naming many devices and reaches the refusal in targetsOf instead of being taken for a
// single-device call.
bool namesMany(const Invocation &call) {
    return call.isSet(queryName) || call.isSet(idsFromName);
}

// The IDs a file (or standard input for "-") lists: one per line, trimmed, blank lines and
// lines starting with # skipped, each ID once in the order first given.
std::vector<BulkTarget> idsFrom(const Invocation &call) {
    const QString path = call.value(idsFromName);
    QByteArray text;
    if (path == QLatin1String("-")) {
        // A call without an input device reads as an empty list; sendToMany refuses to run over no
        // devices, so this cannot pass as a success.
        text = call.io.in ? call.io.in->readAll() : QByteArray();
    } else {
        QFile file(path);
        if (path.trimmed().isEmpty())
            throw UsageError(QStringLiteral("--ids-from needs a file name, or - for standard "
                                            "input."));
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        text = file.readAll();
    }
    std::vector<BulkTarget> targets;
    QSet<QString> seen;
    for (const QString &raw : QString::fromUtf8(text).split(u'\n')) {
        // Trimming also takes off the carriage return that a file with Windows line ends leaves
        // before each line feed; otherwise the ID would not match its device.
        const QString id = raw.trimmed();
        if (id.isEmpty() || id.startsWith(u'#') || seen.contains(id))
            continue;
        // Recording the ID keeps a device listed twice from getting the command twice, and from
        // counting twice against --expect-count. The lines “a”, “ a ”, “#b” and “c” give the two
        // targets a and c.
        seen.insert(id);
        // The name stays empty because the file gives only IDs and the fleet is not loaded on this
        // path.
        targets.push_back({id, QString()});
    }
    return targets;
}

const QString allName = QStringLiteral("all");
const QString expectCountName = QStringLiteral("expect-count");

// The count --expect-count names, when given.
std::optional<qsizetype> expectedCount(const Invocation &call) {
    if (!call.isSet(expectCountName))
        return std::nullopt;
    bool ok = false;
    // ok turns false for an empty value, for trailing text as in “5x” and for a number beyond the
    // range of int, so none of these is taken for a count of 0. A typed 0 is accepted, but a run
    // over no devices is still refused in sendToMany.
    const int expected = call.value(expectCountName).trimmed().toInt(&ok);
    if (!ok || expected < 0)
        throw UsageError(QStringLiteral("--expect-count expects a number of devices."));
    return expected;
}

// The devices --query matches (as the fleet screen's search) or --ids-from lists. A blank query
// would name the whole fleet: only with --all.
QCoro::Task<std::vector<BulkTarget>> targetsOf(Invocation call) {
    // The option checks come before the file or the database is touched. The Invocation is taken
    // by value, so the coroutine has its own copy after a suspension; what its pointers lead to
    // must still outlive the run.
    if (call.isSet(queryName) && call.isSet(idsFromName))
        throw UsageError(QStringLiteral("Use --query or --ids-from, not both."));
    if (call.isSet(allName) && !call.isSet(queryName))
        throw UsageError(QStringLiteral("--all goes with a blank --query."));
    // --all only lifts this refusal. Which devices are chosen is still decided by setQuery further
    // down.
    if (call.isSet(queryName) && call.value(queryName).trimmed().isEmpty() && !call.isSet(allName))
        throw UsageError(QStringLiteral("The query is blank, which names every device of the "
                                        "fleet: add --all to mean that."));
    if (call.isSet(idsFromName))
        co_return idsFrom(call);
    co_await openDatabase();
    DevicesController fleet(call.registry->get<DeviceService>(),
                            call.registry->get<AssignmentStore>());
    // This controller keeps a failed load in its status, so the status has to be checked before
    // the list is used: going on would take whatever list is there for the answer.
    co_await fleet.load();
    if (fleet.status() == ViewStatus::Error)
        throw Failure(fleet.error());
    fleet.setQuery(call.value(queryName));
    std::vector<BulkTarget> targets;
    // IDs and names are gathered in a list of their own, because the controller and its devices go
    // away when this coroutine ends, before anything is sent.
    for (const Device &device : fleet.visibleDevices())
        targets.push_back({device.id(), device.friendlyName()});
    co_return targets;
}

// The run over many devices under way, for an interrupt to stop.
BulkCommand *runUnderWay = nullptr;

// Sends action to every target, at most BulkCommand::maxInFlight at a time, with the progress
// on a terminal's standard error. Yields the summary; raises PartialFailure with the summary and
// the failed devices when any failed or the run was interrupted before all were sent.
QCoro::Task<QByteArray> sendToMany(Invocation call, QString action,
                                   std::vector<BulkTarget> targets) {
    if (targets.empty())
        throw Failure(QStringLiteral("No devices: nothing was sent."));
    BulkCommand bulk(call.registry->get<DeviceService>(), action, std::move(targets));
    // From here until the run is over interruptRun can reach this object, which lives in the
    // coroutine's frame.
    runUnderWay = &bulk;
    // Clears the pointer on every way out, exceptions included, so that it never refers to a
    // destroyed run. The comparison leaves the pointer alone if it has come to name another run.
    const auto notUnderWay = qScopeGuard([&bulk] {
        if (runUnderWay == &bulk)
            runUnderWay = nullptr;
    });
    QElapsedTimer shown;
    QIODevice *err = call.io.err;
    if (call.io.progress && err) {
        // A terminal line rewritten in place, at most ten times a second.
        auto show = [&bulk, &shown, err] {
            // Calls less than 100 ms after the last printed line are dropped: of updates at 0, 40
            // and 120 ms, the one at 40 is not shown. Losing the last update does no harm, as the
            // line is erased after the run and the summary gives the result.
            if (shown.isValid() && shown.elapsed() < 100)
                return;
            shown.restart();
            // The carriage return goes back to the start of the line and the escape sequence
            // clears the rest of it, so a shorter text leaves no remains of a longer one.
            err->write(("\r" + bulk.progressText() + QStringLiteral("\x1b[K")).toUtf8());
        };
        // The handler refers to bulk and shown in this coroutine's frame, which lasts until the
        // run has been awaited. As shown is held by reference, the handler and the direct call
        // below share one time limit.
        bulk.setProgressHandler(show);
        show();
    }
    co_await bulk.run();
    if (call.io.progress && err)
        err->write("\r\x1b[K");
    // Nothing is left to stop once the run has returned, so an interrupt that comes while the
    // summary is being built is answered with false by interruptRun.
    runUnderWay = nullptr;
    QByteArray document = line(bulk.summaryText());
    const int notSent = bulk.notSent();
    if (notSent > 0)
        document += line(QStringLiteral("Interrupted: %1 not sent.").arg(notSent));
    // Only a run with no failures and nothing left unsent returns normally. In all other cases the
    // same document travels inside the exception, so the summary is not lost.
    if (bulk.failures().empty() && notSent == 0)
        co_return document;
    TextRows rows;
    rows.header = QStringList{QStringLiteral("FAILED DEVICE"), QStringLiteral("NAME"),
                              QStringLiteral("FAILURE")};
    for (const BulkFailure &failure : bulk.failures())
        rows.rows.append({failure.deviceId, failure.name, failure.error});
    if (!rows.rows.isEmpty())
        document += toTable(rows);
    // Failures take precedence in the message. With 10 devices, 2 failed and 4 not sent, it reads
    // “Failed on 2 of 10 devices.”, and the 4 appear only in the document's “Interrupted” line.
    throw PartialFailure(bulk.failures().empty()
                             ? QStringLiteral("Interrupted: sent to %1 of %2 devices.")
                                   .arg(bulk.sent())
                                   .arg(bulk.total())
                             : QStringLiteral("Failed on %1 of %2 devices.")
                                   .arg(bulk.failures().size())
                                   .arg(bulk.total()),
                         document);
}

} // namespace

namespace CliCommands {

// True means that this call asked the run to stop. A second call during the same run gives false,
// as does a call with no run under way, so the caller can tell that there was nothing more to
// cancel. sendToMany still finishes and reports what was sent.
bool interruptRun() {
    if (!runUnderWay || runUnderWay->cancelled())
        return false;
    runUnderWay->cancel();
    return true;
}

// The list is built at the first call and kept for the life of the program, so the returned
// reference stays valid.
const QStringList &deviceCommandTypes() {
    static const QStringList types = deviceCommandCodes();
    return types;
}

QCoro::Task<QByteArray> devicesList(Invocation call) {
    const OutputFormat format = formatOf(call);
    co_await openDatabase();
    // The fleet screen's own controller: the same load (fleet joined with the assignments) and
    // the same search.
    DevicesController fleet(call.registry->get<DeviceService>(),
                            call.registry->get<AssignmentStore>());
    co_await fleet.load();
    if (fleet.status() == ViewStatus::Error)
        throw Failure(fleet.error());
    // Set after the load, as in targetsOf. A blank query is not refused here, because listing
    // devices sends them nothing.
    fleet.setQuery(call.value(QStringLiteral("query")));
    co_return fleetDocument(fleet.visibleDevices(), fleet, format);
}

QCoro::Task<QByteArray> devicesShow(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    const bool raw = call.isSet(QStringLiteral("raw"));
    const OutputFormat format = formatOf(call);
    // Raw output ignores the format, so CSV is refused only without --raw. An unknown format name
    // is refused in both cases, since formatOf has already run.
    if (format == OutputFormat::Csv && !raw)
        throw UsageError(QStringLiteral("devices show prints a table or JSON: use --format table "
                                        "or --format json."));
    const auto service = call.registry->get<DeviceService>();
    const std::optional<DeviceResource> found = co_await service->resource(deviceId);
    if (!found)
        throw Failure(QStringLiteral("No device %1 in the fleet.").arg(echoed(deviceId)));
    // Yields the resource's stored bytes without building the details, so fields that the details
    // do not show are still there to see.
    if (raw)
        co_return found->raw + '\n';
    const DeviceDetails details = DeviceDetails::fromAmapi(found->resource);
    if (format == OutputFormat::Json)
        co_return QJsonDocument(details.toJson()).toJson(QJsonDocument::Indented);
    co_return detailsTable(details);
}

QCoro::Task<QByteArray> devicesCommand(Invocation call) {
    const bool many = namesMany(call);
    if (many && call.positional().size() != 1)
        throw UsageError(QStringLiteral("With --query or --ids-from, give the command alone "
                                        "(devices command COMMAND --query TEXT)."));
    if (!many && call.positional().size() != 2)
        throw UsageError(QStringLiteral("Missing COMMAND."));
    // In the many-device form the command is the only argument; in the single form it follows the
    // device ID. The count checks above make sure that the chosen position exists.
    const QString given = call.positional().value(many ? 0 : 1);
    // The type is matched and sent in upper case, so a command typed in small letters is accepted,
    // while the error repeats it as it was typed.
    const QString type = given.toUpper();
    if (!deviceCommandTypes().contains(type))
        throw UsageError(QStringLiteral("Unknown device command “%1”: use %2.")
                             .arg(given, deviceCommandTypes().join(QStringLiteral(", "))));
    if (!many && call.isSet(expectCountName))
        throw UsageError(QStringLiteral("--expect-count goes with --query or --ids-from."));
    if (many) {
        // Read before the targets, so a malformed count fails without loading the fleet or the
        // file.
        const std::optional<qsizetype> expected = expectedCount(call);
        std::vector<BulkTarget> targets = co_await targetsOf(call);
        // The comparison stands between choosing the devices and sending, so a query that matches
        // 12 devices where 10 were expected reaches none of them. Without --expect-count the run
        // goes ahead with whatever was matched.
        if (expected && qsizetype(targets.size()) != *expected)
            throw Failure(QStringLiteral("Not sent: %1 devices, not the %2 expected; nothing "
                                         "was sent.")
                              .arg(targets.size())
                              .arg(*expected));
        co_return co_await sendToMany(call, type, std::move(targets));
    }
    const QString deviceId = deviceIdOf(call);
    const auto service = call.registry->get<DeviceService>();
    co_await service->command(deviceId, type);
    co_return line(QStringLiteral("%1 sent to device.").arg(type));
}

QCoro::Task<QByteArray> devicesWipe(Invocation call) {
    if (namesMany(call)) {
        if (!call.positional().isEmpty())
            throw UsageError(QStringLiteral("With --query or --ids-from, give no device ID."));
        // Nobody is asked: the count typed in advance stands for the confirmation.
        if (!call.isSet(QStringLiteral("yes")) || !call.isSet(QStringLiteral("expect-count")))
            throw UsageError(QStringLiteral("Wiping many devices needs --yes and --expect-count "
                                            "N, N being how many they are."));
        // Dereferencing is allowed because the option was found set just above, and expectedCount
        // gives no value only when it is not set; a bad number throws.
        const qsizetype expected = *expectedCount(call);
        const std::vector<BulkTarget> targets = co_await targetsOf(call);
        // The count must match exactly: one device more or fewer than typed stops the wipe before
        // the first is sent.
        if (qsizetype(targets.size()) != expected)
            throw Failure(QStringLiteral("Not wiped: %1 devices, not the %2 expected; nothing "
                                         "was sent.")
                              .arg(targets.size())
                              .arg(expected));
        co_return co_await sendToMany(call, QStringLiteral("WIPE"), targets);
    }
    if (call.isSet(QStringLiteral("expect-count")))
        throw UsageError(QStringLiteral("--expect-count goes with --query or --ids-from."));
    if (call.positional().isEmpty())
        throw UsageError(QStringLiteral("Missing ID."));
    const QString deviceId = deviceIdOf(call);
    if (!call.isSet(QStringLiteral("yes"))) {
        // A wipe erases the device: without someone at a terminal to say yes, only --yes will do.
        if (!call.io.interactive)
            throw UsageError(
                QStringLiteral(
                    "Not wiped: standard input is not a terminal, so nobody can confirm. "
                    "Add --yes to wipe device %1 without asking.")
                    .arg(echoed(deviceId)));
        // The question goes to the error stream, so it does not mix with the document this command
        // yields. Both err and in are used without a check here, so an interactive call must come
        // with both.
        call.io.err->write(QStringLiteral("Wipe device %1? This cannot be undone. [y/N] ")
                               .arg(echoed(deviceId))
                               .toUtf8());
        // Anything but y or yes, in either case, means no. A bare Enter or the end of input gives
        // an empty answer and so wipes nothing.
        const QString answer = QString::fromUtf8(call.io.in->readLine()).trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
            throw Failure(QStringLiteral("Not wiped; nothing was sent."));
    }
    const auto service = call.registry->get<DeviceService>();
    co_await service->wipe(deviceId);
    co_return line(QStringLiteral("WIPE sent to device."));
}

QCoro::Task<QByteArray> devicesAssign(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    // As the assign dialog stores it: name and email trimmed, a blank email stored as none.
    const QString name = call.value(QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        throw UsageError(QStringLiteral("--name is required and must not be blank."));
    const QString email = call.value(QStringLiteral("email")).trimmed();
    const std::optional<QString> userEmail =
        email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    // --force skips the look-up entirely, so no fleet is fetched and an assignment can be stored
    // for a device that is not listed yet.
    if (!call.isSet(QStringLiteral("force"))) {
        // The fleet as the fleet screen reads it: an assignment for a device that is not there
        // would be stored quietly and never shown.
        const auto service = call.registry->get<DeviceService>();
        const std::vector<Device> fleet = co_await service->list();
        // IDs must match in full and in the same letter case; only the blanks around the typed one
        // were removed.
        const bool known = std::any_of(fleet.cbegin(), fleet.cend(),
                                       [&](const Device &d) { return d.id() == deviceId; });
        if (!known)
            throw Failure(QStringLiteral("No device %1 in the fleet.").arg(echoed(deviceId)));
    }
    co_await openDatabase();
    const auto store = call.registry->get<AssignmentStore>();
    // A database that failed to open was passed over by openDatabase, so that failure shows up
    // here, before the success line can be returned.
    co_await store->set(deviceId, name, userEmail);
    co_return line(
        userEmail ? QStringLiteral("Device %1 assigned to %2 <%3>.").arg(deviceId, name, *userEmail)
                  : QStringLiteral("Device %1 assigned to %2.").arg(deviceId, name));
}

QCoro::Task<QByteArray> devicesUnassign(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    co_await openDatabase();
    const auto store = call.registry->get<AssignmentStore>();
    // There is no look-up in the fleet as in devicesAssign, so the assignment of a device that has
    // since left the fleet can still be removed.
    co_await store->remove(deviceId);
    co_return line(QStringLiteral("Device %1 is assigned to nobody.").arg(echoed(deviceId)));
}

QCoro::Task<QByteArray> enroll(Invocation call) {
    const QString pngPath = call.value(QStringLiteral("png"));
    int size = defaultQrPixels;
    if (call.isSet(QStringLiteral("size"))) {
        // This tests the path and not the option, so --size together with an empty --png ends here
        // too.
        if (pngPath.isEmpty())
            throw UsageError(QStringLiteral("--size goes with --png."));
        bool ok = false;
        size = call.value(QStringLiteral("size")).toInt(&ok);
        if (!ok || size < minQrPixels || size > maxQrPixels)
            throw UsageError(QStringLiteral("--size expects a number of pixels from %1 to %2.")
                                 .arg(minQrPixels)
                                 .arg(maxQrPixels));
    }
    // Without this check an empty --png would fall through to the branch that prints the payload,
    // and no file would be written although one was asked for.
    if (call.isSet(QStringLiteral("png")) && pngPath.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--png needs a file name."));
    const auto service = call.registry->get<DeviceService>();
    // Central is told the size of the fleet, as the fleet screen tells it when enrollment opens.
    const std::vector<Device> fleet = co_await service->list();
    // Reached only after the option checks above, so that a mistyped option does not leave an
    // enrollment behind that nobody uses.
    const Enrollment enrollment = co_await service->createEnrollment(int(fleet.size()));
    if (enrollment.qrCode().isEmpty())
        throw Failure(QStringLiteral("Central did not return a QR payload."));
    if (pngPath.isEmpty())
        co_return line(enrollment.qrCode());
    // The image is complete before writePng opens the file, so a payload that does not fit or a
    // size that is too small leaves the path untouched.
    writePng(printableQr(enrollment.qrCode(), size), pngPath);
    // The file is the result, so there is nothing to print.
    co_return QByteArray();
}

QCoro::Task<QByteArray> report(Invocation call) {
    // Checked before the fleet is fetched. The local database is not opened, as the figures are
    // computed from the devices alone, without their assignments.
    const OutputFormat format = formatOf(call);
    const auto service = call.registry->get<DeviceService>();
    const std::vector<Device> fleet = co_await service->list();
    co_return reportDocument(computeReportFigures(fleet, QDateTime::currentDateTimeUtc()), format);
}

} // namespace CliCommands

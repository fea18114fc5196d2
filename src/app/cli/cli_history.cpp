// `history`: what the panel sent, from the window and from the command line, newest first.

#include "cli_commands.h"
#include "cli_format.h"
#include "history_log.h"
#include "local_database.h"
#include "service_registry.h"

#include <QDate>
#include <QDateTime>

namespace {

// --since as the UTC text the history's times are compared with: a date is that day's start in
// UTC, a date and time without a zone is UTC too.
QString sinceText(const QString &given) {
    // Only the parsing uses the trimmed text; the error message quotes what was typed.
    const QString text = given.trimmed();
    QDateTime since;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // The length test keeps this branch to a bare date, so a text that also has a time goes to the
    // other branch and keeps its hour.
    if (day.isValid() && text.size() == 10)
        since = QDateTime(day, QTime(0, 0), Qt::UTC);
    else {
        since = QDateTime::fromString(text, Qt::ISODateWithMs);
        // A text without a zone is parsed as local time. Changing the spec relabels it without
        // shifting the clock: 09:00 stays 09:00, now in UTC. One with an offset is left alone and
        // converted at the end, so 09:00+02:00 becomes 07:00Z.
        if (since.isValid() && since.timeSpec() == Qt::LocalTime)
            since.setTimeSpec(Qt::UTC);
    }
    if (!since.isValid())
        throw UsageError(QStringLiteral("--since expects a date (2025-03-14) or a date and time in "
                                        "ISO 8601 (2025-03-14T09:00:00Z), not “%1”.")
                             .arg(given));
    // One fixed form, whatever was typed: 2025-03-14 becomes 2025-03-14T00:00:00.000Z.
    return since.toUTC().toString(Qt::ISODateWithMs);
}

// With no entries the document still holds "history" with an empty array.
QByteArray historyJson(const std::vector<HistoryEntry> &entries) {
    const QStringList &keys = HistoryLog::columns();
    OrderedJsonWriter json;
    json.beginObject();
    json.key(QStringLiteral("history"));
    json.beginArray();
    for (const HistoryEntry &e : entries) {
        // Matched to the keys by position, so this order must follow HistoryLog::columns(), and a
        // column added there needs a value here.
        const QString values[] = {e.time,     e.osUser, e.host,    e.origin,
                                  e.deviceId, e.action, e.details, e.outcome};
        json.beginObject();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            json.key(keys.at(i));
            json.value(values[i]);
        }
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.take();
}

// The headings come from the same column list as the JSON keys, so the cells below must keep its
// order too.
QByteArray historyTable(const std::vector<HistoryEntry> &entries) {
    TextRows rows;
    for (const QString &key : HistoryLog::columns())
        rows.header << (key == QLatin1String("device_id") ? QStringLiteral("DEVICE")
                                                          : key.toUpper());
    rows.rows.reserve(qsizetype(entries.size()));
    for (const HistoryEntry &e : entries)
        rows.rows.append(
            {e.time, e.osUser, e.host, e.origin, e.deviceId, e.action, e.details, e.outcome});
    return toTable(rows);
}

} // namespace

namespace CliCommands {

// Checks every option before the database is touched, so a misuse raises UsageError without any
// read. The call is taken by value, which keeps it alive in the coroutine across the awaits.
QCoro::Task<QByteArray> history(Invocation call) {
    const QString name = call.value(QStringLiteral("format"));
    const std::optional<OutputFormat> format = outputFormatNamed(name);
    if (!format)
        throw UsageError(QStringLiteral("Unknown format “%1”: use table, csv or json.").arg(name));
    HistoryFilter filter;
    // isSet tells an option given with an empty value, which is refused, from one left out, which
    // leaves the filter field untouched.
    if (call.isSet(QStringLiteral("device"))) {
        filter.deviceId = call.value(QStringLiteral("device"));
        if (filter.deviceId.trimmed().isEmpty())
            throw UsageError(QStringLiteral("The device ID is empty."));
    }
    if (call.isSet(QStringLiteral("action"))) {
        // Case and surrounding spaces don't matter for the match, but the error quotes the action
        // as typed.
        filter.action = call.value(QStringLiteral("action")).trimmed().toLower();
        if (!HistoryLog::actions().contains(filter.action))
            throw UsageError(QStringLiteral("Unknown action “%1”: use %2.")
                                 .arg(call.value(QStringLiteral("action")),
                                      HistoryLog::actions().join(QStringLiteral(", "))));
    }
    if (call.isSet(QStringLiteral("since")))
        filter.since = sinceText(call.value(QStringLiteral("since")));
    // -1 means that no limit was given; it can't clash with a given one, as 0, negative numbers,
    // non-numbers and values too large for 64 bits are refused.
    qsizetype limit = -1;
    if (call.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        limit = call.value(QStringLiteral("limit")).trimmed().toLongLong(&ok);
        if (!ok || limit < 1)
            throw UsageError(QStringLiteral("--limit expects a number of rows, 1 or more."));
    }
    try {
        co_await LocalDatabase::initialize();
    } catch (...) {
        // Reported by the read below, in the words the screens use.
    }
    const auto log = call.registry->get<HistoryLog>();
    const std::vector<HistoryEntry> entries = co_await log->read(filter, limit);
    // The filter and limit went to the read, so the branches differ only in layout.
    if (*format == OutputFormat::Json)
        co_return historyJson(entries);
    if (*format == OutputFormat::Csv)
        co_return HistoryLog::toCsv(entries);
    co_return historyTable(entries);
}

} // namespace CliCommands

/*
 * Builds, stores and reads back the rows that record what the panel sent, using SQL on the local
 * database's `history` table. A write goes through `_entry`, which stamps the time and this run's
 * identity, and then through `write`; `record` does this in one go, while `begin` inserts a
 * "sending" row whose id `finish` later uses to set the outcome. These three catch database errors
 * and log them, whereas `write`, `read` and `count` let them through. `read` and `count` share one
 * filter translation, so the same filter selects the same rows in both. Failures become stored
 * text in `outcomeText`, which withholds JSON bodies and shortens other messages.
 */
#include "history_log.h"

#include "csv_text.h"
#include "failure.h"
#include "local_database.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSysInfo>
#include <algorithm>
#if defined(Q_OS_WIN)
#include <windows.h>

#include <lmcons.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcHistory, "brevant.history")

namespace {

// Used by the insert in `write` only; the SELECT, COUNT and UPDATE texts spell the table name out,
// so a rename has to reach them too.
const QString kTable = QStringLiteral("history");

// The operating system's account of this process, never an environment variable that anyone
// can set; the home folder's name only when the system knows no name for it.
QString currentOsUser() {
#if defined(Q_OS_WIN)
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    // On success `size` counts the terminating null, hence `size - 1` characters; a size of 1
    // would be an empty name and falls through to the home folder.
    if (GetUserNameW(name, &size) && size > 1)
        return QString::fromWCharArray(name, int(size - 1));
#else
    // Looks up the effective user, not the real one. The returned record lives in storage that a
    // later lookup may overwrite, so the name is copied at once.
    if (const struct passwd *account = getpwuid(geteuid()); account && account->pw_name)
        return QString::fromLocal8Bit(account->pw_name);
#endif
    return QDir::home().dirName();
}

// The text of a message on one line, at most `limit` characters: control characters become
// spaces, runs of white space one space, and a longer text ends in "…".
QString shortLine(const QString &text, qsizetype limit) {
    QString line;
    // The loop stops at `limit + 1` characters, so a huge message is neither scanned to its end
    // nor given a huge buffer.
    line.reserve(std::min(text.size(), limit + 1));
    for (const QChar c : text) {
        // Tabs and newlines already count as white space; this also turns other control
        // characters, such as U+0001, into blanks.
        const QChar shown = c.category() == QChar::Other_Control ? QChar(u' ') : c;
        // Every kind of white space is appended as a plain blank, so testing the last character
        // for a blank is enough to collapse a run; the empty test drops leading space.
        if (shown.isSpace() && (line.isEmpty() || line.endsWith(u' ')))
            continue;
        line += shown.isSpace() ? QChar(u' ') : shown;
        if (line.size() > limit)
            break;
    }
    line = line.trimmed();
    // The ellipsis takes one of the allowed places: with a limit of 5, "abcdefgh" arrives here as
    // "abcdef" and leaves as "abcd…".
    if (line.size() > limit)
        line = line.left(limit - 1).trimmed() + u'…';
    return line;
}

// Whether a message is a JSON object or array: a reply's structured body.
bool isStructured(const QString &message) {
    const QString text = message.trimmed();
    if (!text.startsWith(u'{') && !text.startsWith(u'['))
        return false;
    // The first character alone does not decide: "[proxy] timed out" starts like an array but
    // fails to parse, so it counts as plain text.
    QJsonParseError error{};
    QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

// The WHERE clause of a filter (empty for none), its values appended to `params`.
QString whereClause(const HistoryFilter &filter, QVariantList &params) {
    // Each condition and its value are added together, because the placeholders are matched by
    // position. A device "d1" with `beforeId` 40 gives " WHERE device_id = ? AND id < ?" and the
    // values d1, 40. The leading blank lets callers append the clause directly to their statement.
    QStringList where;
    if (!filter.deviceId.isEmpty()) {
        where << QStringLiteral("device_id = ?");
        params << filter.deviceId;
    }
    if (!filter.action.isEmpty()) {
        where << QStringLiteral("action = ?");
        params << filter.action;
    }
    // Times are compared as text, which follows the clock because `_entry` writes them all in UTC
    // with the same layout; `since` needs that layout too.
    if (!filter.since.isEmpty()) {
        where << QStringLiteral("time >= ?");
        params << filter.since;
    }
    // Paging by id rather than by offset keeps pages stable while new rows arrive: the last id of
    // one page is the bound for the next.
    if (filter.beforeId > 0) {
        where << QStringLiteral("id < ?");
        params << filter.beforeId;
    }
    if (!filter.text.isEmpty()) {
        // Case folded beyond ASCII on both sides (the database's fold()), compared as text.
        const QString folded = filter.text.normalized(QString::NormalizationForm_C).toCaseFolded();
        // One value is bound per column, all the same text. `instr` treats % and _ literally,
        // unlike LIKE, and the parentheses around the alternatives are needed because AND binds
        // tighter than OR.
        QStringList any;
        for (const char *column :
             {"device_id", "action", "details", "outcome", "os_user", "host", "origin"}) {
            any << QStringLiteral("instr(fold(%1), ?) > 0").arg(QLatin1String(column));
            params << folded;
        }
        where << u'(' + any.join(QStringLiteral(" OR ")) + u')';
    }
    return where.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
}

} // namespace

HistoryLog::HistoryLog(HistoryOrigin origin)
    : _origin(originText(origin))
    , _osUser(currentOsUser())
    , _host(QSysInfo::machineHostName()) {}

QString HistoryLog::originText(HistoryOrigin origin) {
    return origin == HistoryOrigin::Window ? QStringLiteral("window")
                                           : QStringLiteral("command line");
}

const QStringList &HistoryLog::actions() {
    static const QStringList names{QStringLiteral("command"), QStringLiteral("wipe"),
                                   QStringLiteral("policy"),  QStringLiteral("enrollment"),
                                   QStringLiteral("assign"),  QStringLiteral("unassign"),
                                   QStringLiteral("update")};
    return names;
}

QString HistoryLog::actionLabel(const QString &action) {
    // Matched to `actions()` by position: "enrollment" is at index 3 there and so yields
    // "Enrollment token". A new action needs its label at the same index, or `at` reads the wrong
    // entry or runs past the end.
    static const QStringList labels{
        QStringLiteral("Command"),    QStringLiteral("Wipe"),
        QStringLiteral("Policy"),     QStringLiteral("Enrollment token"),
        QStringLiteral("Assignment"), QStringLiteral("Unassignment"),
        QStringLiteral("Update")};
    const qsizetype index = actions().indexOf(action);
    return index < 0 ? action : labels.at(index);
}

QString HistoryLog::sentText() {
    return QStringLiteral("sent");
}

QString HistoryLog::sendingText() {
    return QStringLiteral("sending");
}

QString HistoryLog::noReplyText() {
    return QStringLiteral("no reply — outcome unknown");
}

QString HistoryLog::outcomeText(const std::exception_ptr &failure) {
    if (!failure)
        return sentText();
    // Rethrowing is how the type behind an `exception_ptr` is found; nothing leaves this function
    // through it, as the last handler takes whatever remains.
    try {
        std::rethrow_exception(failure);
    } catch (const NoReplyError &) {
        return noReplyText();
    } catch (const ApiException &e) {
        const QString message = isStructured(e.message())
                                    ? QStringLiteral("Central's reply is not kept in the history.")
                                    : shortLine(e.message(), maxMessageLength);
        // The message is inserted last, so a "%1" inside it stays as it is. The length limit
        // covers the message alone, not the prefix with the status.
        return QStringLiteral("ApiException(%1): %2").arg(e.statusCode()).arg(message);
    } catch (...) {
        return shortLine(failureText(failure), maxMessageLength);
    }
}

// The header names differ from the table's in one place, "user" for `os_user`; their order must
// match the fields listed in `toCsv`.
const QStringList &HistoryLog::columns() {
    static const QStringList names{QStringLiteral("time"),      QStringLiteral("user"),
                                   QStringLiteral("host"),      QStringLiteral("origin"),
                                   QStringLiteral("device_id"), QStringLiteral("action"),
                                   QStringLiteral("details"),   QStringLiteral("outcome")};
    return names;
}

HistoryEntry HistoryLog::_entry(QString deviceId, QString action, QString details,
                                QString outcome) const {
    HistoryEntry entry;
    // For a row written by `begin` this is the time before the request leaves; `finish` does not
    // change it.
    entry.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    entry.osUser = _osUser;
    entry.host = _host;
    entry.origin = _origin;
    entry.deviceId = std::move(deviceId);
    entry.action = std::move(action);
    entry.details = std::move(details);
    entry.outcome = std::move(outcome);
    return entry;
}

// The strings are taken by value because the coroutine may suspend and outlast the caller's
// arguments.
QCoro::Task<void> HistoryLog::record(QString deviceId, QString action, QString details,
                                     std::exception_ptr failure) {
    const HistoryEntry entry =
        _entry(std::move(deviceId), std::move(action), std::move(details), outcomeText(failure));
    try {
        // A command-line run opens the database only for the commands that read it.
        co_await LocalDatabase::initialize();
        co_await write(entry);
    } catch (...) {
        // The database's own message: it names the failure, never a value of the row.
        qCWarning(lcHistory, "The history could not record the %s of device \"%s\": %s",
                  qUtf8Printable(entry.action), qUtf8Printable(entry.deviceId),
                  qUtf8Printable(failureText(std::current_exception())));
    }
}

QCoro::Task<std::optional<qint64>> HistoryLog::begin(QString deviceId, QString action,
                                                     QString details) {
    const HistoryEntry entry =
        _entry(std::move(deviceId), std::move(action), std::move(details), sendingText());
    try {
        // Has to precede `write`, which fetches the database instance without opening it.
        co_await LocalDatabase::initialize();
        co_return co_await write(entry);
    } catch (...) {
        qCWarning(lcHistory, "The history could not record the %s of device \"%s\": %s",
                  qUtf8Printable(entry.action), qUtf8Printable(entry.deviceId),
                  qUtf8Printable(failureText(std::current_exception())));
    }
    // Reached only after a logged failure; the empty result tells `finish` to do nothing, and the
    // exchange itself can still go ahead.
    co_return std::nullopt;
}

QCoro::Task<void> HistoryLog::finish(std::optional<qint64> row, QString deviceId, QString action,
                                     std::exception_ptr failure) {
    // Without a row the history could not be written, which begin() has logged already.
    if (!row)
        co_return;
    // Only the outcome changes. There is no `initialize` here, since having a row id means `begin`
    // already opened the database. If the run ends before this point, the row keeps "sending".
    const QString sql = QStringLiteral("UPDATE history SET outcome = ? WHERE id = ?");
    const QVariantList params{outcomeText(failure), *row};
    try {
        co_await LocalDatabase::instance()->execute(sql, params);
    } catch (...) {
        qCWarning(lcHistory, "The history could not complete the %s of device \"%s\": %s",
                  qUtf8Printable(action), qUtf8Printable(deviceId),
                  qUtf8Printable(failureText(std::current_exception())));
    }
}

QCoro::Task<qint64> HistoryLog::write(HistoryEntry entry) {
    // Held in the coroutine's frame, so the database object stays alive while the insert is
    // awaited.
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    const SqlValues row{
        {QStringLiteral("time"), entry.time},          {QStringLiteral("os_user"), entry.osUser},
        {QStringLiteral("host"), entry.host},          {QStringLiteral("origin"), entry.origin},
        {QStringLiteral("device_id"), entry.deviceId}, {QStringLiteral("action"), entry.action},
        {QStringLiteral("details"), entry.details},    {QStringLiteral("outcome"), entry.outcome}};
    co_return co_await db->insert(kTable, row);
}

QCoro::Task<std::vector<HistoryEntry>> HistoryLog::read(HistoryFilter filter, qsizetype limit) {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    QVariantList params;
    const QString where = whereClause(filter, params);
    QString sql = QStringLiteral("SELECT id, time, os_user, host, origin, device_id, action, "
                                 "details, outcome FROM history");
    sql += where;
    sql += QStringLiteral(" ORDER BY id DESC");
    // Appended after the filter's values because LIMIT is the last placeholder. A limit of 0 is
    // passed on and yields no rows; only a negative one leaves the clause out.
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        params << limit;
    }
    // Shared between this coroutine and the reader callback, which fills it while the coroutine is
    // suspended; it is emptied only once `readRows` has finished.
    auto rows = std::make_shared<std::vector<HistoryEntry>>();
    auto reader = [rows](const QVariantList &row) {
        // The indexes follow the SELECT's column order, and the initializer follows the member
        // order of `HistoryEntry`; a new column has to be fitted into all three.
        rows->push_back(
            HistoryEntry{row.at(0).toLongLong(), row.at(1).toString(), row.at(2).toString(),
                         row.at(3).toString(), row.at(4).toString(), row.at(5).toString(),
                         row.at(6).toString(), row.at(7).toString(), row.at(8).toString()});
    };
    co_await db->readRows(sql, params, reader);
    co_return std::move(*rows);
}

QCoro::Task<qint64> HistoryLog::count(HistoryFilter filter) {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    QVariantList params;
    const QString sql =
        QStringLiteral("SELECT COUNT(*) AS n FROM history") + whereClause(filter, params);
    // The alias `n` in the statement is the key the count is read by.
    const QList<QVariantMap> rows = co_await db->query(sql, params);
    co_return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("n")).toLongLong();
}

QByteArray HistoryLog::toCsv(const std::vector<HistoryEntry> &entries) {
    QString out;
    // A rough guess of 120 characters per record, header included, to limit reallocation; longer
    // rows still fit.
    out.reserve(qsizetype(entries.size() + 1) * 120);
    appendCsvRecord(out, columns().constData(), columns().size());
    for (const HistoryEntry &e : entries) {
        // Same order as `columns()`, or values land under the wrong header. The row id is not
        // exported.
        const QString fields[] = {e.time,     e.osUser, e.host,    e.origin,
                                  e.deviceId, e.action, e.details, e.outcome};
        appendCsvRecord(out, fields, std::size(fields));
    }
    return out.toUtf8();
}

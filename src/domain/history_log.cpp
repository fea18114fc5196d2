#include "history_log.h"

#include "csv_text.h"
#include "failure.h"
#include "local_database.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcHistory, "brevant.history")

namespace {

const QString kTable = QStringLiteral("history");

QString currentOsUser() {
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QDir::home().dirName();
}

// A text for LIKE that matches itself only: the wildcards and the escape character escaped.
QString likePattern(const QString &text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'%';
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    escaped += u'%';
    return escaped;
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

const QStringList &HistoryLog::columns() {
    static const QStringList names{QStringLiteral("time"),      QStringLiteral("user"),
                                   QStringLiteral("host"),      QStringLiteral("origin"),
                                   QStringLiteral("device_id"), QStringLiteral("action"),
                                   QStringLiteral("details"),   QStringLiteral("outcome")};
    return names;
}

QCoro::Task<void> HistoryLog::record(QString deviceId, QString action, QString details,
                                     std::exception_ptr failure) {
    HistoryEntry entry;
    entry.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    entry.osUser = _osUser;
    entry.host = _host;
    entry.origin = _origin;
    entry.deviceId = std::move(deviceId);
    entry.action = std::move(action);
    entry.details = std::move(details);
    entry.outcome = failure ? failureText(failure) : sentText();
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

QCoro::Task<void> HistoryLog::write(HistoryEntry entry) {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    const SqlValues row{
        {QStringLiteral("time"), entry.time},          {QStringLiteral("os_user"), entry.osUser},
        {QStringLiteral("host"), entry.host},          {QStringLiteral("origin"), entry.origin},
        {QStringLiteral("device_id"), entry.deviceId}, {QStringLiteral("action"), entry.action},
        {QStringLiteral("details"), entry.details},    {QStringLiteral("outcome"), entry.outcome}};
    co_await db->insert(kTable, row);
}

QCoro::Task<std::vector<HistoryEntry>> HistoryLog::read(HistoryFilter filter, qsizetype limit) {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    QStringList where;
    QVariantList params;
    if (!filter.deviceId.isEmpty()) {
        where << QStringLiteral("device_id = ?");
        params << filter.deviceId;
    }
    if (!filter.action.isEmpty()) {
        where << QStringLiteral("action = ?");
        params << filter.action;
    }
    if (!filter.since.isEmpty()) {
        where << QStringLiteral("time >= ?");
        params << filter.since;
    }
    if (filter.beforeId > 0) {
        where << QStringLiteral("id < ?");
        params << filter.beforeId;
    }
    if (!filter.text.isEmpty()) {
        QStringList any;
        for (const char *column :
             {"device_id", "action", "details", "outcome", "os_user", "host", "origin"}) {
            any << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(column));
            params << likePattern(filter.text);
        }
        where << u'(' + any.join(QStringLiteral(" OR ")) + u')';
    }
    QString sql = QStringLiteral("SELECT id, time, os_user, host, origin, device_id, action, "
                                 "details, outcome FROM history");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY id DESC");
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ?");
        params << limit;
    }
    auto rows = std::make_shared<std::vector<HistoryEntry>>();
    auto reader = [rows](const QVariantList &row) {
        rows->push_back(
            HistoryEntry{row.at(0).toLongLong(), row.at(1).toString(), row.at(2).toString(),
                         row.at(3).toString(), row.at(4).toString(), row.at(5).toString(),
                         row.at(6).toString(), row.at(7).toString(), row.at(8).toString()});
    };
    co_await db->readRows(sql, params, reader);
    co_return std::move(*rows);
}

QByteArray HistoryLog::toCsv(const std::vector<HistoryEntry> &entries) {
    QString out;
    out.reserve(qsizetype(entries.size() + 1) * 120);
    appendCsvRecord(out, columns().constData(), columns().size());
    for (const HistoryEntry &e : entries) {
        const QString fields[] = {e.time,     e.osUser, e.host,    e.origin,
                                  e.deviceId, e.action, e.details, e.outcome};
        appendCsvRecord(out, fields, std::size(fields));
    }
    return out.toUtf8();
}

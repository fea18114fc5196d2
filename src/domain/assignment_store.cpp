#include "assignment_store.h"

#include "history_log.h"
#include "local_database.h"
#include "timestamps.h"

namespace {
std::optional<QString> optionalText(const QVariant &value) {
    if (!value.isValid())
        return std::nullopt; // NULL
    return value.toString();
}

// The read of one device's assignment: the first row for its ID, whatever the table holds.
QString getSql() {
    return QStringLiteral("SELECT * FROM device_assignments WHERE device_id = ? LIMIT 1");
}

Assignment assignmentFromRow(const QVariantMap &row) {
    return Assignment(optionalText(row.value(QStringLiteral("user_name"))),
                      optionalText(row.value(QStringLiteral("user_email"))));
}
} // namespace

AssignmentStore::AssignmentStore(std::shared_ptr<HistoryLog> history)
    : _history(std::move(history)) {}

QCoro::Task<Assignment> AssignmentStore::get(QString deviceId) {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    const QVariantList params{deviceId}; // (g++ 12 rejects a braced list inside co_await)
    const QList<QVariantMap> rows = co_await db->query(getSql(), params);
    if (rows.isEmpty())
        co_return Assignment::empty();
    co_return assignmentFromRow(rows.first());
}

QCoro::Task<QHash<QString, Assignment>> AssignmentStore::getMany(std::vector<QString> deviceIds) {
    if (deviceIds.empty())
        co_return {};
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    auto ids = std::make_shared<const std::vector<QString>>(std::move(deviceIds));

    if (auto all = co_await getAll()) {
        QHash<QString, Assignment> assignments;
        for (const QString &id : *ids) {
            const auto found = all->constFind(id);
            if (found != all->constEnd())
                assignments.insert(id, found.value());
        }
        co_return assignments;
    }

    // get()'s own query, run for every device on the database worker: the same statement, so the
    // same row for each device whatever the table holds (duplicates, missing columns, NULL or
    // non-text IDs, collations), without a thread hop per device. The map is filled there too.
    auto assignments = std::make_shared<QHash<QString, Assignment>>();
    assignments->reserve(static_cast<qsizetype>(ids->size()));
    auto params = [ids](qsizetype index) {
        return QVariantList{(*ids)[static_cast<size_t>(index)]};
    };
    auto reader = [ids, assignments](qsizetype index, const QStringList &columns,
                                     const QVariantList &row) {
        const qsizetype name = columns.lastIndexOf(QStringLiteral("user_name"));
        const qsizetype email = columns.lastIndexOf(QStringLiteral("user_email"));
        assignments->insert((*ids)[static_cast<size_t>(index)],
                            Assignment(name < 0 ? std::nullopt : optionalText(row.at(name)),
                                       email < 0 ? std::nullopt : optionalText(row.at(email))));
    };
    co_await db->readRowsEach(getSql(), static_cast<qsizetype>(ids->size()), params, reader);
    co_return std::move(*assignments);
}

QCoro::Task<std::optional<QHash<QString, Assignment>>> AssignmentStore::getAll() {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    // The panel's own table (text primary key, no collation of its own) holds at most one row per
    // text ID, and get()'s "device_id = ?" finds exactly the row whose ID is that text.
    const QVariantList noParams;
    const QList<QVariantMap> tables = co_await db->query(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                       "name = 'device_assignments' UNION ALL SELECT sql FROM sqlite_temp_master "
                       "WHERE name = 'device_assignments'"),
        noParams);
    const bool ownShape =
        tables.size() == 1 &&
        tables.first().value(QStringLiteral("sql")).toString() ==
            QStringLiteral("CREATE TABLE ") + LocalDatabase::assignmentsTableDefinition();
    if (!ownShape)
        co_return std::nullopt;
    auto assignments = std::make_shared<QHash<QString, Assignment>>();
    auto reader = [assignments](const QVariantList &row) {
        assignments->insert(row.at(0).toString(),
                            Assignment(optionalText(row.at(1)), optionalText(row.at(2))));
    };
    co_await db->readRows(QStringLiteral("SELECT device_id, user_name, user_email FROM "
                                         "device_assignments WHERE typeof(device_id) = 'text'"),
                          noParams, reader);
    co_return std::move(*assignments);
}

QCoro::Task<void> AssignmentStore::set(QString deviceId, QString userName,
                                       std::optional<QString> userEmail) {
    auto store = [deviceId, userName, userEmail]() -> QCoro::Task<void> {
        const std::shared_ptr<Database> db = LocalDatabase::instance(); // state error when not open
        const SqlValues row{
            {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("user_name"), userName},
            {QStringLiteral("user_email"), userEmail ? QVariant(*userEmail) : QVariant()},
            {QStringLiteral("updated_at"), localIsoTimestamp()}};
        const QString table = QStringLiteral("device_assignments");
        co_await db->insert(table, row, ConflictRule::Replace);
    };
    const QString details =
        userEmail ? QStringLiteral("%1 <%2>").arg(userName, *userEmail) : userName;
    co_await recordedExchange(_history, deviceId, QStringLiteral("assign"), details, store);
    ++_writes;
}

QCoro::Task<bool> AssignmentStore::remove(QString deviceId) {
    bool removed = false;
    auto store = [deviceId, &removed]() -> QCoro::Task<void> {
        const std::shared_ptr<Database> db = LocalDatabase::instance(); // state error when not open
        const QString sql = QStringLiteral("DELETE FROM device_assignments WHERE device_id = ?");
        const QVariantList params{deviceId};
        removed = co_await db->execute(sql, params) > 0;
    };
    co_await recordedExchange(_history, deviceId, QStringLiteral("unassign"), QString(), store);
    ++_writes;
    co_return removed;
}

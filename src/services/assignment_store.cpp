/*
 * Reads and writes the device_assignments table through coroutines that each fetch the shared
 * database handle, bind any values as parameters and await one statement. Rows become Assignment
 * values by way of optionalText(), which keeps a NULL column apart from an empty string. The store
 * holds no state of its own, so what a read yields depends on the table alone.
 */
#include "services/assignment_store.h"

#include "core/local_database.h"
#include "core/timestamps.h"

namespace {
// NULL must arrive as an invalid QVariant; a valid variant holding an empty string comes out as a
// present, empty text.
std::optional<QString> optionalText(const QVariant &value) {
    if (!value.isValid())
        return std::nullopt; // NULL
    return value.toString();
}

// Columns are looked up by name, and a key missing from the map gives an invalid QVariant, so a
// renamed column would read as NULL rather than fail.
Assignment assignmentFromRow(const QVariantMap &row) {
    return Assignment(optionalText(row.value(QStringLiteral("user_name"))),
                      optionalText(row.value(QStringLiteral("user_email"))));
}
} // namespace

QCoro::Task<Assignment> AssignmentStore::get(QString deviceId) {
    // This shared pointer lives in the coroutine frame and keeps the database object alive across
    // the wait.
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    const QString sql =
        QStringLiteral("SELECT * FROM device_assignments WHERE device_id = ? LIMIT 1");
    const QVariantList params{deviceId}; // (g++ 12 rejects a braced list inside co_await)
    const QList<QVariantMap> rows = co_await db->query(sql, params);
    if (rows.isEmpty())
        co_return Assignment::empty();
    co_return assignmentFromRow(rows.first());
}

QCoro::Task<QHash<QString, Assignment>> AssignmentStore::getAll() {
    const std::shared_ptr<Database> db = LocalDatabase::instance();
    const QString sql =
        QStringLiteral("SELECT device_id, user_name, user_email FROM device_assignments");
    // The map is filled on the database worker (tens of thousands of rows would otherwise hold
    // up the UI thread); this coroutine only hands it over once the read is done.
    auto assignments = std::make_shared<QHash<QString, Assignment>>();
    // The lambda owns a share of the map, so the map stays valid for as long as a copy of the
    // reader exists. Positions 0, 1 and 2 follow the column order of the SELECT above; change both
    // together.
    auto reader = [assignments](const QVariantList &row) {
        assignments->insert(row.at(0).toString(),
                            Assignment(optionalText(row.at(1)), optionalText(row.at(2))));
    };
    const QVariantList noParams;
    co_await db->readRows(sql, noParams, reader);
    co_return std::move(*assignments);
}

QCoro::Task<void> AssignmentStore::set(QString deviceId, QString userName,
                                       std::optional<QString> userEmail) {
    const std::shared_ptr<Database> db = LocalDatabase::instance(); // state error when not open
    // A missing email becomes an invalid QVariant, the same form optionalText() turns back into no
    // value.
    const SqlValues row{
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("user_name"), userName},
        {QStringLiteral("user_email"), userEmail ? QVariant(*userEmail) : QVariant()},
        {QStringLiteral("updated_at"), localIsoTimestamp()}};
    const QString table = QStringLiteral("device_assignments");
    co_await db->insert(table, row, ConflictRule::Replace);
}

QCoro::Task<bool> AssignmentStore::remove(QString deviceId) {
    const std::shared_ptr<Database> db = LocalDatabase::instance(); // state error when not open
    const QString sql = QStringLiteral("DELETE FROM device_assignments WHERE device_id = ?");
    const QVariantList params{deviceId};
    const int removed = co_await db->execute(sql, params);
    // Removing an assigned device twice yields true (1 row), then false (0 rows).
    co_return removed > 0;
}

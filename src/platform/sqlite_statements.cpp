#include "sqlite_statements.h"

#include "utf8_text.h"

#include <memory>
#include <sqlite3.h>

// Copies the text at once, because SQLite may overwrite its buffer on the next call on this
// connection.
QString sqliteMessage(sqlite3 *db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

namespace {

// One prepared statement with its parameters bound; finalised when it goes out of scope.
class Statement {
public:
    Statement(sqlite3 *db, const QString &sql, const QVariantList &params)
        : _db(db) {
        const QByteArray text = sql.toUtf8();
        // Will point into the bytes of `text`, just past the first statement, so `text` has to
        // stay alive until the tail check.
        const char *tail = nullptr;
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail);
        _stmt.reset(stmt); // finalised even when one of the checks below throws
        if (rc != SQLITE_OK)
            throw SqlError{sqliteMessage(db)};
        // Empty or comment-only SQL prepares without an error but yields no statement.
        if (!stmt)
            throw SqlError{QStringLiteral("The SQL text holds no statement.")};
        // Whitespace after the first statement is accepted: "SELECT 1; " passes, while "SELECT 1;
        // SELECT 2" throws before anything has run.
        if (!QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty())
            throw SqlError{QStringLiteral("Only one SQL statement can run at a time.")};
        // SQLite treats an unbound parameter as NULL, so a short list would otherwise run with
        // wrong values instead of failing.
        const int expected = sqlite3_bind_parameter_count(_stmt.get());
        if (expected != params.size())
            throw SqlError{QStringLiteral("The statement takes %1 parameters but %2 were given.")
                               .arg(expected)
                               .arg(params.size())};
        for (int i = 0; i < params.size(); ++i)
            _bind(i + 1, params.at(i));
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Starts the statement over with other parameters.
    void rebind(const QVariantList &params) {
        // The reset has to come first, since SQLite refuses to bind to a statement that is still
        // being stepped. A reset keeps the old values, hence the separate clearing.
        sqlite3_reset(_stmt.get());
        sqlite3_clear_bindings(_stmt.get());
        const int expected = sqlite3_bind_parameter_count(_stmt.get());
        if (expected != params.size())
            throw SqlError{QStringLiteral("The statement takes %1 parameters but %2 were given.")
                               .arg(expected)
                               .arg(params.size())};
        for (int i = 0; i < params.size(); ++i)
            _bind(i + 1, params.at(i));
    }

    // Advances to the next row; false once the statement is done.
    bool step() {
        const int rc = sqlite3_step(_stmt.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SqlError{sqliteMessage(_db)};
    }

    int columnCount() const { return sqlite3_column_count(_stmt.get()); }
    QString columnName(int i) const {
        return QString::fromUtf8(sqlite3_column_name(_stmt.get(), i));
    }

    // Valid only after step() returned true. Text and blobs are copied out, because SQLite's
    // pointers die with the next step.
    QVariant column(int i) const {
        switch (sqlite3_column_type(_stmt.get(), i)) {
        case SQLITE_INTEGER:
            return QVariant::fromValue<qint64>(sqlite3_column_int64(_stmt.get(), i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(_stmt.get(), i);
        case SQLITE_TEXT:
            // The braces guarantee left-to-right evaluation: the text is fetched as UTF-8 before
            // its byte count is asked for.
            return utf8Text({reinterpret_cast<const char *>(sqlite3_column_text(_stmt.get(), i)),
                             std::size_t(sqlite3_column_bytes(_stmt.get(), i))});
        case SQLITE_BLOB: {
            const auto *data = static_cast<const char *>(sqlite3_column_blob(_stmt.get(), i));
            return QByteArray(data, sqlite3_column_bytes(_stmt.get(), i));
        }
        // NULL becomes an invalid QVariant, which _bind() maps back to NULL.
        default:
            return {};
        }
    }

private:
    // `index` counts from 1, as SQLite does. Only an invalid or nullptr variant binds NULL; a null
    // QString takes the default branch and is stored as empty text.
    void _bind(int index, const QVariant &value) {
        int rc = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(_stmt.get(), index);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(_stmt.get(), index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(_stmt.get(), index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `bytes` is gone
            // before the statement is stepped.
            rc = sqlite3_bind_blob64(_stmt.get(), index, bytes.constData(),
                                     sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(_stmt.get(), index, text.constData(),
                                     sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK)
            throw SqlError{sqliteMessage(_db)};
    }

    struct Finalize {
        void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
    };

    sqlite3 *_db;
    std::unique_ptr<sqlite3_stmt, Finalize> _stmt;
};

} // namespace

// The statements themselves; they run on the worker only.
QList<QVariantMap> runQuery(sqlite3 *db, const QString &sql, const QVariantList &params) {
    Statement statement(db, sql, params);
    QList<QVariantMap> rows;
    QStringList names;
    for (int i = 0; i < statement.columnCount(); ++i)
        names << statement.columnName(i);
    while (statement.step()) {
        QVariantMap row;
        // Columns sharing a name collapse into one entry holding the rightmost value; give them
        // aliases to keep both.
        for (int i = 0; i < names.size(); ++i)
            row.insert(names.at(i), statement.column(i));
        rows.append(std::move(row));
    }
    return rows;
}

void runReadRows(sqlite3 *db, const QString &sql, const QVariantList &params,
                 const std::function<void(const QVariantList &)> &reader) {
    Statement statement(db, sql, params);
    const int columns = statement.columnCount();
    QVariantList row;
    while (statement.step()) {
        // The same list is refilled for each row, so a reader that wants to keep the values must
        // copy them.
        row.clear();
        for (int i = 0; i < columns; ++i)
            row.append(statement.column(i));
        reader(row);
    }
}

void runReadEach(
    sqlite3 *db, const QString &sql, qsizetype count,
    const std::function<QVariantList(qsizetype)> &params,
    const std::function<void(qsizetype, const QStringList &, const QVariantList &)> &reader) {
    // Returns before params(0) is called, so an empty batch neither asks for parameters nor
    // prepares the SQL.
    if (count <= 0)
        return;
    Statement statement(db, sql, params(0));
    QStringList names;
    for (int i = 0; i < statement.columnCount(); ++i)
        names << statement.columnName(i);
    QVariantList row;
    for (qsizetype index = 0; index < count; ++index) {
        // The constructor already bound the set for index 0. With a count of 3, the SQL is
        // prepared once and rebound for 1 and 2.
        if (index > 0)
            statement.rebind(params(index));
        while (statement.step()) {
            row.clear();
            for (int i = 0; i < names.size(); ++i)
                row.append(statement.column(i));
            reader(index, names, row);
        }
    }
}

int runExecute(sqlite3 *db, const QString &sql, const QVariantList &params) {
    Statement statement(db, sql, params);
    while (statement.step()) {
    }
    // Counts only INSERT, UPDATE and DELETE. After something like CREATE TABLE it still reports
    // the previous such statement's count.
    return sqlite3_changes(db);
}

QString quoteIdentifier(QString name) {
    // Doubling keeps an embedded quote from ending the identifier: a"b becomes "a""b".
    name.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

qint64 runInsert(sqlite3 *db, const QString &table, const SqlValues &values,
                 ConflictRule conflict) {
    if (values.isEmpty())
        throw SqlError{QStringLiteral("An insert needs at least one column.")};
    QStringList columns;
    QStringList marks;
    QVariantList params;
    // The three lists grow together, so the n-th mark, column and value belong to each other.
    for (const auto &[column, value] : values) {
        columns << quoteIdentifier(column);
        marks << QStringLiteral("?");
        params << value;
    }
    // On a conflict, REPLACE deletes the old row first, so columns left out of `values` get their
    // defaults rather than their earlier contents.
    const QString verb = conflict == ConflictRule::Replace ? QStringLiteral("INSERT OR REPLACE")
                                                           : QStringLiteral("INSERT");
    // Columns id and name of table t give INSERT INTO "t" ("id", "name") VALUES (?, ?). The single
    // arg() call fills all places in one pass, so a "%1" inside a name stays untouched.
    runExecute(db,
               QStringLiteral("%1 INTO %2 (%3) VALUES (%4)")
                   .arg(verb, quoteIdentifier(table), columns.join(QStringLiteral(", ")),
                        marks.join(QStringLiteral(", "))),
               params);
    // Belongs to the connection, so it must be read before another insert runs on `db`.
    return sqlite3_last_insert_rowid(db);
}

int userVersion(sqlite3 *db) {
    return int(runQuery(db, QStringLiteral("PRAGMA user_version;"), {})
                   .value(0)
                   .value(QStringLiteral("user_version"))
                   .toLongLong());
}

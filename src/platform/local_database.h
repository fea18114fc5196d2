#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

// The panel's one SQLite database, brevant_panel.db in the per-user data folder. Every statement
// runs on one worker thread kept for the process; callers on the UI thread await the result.
// SQLite failures raise IoError with SQLite's own message (e.g. "UNIQUE constraint failed: …").

enum class ConflictRule { Abort, Replace };

using SqlValues = QList<QPair<QString, QVariant>>; // column -> value, in column order

class Database {
public:
    // Rows as column-name -> value maps (NULL gives an invalid QVariant). Positional "?" params.
    QCoro::Task<QList<QVariantMap>> query(QString sql, QVariantList params = {});
    // A statement without result rows; yields the number of rows changed.
    QCoro::Task<int> execute(QString sql, QVariantList params = {});
    // INSERT (or INSERT OR REPLACE) of one row; yields the new row id.
    QCoro::Task<qint64> insert(QString table, SqlValues values,
                               ConflictRule conflict = ConflictRule::Abort);
    // For reads of thousands of rows: hands each row (values in the order of the result columns)
    // to `reader` ON THE DATABASE WORKER THREAD, so whatever the caller builds from the rows is
    // built off the UI thread. `reader` must only touch data it owns (e.g. a captured
    // shared_ptr it hands back after the await), never UI objects. Its exceptions fail the read.
    QCoro::Task<void> readRows(QString sql, QVariantList params,
                               std::function<void(const QVariantList &row)> reader);

    // One query run once for each of `count` parameter lists (params(i) gives the i-th), all in
    // one job on the worker with the statement prepared once: many keyed reads without a thread
    // hop each. Each result row goes to `reader` with the index of its parameter list, the
    // result's column names and the row's values, ON THE DATABASE WORKER THREAD (the rules of
    // readRows apply to both callbacks). Nothing runs when count is 0.
    QCoro::Task<void> readRowsEach(
        QString sql, qsizetype count, std::function<QVariantList(qsizetype index)> params,
        std::function<void(qsizetype index, const QStringList &columns, const QVariantList &row)>
            reader);

    ~Database();
    struct Private;
    explicit Database(std::shared_ptr<Private> d);

private:
    std::shared_ptr<Private> _d;
};

class LocalDatabase {
public:
    // Opens (creating when needed) and configures the file, creates or upgrades the schema.
    // Returns at once when the database is already open. A failure leaves it closed.
    static QCoro::Task<void> initialize();
    // The open database; raises StateError("LocalDatabase.initialize() has not completed yet.")
    // while it is not open.
    static std::shared_ptr<Database> instance();
    static bool isOpen();
    // <per-user data folder>/brevant_panel.db
    static QString filePath();
    static constexpr int schemaVersion = 2;
    // The column list the panel creates device_assignments with ("device_assignments (…)"), as
    // SQLite keeps it at the end of the table's CREATE text. A table from an older file may differ.
    static QString assignmentsTableDefinition();

    // Tests only: forgets the open database so that the next initialize() starts afresh.
    static void resetForTesting();
};

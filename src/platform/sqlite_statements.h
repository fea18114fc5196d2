#pragma once

#include "local_database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

struct sqlite3;

// The statements of the local database, run on its worker thread only: each prepares, binds,
// steps and finalises one statement on the open connection `db`.

// A failure inside a job on the worker. It never leaves the job: the job hands its text back and
// the awaiting coroutine raises it as an IoError on its own thread.
struct SqlError {
    QString message;
};

// SQLite's text for the last failure on `db`.
QString sqliteMessage(sqlite3 *db);

// The rows of a query, each a map from column name to value.
QList<QVariantMap> runQuery(sqlite3 *db, const QString &sql, const QVariantList &params);
// Hands each row of a query to `reader` as values in column order.
void runReadRows(sqlite3 *db, const QString &sql, const QVariantList &params,
                 const std::function<void(const QVariantList &)> &reader);
// Runs one prepared query `count` times with params(index), handing each row to `reader`.
void runReadEach(
    sqlite3 *db, const QString &sql, qsizetype count,
    const std::function<QVariantList(qsizetype)> &params,
    const std::function<void(qsizetype, const QStringList &, const QVariantList &)> &reader);
// Runs a statement to its end; yields the number of rows it changed.
int runExecute(sqlite3 *db, const QString &sql, const QVariantList &params = {});
// `name` as an SQL identifier in double quotes.
QString quoteIdentifier(QString name);
// Inserts one row; yields its row ID.
qint64 runInsert(sqlite3 *db, const QString &table, const SqlValues &values, ConflictRule conflict);
// The file's schema version (PRAGMA user_version).
int userVersion(sqlite3 *db);

#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <sqlite3.h>
#include <stdexcept>

// A database file opened directly, beside LocalDatabase, to prepare files in a given state and
// to look at what the panel wrote. Every value comes back as text (NULL as a null QString).
class RawSqlite {
public:
    explicit RawSqlite(const QString &path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail();
    }
    ~RawSqlite() { sqlite3_close_v2(_db); }
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    void exec(const QString &sql) {
        if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    QList<QStringList> rows(const QString &sql) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            fail();
        QList<QStringList> result;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                row << (text ? QString::fromUtf8(text) : QString());
            }
            result << row;
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            fail();
        return result;
    }

    // The first column of every row.
    QStringList column(const QString &sql) {
        QStringList values;
        for (const QStringList &row : rows(sql))
            values << row.value(0);
        return values;
    }

    QString value(const QString &sql) { return rows(sql).value(0).value(0); }

private:
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(_db)); }

    sqlite3 *_db = nullptr;
};

#include "local_database.h"

#include "activity.h"

#include "failure.h"
#include "sqlite_statements.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <optional>
#include <sqlite3.h>

// The connection and the one worker thread that runs every statement on it. The handle is only
// touched by jobs on that thread (and by the destructor, once no job can run any more).
struct Database::Private {
    Private() {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1); // keep the same thread for the whole run
    }
    ~Private() {
        pool.waitForDone();
        if (db)
            sqlite3_close_v2(db);
    }
    Private(const Private &) = delete;
    Private &operator=(const Private &) = delete;

    QThreadPool pool;
    sqlite3 *db = nullptr;
};

namespace {

const QString kFileName = QStringLiteral("brevant_panel.db");

// The schema of version 2, one statement per table, in creation order.
const char *const kCreateAdmins = "CREATE TABLE admins ("
                                  "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "name TEXT NOT NULL, "
                                  "email TEXT NOT NULL UNIQUE, "
                                  "password_hash TEXT NOT NULL, "
                                  "created_at TEXT NOT NULL)";
const char *const kCreateDevices = "CREATE TABLE devices ("
                                   "id TEXT PRIMARY KEY, "
                                   "user_ref TEXT, "
                                   "model TEXT, "
                                   "android TEXT, "
                                   "state TEXT DEFAULT 'pending', "
                                   "battery INTEGER, "
                                   "lat REAL, "
                                   "lng REAL, "
                                   "last_seen TEXT)";
const char *const kCreatePolicies = "CREATE TABLE policies ("
                                    "id TEXT PRIMARY KEY, "
                                    "name TEXT NOT NULL, "
                                    "version INTEGER DEFAULT 1, "
                                    "body TEXT)";
const char *const kAssignmentColumns = "device_assignments ("
                                       "device_id TEXT PRIMARY KEY, "
                                       "user_name TEXT, "
                                       "user_email TEXT, "
                                       "updated_at TEXT)";
// The record of what the panel sent (commands, wipes, policies, enrollment tokens, assignments,
// update installs). It is not part of any schema version: a file of version 2 gets it when it
// opens, created if missing, so that a panel that knows nothing of it still opens the file (it
// only reads user_version and its own tables, and an extra table touches neither).
const char *const kCreateHistory = "CREATE TABLE IF NOT EXISTS history ("
                                   "id INTEGER PRIMARY KEY, "
                                   "time TEXT NOT NULL, "
                                   "os_user TEXT NOT NULL, "
                                   "host TEXT NOT NULL, "
                                   "origin TEXT NOT NULL, "
                                   "device_id TEXT NOT NULL, "
                                   "action TEXT NOT NULL, "
                                   "details TEXT NOT NULL, "
                                   "outcome TEXT NOT NULL)";
// A device page reads its own rows newest first.
const char *const kCreateHistoryIndex =
    "CREATE INDEX IF NOT EXISTS history_by_device ON history (device_id, id)";

// Closes a connection that was opened but not handed over.
struct ConnectionGuard {
    sqlite3 *db = nullptr;
    ~ConnectionGuard() {
        if (db)
            sqlite3_close_v2(db);
    }
    sqlite3 *release() { return std::exchange(db, nullptr); }
};

// fold(TEXT): the text in its composed form and case-folded beyond ASCII ("ZOË" and "Zoë" both
// give "zoë"), for searches that ignore case in any script. NULL stays NULL.
void foldFunction(sqlite3_context *context, int, sqlite3_value **arguments) {
    const void *text = sqlite3_value_text16(arguments[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const int bytes = sqlite3_value_bytes16(arguments[0]);
    const QString folded = QString(static_cast<const QChar *>(text), bytes / 2)
                               .normalized(QString::NormalizationForm_C)
                               .toCaseFolded();
    sqlite3_result_text16(context, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
}

// Creates the folder, opens and configures the file, and creates or upgrades the schema inside
// one exclusive transaction. On any failure the transaction is rolled back and the file closed.
sqlite3 *openAndMigrate(const QString &folder) {
    if (sqlite3_initialize() != SQLITE_OK)
        throw SqlError{QStringLiteral("The SQLite library could not be initialised.")};
    if (folder.isEmpty())
        throw SqlError{QStringLiteral("No per-user data folder is available.")};
    if (!QDir().mkpath(folder))
        throw SqlError{QStringLiteral("Could not create the folder %1.")
                           .arg(QDir::toNativeSeparators(folder))};

    ConnectionGuard connection;
    const QByteArray path = QDir(folder).filePath(kFileName).toUtf8();
    const int rc = sqlite3_open_v2(path.constData(), &connection.db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK)
        throw SqlError{connection.db ? sqliteMessage(connection.db)
                                     : QString::fromUtf8(sqlite3_errstr(rc))};
    sqlite3 *db = connection.db;
    if (sqlite3_create_function_v2(db, "fold", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr,
                                   &foldFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqlError{sqliteMessage(db)};

    // journal_mode answers with a row, so it runs as a query.
    runQuery(db, QStringLiteral("PRAGMA journal_mode=WAL;"), {});
    runExecute(db, QStringLiteral("PRAGMA foreign_keys=ON;"));

    if (userVersion(db) != LocalDatabase::schemaVersion) {
        runExecute(db, QStringLiteral("BEGIN EXCLUSIVE"));
        try {
            // Read again under the lock: another process may have upgraded the file meanwhile.
            const int version = userVersion(db);
            if (version == 0) {
                for (const char *create : {kCreateAdmins, kCreateDevices, kCreatePolicies})
                    runExecute(db, QString::fromLatin1(create));
                runExecute(db, QStringLiteral("CREATE TABLE ") +
                                   QString::fromLatin1(kAssignmentColumns));
            } else if (version < LocalDatabase::schemaVersion) {
                runExecute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS ") +
                                   QString::fromLatin1(kAssignmentColumns));
            } else if (version > LocalDatabase::schemaVersion) {
                // No downgrade exists; opening it anyway could damage a newer panel's data.
                throw SqlError{
                    QStringLiteral(
                        "The local database was created by a newer version of Brevant MDM "
                        "(schema %1); this version supports schema %2. Install the newer "
                        "version to use it.")
                        .arg(version)
                        .arg(LocalDatabase::schemaVersion)};
            }
            if (version != LocalDatabase::schemaVersion)
                runExecute(
                    db,
                    QStringLiteral("PRAGMA user_version = %1").arg(LocalDatabase::schemaVersion));
            runExecute(db, QStringLiteral("COMMIT"));
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    runExecute(db, QString::fromLatin1(kCreateHistory));
    runExecute(db, QString::fromLatin1(kCreateHistoryIndex));
    return connection.release();
}

// What a job hands back to the awaiting coroutine: its value, or the text of its failure.
template <class T> struct JobResult {
    T value{};
    std::optional<QString> error;
};

template <class F> auto guarded(F &&work) -> JobResult<decltype(work())> {
    try {
        return {work(), std::nullopt};
    } catch (const SqlError &e) {
        return {{}, e.message};
    } catch (const std::exception &e) {
        return {{}, QString::fromUtf8(e.what())};
    } catch (...) {
        return {{}, QStringLiteral("Unknown database failure.")};
    }
}

template <class T> T valueOrThrow(JobResult<T> result) {
    if (result.error)
        throw IoError(*result.error);
    return std::move(result.value);
}

// An opening in progress, shared by every initialize() call that arrives before it ends.
struct PendingOpen {
    std::shared_ptr<Database::Private> d;
    QFuture<JobResult<int>> done;
};

std::shared_ptr<Database> s_instance;
std::shared_ptr<PendingOpen> s_pending;

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

Database::Database(std::shared_ptr<Private> d)
    : _d(std::move(d)) {}

Database::~Database() = default;

// Every operation keeps the connection alive in its own frame until its job has run; the job
// itself only sees the raw connection, so the last release always happens on the caller's thread.

QCoro::Task<QList<QVariantMap>> Database::query(QString sql, QVariantList params) {
    const Activity::Scope busy;
    const std::shared_ptr<Private> d = _d;
    sqlite3 *db = d->db;
    auto job = [db, sql, params] {
        return guarded([&] { return runQuery(db, sql, params); });
    };
    co_return valueOrThrow(co_await QtConcurrent::run(&d->pool, job));
}

QCoro::Task<void> Database::readRows(QString sql, QVariantList params,
                                     std::function<void(const QVariantList &)> reader) {
    const Activity::Scope busy;
    const std::shared_ptr<Private> d = _d;
    sqlite3 *db = d->db;
    auto job = [db, sql, params, reader] {
        return guarded([&] {
            runReadRows(db, sql, params, reader);
            return 0;
        });
    };
    valueOrThrow(co_await QtConcurrent::run(&d->pool, job));
}

QCoro::Task<void> Database::readRowsEach(
    QString sql, qsizetype count, std::function<QVariantList(qsizetype index)> params,
    std::function<void(qsizetype index, const QStringList &columns, const QVariantList &row)>
        reader) {
    const Activity::Scope busy;
    const std::shared_ptr<Private> d = _d;
    sqlite3 *db = d->db;
    auto job = [db, sql, count, params, reader] {
        return guarded([&] {
            runReadEach(db, sql, count, params, reader);
            return 0;
        });
    };
    valueOrThrow(co_await QtConcurrent::run(&d->pool, job));
}

QCoro::Task<int> Database::execute(QString sql, QVariantList params) {
    const Activity::Scope busy;
    const std::shared_ptr<Private> d = _d;
    sqlite3 *db = d->db;
    auto job = [db, sql, params] {
        return guarded([&] { return runExecute(db, sql, params); });
    };
    co_return valueOrThrow(co_await QtConcurrent::run(&d->pool, job));
}

QCoro::Task<qint64> Database::insert(QString table, SqlValues values, ConflictRule conflict) {
    const Activity::Scope busy;
    const std::shared_ptr<Private> d = _d;
    sqlite3 *db = d->db;
    auto job = [db, table, values, conflict] {
        return guarded([&] { return runInsert(db, table, values, conflict); });
    };
    co_return valueOrThrow(co_await QtConcurrent::run(&d->pool, job));
}

QString LocalDatabase::assignmentsTableDefinition() {
    return QString::fromLatin1(kAssignmentColumns);
}

QCoro::Task<void> LocalDatabase::initialize() {
    if (s_instance)
        co_return;
    // A second call while the first is still opening (start-up and the wizard's retry) waits for
    // that same opening instead of opening the file a second time.
    std::shared_ptr<PendingOpen> pending = s_pending;
    if (!pending) {
        pending = std::make_shared<PendingOpen>();
        pending->d = std::make_shared<Database::Private>();
        Database::Private *p = pending->d.get();
        const QString folder = dataFolder();
        auto job = [p, folder] {
            return guarded([&] {
                p->db = openAndMigrate(folder);
                return 0;
            });
        };
        pending->done = QtConcurrent::run(&p->pool, job);
        s_pending = pending;
    }
    QFuture<JobResult<int>> done = pending->done;
    const JobResult<int> result = co_await done;
    if (s_pending == pending)
        s_pending.reset();
    if (result.error)
        throw IoError(*result.error);
    if (!s_instance) {
        s_instance = std::make_shared<Database>(pending->d);
        // Close the file in an orderly way when the application object goes away.
        static bool closeAtExit = [] {
            qAddPostRoutine([] { s_instance.reset(); });
            return true;
        }();
        Q_UNUSED(closeAtExit);
    }
}

std::shared_ptr<Database> LocalDatabase::instance() {
    if (!s_instance)
        throw StateError(QStringLiteral("LocalDatabase.initialize() has not completed yet."));
    return s_instance;
}

bool LocalDatabase::isOpen() {
    return s_instance != nullptr;
}

QString LocalDatabase::filePath() {
    return QDir(dataFolder()).filePath(kFileName);
}

void LocalDatabase::resetForTesting() {
    s_instance.reset();
    s_pending.reset();
}

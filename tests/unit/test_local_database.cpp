/*
 * Opens a database file in a fresh profile through LocalDatabase and checks the result from
 * outside, through a second plain SQLite connection. A test that needs an older, newer or damaged
 * file first writes it with RawSqlite inside an inner block, so that connection is closed before
 * initialize() opens the same path. LocalDatabase is reached through static calls, so the tests
 * work on one process-wide opening and use the profile to decide where its file lies. The helpers
 * turn schemas into lists of text that can be compared whole, and one of them plays a panel that
 * knows only the four older tables.
 */
#include "await.h"
#include "failure.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "raw_sqlite.h"
#include "test_main.h"

#include <QDir>
#include <QTest>
#include <QThread>

namespace {

// "name type notnull default pk" of every column, from PRAGMA table_info.
QStringList columnsOf(RawSqlite &db, const QString &table) {
    QStringList columns;
    // Each row of table_info is cid, name, type, notnull, default, pk; index 0, the position, is
    // left out because the list order already shows it. A column without a default leaves an empty
    // text between two spaces, as in "name TEXT 1  0". A table that does not exist has no rows and
    // so gives an empty list.
    for (const QStringList &c : db.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        columns << QStringList{c[1], c[2], c[3], c[4], c[5]}.join(QLatin1Char(' '));
    return columns;
}

QStringList userTables(RawSqlite &db) {
    // Rows of sqlite_master come in the order the tables were created, so comparing this list also
    // checks that order. The name filter hides sqlite_sequence, which SQLite adds by itself for
    // the AUTOINCREMENT key of admins.
    return db.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                    "name NOT LIKE 'sqlite_%' ORDER BY rowid"));
}

// The text key shows notnull 0 and pk 1: SQLite reports NOT NULL here only where it was declared,
// and a TEXT PRIMARY KEY does not imply it.
const QStringList kAssignmentColumns{
    QStringLiteral("device_id TEXT 0  1"), QStringLiteral("user_name TEXT 0  0"),
    QStringLiteral("user_email TEXT 0  0"), QStringLiteral("updated_at TEXT 0  0")};

// A file as the first schema version left it: three tables, no device_assignments.
void writeVersion1(const QString &path, bool withAssignments) {
    // SQLite creates a missing file but not a missing folder, so the folder has to exist before
    // the connection opens.
    QDir().mkpath(QFileInfo(path).path());
    RawSqlite db(path);
    db.exec(QStringLiteral(
        "CREATE TABLE admins (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, created_at TEXT NOT NULL);"
        "CREATE TABLE devices (id TEXT PRIMARY KEY, user_ref TEXT, model TEXT, android TEXT, "
        "state TEXT DEFAULT 'pending', battery INTEGER, lat REAL, lng REAL, last_seen TEXT);"
        "CREATE TABLE policies (id TEXT PRIMARY KEY, name TEXT NOT NULL, version INTEGER "
        "DEFAULT 1, body TEXT);"
        "INSERT INTO admins (name, email, password_hash, created_at) VALUES "
        "('Ann', 'ann@example.com', 'h1', '2024-01-02T03:04:05.006'), "
        "('Bob', 'bob@example.com', 'h2', '2024-02-03T04:05:06.007');"
        "PRAGMA user_version = 1;"));
    // The table differs on purpose from the current definition: it has note and lacks user_email
    // and updated_at. An upgrade that replaced or altered it would show in the columns, and one
    // that emptied it in the row count.
    if (withAssignments)
        db.exec(QStringLiteral("CREATE TABLE device_assignments (device_id TEXT PRIMARY KEY, "
                               "user_name TEXT, note TEXT);"
                               "INSERT INTO device_assignments VALUES ('d1', 'Cy', 'kept');"));
}

const QStringList kHistoryColumns{
    QStringLiteral("id INTEGER 0  1"),   QStringLiteral("time TEXT 1  0"),
    QStringLiteral("os_user TEXT 1  0"), QStringLiteral("host TEXT 1  0"),
    QStringLiteral("origin TEXT 1  0"),  QStringLiteral("device_id TEXT 1  0"),
    QStringLiteral("action TEXT 1  0"),  QStringLiteral("details TEXT 1  0"),
    QStringLiteral("outcome TEXT 1  0")};

// Today's schema of version 2 as a panel without the history creates it, with a row in each
// table, in the journal mode that panel leaves.
const char *const kVersion2Schema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE admins (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, created_at TEXT NOT NULL);"
    "CREATE TABLE devices (id TEXT PRIMARY KEY, user_ref TEXT, model TEXT, android TEXT, "
    "state TEXT DEFAULT 'pending', battery INTEGER, lat REAL, lng REAL, last_seen TEXT);"
    "CREATE TABLE policies (id TEXT PRIMARY KEY, name TEXT NOT NULL, version INTEGER DEFAULT 1, "
    "body TEXT);"
    "CREATE TABLE device_assignments (device_id TEXT PRIMARY KEY, user_name TEXT, "
    "user_email TEXT, updated_at TEXT);"
    "INSERT INTO admins (name, email, password_hash, created_at) VALUES "
    "('Ann', 'ann@example.com', 'h1', '2024-01-02T03:04:05.006');"
    "INSERT INTO device_assignments VALUES ('d1', 'Cy', 'cy@example.com', '2024-03-04T05:06:07');"
    "PRAGMA user_version = 2;";

// What a panel without the history does with a file when it opens it and works with it: it
// reads user_version and refuses a newer schema, runs no schema statement on version 2, and then
// uses its own four tables, whose definitions the assignment store compares word for word.
// Yields the first thing that panel would refuse or fail on, or an empty text.
QString openedByPanelWithoutHistory(const QString &path) {
    RawSqlite raw(path);
    // The version is compared as text because RawSqlite hands values out as text.
    if (raw.value(QStringLiteral("PRAGMA user_version")) != QLatin1String("2"))
        return QStringLiteral("user_version is not 2");
    // SQLite keeps the text of a CREATE TABLE statement in sqlite_master, so spacing and column
    // order count here as much as meaning. The closing semicolon is not part of the stored text.
    const QStringList expected{
        QStringLiteral("CREATE TABLE admins (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                       "NULL, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, "
                       "created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE devices (id TEXT PRIMARY KEY, user_ref TEXT, model TEXT, "
                       "android TEXT, state TEXT DEFAULT 'pending', battery INTEGER, lat REAL, "
                       "lng REAL, last_seen TEXT)"),
        QStringLiteral("CREATE TABLE policies (id TEXT PRIMARY KEY, name TEXT NOT NULL, version "
                       "INTEGER DEFAULT 1, body TEXT)"),
        QStringLiteral("CREATE TABLE device_assignments (device_id TEXT PRIMARY KEY, user_name "
                       "TEXT, user_email TEXT, updated_at TEXT)")};
    // Runs parallel to the list above: tables[i] must have the statement expected[i], so an entry
    // added to or moved in one list needs the same change in the other.
    const QStringList tables{QStringLiteral("admins"), QStringLiteral("devices"),
                             QStringLiteral("policies"), QStringLiteral("device_assignments")};
    for (qsizetype i = 0; i < tables.size(); ++i)
        if (raw.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                     "name = '%1'")
                          .arg(tables[i])) != expected[i])
            return QStringLiteral("table %1 differs").arg(tables[i]);
    try {
        // The email of admins is UNIQUE and the inserted row stays in the file, so a second call
        // on the same file needs another address. The counter lives as long as the process and
        // gives old1@, old2@ and so on, across tests as well.
        static int opened = 0;
        // These writes last: every successful call leaves one more admin named Old, which later
        // checks must count in. The assignment d2 is written and deleted again, so the assignments
        // end as they were.
        raw.exec(QStringLiteral(
                     "INSERT INTO admins (name, email, password_hash, created_at) VALUES "
                     "('Old', 'old%1@example.com', 'h', '2024-05-06T07:08:09');"
                     "INSERT OR REPLACE INTO device_assignments VALUES ('d2', 'Di', NULL, 'x');"
                     "DELETE FROM device_assignments WHERE device_id = 'd2';")
                     .arg(++opened));
        // Only whether the statement runs matters here; the row itself is not compared.
        raw.rows(QStringLiteral("SELECT * FROM device_assignments WHERE device_id = 'd1'"));
    } catch (const std::exception &e) {
        // An SQL error becomes the returned text, so a caller that compares with an empty text
        // sees the cause in its failure message.
        return QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file, so a caller
    // comparing two readings must first check that one of them has content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest calls the private slots as tests and takes the ones ending in _data as tables for the
// slot of the same name. It runs init() and cleanup() around each data row too, so no row inherits
// the profile of the row before.
class TestLocalDatabase : public QObject {
    Q_OBJECT
    std::unique_ptr<IsolatedProfile> _profile;

private slots:
    void init() { _profile = std::make_unique<IsolatedProfile>(); }
    void cleanup() { _profile.reset(); }

    void newFileGetsTheWholeSchema() {
        awaitTask(LocalDatabase::initialize());
        QVERIFY(LocalDatabase::isOpen());
        QCOMPARE(LocalDatabase::filePath(), _profile->databaseFile());
        QVERIFY(QFile::exists(_profile->databaseFile()));

        auto db = LocalDatabase::instance();
        auto pragma = [&](const char *name) {
            // Asked through the application's own connection, since foreign_keys belongs to a
            // connection and not to the file; the raw connection would report its own setting. The
            // single column is taken by position, so its name does not matter.
            return awaitTask(db->query(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))))
                .value(0)
                .first();
        };
        QCOMPARE(pragma("journal_mode").toString(), QStringLiteral("wal"));
        QCOMPARE(pragma("foreign_keys").toInt(), 1);
        QCOMPARE(pragma("user_version").toInt(), 2);

        RawSqlite raw(_profile->databaseFile());
        // history comes last because the tables are listed in creation order; a new table created
        // before it would change this list.
        QCOMPARE(userTables(raw),
                 QStringList({QStringLiteral("admins"), QStringLiteral("devices"),
                              QStringLiteral("policies"), QStringLiteral("device_assignments"),
                              QStringLiteral("history")}));
        QCOMPARE(columnsOf(raw, QStringLiteral("admins")),
                 QStringList({QStringLiteral("id INTEGER 0  1"), QStringLiteral("name TEXT 1  0"),
                              QStringLiteral("email TEXT 1  0"),
                              QStringLiteral("password_hash TEXT 1  0"),
                              QStringLiteral("created_at TEXT 1  0")}));
        // SQLite returns a default as SQL source text, so the default of state keeps its quotes:
        // 'pending', not pending.
        QCOMPARE(
            columnsOf(raw, QStringLiteral("devices")),
            QStringList({QStringLiteral("id TEXT 0  1"), QStringLiteral("user_ref TEXT 0  0"),
                         QStringLiteral("model TEXT 0  0"), QStringLiteral("android TEXT 0  0"),
                         QStringLiteral("state TEXT 0 'pending' 0"),
                         QStringLiteral("battery INTEGER 0  0"), QStringLiteral("lat REAL 0  0"),
                         QStringLiteral("lng REAL 0  0"), QStringLiteral("last_seen TEXT 0  0")}));
        QCOMPARE(columnsOf(raw, QStringLiteral("policies")),
                 QStringList({QStringLiteral("id TEXT 0  1"), QStringLiteral("name TEXT 1  0"),
                              QStringLiteral("version INTEGER 0 1 0"),
                              QStringLiteral("body TEXT 0  0")}));
        QCOMPARE(columnsOf(raw, QStringLiteral("device_assignments")), kAssignmentColumns);
        // AUTOINCREMENT keeps its bookkeeping table; UNIQUE and text keys their automatic indexes.
        QVERIFY(raw.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'admins'"))
                    .contains(QLatin1String("AUTOINCREMENT")));
        QCOMPARE(columnsOf(raw, QStringLiteral("history")), kHistoryColumns);
        // With the automatic indexes filtered out, this one index must be all that remains, which
        // also shows that the schema has no views and no triggers.
        QCOMPARE(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN "
                                           "('index', 'view', 'trigger') AND name NOT LIKE "
                                           "'sqlite_autoindex_%'")),
                 QStringList{QStringLiteral("history_by_device")});
        // The one automatic index belongs to the UNIQUE email. The INTEGER PRIMARY KEY is the
        // rowid itself and needs no index.
        QCOMPARE(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                           "AND tbl_name = 'admins'")),
                 QStringList{QStringLiteral("sqlite_autoindex_admins_1")});
        // A panel without the history opens a new file too.
        QCOMPARE(openedByPanelWithoutHistory(_profile->databaseFile()), QString());
    }

    void upgradesVersion1_data() {
        QTest::addColumn<bool>("withAssignments");
        QTest::addColumn<QStringList>("assignmentColumns");
        QTest::addColumn<int>("assignmentRows");
        // The old file has no such table here, so the upgrade must create it in its current form
        // and leave it empty.
        QTest::newRow("without device_assignments") << false << kAssignmentColumns << 0;
        QTest::newRow("with its own device_assignments")
            << true
            << QStringList{QStringLiteral("device_id TEXT 0  1"),
                           QStringLiteral("user_name TEXT 0  0"), QStringLiteral("note TEXT 0  0")}
            << 1;
    }
    void upgradesVersion1() {
        QFETCH(bool, withAssignments);
        QFETCH(QStringList, assignmentColumns);
        QFETCH(int, assignmentRows);
        writeVersion1(_profile->databaseFile(), withAssignments);
        const QString adminsQuery = QStringLiteral("SELECT * FROM admins ORDER BY id");
        QList<QStringList> adminsBefore;
        {
            RawSqlite raw(_profile->databaseFile());
            // Read before the upgrade and inside a block, so the connection is gone when
            // initialize() opens the file.
            adminsBefore = raw.rows(adminsQuery);
        }

        awaitTask(LocalDatabase::initialize());

        RawSqlite raw(_profile->databaseFile());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
        // Whole rows are compared, ids and password hashes included, so rows copied into a new
        // table with new ids would be noticed.
        QCOMPARE(raw.rows(adminsQuery), adminsBefore);
        // Without this count, two empty lists would pass the comparison above.
        QCOMPARE(adminsBefore.size(), 2);
        QCOMPARE(columnsOf(raw, QStringLiteral("device_assignments")), assignmentColumns);
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM device_assignments")).toInt(),
                 assignmentRows);
        // Both data rows end with five tables: the three of version 1, device_assignments, whether
        // created or kept, and history.
        QCOMPARE(userTables(raw).size(), 5);
    }

    void version2RunsNoSchemaStatementButTheHistory() {
        // A version-2 file whose tables are not the usual ones: only the history is added.
        QDir().mkpath(_profile->appDataFolder());
        {
            RawSqlite raw(_profile->databaseFile());
            // The file claims version 2 but has none of the usual tables. If the creation
            // statements for version 2 ran anyway, admins and the others would appear beside
            // marker.
            raw.exec(QStringLiteral("CREATE TABLE marker (x); PRAGMA user_version = 2;"));
        }
        awaitTask(LocalDatabase::initialize());
        RawSqlite raw(_profile->databaseFile());
        QCOMPARE(userTables(raw),
                 QStringList({QStringLiteral("marker"), QStringLiteral("history")}));
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
        // The file was created in SQLite's default journal mode, so opening an existing file
        // switches it to WAL as well. That mode is stored in the file, which is why a separate
        // connection sees it.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }

    // Both ways between a panel with the history and one without: today's file opens here (and
    // keeps its rows), and a file this panel made and wrote history into opens there.
    void historyKeepsFilesOpenableBothWays() {
        QDir().mkpath(_profile->appDataFolder());
        {
            RawSqlite raw(_profile->databaseFile());
            raw.exec(QString::fromLatin1(kVersion2Schema));
        }
        // Shows that the prepared file passes before initialize() touches it, so a failure further
        // down comes from this panel's changes. It also adds the first Old admin.
        QCOMPARE(openedByPanelWithoutHistory(_profile->databaseFile()), QString());

        awaitTask(LocalDatabase::initialize());
        auto db = LocalDatabase::instance();
        // Every column but id is given, as all of them are NOT NULL without a default; SQLite
        // assigns the id.
        awaitTask(db->insert(QStringLiteral("history"),
                             {{QStringLiteral("time"), QStringLiteral("2025-01-01T00:00:00.000Z")},
                              {QStringLiteral("os_user"), QStringLiteral("ann")},
                              {QStringLiteral("host"), QStringLiteral("ws1")},
                              {QStringLiteral("origin"), QStringLiteral("window")},
                              {QStringLiteral("device_id"), QStringLiteral("d1")},
                              {QStringLiteral("action"), QStringLiteral("command")},
                              {QStringLiteral("details"), QStringLiteral("LOCK")},
                              {QStringLiteral("outcome"), QStringLiteral("sent")}}));
        LocalDatabase::resetForTesting();
        // The test holds its own handle from instance(), so it is released too before the file is
        // opened from the other side.
        db.reset();

        QCOMPARE(openedByPanelWithoutHistory(_profile->databaseFile()), QString());
        RawSqlite raw(_profile->databaseFile());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
        // Ann comes from the prepared file, and each of the two compatibility checks added one
        // Old, the first before and the second after the history was written.
        QCOMPARE(
            raw.column(QStringLiteral("SELECT name FROM admins ORDER BY id")),
            QStringList({QStringLiteral("Ann"), QStringLiteral("Old"), QStringLiteral("Old")}));
        QCOMPARE(raw.value(QStringLiteral("SELECT user_email FROM device_assignments")),
                 QStringLiteral("cy@example.com"));
        QCOMPARE(raw.value(QStringLiteral("SELECT details FROM history")), QStringLiteral("LOCK"));
        QCOMPARE(columnsOf(raw, QStringLiteral("history")), kHistoryColumns);
    }

    void newerVersionIsRefusedAndLeftAlone() {
        QDir().mkpath(_profile->appDataFolder());
        {
            RawSqlite raw(_profile->databaseFile());
            // Version 3 is one above the highest supported version, the smallest step that must be
            // refused. The block closes the connection, and closing the last one moves the WAL
            // content into the main file, so the bytes read next hold the table and its row.
            raw.exec(QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE future (x); "
                                    "INSERT INTO future VALUES (42); PRAGMA user_version = 3;"));
        }
        const QByteArray before = fileBytes(_profile->databaseFile());
        // An unreadable file would give empty bytes both times and make the final comparison
        // meaningless.
        QVERIFY(!before.isEmpty());

        try {
            awaitTask(LocalDatabase::initialize());
            QFAIL("a newer file must be refused");
        } catch (const IoError &e) {
            QCOMPARE(e.toString(),
                     QStringLiteral("The local database was created by a newer version of "
                                    "Brevant MDM (schema 3); this version supports schema 2. "
                                    "Install the newer version to use it."));
        }
        QVERIFY(!LocalDatabase::isOpen());
        // Comparing bytes is stricter than comparing tables: a changed header field, such as the
        // version, would fail here too.
        QCOMPARE(fileBytes(_profile->databaseFile()), before);
    }

    void failedOpeningLeavesItClosedAndCanBeRetried_data() {
        // folderBlocked chooses the obstacle, and message is a fragment that must occur in the
        // error, whose full text may also hold a path or other details.
        QTest::addColumn<bool>("folderBlocked");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder cannot be created") << true << QStringLiteral("Could not create");
        QTest::newRow("creation statement fails")
            << false << QStringLiteral("table admins already exists");
    }
    void failedOpeningLeavesItClosedAndCanBeRetried() {
        QFETCH(bool, folderBlocked);
        QFETCH(QString, message);
        // Kept so that the retry can go back to the folder that works.
        const QString goodHome = _profile->dataHome();
        if (folderBlocked && !IsolatedProfile::canMoveFolders)
            QSKIP("the data folder cannot be moved to a blocked place on Windows (%APPDATA%)");
        if (folderBlocked) {
            _profile->setDataHome(_profile->blockedPath());
        } else {
            // A new file (version 0) that already has one of the tables: the second creation
            // statement fails, and everything before it must be rolled back.
            QDir().mkpath(_profile->appDataFolder());
            RawSqlite raw(_profile->databaseFile());
            raw.exec(QStringLiteral("CREATE TABLE zzz (x); CREATE TABLE admins (x);"));
        }

        try {
            awaitTask(LocalDatabase::initialize());
            QFAIL("the opening must fail");
        } catch (const IoError &e) {
            QVERIFY2(e.toString().contains(message), qPrintable(e.toString()));
        }
        QVERIFY(!LocalDatabase::isOpen());
        // A failed opening must not leave a half-open instance behind for other callers.
        QVERIFY_THROWS_EXCEPTION(StateError, LocalDatabase::instance());

        if (folderBlocked) {
            _profile->setDataHome(goodHome);
        } else {
            RawSqlite raw(_profile->databaseFile());
            // Version 0 and the two original tables, in their original order, show that the
            // creation was undone as a whole. A table created before the failing statement would
            // be listed here.
            QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("0"));
            QCOMPARE(userTables(raw),
                     QStringList({QStringLiteral("zzz"), QStringLiteral("admins")}));
            // Removes the obstacle for the retry; zzz can stay because it clashes with nothing in
            // the schema.
            raw.exec(QStringLiteral("DROP TABLE admins"));
        }
        // The same call must now start a new opening. If the failed one were remembered and handed
        // out again, this would throw.
        awaitTask(LocalDatabase::initialize());
        QVERIFY(LocalDatabase::isOpen());
        RawSqlite raw(_profile->databaseFile());
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
    }

    void instanceBeforeOpeningIsAStateError() {
        try {
            LocalDatabase::instance();
            QFAIL("expected a state error");
        } catch (const StateError &e) {
            // The error is wrapped in an exception_ptr because failureText() takes one. Its text
            // is compared whole, so the prefix "Bad state: " is checked as well.
            QCOMPARE(
                failureText(std::make_exception_ptr(e)),
                QStringLiteral("Bad state: LocalDatabase.initialize() has not completed yet."));
        }
    }

    void secondInitializeReturnsAtOnce() {
        awaitTask(LocalDatabase::initialize());
        const auto first = LocalDatabase::instance();
        // Pointing the data folder somewhere unusable proves the file is not touched again.
        _profile->setDataHome(_profile->blockedPath());
        auto again = LocalDatabase::initialize();
        // Checked before anything is awaited: the task must be complete when the call returns,
        // without a turn of the event loop.
        QVERIFY(again.isReady());
        awaitTask(std::move(again));
        // The second call must keep the existing instance, since callers may still hold it.
        QCOMPARE(LocalDatabase::instance(), first);
    }

    void concurrentInitializeSharesOneOpening() {
        // The path is taken before the data folder is moved, so the last check looks where the
        // first call opened the file.
        const QString file = _profile->databaseFile();
        // A QCoro task starts running when it is called, not when it is awaited. The test relies
        // on this: the first call has to settle on its folder before the next line changes it.
        auto first = LocalDatabase::initialize();
        // Were the second call to open on its own, it would fail on this folder.
        _profile->setDataHome(_profile->blockedPath());
        auto second = LocalDatabase::initialize();
        // The second task is awaited while the first is still pending for the test, so a caller
        // that joins an opening must be able to finish without the first caller waiting.
        awaitTask(std::move(second));
        awaitTask(std::move(first));
        QVERIFY(LocalDatabase::isOpen());
        QVERIFY(QFile::exists(file));
    }

    void statementsBindValuesAndReportSqliteErrors() {
        awaitTask(LocalDatabase::initialize());
        auto db = LocalDatabase::instance();
        awaitTask(
            db->execute(QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB)")));
        // Text that would change the statement if pasted in, and that starts with U+FEFF, a
        // character UTF-8 decoders like to drop at the start.
        const QString hostile = QStringLiteral("\uFEFFx'); DROP TABLE t; --");
        // The length of the blob is given because a QByteArray made from a plain C string would
        // end at the zero byte and be empty. It also checks that zero bytes survive storage.
        const qint64 id = awaitTask(
            db->insert(QStringLiteral("t"), {{QStringLiteral("i"), 7},
                                             {QStringLiteral("r"), 2.5},
                                             {QStringLiteral("s"), hostile},
                                             {QStringLiteral("b"), QByteArray("\0\1", 2)}}));
        // insert() returns the rowid of the new row, which is 1 in an empty table.
        QCOMPARE(id, 1);
        // An invalid QVariant is bound as NULL, and the columns left out become NULL by default.
        awaitTask(db->insert(QStringLiteral("t"), {{QStringLiteral("i"), QVariant()}}));
        // Values are bound in the order of the question marks, r = 3.5 and then i = 7. The result
        // is the number of changed rows: one, because NULL in the second row does not equal 7.
        QCOMPARE(awaitTask(db->execute(QStringLiteral("UPDATE t SET r = ? WHERE i = ?"), {3.5, 7})),
                 1);

        // The first row is found only if its text comes through binding unchanged, U+FEFF
        // included; the second is found through its NULL.
        const auto rows = awaitTask(db->query(
            QStringLiteral("SELECT * FROM t WHERE s = ? OR i IS NULL ORDER BY rowid"), {hostile}));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(QStringLiteral("i")), QVariant::fromValue<qint64>(7));
        QCOMPARE(rows[0].value(QStringLiteral("r")), QVariant(3.5));
        QCOMPARE(rows[0].value(QStringLiteral("s")), QVariant(hostile));
        QCOMPARE(rows[0].value(QStringLiteral("b")), QVariant(QByteArray("\0\1", 2)));
        QVERIFY(!rows[1].value(QStringLiteral("i")).isValid());
        // value() gives an invalid QVariant for a missing key as well as for NULL, so contains()
        // is needed to show that a NULL column is still part of the row.
        QVERIFY(rows[1].contains(QStringLiteral("s")));
        QVERIFY(!rows[1].value(QStringLiteral("s")).isValid());
        QList<QVariantList> seen;
        QThread *readerThread = nullptr;
        // Here a row is a list in the order of the selected columns, not a map by name. The
        // callback writes the test's local variables from another thread, so they may be read only
        // after the task has finished.
        awaitTask(db->readRows(QStringLiteral("SELECT i, s FROM t ORDER BY rowid"), {},
                               [&](const QVariantList &row) {
                                   seen << row;
                                   readerThread = QThread::currentThread();
                               }));
        QCOMPARE(seen, QList<QVariantList>(
                           {{QVariant::fromValue<qint64>(7), hostile}, {QVariant(), QVariant()}}));
        // The null check shows that the callback ran at all; the second part shows that rows are
        // read off the calling thread.
        QVERIFY(readerThread && readerThread != QThread::currentThread());

        // Gives the error text, or an empty text when the statement succeeds. The task is created
        // by the caller, outside this try, so a failure is caught here only because it comes out
        // when the task is awaited.
        auto failureOf = [](QCoro::Task<int> task) {
            try {
                awaitTask(std::move(task));
            } catch (const IoError &e) {
                return e.toString();
            }
            return QString();
        };
        QCOMPARE(failureOf(db->execute(QStringLiteral("INSERT INTO nowhere VALUES (1)"))),
                 QStringLiteral("no such table: nowhere"));
        // Two placeholders and one value: the count must match exactly, so the second placeholder
        // is not quietly left as NULL.
        QCOMPARE(failureOf(db->execute(QStringLiteral("UPDATE t SET i = ? WHERE i = ?"), {1})),
                 QStringLiteral("The statement takes 2 parameters but 1 were given."));
        // The refusal must come before the first statement runs, not after it; the count below
        // checks that.
        QCOMPARE(failureOf(db->execute(QStringLiteral("DELETE FROM t; DROP TABLE t"))),
                 QStringLiteral("Only one SQL statement can run at a time."));
        // Both rows are still there: the DELETE would have left 0, and after the DROP this query
        // would fail.
        QCOMPARE(awaitTask(db->query(QStringLiteral("SELECT count(*) AS n FROM t")))
                     .first()
                     .value(QStringLiteral("n"))
                     .toInt(),
                 2);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output for it is included below, after the
// class is defined.
BREVANT_TEST_MAIN(TestLocalDatabase)
#include "test_local_database.moc"

/*
 * Checks the assignment store against a database file in a profile that init() replaces before
 * every test. The tests that open the database go through LocalDatabase::initialize() first, then
 * compare what the store returns with what a second, raw SQLite connection reads or has inserted.
 * The remaining tests leave the database closed, to pin down how the store behaves before opening,
 * or touch only the timestamp text. Nothing but the store object itself carries over from one test
 * to the next.
 */
#include "assignment_store.h"
#include "await.h"
#include "failure.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "raw_sqlite.h"
#include "test_main.h"
#include "timestamps.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono;

class TestAssignmentStore : public QObject {
    Q_OBJECT
    std::unique_ptr<IsolatedProfile> _profile;
    // Constructed once with the test object, when _profile is still null, and used under every
    // later profile. The store therefore has to find the open database at each call.
    AssignmentStore _store;

private slots:
    // Qt Test calls this before every test function and every data row, so a row cannot see rows
    // that another one inserted.
    void init() { _profile = std::make_unique<IsolatedProfile>(); }
    // Ends the old profile first. Without this, the assignment in init() would construct the new
    // profile while the previous one still existed.
    void cleanup() { _profile.reset(); }

    void setTwiceKeepsOneRowWithTheSecondValues() {
        awaitTask(LocalDatabase::initialize());
        const QString id = QStringLiteral("enterprises/e1/devices/d1");
        awaitTask(_store.set(id, QStringLiteral("Ann"), QStringLiteral("ann@example.com")));
        QCOMPARE(awaitTask(_store.get(id)),
                 Assignment(QStringLiteral("Ann"), QStringLiteral("ann@example.com")));
        awaitTask(_store.set(id, QStringLiteral("Bob"), std::nullopt));

        const Assignment bob = awaitTask(_store.get(id));
        QCOMPARE(bob.userName(), std::optional<QString>(QStringLiteral("Bob")));
        QCOMPARE(bob.userEmail(), std::nullopt);
        QVERIFY(bob.isSet());

        // Reads the table past the store, so a second row or a wrongly stored value cannot hide
        // behind the way get() reads.
        RawSqlite raw(_profile->databaseFile());
        const auto rows = raw.rows(QStringLiteral(
            "SELECT device_id, user_name, user_email IS NULL, updated_at FROM device_assignments"));
        QCOMPARE(rows.size(), 1);
        // "user_email IS NULL" gives 1 only for a real SQL NULL, which tells it from an empty
        // string. The timestamp differs on each run and is left out here by mid(0, 3).
        QCOMPARE(rows[0].mid(0, 3), QStringList({id, QStringLiteral("Bob"), QStringLiteral("1")}));
        // Accepts three or six fraction digits and no zone suffix, so 2025-03-14T09:26:53.589
        // matches and the same text with a trailing Z does not.
        static const QRegularExpression localTime(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
        QVERIFY2(localTime.match(rows[0][3]).hasMatch(), qPrintable(rows[0][3]));
    }

    // The batched read is, device for device, the per-device read, also over tables that an
    // older file left in another shape (the upgrade keeps an existing table as it was).
    void getManyEqualsGetForEveryDevice_data() {
        QTest::addColumn<QString>("table"); // empty: the panel's own table
        // Each string is the inside of one VALUES list, so it needs as many values as the row's
        // table has columns.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("devices");
        // "A" differs from 'a' in case only, "42" meets numeric IDs, "" meets NULL ones, and
        // "unassigned" has no row in any table.
        const QStringList devices{"a", "b", "c", "d", "", "42", "A", "unassigned"};
        QTest::newRow("own table")
            << QString()
            << QStringList{"'a', 'Ann', 'ann@example.com', NULL", "'b', 'Bob', NULL, NULL",
                           "'c', '', '', NULL", "'d', NULL, 'x@example.com', NULL",
                           // A text primary key still takes NULL; numbers become text; a blob
                           // stays a blob and matches no text ID; names of other types.
                           "NULL, 'Nobody', NULL, NULL", "42, 'Number', NULL, NULL",
                           "CAST('A' AS BLOB), 'Blob', NULL, NULL", "'e', 7, 2.5, NULL"}
            << (devices + QStringList{"e"});
        QTest::newRow("own table, older file")
            << "device_id TEXT PRIMARY KEY, user_name TEXT, user_email TEXT, updated_at TEXT"
            << QStringList{"'a', 'Ann', NULL, NULL", "NULL, 'Nobody', NULL, NULL"} << devices;
        // Without a key both rows for 'a' remain. The test does not say which one wins, only that
        // both reads choose the same one.
        QTest::newRow("no primary key, two rows for one device")
            << "device_id TEXT, user_name TEXT, user_email TEXT, updated_at TEXT"
            << QStringList{"'a', 'First', 'first@example.com', NULL", "'b', 'Bob', NULL, NULL",
                           "'a', 'Last', 'last@example.com', NULL"}
            << devices;
        QTest::newRow("no user_email column") << "device_id TEXT PRIMARY KEY, user_name TEXT"
                                              << QStringList{"'a', 'Ann'", "'b', NULL"} << devices;
        // If the batched read turned a NULL ID into empty text, device "" would receive Nobody's
        // assignment.
        QTest::newRow("NULL device_id beside a device with an empty id")
            << "device_id TEXT, user_name TEXT, user_email TEXT"
            << QStringList{"NULL, 'Nobody', NULL", "'b', 'Bob', NULL"} << devices;
        // Columns without a type keep 42 as an integer, and SQLite does not treat that as equal to
        // the text '42'. In a TEXT column the same value is stored as text and does match.
        QTest::newRow("untyped column, number and blob IDs")
            << "device_id, user_name, user_email"
            << QStringList{"42, 'Number', NULL", "CAST('c' AS BLOB), 'Blob', NULL", "'d', 7, 2.5"}
            << devices;
        // Under NOCASE an SQL comparison finds the row 'a' for device "A" too. A batched read that
        // matched IDs by exact text would miss it.
        QTest::newRow("case-blind collation")
            << "device_id TEXT COLLATE NOCASE, user_name TEXT, user_email TEXT"
            << QStringList{"'a', 'Lower', NULL"} << devices;
    }
    void getManyEqualsGetForEveryDevice() {
        QFETCH(QString, table);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, devices);
        if (!table.isEmpty()) {
            // A file of schema version 1 that already holds a table of that name.
            QVERIFY(QDir().mkpath(_profile->appDataFolder()));
            // Lives only in this block, so the raw connection is gone before initialize() opens
            // the file.
            RawSqlite raw(_profile->databaseFile());
            raw.exec(QStringLiteral("CREATE TABLE device_assignments (%1)").arg(table));
            // Marks the file as version 1, so that initialize() meets an older file and not a new
            // one.
            raw.exec(QStringLiteral("PRAGMA user_version = 1"));
        }
        awaitTask(LocalDatabase::initialize());
        {
            // Inserts directly, because rows such as a NULL or blob device_id cannot be written
            // through set(), which takes a QString.
            RawSqlite raw(_profile->databaseFile());
            // The panel's own table is read by one scan: make sure these rows exercise it.
            if (table.isEmpty())
                QCOMPARE(raw.rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = "
                                                 "'device_assignments'")),
                         QList<QStringList>{{QStringLiteral("CREATE TABLE ") +
                                             LocalDatabase::assignmentsTableDefinition()}});
            for (const QString &row : rows)
                raw.exec(QStringLiteral("INSERT INTO device_assignments VALUES (%1)").arg(row));
        }

        const QHash<QString, Assignment> many =
            awaitTask(_store.getMany({devices.begin(), devices.end()}));
        for (const QString &id : devices) {
            const Assignment one = awaitTask(_store.get(id));
            // A device absent from the result counts as unassigned, so getMany() may leave it out
            // but may not report anything different from get().
            QVERIFY2(many.value(id, Assignment::empty()) == one, qPrintable(id));
        }
        // The other direction: no device may appear in the result that was not asked for.
        for (const QString &id : many.keys())
            QVERIFY2(devices.contains(id), qPrintable(id));
    }

    // An empty fleet needs no assignments: nothing is read, not even from a closed database.
    void getManyOfNoDevicesReadsNothing() {
        QVERIFY(!LocalDatabase::isOpen());
        QVERIFY(awaitTask(_store.getMany({})).isEmpty());
    }

    void operationsBeforeOpeningAreStateErrors_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("set") << 0;
        QTest::newRow("get") << 1;
        QTest::newRow("getMany") << 2;
    }
    void operationsBeforeOpeningAreStateErrors() {
        QFETCH(int, operation);
        // Awaiting is inside the try as well, so the error is caught whether it is raised at the
        // call or through the task.
        try {
            if (operation == 0)
                awaitTask(_store.set(QStringLiteral("a"), QStringLiteral("Ann"), std::nullopt));
            else if (operation == 1)
                awaitTask(_store.get(QStringLiteral("a")));
            else
                awaitTask(_store.getMany({QStringLiteral("a")}));
            // Reached only if the operation returned normally. QFAIL records the failure and
            // leaves the function.
            QFAIL("expected a state error");
        } catch (const StateError &e) {
            QCOMPARE(
                e.toString(),
                QStringLiteral("Bad state: LocalDatabase.initialize() has not completed yet."));
        }
    }

    void timestampsShowMicrosecondsOnlyWhenPresent_data() {
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        // 589000 microseconds are exactly 589 milliseconds, so three digits suffice, while 589793
        // leaves a rest of 793 and needs all six.
        QTest::newRow("whole milliseconds") << 589000 << QStringLiteral("2025-03-14T09:26:53.589");
        QTest::newRow("microseconds") << 589793 << QStringLiteral("2025-03-14T09:26:53.589793");
        // The smallest rest still brings out six digits, with leading zeros.
        QTest::newRow("one microsecond") << 1 << QStringLiteral("2025-03-14T09:26:53.000001");
        QTest::newRow("zero") << 0 << QStringLiteral("2025-03-14T09:26:53.000");
    }
    void timestampsShowMicrosecondsOnlyWhenPresent() {
        QFETCH(int, micros);
        QFETCH(QString, expected);
        // Built in local time, so the expected text is the same in whatever zone the test runs.
        const QDateTime local(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
        // QDateTime resolves milliseconds only, so the microseconds are added to the time point
        // afterwards.
        const system_clock::time_point time{milliseconds(local.toMSecsSinceEpoch()) +
                                            microseconds(micros)};
        QCOMPARE(localIsoTimestamp(time), expected);
    }
};

BREVANT_TEST_MAIN(TestAssignmentStore)
#include "test_assignment_store.moc"

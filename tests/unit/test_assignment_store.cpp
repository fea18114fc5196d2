#include "await.h"
#include "core/failure.h"
#include "core/local_database.h"
#include "core/timestamps.h"
#include "isolated_profile.h"
#include "raw_sqlite.h"
#include "services/assignment_store.h"

#include <QRegularExpression>
#include <QTest>

using namespace std::chrono;

class TestAssignmentStore : public QObject {
    Q_OBJECT
    std::unique_ptr<IsolatedProfile> _profile;
    AssignmentStore _store;

private slots:
    void init() { _profile = std::make_unique<IsolatedProfile>(); }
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

        RawSqlite raw(_profile->databaseFile());
        const auto rows = raw.rows(QStringLiteral(
            "SELECT device_id, user_name, user_email IS NULL, updated_at FROM device_assignments"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(0, 3), QStringList({id, QStringLiteral("Bob"), QStringLiteral("1")}));
        static const QRegularExpression localTime(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
        QVERIFY2(localTime.match(rows[0][3]).hasMatch(), qPrintable(rows[0][3]));
    }

    void getAllEqualsGetForEveryDevice() {
        awaitTask(LocalDatabase::initialize());
        awaitTask(_store.set(QStringLiteral("a"), QStringLiteral("Ann"),
                             QStringLiteral("ann@example.com")));
        awaitTask(_store.set(QStringLiteral("b"), QStringLiteral("Bob"), std::nullopt));
        awaitTask(_store.set(QStringLiteral("c"), QString(), QString()));
        {
            // Rows written by hand: a NULL name, which the store itself never writes.
            RawSqlite raw(_profile->databaseFile());
            raw.exec(QStringLiteral("INSERT INTO device_assignments VALUES ('d', NULL, "
                                    "'x@example.com', NULL)"));
        }

        const QHash<QString, Assignment> all = awaitTask(_store.getAll());
        QCOMPARE(all.size(), 4);
        for (const char *id : {"a", "b", "c", "d", "unassigned"}) {
            const QString deviceId = QString::fromLatin1(id);
            QCOMPARE(all.value(deviceId, Assignment::empty()), awaitTask(_store.get(deviceId)));
        }
        QCOMPARE(all.value(QStringLiteral("c")).userName(), std::optional<QString>(QString()));
        QCOMPARE(all.value(QStringLiteral("d")).userName(), std::nullopt);
        QCOMPARE(awaitTask(_store.get(QStringLiteral("unassigned"))), Assignment::empty());
    }

    void operationsBeforeOpeningAreStateErrors_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("set") << 0;
        QTest::newRow("get") << 1;
        QTest::newRow("getAll") << 2;
    }
    void operationsBeforeOpeningAreStateErrors() {
        QFETCH(int, operation);
        try {
            if (operation == 0)
                awaitTask(_store.set(QStringLiteral("a"), QStringLiteral("Ann"), std::nullopt));
            else if (operation == 1)
                awaitTask(_store.get(QStringLiteral("a")));
            else
                awaitTask(_store.getAll());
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
        QTest::newRow("whole milliseconds") << 589000 << QStringLiteral("2025-03-14T09:26:53.589");
        QTest::newRow("microseconds") << 589793 << QStringLiteral("2025-03-14T09:26:53.589793");
        QTest::newRow("one microsecond") << 1 << QStringLiteral("2025-03-14T09:26:53.000001");
        QTest::newRow("zero") << 0 << QStringLiteral("2025-03-14T09:26:53.000");
    }
    void timestampsShowMicrosecondsOnlyWhenPresent() {
        QFETCH(int, micros);
        QFETCH(QString, expected);
        const QDateTime local(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::LocalTime);
        const system_clock::time_point time{milliseconds(local.toMSecsSinceEpoch()) +
                                            microseconds(micros)};
        QCOMPARE(localIsoTimestamp(time), expected);
    }
};

QTEST_GUILESS_MAIN(TestAssignmentStore)
#include "test_assignment_store.moc"

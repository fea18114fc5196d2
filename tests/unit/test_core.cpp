/*
 * Checks how failures are put into text, how one crosses a co_await, and how ServiceRegistry
 * builds and releases its entries. Counter is the probe for the registry tests: static members
 * count constructions and log names on destruction, so the order stays readable after the objects
 * are gone. These statics outlive a test, so a test that reads them has to reset them first.
 */
#include "await.h"
#include "failure.h"
#include "service_registry.h"
#include "test_main.h"

#include <QCoroTimer>
#include <QTest>

namespace {
struct Counter {
    static inline int made = 0;
    static inline QStringList released;
    explicit Counter(QString name)
        : name(std::move(name)) {
        ++made;
    }
    ~Counter() { released << name; }
    QString name;
};
// A second type for the registry to key on; it shares Counter's statics, so building one also
// raises made.
struct Other : Counter {
    using Counter::Counter;
};
} // namespace

class TestCore : public QObject {
    Q_OBJECT
private slots:
    void failureTextForms_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api") << 0 << QStringLiteral("ApiException(404): no such device");
        QTest::newRow("transport") << 1 << QStringLiteral("ApiException(-1): network error");
        QTest::newRow("state") << 2 << QStringLiteral("Bad state: not open");
        QTest::newRow("type") << 3 << QStringLiteral("expected an object");
        QTest::newRow("std") << 4 << QStringLiteral("plain failure");
    }
    void failureTextForms() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        // Holds the thrown object beyond the catch block, since failureText takes an exception_ptr
        // and not a typed exception.
        std::exception_ptr e;
        try {
            switch (kind) {
            case 0:
                throw ApiException(404, QStringLiteral("no such device"));
            case 1:
                throw ApiException(-1, QStringLiteral("network error"));
            case 2:
                throw StateError(QStringLiteral("not open"));
            case 3:
                throw TypeError(QStringLiteral("expected an object"));
            default:
                throw std::runtime_error("plain failure");
            }
        } catch (...) {
            e = std::current_exception();
        }
        QCOMPARE(failureText(e), expected);
    }

    void failureCrossesCoAwait() {
        auto failing = []() -> QCoro::Task<int> {
            QTimer timer;
            timer.start(1);
            // Suspends once, so the throw below happens after the event loop has resumed the
            // coroutine and not during the first call.
            co_await timer;
            throw ApiException(500, QStringLiteral("boom"));
        };
        try {
            awaitTask(failing());
            QFAIL("expected a failure");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 500);
            QCOMPARE(e.toString(), QStringLiteral("ApiException(500): boom"));
        }
    }

    void registryCreatesOnceOnFirstUseAndReleasesNewestFirst() {
        Counter::made = 0;
        Counter::released.clear();
        {
            ServiceRegistry registry;
            registry.registerFactory<Counter>(
                [](ServiceRegistry &) { return std::make_shared<Counter>(QStringLiteral("a")); });
            registry.registerFactory<Other>([](ServiceRegistry &r) {
                // Counter "a" is therefore complete before "b" exists: made goes 0, 1, 2 within
                // one get<Other>().
                r.get<Counter>(); // an entry built over another
                return std::make_shared<Other>(QStringLiteral("b"));
            });
            QCOMPARE(Counter::made, 0);
            // Declared after the registry, so this reference goes first at the end of the block
            // and the registry's own release destroys "b", then "a".
            auto other = registry.get<Other>();
            QCOMPARE(Counter::made, 2);
            QCOMPARE(registry.get<Other>().get(), other.get());
            QCOMPARE(registry.get<Counter>(), registry.get<Counter>());
            QCOMPARE(Counter::made, 2);
        }
        QCOMPARE(Counter::released, QStringList({QStringLiteral("b"), QStringLiteral("a")}));
    }

    void registryRefusesUnknownType() {
        ServiceRegistry registry;
        QVERIFY_THROWS_EXCEPTION(StateError, registry.get<Counter>());
    }
};

BREVANT_TEST_MAIN(TestCore)
#include "test_core.moc"

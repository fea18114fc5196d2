#include "startup_hooks.h"
#include "test_main.h"

#include <QCoroTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace {

QCoro::Task<void> sleepMs(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A duty that writes "<name> started" at once and "<name> ended" after `ms`, then fails when
// `failAfter` is set.
StartupHooks::Duty duty(std::shared_ptr<QStringList> log, QString name, int ms,
                        bool failAfter = false) {
    return [log, name, ms, failAfter]() -> QCoro::Task<void> {
        log->append(name + QStringLiteral(" started"));
        co_await sleepMs(ms);
        log->append(name + QStringLiteral(" ended"));
        if (failAfter)
            throw std::runtime_error("the duty failed");
    };
}

} // namespace

class TestStartupHooks : public QObject {
    Q_OBJECT

private slots:
    // Both duties start within run(), in order, the second without waiting for the first; a
    // second run() starts nothing.
    void runStartsEachDutyOnceWithoutWaiting() {
        auto log = std::make_shared<QStringList>();
        StartupHooks hooks({duty(log, QStringLiteral("supervisor"), 200),
                            duty(log, QStringLiteral("update"), 50)});
        hooks.run();
        QCOMPARE(*log, (QStringList{QStringLiteral("supervisor started"),
                                    QStringLiteral("update started")}));
        hooks.run();
        QTRY_COMPARE(log->size(), 4);
        QCOMPARE(log->mid(2),
                 (QStringList{QStringLiteral("update ended"), QStringLiteral("supervisor ended")}));
        hooks.run();
        QTest::qWait(50);
        QCOMPARE(log->size(), 4);
    }

    // A failing duty, whether it fails before its first suspension or later, stops neither the
    // next duty nor the caller, and nothing escapes into the event loop.
    void failuresAreDropped_data() {
        QTest::addColumn<bool>("failsAtOnce");
        QTest::newRow("fails before suspending") << true;
        QTest::newRow("fails after suspending") << false;
    }
    void failuresAreDropped() {
        QFETCH(bool, failsAtOnce);
        auto log = std::make_shared<QStringList>();
        StartupHooks::Duty failing = failsAtOnce ? StartupHooks::Duty([]() -> QCoro::Task<void> {
            throw std::runtime_error("no such service");
        })
                                                 : duty(log, QStringLiteral("failing"), 10, true);
        StartupHooks hooks({failing, duty(log, QStringLiteral("update"), 30)});
        hooks.run();
        QVERIFY(log->contains(QStringLiteral("update started")));
        QTRY_VERIFY(log->contains(QStringLiteral("update ended")));
        if (!failsAtOnce)
            QVERIFY(log->contains(QStringLiteral("failing ended")));
    }

    // The hooks may go away while their duties still run (the dashboard closed): the duties go
    // on to their end.
    void dutiesOutliveTheHooks() {
        auto log = std::make_shared<QStringList>();
        {
            StartupHooks hooks({duty(log, QStringLiteral("supervisor"), 30)});
            hooks.run();
        }
        QTRY_VERIFY(log->contains(QStringLiteral("supervisor ended")));
    }
};

BREVANT_TEST_MAIN(TestStartupHooks)
#include "test_startup_hooks.moc"

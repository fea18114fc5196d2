// The one-window lock: a lock left by a killed panel whose process ID the system has since given
// to the new panel itself is stale, while one held by a live panel is not.
#include "panel_instance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPanelInstance : public QObject {
    Q_OBJECT

private slots:
    void lockLeftUnderThisProcessIdIsTakenOver() {
        QTemporaryDir root;
        const QString data = root.filePath(QStringLiteral("runtime/postgres/data"));
        QVERIFY(QDir().mkpath(data));
        QByteArray leftBehind;
        {
            PanelInstance killed(data, root.filePath(QStringLiteral("user")));
            QVERIFY(killed.acquire());
            QFile lock(killed.lockPath());
            QVERIFY(lock.open(QIODevice::ReadOnly));
            leftBehind = lock.readAll();
        }
        // What a killed panel leaves: its lock file, naming a process ID that is now this one's.
        PanelInstance next(data, root.filePath(QStringLiteral("user")));
        QFile lock(next.lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(leftBehind);
        lock.close();
        QVERIFY(next.acquire());

        // A live holder still keeps every later start out.
        PanelInstance second(data, root.filePath(QStringLiteral("user")));
        QVERIFY(!second.acquire());
    }
};

QTEST_GUILESS_MAIN(TestPanelInstance)
#include "test_panel_instance.moc"

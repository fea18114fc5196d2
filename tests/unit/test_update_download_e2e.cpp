// The self-update's download against the development Central in this process, through the
// window's update controller and the real service, gateway and client: transfers that stall,
// that bring more bytes than the signed offer states, or fewer, each end in Failed with their
// reason within seconds, leave nothing behind and start nothing.
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "dev_central.h"
#include "isolated_profile.h"
#include "memory_secure_store.h"
#include "release_key.h"
#include "test_main.h"
#include "update_controller.h"
#include "update_installer.h"
#include "update_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString clientId = QStringLiteral("update-test");
const QByteArray clientSecret = "update-secret-for-tests";
// More than the client's read buffer, so that each fault meets a transfer in several pieces.
constexpr qint64 installerSize = 700001;

} // namespace

class TestUpdateDownloadE2e : public QObject {
    Q_OBJECT

private slots:
    void faultyTransfersFail_data() {
        QTest::addColumn<QByteArray>("faults"); // the body of POST /dev/faults
        QTest::addColumn<QString>("message");
        QTest::newRow("stall") << QByteArray(R"({"download":"stall"})")
                               << QStringLiteral("The download stalled: nothing arrived for 2 "
                                                 "seconds.");
        // No declared length, and the body goes on far beyond the installer: the transfer ends
        // at the first byte too many.
        QTest::newRow("oversize") << QByteArray(R"({"download":"oversize"})")
                                  << QStringLiteral(
                                         "The download is larger than the offered %1 bytes.")
                                         .arg(installerSize);
        QTest::newRow("oversize, paced")
            << QByteArray(R"({"download":"oversize","download_ms":500})")
            << QStringLiteral("The download is larger than the offered %1 bytes.")
                   .arg(installerSize);
        // A complete, honest reply of half the installer.
        QTest::newRow("truncated")
            << QByteArray(R"({"download":"truncated"})")
            << QStringLiteral("The download ended after %1 of the offered %2 bytes.")
                   .arg(installerSize / 2)
                   .arg(installerSize);
    }
    void faultyTransfersFail() {
        QFETCH(QByteArray, faults);
        QFETCH(QString, message);
        IsolatedProfile profile;
        TestReleaseKey key;
        QTemporaryDir dir;
        const QString installer = dir.filePath(QStringLiteral("setup.exe"));
        {
            QFile file(installer);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(installerSize, 'i')) == installerSize);
        }

        DevCentralConfig config;
        config.clientId = clientId;
        config.clientSecret = clientSecret;
        config.deviceCount = 1;
        QString error;
        config.offer = DevUpdateOffer::load(installer, 2, QStringLiteral("2.0.0"), &error);
        QVERIFY2(config.offer, qPrintable(error));
        config.signing.secretKey = key.secretKey;
        DevCentral central(config);
        const quint16 port = central.listenLoopback(0, &error);
        QVERIFY2(port, qPrintable(error));
        const auto parsed = DevFaults::fromJson(QJsonDocument::fromJson(faults).object(), &error);
        QVERIFY2(parsed, qPrintable(error));
        central.setFaults(*parsed);

        auto client =
            std::make_shared<CentralClient>(QStringLiteral("http://127.0.0.1:%1").arg(port));
        client->_setStallLimit(std::chrono::seconds(2));
        auto gateway = std::make_shared<CentralGateway>(
            client, MemorySecureStore::holding(clientId, QString::fromUtf8(clientSecret)));
        QStringList started;
        auto service = std::make_shared<UpdateService>(
            gateway,
            std::make_shared<UpdateInstaller>([&](const QString &program, const QStringList &) {
                started << program;
                return true;
            }));
        service->_setTrust(key.trust());
        UpdateController controller(service);
        QList<int> exits;
        controller.setProcessExit([&](int code) { exits << code; });

        QElapsedTimer timer;
        timer.start();
        awaitTask(controller.checkAndAutoApply(), 20000);
        QCOMPARE(controller.phase(), UpdateController::Failed);
        QCOMPARE(controller.message(), message);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(started, QStringList());
        QCOMPARE(exits, QList<int>());
        QVERIFY(QDir(UpdateService::downloadRoot())
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Files)
                    .isEmpty());
        client->abortAll();
    }
};

BREVANT_TEST_MAIN(TestUpdateDownloadE2e)
#include "test_update_download_e2e.moc"

/*
 * Checks two parts of start-up: how the command line and environment become panel options, and how
 * the service registry hands out shared objects. The option cases are rows of a table, and one
 * test body parses each row and compares every expected field. The registry case builds its own
 * registry around a client it keeps hold of, so it can compare what comes back with that very
 * object.
 */
#include "central_client.h"
#include "central_gateway.h"
#include "device_service.h"
#include "service_registry.h"
#include "startup.h"

#include <QGuiApplication>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this table with options() by the _data suffix. Values in a row are streamed in
    // the order of the addColumn calls, and each must have exactly its column's type.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environmentUrl");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("setCredentials");
        QTest::addColumn<bool>("error");
        const QString fallback = CentralClient::defaultBaseUrl();
        const QSize standard(1280, 800);
        QTest::newRow("nothing") << QStringList() << QString() << fallback << QString() << standard
                                 << false << false;
        QTest::newRow("environment")
            << QStringList() << "http://central.lan:8000"
            << "http://central.lan:8000" << QString() << standard << false << false;
        // Both sources are set to different addresses, so the result shows which one wins: port
        // 9000 from the option, not 8000 from the environment.
        QTest::newRow("option beats environment")
            << QStringList{"--central-url", "http://127.0.0.1:9000"} << "http://central.lan:8000"
            << "http://127.0.0.1:9000" << QString() << standard << false << false;
        QTest::newRow("screenshot and size")
            << QStringList{"--screenshot", "/tmp/a.png", "--size", "420x800"} << QString()
            << fallback << "/tmp/a.png" << QSize(420, 800) << false << false;
        QTest::newRow("set credentials") << QStringList{"--set-credentials"} << QString()
                                         << fallback << QString() << standard << true << false;
        // A row that expects an error still lists the defaults, because options() goes on to
        // compare all fields: "big" must leave the size at 1280x800.
        QTest::newRow("bad size") << QStringList{"--size", "big"} << QString() << fallback
                                  << QString() << standard << false << true;
        QTest::newRow("missing value") << QStringList{"--central-url"} << QString() << fallback
                                       << QString() << standard << false << true;
        // A secret must never travel on the command line: there is no option for it.
        QTest::newRow("secret refused") << QStringList{"--client-secret", "x"} << QString()
                                        << fallback << QString() << standard << false << true;
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environmentUrl);
        QFETCH(QString, url);
        QFETCH(QString, screenshot);
        QFETCH(QSize, size);
        QFETCH(bool, setCredentials);
        QFETCH(bool, error);
        // Starts empty rather than as a copy of the system environment, so a variable set on the
        // machine running the test cannot change the result.
        QProcessEnvironment environment;
        if (!environmentUrl.isEmpty())
            environment.insert(QStringLiteral("BREVANT_CENTRAL_URL"), environmentUrl);
        // The program name comes first, as in a real argument list; the row holds only what
        // follows it.
        const PanelOptions options = parsePanelOptions(
            QStringList{QStringLiteral("brevant-panel")} + arguments, environment);
        QCOMPARE(!options.error.isEmpty(), error);
        QCOMPARE(options.centralUrl, url);
        QCOMPARE(options.screenshotPath, screenshot);
        QCOMPARE(options.windowSize, size);
        QCOMPARE(options.setCredentials, setCredentials);
    }

    // One instance per entry, made on first use; every service shares the start-up client.
    void registryEntriesAreSharedAndBuiltOverTheOneClient() {
        ServiceRegistry registry;
        auto client = std::make_shared<CentralClient>(QStringLiteral("http://127.0.0.1:1"));
        registerServices(registry, client);
        // A type that was not registered must be reported as absent.
        QVERIFY(!registry.has<QObject>());
        auto first = registry.get<DeviceService>();
        auto second = registry.get<DeviceService>();
        QCOMPARE(first.get(), second.get());
        QCOMPARE(registry.get<CentralClient>().get(), client.get());
        QCOMPARE(registry.get<CentralGateway>()->baseUrl(), client->baseUrl());
        QCOMPARE(registry.get<CentralGateway>().get(), registry.get<CentralGateway>().get());
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"

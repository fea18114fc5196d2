// Runner of the Qt Quick view tests (tests/views/tst_*.qml). Every test file imports the panel's
// QML module "Brevant" and finds a service registry like the panel's, with preferences and data
// kept in a temporary folder, the local database open, and Central played by a local test
// server that the tests script through the singleton TestCentral of the module "BrevantTest".
#include "await.h"
#include "core/central_client.h"
#include "core/local_database.h"
#include "core/service_registry.h"
#include "core/theme_controller.h"
#include "memory_secure_store.h"
#include "services/assignment_store.h"
#include "services/central_gateway.h"
#include "services/policy_service.h"
#include "test_central.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(BrevantPlugin)

// The test server as QML sees it: replies by method and path, and the requests that arrived.
class ViewTestCentral : public QObject {
    Q_OBJECT

public:
    QString baseUrl() const { return _central.baseUrl(); }

    Q_INVOKABLE void setReply(const QString &method, const QString &path, int status,
                              const QString &body, int delayMs = 0) {
        _central.setReply(method.toUtf8(), path.toUtf8(),
                          {status, body.toUtf8(), "application/json", {}, delayMs});
    }
    // "METHOD path" of every request so far, in arrival order.
    Q_INVOKABLE QStringList requests() const {
        QStringList lines;
        for (const TestCentral::Request &request : _central.requests())
            lines << QString::fromUtf8(request.method + ' ' + request.path);
        return lines;
    }
    Q_INVOKABLE void clearRequests() { _central.clearRequests(); }

private:
    TestCentral _central;
};

class ViewTestSetup : public QObject {
    Q_OBJECT

public:
    ViewTestSetup() {
        // Before the application exists: the preferences path is fixed on first use.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath(QStringLiteral("data"))));
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
    }

public slots:
    void applicationAvailable() {
        _central = std::make_unique<ViewTestCentral>();
        qmlRegisterSingletonInstance("BrevantTest", 1, 0, "TestCentral", _central.get());
        awaitTask(LocalDatabase::initialize());
        _registerServices();
        ServiceRegistry::setCurrent(&_registry);
    }

    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanupTestCase() {
        ServiceRegistry::setCurrent(nullptr);
        _registry.releaseAll();
    }

private:
    // The registry entries the views under test ask for, made as the panel makes them.
    void _registerServices() {
        _registry.registerFactory<ThemeController>([](ServiceRegistry &) {
            auto controller = std::make_shared<ThemeController>(nullptr);
            controller->load();
            return controller;
        });
        auto credentials = std::make_shared<MemorySecureStore>();
        credentials->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey),
                                   QStringLiteral("view-tests"));
        credentials->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey),
                                   QStringLiteral("view-tests-secret"));
        const auto gateway = std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(_central->baseUrl()), credentials);
        _registry.registerInstance(std::make_shared<PolicyService>(gateway));
        _registry.registerInstance(std::make_shared<AssignmentStore>());
    }

    QTemporaryDir _home;
    std::unique_ptr<ViewTestCentral> _central;
    ServiceRegistry _registry;
};

QUICK_TEST_MAIN_WITH_SETUP(brevant_views, ViewTestSetup)

#include "view_tests_main.moc"

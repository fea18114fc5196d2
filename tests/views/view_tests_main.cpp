// Runner of the Qt Quick view tests (tests/views/tst_*.qml). Every test file imports the panel's
// QML module "Brevant" and finds a service registry like the panel's, with preferences and data
// kept in a temporary folder.
#include "core/service_registry.h"
#include "core/theme_controller.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

Q_IMPORT_QML_PLUGIN(BrevantPlugin)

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
    }

    QTemporaryDir _home;
    ServiceRegistry _registry;
};

QUICK_TEST_MAIN_WITH_SETUP(brevant_views, ViewTestSetup)

#include "view_tests_main.moc"

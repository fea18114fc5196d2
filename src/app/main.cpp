#include "core/central_client.h"
#include "core/local_database.h"
#include "core/screenshot.h"
#include "core/service_registry.h"
#include "core/startup.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(BrevantPlugin)

namespace {

// Opens the database (its failure is dropped: the setup wizard offers a retry, and every later
// use reports the database as not open), builds the one Central client, fills the registry and
// shows the root view.
QCoro::Task<void> boot(ServiceRegistry *registry, QQmlApplicationEngine *engine,
                       PanelOptions options)
{
    try {
        co_await LocalDatabase::initialize();
    } catch (...) {
    }
    auto client = std::make_shared<CentralClient>(options.centralUrl);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [client] { client->abortAll(); });
    registerServices(*registry, client);

    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Brevant/qml/BrevantApp.qml")));
    auto *window = engine->rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window) {
        std::fprintf(stderr, "brevant-panel: the main window could not be created\n");
        QCoreApplication::exit(1);
        co_return;
    }
    window->resize(options.windowSize);
    if (!options.screenshotPath.isEmpty())
        new ScreenshotTaker(window, options.screenshotPath, window);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::currentVersion));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const PanelOptions options =
        parsePanelOptions(arguments, QProcessEnvironment::systemEnvironment());
    if (options.help || !options.error.isEmpty()) {
        if (!options.error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(options.error));
        std::fprintf(options.help ? stdout : stderr, "%s", qPrintable(panelUsage()));
        return options.help ? 0 : 2;
    }

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication app(argc, argv);
    ServiceRegistry registry;
    ServiceRegistry::setCurrent(&registry);
    int status = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto starting = boot(&registry, &engine, options);
        status = app.exec();
    }
    registry.releaseAll();
    return status;
}

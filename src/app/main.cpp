#include "core/central_client.h"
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

QCoro::Task<void> run(ServiceRegistry *registry, QQmlApplicationEngine *engine,
                      PanelOptions options) {
    QQuickWindow *window = co_await startPanel(registry, engine, options);
    if (!window) {
        std::fprintf(stderr, "brevant-panel: the main window could not be created\n");
        QCoreApplication::exit(1);
        co_return;
    }
    if (!options.screenshotPath.isEmpty())
        new ScreenshotTaker(window, options.screenshotPath, window);
}

} // namespace

int main(int argc, char *argv[]) {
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
        auto starting = run(&registry, &engine, options);
        status = app.exec();
    }
    registry.releaseAll();
    return status;
}

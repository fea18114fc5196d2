#include "app/cli/command_line.h"
#include "app/startup.h"
#include "core/central_client.h"
#include "core/screenshot.h"
#include "core/service_registry.h"
#include "services/secure_store.h"
#include "services/set_credentials.h"

#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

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

bool stdinIsTerminal() {
#if defined(Q_OS_WIN)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// `--set-credentials`: no window; the values come from standard input only.
int setCredentials(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    SecureStore store;
    int status = 1;
    bool done = false;
    auto job = [&]() -> QCoro::Task<void> {
        status = co_await runSetCredentials(store, in, out, err, stdinIsTerminal());
        done = true;
        QCoreApplication::exit(status);
    };
    auto running = job();
    if (!done) // a refused input finishes before the event loop would start
        app.exec();
    return status;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::currentVersion));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A command (`brevant-panel devices list …`) runs without a window: no display, no QML.
    if (CommandLine::isCommandRun(arguments))
        return CommandLine::runApplication(argc, argv);

    const PanelOptions options =
        parsePanelOptions(arguments, QProcessEnvironment::systemEnvironment());
    if (options.help || !options.error.isEmpty()) {
        if (!options.error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(options.error));
        std::fprintf(options.help ? stdout : stderr, "%s",
                     qPrintable(panelUsage() + CommandLine::summary()));
        return options.help ? 0 : 2;
    }

    if (options.setCredentials)
        return setCredentials(argc, argv);

    return runGuiApplication(argc, argv, [&options](ServiceRegistry *r, QQmlApplicationEngine *e) {
        return run(r, e, options);
    });
}

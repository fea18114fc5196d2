#include "central_client.h"
#include "child_process_specs.h"
#include "command_line.h"
#include "exit_stop.h"
#include "panel_instance.h"
#include "process_end.h"
#include "screenshot.h"
#include "secure_store.h"
#include "service_registry.h"
#include "set_credentials.h"
#include "startup.h"
#include "supervisor.h"
#include "terminal.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "qml_plugins.h"

namespace {

// Whether the end of this run was asked for: the window closed, a termination signal, the
// screenshot taken. Any other end (the display lost) still stops the server, and the panel then
// exits with 1. Atomic: an exit inside the toolkit may read it on another thread.
std::atomic<bool> g_endAsked = false;
bool g_endUnasked = false;
// Whether the event loop has returned: an exit() before that came from inside the toolkit.
std::atomic<bool> g_loopEnded = false;

// Stops the supervised server at once, blocking: for an event loop that returned on its own.
void stopServerNow() {
    ServiceRegistry *registry = ServiceRegistry::current();
    if (registry && registry->has<Supervisor>())
        registry->get<Supervisor>()->stopNow();
}

#if !defined(Q_OS_WIN)
// An exit() that the panel did not ask for: the toolkit's, when the display connection breaks,
// sometimes from two threads at once (Xlib's I/O error handler on the render thread and the
// event dispatcher on the main thread) while other threads still run, and possibly in the middle
// of a close that was asked for. The first exit stops the server with plain system calls and
// ends the process at once with 1, before the toolkit's global objects are torn down under
// threads that still use them; a second exit entering here waits for the first. Only a run whose
// event loop returned after an asked end goes on to the ordinary teardown.
void endInsideToolkit() {
    if (g_endAsked.load() && g_loopEnded.load())
        return;
    ExitStop::stopServer();
    std::fflush(nullptr);
    std::_Exit(1);
}

// Exit handlers run in the reverse order of their registration, each taken by one exiting
// thread, so the handler is registered twice, once for each thread that may exit; registered
// again when the server has started, so that it runs before the handlers of whatever the toolkit
// has set up by then.
void registerEndInsideToolkit() {
    std::atexit(endInsideToolkit);
    std::atexit(endInsideToolkit);
}

// The server's process, for the stop above.
void followServerProcess(Supervisor *supervisor) {
    const QString appDir = _appDir();
    ExitStop::prepare(postgresControlExecutable(appDir), postgresDataFolder(appDir),
                      postgresStopLimit);
    const auto record = [](qint64 pid) {
        static bool registered = false;
        if (!registered)
            registerEndInsideToolkit();
        registered = true;
        ExitStop::recordServer(pid);
    };
    QObject::connect(supervisor, &Supervisor::processStarted, qApp,
                     [record](const QString &, qint64 pid) { record(pid); });
    QObject::connect(supervisor, &Supervisor::processEnded, qApp,
                     [](const QString &, qint64 pid) { ExitStop::forgetServer(pid); });
    // A server started while the window was being made.
    if (const qint64 pid = supervisor->processIdOf(QStringLiteral("postgres")))
        record(pid);
}
#endif

// Whatever ends the run from here on stops the server first: an end inside the toolkit (exit()
// when the display connection breaks) as much as an event loop that returns on its own.
void stopServerAtEveryEnd() {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
        if (!g_endAsked.load()) {
            g_endUnasked = true;
            std::fprintf(stderr, "brevant-panel: the window ended without being closed; its "
                                 "server is stopped.\n");
        }
        stopServerNow();
    });
#if defined(Q_OS_WIN)
    std::atexit([] {
        if (!g_endAsked.load())
            stopServerNow();
    });
#else
    registerEndInsideToolkit();
#endif
}

// Closing the window and, on Unix, SIGTERM, SIGINT or SIGHUP (a logout, a service manager,
// Ctrl+C, the terminal gone) end the panel the same way: the supervised server is stopped
// (pg_ctl's fast shutdown, forced after the supervisor's grace period) and the panel ends once the
// server has exited, so that no server outlives the panel and none has to recover its files at
// the next start. The close never takes more than 5 seconds; a second request ends the panel at
// once.
void closePanel(ServiceRegistry *registry) {
    g_endAsked = true;
    static bool closing = false;
    if (closing || !registry->has<Supervisor>()) {
        QCoreApplication::quit();
        return;
    }
    closing = true;
    QTimer::singleShot(std::chrono::seconds(5), qApp, &QCoreApplication::quit);
    auto stopping = [](Supervisor *supervisor) -> QCoro::Task<void> {
        co_await supervisor->stopAll();
        QCoreApplication::quit();
    };
    stopping(registry->get<Supervisor>().get());
}

#if !defined(Q_OS_WIN)
int g_signalSocket[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalSocket[1], &byte, 1);
}

// Turns SIGTERM, SIGINT and SIGHUP into a call of `onSignal` on the event loop.
void watchTerminationSignals(std::function<void()> onSignal) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalSocket[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [onSignal] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalSocket[0], &byte, 1);
        onSignal();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}
#endif

#if defined(Q_OS_WIN)
// The panel is a Windows GUI program, which Windows starts without a console. Started from a
// console (a command, --set-credentials, --help), it uses that console for whatever standard
// stream the console started it without; a stream already redirected to a file or a pipe stays
// as it is.
void useParentConsole() {
    struct Stream {
        DWORD id;
        FILE *file;
        const char *device;
        const char *mode;
    };
    const Stream streams[] = {{STD_INPUT_HANDLE, stdin, "CONIN$", "r"},
                              {STD_OUTPUT_HANDLE, stdout, "CONOUT$", "w"},
                              {STD_ERROR_HANDLE, stderr, "CONOUT$", "w"}};
    bool unset[3] = {};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const HANDLE handle = GetStdHandle(streams[i].id);
        unset[i] = handle == nullptr || handle == INVALID_HANDLE_VALUE ||
                   GetFileType(handle) == FILE_TYPE_UNKNOWN;
        any = any || unset[i];
    }
    if (!any || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    for (int i = 0; i < 3; ++i) {
        if (!unset[i] || !std::freopen(streams[i].device, streams[i].mode, streams[i].file))
            continue;
        SetStdHandle(streams[i].id,
                     reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(streams[i].file))));
    }
}
#endif

// Brings the window to the front when a later start of the panel asks for it.
void bringToFront(QQuickWindow *window) {
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

QCoro::Task<void> run(ServiceRegistry *registry, QQmlApplicationEngine *engine,
                      PanelOptions options) {
    // One window per installation, decided before the database or the server is touched.
    const QString dataFolder = postgresDataFolder(_appDir());
    auto *instance = new PanelInstance(dataFolder, PanelInstance::defaultUserLockFolder());
    instance->setParent(qApp);
    switch (instance->acquire()) {
    case PanelInstance::Outcome::acquired:
        break;
    case PanelInstance::Outcome::heldByAnother:
        co_await PanelInstance::askToFront(dataFolder);
        std::fprintf(stderr, "%s\n", qPrintable(PanelInstance::alreadyRunningText()));
        // Queued: this may run before the event loop has started.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        co_return;
    case PanelInstance::Outcome::failed:
        std::fprintf(stderr, "%s\n", qPrintable(instance->errorText()));
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        co_return;
    }
    // Only the installation's lock keeps every other panel off the server's data folder.
    options.serverGuard =
        instance->usesUserLock() ? ServerGuard::userLockOnly : ServerGuard::installationLock;
    if (!options.screenshotPath.isEmpty())
        g_endAsked = true; // the screenshot ends the run
    stopServerAtEveryEnd();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, qApp,
                     [registry] { closePanel(registry); });
#if !defined(Q_OS_WIN)
    watchTerminationSignals([registry] { closePanel(registry); });
#endif
    QQuickWindow *window = co_await startPanel(registry, engine, options);
    if (!window) {
        g_endAsked = true;
        std::fprintf(stderr, "brevant-panel: the main window could not be created\n");
        QCoreApplication::exit(1);
        co_return;
    }
#if !defined(Q_OS_WIN)
    if (registry->has<Supervisor>())
        followServerProcess(registry->get<Supervisor>().get());
#endif
    if (!options.screenshotPath.isEmpty())
        new ScreenshotTaker(window, options.screenshotPath, window);
    QPointer<QQuickWindow> shown(window);
    instance->listen([shown] {
        if (shown)
            bringToFront(shown);
    });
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
        status = co_await runSetCredentials(store, in, out, err, isTerminal(stdin));
        done = true;
        QCoreApplication::exit(status);
    };
    auto running = job();
    if (!done) // a refused input finishes before the event loop would start
        app.exec();
    return status;
}

int panelMain(int argc, char *argv[]) {
#if defined(Q_OS_WIN)
    useParentConsole();
#endif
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

    const int status =
        runGuiApplication(argc, argv, [&options](ServiceRegistry *r, QQmlApplicationEngine *e) {
            return run(r, e, options);
        });
    g_loopEnded = true;
    return g_endUnasked && status == 0 ? 1 : status;
}

} // namespace

int main(int argc, char *argv[]) {
    return endProcess(panelMain(argc, argv));
}

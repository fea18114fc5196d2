/*
 * Reads the panel's command line, wires its services into one ServiceRegistry and brings the
 * window up on a Qt event loop. parsePanelOptions yields the options that startPanel works from:
 * it opens the local database, registers the services, then loads the root QML view.
 * runGuiApplication owns the application, registry and engine, and hands pointers to the last two
 * to a `begin` coroutine, which goes on under the event loop. Start and teardown both depend on
 * order: services are registered before the views load, and the engine is destroyed before the
 * services are released.
 */
#include "startup.h"

#include "accessible_state.h"
#include "assignment_store.h"
#include "bulk_runner.h"
#include "central_client.h"
#include "central_gateway.h"
#include "device_service.h"
#include "local_database.h"
#include "policy_service.h"
#include "secure_store.h"
#include "service_registry.h"
#include "supervisor.h"
#include "theme_controller.h"
#include "update_controller.h"
#include "update_service.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <QRegularExpression>

// Never fails outright: a bad command line comes back with `error` set and the other fields as far
// as they had been read, so callers check `error` first. Central's address is taken from
// --central-url, then the environment, then the built-in default.
PanelOptions parsePanelOptions(const QStringList &arguments,
                               const QProcessEnvironment &environment) {
    PanelOptions options;
    options.centralUrl = environment.value(QStringLiteral("BREVANT_CENTRAL_URL"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Consumes the following argument by moving `i`, so the loop doesn't read it as an option.
        // With "--size 1280x800" at 1 and 2, `i` becomes 2 here and the loop resumes at 3. The
        // next argument is taken whatever it looks like: "--screenshot --size" makes "--size" the
        // file name.
        auto value = [&](QString &into) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("%1 needs a value.").arg(arg);
                return false;
            }
            into = arguments.at(++i);
            return true;
        };
        if (arg == QLatin1String("--central-url")) {
            value(options.centralUrl);
        } else if (arg == QLatin1String("--screenshot")) {
            value(options.screenshotPath);
        } else if (arg == QLatin1String("--size")) {
            QString size;
            if (!value(size))
                break;
            // Two to five digits a side keep toInt() within range: "1280x800" gives QSize(1280,
            // 800), while "9x800" is refused.
            static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
            const auto match = pattern.match(size);
            if (!match.hasMatch()) {
                options.error = QStringLiteral("--size expects WIDTHxHEIGHT, e.g. 1280x800.");
                break;
            }
            options.windowSize = QSize(match.captured(1).toInt(), match.captured(2).toInt());
        } else if (arg == QLatin1String("--set-credentials")) {
            options.setCredentials = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else {
            options.error = QStringLiteral("Unknown option: %1").arg(arg);
        }
        // The first error ends parsing, so a later one can't replace its message. --help doesn't
        // end it: an unknown option after it still sets `error`.
        if (!options.error.isEmpty())
            break;
    }
    // Checked after the loop, so a blank --central-url falls back to the default just as a blank
    // variable does.
    if (options.centralUrl.trimmed().isEmpty())
        options.centralUrl = CentralClient::defaultBaseUrl();
    return options;
}

QString panelUsage() {
    return QStringLiteral(
               "Usage: brevant-panel [options]\n"
               "  --central-url URL     Central's address (default %1, or BREVANT_CENTRAL_URL)\n"
               "  --set-credentials     read the instance client ID and secret from standard "
               "input\n"
               "                        and keep them in the secure store\n"
               "  --screenshot FILE.png write the first screen, once settled, to FILE.png and "
               "exit\n"
               "  --size WxH            window size (default 1280x800)\n")
        .arg(CentralClient::defaultBaseUrl());
}

// A SecureStore of the caller's own must be in the registry before this call, or the default one
// is registered.
void registerServices(ServiceRegistry &registry, std::shared_ptr<CentralClient> client,
                      HistoryOrigin origin, ServerGuard serverGuard) {
    registry.registerInstance<CentralClient>(std::move(client));
    registry.registerFactory<HistoryLog>(
        [origin](ServiceRegistry &) { return std::make_shared<HistoryLog>(origin); });
    // The secure store that the gateway reads the instance credentials from (not a shared entry
    // of its own for the views; tests register an in-memory one instead).
    if (!registry.has<SecureStore>())
        registry.registerFactory<SecureStore>(
            [](ServiceRegistry &) { return std::make_shared<SecureStore>(); });
    registry.registerFactory<ThemeController>([](ServiceRegistry &) {
        auto controller = std::make_shared<ThemeController>(nullptr);
        // Runs in the background: the first frames use the system appearance, and the stored one
        // follows as soon as it has been read. An unreadable store keeps the system appearance.
        auto loading = [](std::shared_ptr<ThemeController> c) -> QCoro::Task<void> {
            try {
                co_await c->load();
            } catch (...) {
            }
        };
        // The returned task is dropped and the coroutine runs on by itself. Its by-value parameter
        // keeps the controller alive until loading ends; the lambda must stay free of captures,
        // since it is gone once this factory returns.
        loading(controller);
        return controller;
    });
    // From here on, factories fetch what they need from the registry: client and store feed the
    // gateway, the gateway feeds the device, policy and update services. Dependencies must keep
    // running one way, without a cycle.
    registry.registerFactory<CentralGateway>([](ServiceRegistry &r) {
        return std::make_shared<CentralGateway>(r.get<CentralClient>(), r.get<SecureStore>());
    });
    registry.registerFactory<DeviceService>([](ServiceRegistry &r) {
        return std::make_shared<DeviceService>(r.get<CentralGateway>(), r.get<HistoryLog>());
    });
    registry.registerFactory<PolicyService>([](ServiceRegistry &r) {
        return std::make_shared<PolicyService>(r.get<CentralGateway>(), r.get<HistoryLog>());
    });
    registry.registerFactory<AssignmentStore>(
        [](ServiceRegistry &r) { return std::make_shared<AssignmentStore>(r.get<HistoryLog>()); });
    registry.registerFactory<UpdateService>([](ServiceRegistry &r) {
        return std::make_shared<UpdateService>(r.get<CentralGateway>(), nullptr,
                                               r.get<HistoryLog>());
    });
    // Runs over many devices belong to the window, not to the fleet screen that starts them.
    registry.registerFactory<BulkRunner>(
        [](ServiceRegistry &r) { return std::make_shared<BulkRunner>(r.get<DeviceService>()); });
    registry.registerFactory<UpdateController>([](ServiceRegistry &r) {
        return std::make_shared<UpdateController>(r.get<UpdateService>());
    });
    // Starts nothing when made; released with the root, which asks the server to terminate.
    registry.registerFactory<Supervisor>(
        [serverGuard](ServiceRegistry &) { return buildSupervisor(serverGuard); });
}

// `options` is taken by value because the coroutine may outlive the caller's copy. `registry` and
// `engine` are only borrowed and must live until it finishes. A database that cannot be opened
// doesn't stop the start.
QCoro::Task<QQuickWindow *> startPanel(ServiceRegistry *registry, QQmlApplicationEngine *engine,
                                       PanelOptions options) {
    try {
        co_await LocalDatabase::initialize();
    } catch (...) {
    }
    auto client = std::make_shared<CentralClient>(options.centralUrl);
    // The connection holds its own reference to the client, so the client exists until the
    // application object is destroyed, even after the registry has let go of it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [client] { client->abortAll(); });
    registerServices(*registry, client, HistoryOrigin::Window, options.serverGuard);

    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Brevant/BrevantApp.qml")));
    // Null when the view failed to load or its root is not a window; callers must check the
    // result.
    auto *window = engine->rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (window)
        window->resize(options.windowSize);
    co_return window;
}

int runGuiApplication(
    int &argc, char **argv,
    const std::function<QCoro::Task<void>(ServiceRegistry *, QQmlApplicationEngine *)> &begin) {
    // The panel speaks English (United States) only, whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Declared before the registry and engine, so it is destroyed after both.
    QGuiApplication app(argc, argv);
    ui::installAccessibleStates();
    ServiceRegistry registry;
    ServiceRegistry::setCurrent(&registry);
    int status = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Runs `begin` up to its first suspension; the rest needs the event loop started below.
        auto running = begin(&registry, &engine);
        status = app.exec();
    }
    // The engine's block has closed by now, so QML objects are gone before the services they may
    // use. The registry stays current until the release is done.
    registry.releaseAll();
    ServiceRegistry::setCurrent(nullptr);
    return status;
}

// The device page's Details tab at fleet sizes up to 50,000, against the development Central:
//   - DeviceDetailsController::load() from start to Ready (the fleet reply fetched, the one
//     resource taken out of it on a worker, the details read), and the longest UI-thread stall;
//   - the whole page: DeviceControlScreen in a window (offscreen platform), its policy loaded,
//     then the Details tab shown; from that moment until the cards are drawn, and the longest
//     UI-thread stall meanwhile (view building included).
//
//   brevant-bench-details-load [--devices N[,N…]] [--loads L] [--central PATH]
//
// The development Central runs as a child process on 127.0.0.1. The device read is the last of
// the fleet's (the reply is walked to its end whichever device is read). Stalls are seen by a
// 1 ms timer on the UI thread: the longest gap between two ticks.

#include "bench_figures.h"
#include "central_client.h"
#include "central_gateway.h"
#include "central_process.h"
#include "device_details_controller.h"
#include "device_service.h"
#include "memory_secure_store.h"
#include "proc_status.h"
#include "secure_store.h"
#include "service_registry.h"
#include "stall_watch.h"
#include "startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "qml_plugins.h"

namespace {

const QString clientId = QStringLiteral("bench-client");
const QString clientSecret = QStringLiteral("bench-secret");

struct Measured {
    double readyMs = 0;
    double stallMs = 0;
};

Measured measureLoad(DeviceDetailsController &controller, StallWatch &watch) {
    // A plain event loop (a polling wait sleeps between rounds, which the watch would see).
    QEventLoop loop;
    bool done = false;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    auto running = quitWhenDone(controller.load(), &loop, &done);
    if (!done)
        loop.exec();
    Measured m{double(clock.nsecsElapsed()) / 1e6, 0};
    watch.stop();
    m.stallMs = watch.longestMs();
    if (controller.status() != ViewStatus::Ready || controller.gone())
        throw std::runtime_error("details not loaded: " + controller.error().toStdString());
    return m;
}

QQuickItem *findVisible(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}

// Runs the event loop until `shown` holds after a drawn frame, and one more frame is drawn.
bool waitForFrames(QQuickWindow *window, const std::function<bool()> &shown) {
    QEventLoop loop;
    bool seen = false;
    bool done = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (shown()) {
            if (seen) {
                done = true;
                loop.quit();
            }
            seen = true;
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    window->update();
    loop.exec();
    return done;
}

// The device page with its policy loaded, then the Details tab shown until its cards are drawn.
Measured measureScreen(QQmlEngine &engine, StallWatch &watch, const QString &deviceId) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Brevant\n"
                      "Window { id: w; width: 1280; height: 800; visible: true\n"
                      "  property string deviceId\n"
                      "  property alias page: page\n"
                      "  DeviceControlScreen { id: page; deviceId: w.deviceId; "
                      "anchors.fill: parent } }",
                      QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/DetailsWindow.qml")));
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("deviceId"), deviceId}}));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window)
        throw std::runtime_error("cannot create the window: " +
                                 component.errorString().toStdString());
    auto *page = window->property("page").value<QObject *>();
    if (!waitForFrames(window, [&] {
            // The policy tab settled (its assignment needs a database the benchmark does not
            // open, so it may settle on its error).
            return findVisible(window->contentItem(), QStringLiteral("policyList")) ||
                   findVisible(window->contentItem(), QStringLiteral("controlError"));
        }))
        throw std::runtime_error("the policy was not shown within 120 s");

    QElapsedTimer clock;
    watch.start();
    clock.start();
    page->setProperty("currentTab", 1);
    const bool shown = waitForFrames(window, [&] {
        return findVisible(window->contentItem(), QStringLiteral("identityCard")) != nullptr;
    });
    Measured m{double(clock.nsecsElapsed()) / 1e6, 0};
    watch.stop();
    m.stallMs = watch.longestMs();
    if (!shown)
        throw std::runtime_error("the details were not shown within 120 s");
    return m;
}

int run(const QString &program, int devices, int loads) {
    CentralProcess central(program, devices, clientId, clientSecret);
    auto secrets = MemorySecureStore::holding(clientId, clientSecret);
    auto client = std::make_shared<CentralClient>(central.url());
    auto service =
        std::make_shared<DeviceService>(std::make_shared<CentralGateway>(client, secrets));
    StallWatch watch;

    ServiceRegistry registry;
    registry.registerInstance<SecureStore>(secrets);
    registerServices(registry, client);
    ServiceRegistry::setCurrent(&registry);

    // The last device of the fleet (set-up, not measured).
    QString deviceId;
    {
        QEventLoop loop;
        bool done = false;
        auto pick = [&]() -> QCoro::Task<void> {
            const std::vector<Device> fleet = co_await service->list();
            if (!fleet.empty())
                deviceId = fleet.back().id();
        };
        auto running = quitWhenDone(pick(), &loop, &done);
        if (!done)
            loop.exec();
    }
    if (deviceId.isEmpty())
        throw std::runtime_error("empty fleet");

    {
        DeviceDetailsController warmUp(service, deviceId);
        measureLoad(warmUp, watch);
    }
    std::vector<double> ready, stall, screenReady, screenStall;
    int apps = 0;
    for (int i = 0; i < loads; ++i) {
        DeviceDetailsController controller(service, deviceId);
        const Measured m = measureLoad(controller, watch);
        ready.push_back(m.readyMs);
        stall.push_back(m.stallMs);
        apps = controller.appCount();
    }
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        measureScreen(engine, watch, deviceId); // warm-up: QML types compiled and cached
        for (int i = 0; i < loads; ++i) {
            const Measured m = measureScreen(engine, watch, deviceId);
            screenReady.push_back(m.readyMs);
            screenStall.push_back(m.stallMs);
        }
    }
    ServiceRegistry::setCurrent(nullptr);
    registry.releaseAll();

    std::printf("%d devices (device read: %d apps), %d loads on a fresh controller / page\n"
                "  controller load to ready      median %7.1f ms  max %7.1f ms\n"
                "  UI stall during load          median %7.1f ms  max %7.1f ms\n"
                "  tab shown to cards drawn      median %7.1f ms  max %7.1f ms\n"
                "  UI stall, tab shown           median %7.1f ms  max %7.1f ms\n"
                "  peak RSS (VmHWM)              %lld MB\n",
                devices, apps, loads, median(ready), maxOf(ready), median(stall), maxOf(stall),
                median(screenReady), maxOf(screenReady), median(screenStall), maxOf(screenStall),
                static_cast<long long>(statusKb("VmHWM") / 1024));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("devices"),
                       QStringLiteral("Fleet sizes, comma-separated (each in turn)."),
                       QStringLiteral("N"), QStringLiteral("1000,50000")});
    options.addOption({QStringLiteral("loads"), QStringLiteral("Measured loads per size."),
                       QStringLiteral("L"), QStringLiteral("5")});
    options.addOption({QStringLiteral("central"),
                       QStringLiteral("The development Central's program (default: beside this "
                                      "one)."),
                       QStringLiteral("PATH")});
    options.process(app);
    const QString program =
        options.isSet(QStringLiteral("central"))
            ? options.value(QStringLiteral("central"))
            : QCoreApplication::applicationDirPath() + QStringLiteral("/brevant-central-dev");
    const int loads = std::max(1, options.value(QStringLiteral("loads")).toInt());
    try {
        for (const QString &size : options.value(QStringLiteral("devices")).split(QLatin1Char(',')))
            run(program, size.toInt(), loads);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

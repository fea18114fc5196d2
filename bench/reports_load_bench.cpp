// The reports screen's load at fleet sizes up to 50,000, against the development Central:
//   - ReportsController::load() from start to Ready, and the longest UI-thread stall meanwhile;
//   - computeReportFigures() alone over the loaded fleet (the work the load moves to a worker),
//     wall and thread CPU time;
//   - the whole screen: ReportsScreen in a window (offscreen platform), from its creation until
//     the report is drawn, and the longest UI-thread stall meanwhile (view building included).
//
//   brevant-bench-reports-load [--devices N[,N…]] [--loads L] [--models N] [--versions N]
//                              [--central PATH]
//
// --models and --versions give the sample fleet that many distinct models and Android versions
// (the breakdowns' rows); by default it has the catalogue's 14 models.
//
// The development Central runs as a child process on 127.0.0.1. The UI thread's stalls are seen
// by a 1 ms timer on it: the longest gap between two ticks.

#include "await.h"
#include "bench_figures.h"
#include "central_client.h"
#include "central_gateway.h"
#include "central_process.h"
#include "device_service.h"
#include "memory_secure_store.h"
#include "proc_status.h"
#include "report_figures.h"
#include "reports_controller.h"
#include "secure_store.h"
#include "service_registry.h"
#include "stall_watch.h"
#include "startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "qml_plugins.h"

namespace {

const QString clientId = QStringLiteral("bench-client");
const QString clientSecret = QStringLiteral("bench-secret");

// CPU time used by the calling thread so far.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Measured {
    double readyMs = 0;
    double stallMs = 0;
};

Measured measureLoad(ReportsController &controller, StallWatch &watch) {
    // A plain event loop (awaitTask's polling sleeps between rounds, which the watch would see).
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
    if (controller.status() != ViewStatus::Ready)
        throw std::runtime_error("load failed: " + controller.error().toStdString());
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

// The reports screen in a window, from its creation until the report list is on screen and a
// frame with it has been drawn.
Measured measureScreen(QQmlEngine &engine, StallWatch &watch) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Brevant\n"
                      "Window { width: 1280; height: 800; visible: true\n"
                      "  function openPage(c, p) { return null }\n"
                      "  ReportsScreen { anchors.fill: parent } }",
                      QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/ReportsWindow.qml")));
    QElapsedTimer clock;
    watch.start();
    clock.start();
    std::unique_ptr<QObject> object(component.create());
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window)
        throw std::runtime_error("cannot create the reports window: " +
                                 component.errorString().toStdString());
    QEventLoop loop;
    bool shown = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (findVisible(window->contentItem(), QStringLiteral("reportList"))) {
            if (shown)
                loop.quit();
            shown = true; // one more frame: the one that shows it
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    Measured m{double(clock.nsecsElapsed()) / 1e6, 0};
    watch.stop();
    m.stallMs = watch.longestMs();
    if (!shown)
        throw std::runtime_error("the report was not shown within 120 s");
    return m;
}

int run(const QString &program, int devices, int loads, const QStringList &variety) {
    CentralProcess central(program, devices, clientId, clientSecret, variety);
    auto secrets = std::make_shared<MemorySecureStore>();
    secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), clientId);
    secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey), clientSecret);
    auto client = std::make_shared<CentralClient>(central.url());
    auto service =
        std::make_shared<DeviceService>(std::make_shared<CentralGateway>(client, secrets));
    StallWatch watch;

    // The registry the screen's QML construction reads, as the panel fills it.
    ServiceRegistry registry;
    registry.registerInstance<SecureStore>(secrets);
    registerServices(registry, client);
    ServiceRegistry::setCurrent(&registry);

    {
        ReportsController warmUp(service);
        measureLoad(warmUp, watch);
    }
    std::vector<double> ready, stall, figuresMs, figuresCpuMs, screenReady, screenStall;
    int fleetSize = 0;
    for (int i = 0; i < loads; ++i) {
        ReportsController controller(service);
        const Measured m = measureLoad(controller, watch);
        ready.push_back(m.readyMs);
        stall.push_back(m.stallMs);
        fleetSize = controller.total();
        // Several rounds over the same fleet: the wall time, and the CPU time of this thread
        // (on a busy machine the wall time also counts the time other processes had the core).
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer clock;
            const double cpuStart = threadCpuMs();
            clock.start();
            const ReportFigures figures =
                computeReportFigures(controller.devices(), QDateTime::currentDateTimeUtc());
            figuresMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            figuresCpuMs.push_back(threadCpuMs() - cpuStart);
            if (figures.total != fleetSize)
                throw std::runtime_error("figures over another fleet");
        }
    }
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        measureScreen(engine, watch); // warm-up: QML types compiled and cached
        for (int i = 0; i < loads; ++i) {
            const Measured m = measureScreen(engine, watch);
            screenReady.push_back(m.readyMs);
            screenStall.push_back(m.stallMs);
        }
    }
    ServiceRegistry::setCurrent(nullptr);
    registry.releaseAll();

    std::printf(
        "%d devices%s, %d loads on a fresh controller / screen\n"
        "  controller load to ready     median %7.1f ms  max %7.1f ms\n"
        "  UI stall during load         median %7.1f ms  max %7.1f ms\n"
        "  computeReportFigures         median %7.1f ms  max %7.1f ms (CPU median %.1f ms)\n"
        "  screen open to report shown  median %7.1f ms  max %7.1f ms\n"
        "  UI stall, screen             median %7.1f ms  max %7.1f ms\n"
        "  peak RSS (VmHWM)             %lld MB\n",
        fleetSize, qPrintable(variety.isEmpty() ? QString() : " (" + variety.join(' ') + ")"),
        loads, median(ready), maxOf(ready), median(stall), maxOf(stall), median(figuresMs),
        maxOf(figuresMs), median(figuresCpuMs), median(screenReady), maxOf(screenReady),
        median(screenStall), maxOf(screenStall), static_cast<long long>(statusKb("VmHWM") / 1024));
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
    for (const char *name : {"models", "versions"})
        options.addOption({QString::fromLatin1(name),
                           QStringLiteral("Distinct %1 in the sample fleet.").arg(name),
                           QStringLiteral("N")});
    options.process(app);
    QStringList variety;
    for (const char *name : {"models", "versions"}) {
        if (options.isSet(QString::fromLatin1(name)))
            variety << QStringLiteral("--%1").arg(name) << options.value(QString::fromLatin1(name));
    }
    const QString program =
        options.isSet(QStringLiteral("central"))
            ? options.value(QStringLiteral("central"))
            : QCoreApplication::applicationDirPath() + QStringLiteral("/brevant-central-dev");
    const int loads = std::max(1, options.value(QStringLiteral("loads")).toInt());
    try {
        for (const QString &size : options.value(QStringLiteral("devices")).split(QLatin1Char(',')))
            run(program, size.toInt(), loads, variety);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

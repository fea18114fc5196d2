// The fleet screen's load against the development Central: how long DevicesController::load()
// takes to reach Ready, the longest stall of the UI thread meanwhile, the time of one search
// (setQuery and a read of visibleDevices) and the peak memory of the process.
//
//   brevant-bench-fleet-load [--devices N[,N…]] [--loads L] [--assigned PERCENT] [--central PATH]
//                            [--no-app-reports]
//
// Beside each load it times the floor: the same reply fetched bare through the same client (no
// reading), and its last line is "ratio load/transfer N.NN" for the largest size it ran (median
// load to ready over median bare transfer).
//
// The development Central runs as a child process on 127.0.0.1 (so its memory is not counted);
// the panel side is the real client, gateway, device service and assignment store, with the
// credentials in memory and the database in a temporary folder. Each measured load uses a fresh
// controller, as each visit of the fleet screen does, after one warm-up load that is not counted.
//
// The UI thread's stalls are seen by a 1 ms timer on it: the longest gap between two ticks while
// the load runs. Peak memory is VmHWM of /proc/self/status.

#include "assignment_store.h"
#include "await.h"
#include "bench_figures.h"
#include "central_client.h"
#include "central_gateway.h"
#include "central_process.h"
#include "device_service.h"
#include "devices_controller.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "proc_status.h"
#include "raw_sqlite.h"
#include "stall_watch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString clientId = QStringLiteral("bench-client");
const QString clientSecret = QStringLiteral("bench-secret");

struct LoadFigures {
    double readyMs = 0;
    double stallMs = 0;
    double stallAtMs = 0;
};

LoadFigures measureLoad(DevicesController &controller, StallWatch &watch) {
    // A plain event loop (awaitTask's polling sleeps between rounds, which the watch would see).
    QEventLoop loop;
    bool done = false;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    auto running = quitWhenDone(controller.load(), &loop, &done);
    if (!done)
        loop.exec();
    LoadFigures figures;
    figures.readyMs = double(clock.nsecsElapsed()) / 1e6;
    watch.stop();
    figures.stallMs = watch.longestMs();
    figures.stallAtMs = watch.longestAtMs();
    if (controller.status() != ViewStatus::Ready)
        throw std::runtime_error("load failed: " + controller.error().toStdString());
    return figures;
}

// Assigns `percent` of the devices to a person, in one transaction written beside the panel.
void writeAssignments(const QString &databaseFile, const std::vector<Device> &devices,
                      int percent) {
    RawSqlite raw(databaseFile);
    raw.exec(QStringLiteral("BEGIN"));
    raw.exec(QStringLiteral("DELETE FROM device_assignments"));
    for (size_t i = 0; i < devices.size(); ++i) {
        if (int(i % 100) >= percent)
            continue;
        raw.exec(QStringLiteral("INSERT INTO device_assignments VALUES ('%1', 'Person %2', "
                                "'person%2@corp.example', '2025-01-01T00:00:00.000')")
                     .arg(devices[i].id())
                     .arg(i));
    }
    raw.exec(QStringLiteral("COMMIT"));
}

QCoro::Task<void> fetchBare(std::shared_ptr<CentralGateway> gateway, QEventLoop *loop,
                            qint64 *bytes) {
    const HttpReply reply = co_await gateway->listDevicesReply();
    *bytes = reply.body.size();
    loop->quit();
}

// The same reply moved bare: requested, received in full, dropped.
double measureTransfer(const std::shared_ptr<CentralGateway> &gateway, qint64 &bytes) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    bytes = -1;
    auto running = fetchBare(gateway, &loop, &bytes);
    if (bytes < 0)
        loop.exec();
    return double(clock.nsecsElapsed()) / 1e6;
}

struct RunFigures {
    double readyMs = 0;
    double transferMs = 0;
};

RunFigures run(const QString &program, int devices, int loads, int assignedPercent,
               bool appReports) {
    IsolatedProfile profile;
    awaitTask(LocalDatabase::initialize());
    CentralProcess central(program, devices, clientId, clientSecret,
                           appReports ? QStringList() : QStringList{"--no-app-reports"});

    auto secrets = std::make_shared<MemorySecureStore>();
    secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), clientId);
    secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey), clientSecret);
    auto client = std::make_shared<CentralClient>(central.url());
    auto gateway = std::make_shared<CentralGateway>(client, secrets);
    auto service = std::make_shared<DeviceService>(gateway);
    auto store = std::make_shared<AssignmentStore>();
    StallWatch watch;

    {
        DevicesController warmUp(service, store);
        measureLoad(warmUp, watch);
        writeAssignments(profile.databaseFile(), warmUp.devices(), assignedPercent);
    }

    std::vector<double> ready, stall, reloadReady, reloadStall, transfer;
    qint64 replyBytes = 0;
    std::vector<double> queryMs, filterMs;
    double slowestQueryMs = 0;
    QString slowestQuery;
    LoadFigures worst;
    int fleetSize = 0;
    for (int i = 0; i < loads; ++i) {
        DevicesController controller(service, store);
        const LoadFigures figures = measureLoad(controller, watch);
        ready.push_back(figures.readyMs);
        stall.push_back(figures.stallMs);
        if (figures.stallMs > worst.stallMs)
            worst = figures;
        fleetSize = controller.deviceCount();
        transfer.push_back(measureTransfer(gateway, replyBytes));
        // A reload of the same screen (after an action, pull to refresh): the fleet in place is
        // replaced, and freed.
        const LoadFigures again = measureLoad(controller, watch);
        reloadReady.push_back(again.readyMs);
        reloadStall.push_back(again.stallMs);

        // Typing into the search field, one character at a time, then a few whole queries.
        const QStringList typed{QStringLiteral("p"),          QStringLiteral("pi"),
                                QStringLiteral("pix"),        QStringLiteral("pixe"),
                                QStringLiteral("pixel"),      QStringLiteral("pixel 7"),
                                QStringLiteral("s"),          QStringLiteral("sm"),
                                QStringLiteral("sm-"),        QStringLiteral("sm-a546b"),
                                QStringLiteral("person 12"),  QStringLiteral("@corp.example"),
                                QStringLiteral("lost"),       QStringLiteral("  ACTIVE "),
                                QStringLiteral("zz-no-match")};
        for (const QString &query : typed) {
            QElapsedTimer clock;
            clock.start();
            controller.setQuery(query);
            filterMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            const std::vector<Device> visible = controller.visibleDevices();
            queryMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (queryMs.back() > slowestQueryMs) {
                slowestQueryMs = queryMs.back();
                slowestQuery = QStringLiteral("\"%1\" (%2 matches)").arg(query).arg(visible.size());
            }
        }
    }

    std::printf(
        "%d devices (%d%% assigned), %d loads on a fresh controller, each followed by a reload\n"
        "  reply                    %.1f MB%s\n"
        "  bare transfer            median %7.1f ms  max %7.1f ms\n"
        "  load to ready            median %7.1f ms  max %7.1f ms\n"
        "  UI stall during load     median %7.1f ms  max %7.1f ms (at %.0f ms of a %.0f ms load)\n"
        "  reload to ready          median %7.1f ms  max %7.1f ms\n"
        "  UI stall during reload   median %7.1f ms  max %7.1f ms\n"
        "  setQuery                 median %7.2f ms  max %7.2f ms\n"
        "  setQuery + visibleDevices() median %7.2f ms  max %7.2f ms (%zu queries; slowest %s)\n"
        "  peak RSS (VmHWM)         %lld MB\n",
        fleetSize, assignedPercent, loads, double(replyBytes) / 1e6,
        appReports ? " (with applicationReports)" : "", median(transfer), maxOf(transfer),
        median(ready), maxOf(ready), median(stall), maxOf(stall), worst.stallAtMs, worst.readyMs,
        median(reloadReady), maxOf(reloadReady), median(reloadStall), maxOf(reloadStall),
        median(filterMs), maxOf(filterMs), median(queryMs), maxOf(queryMs), queryMs.size(),
        qPrintable(slowestQuery), static_cast<long long>(statusKb("VmHWM") / 1024));
    std::fflush(stdout);
    return {median(ready), median(transfer)};
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("devices"),
                       QStringLiteral("Fleet sizes, comma-separated (each in turn)."),
                       QStringLiteral("N"), QStringLiteral("1000,10000,50000")});
    options.addOption({QStringLiteral("loads"), QStringLiteral("Measured loads per size."),
                       QStringLiteral("L"), QStringLiteral("5")});
    options.addOption({QStringLiteral("assigned"),
                       QStringLiteral("Percentage of devices with an assignment."),
                       QStringLiteral("PERCENT"), QStringLiteral("30")});
    options.addOption({QStringLiteral("central"),
                       QStringLiteral("The development Central's program (default: beside this "
                                      "one)."),
                       QStringLiteral("PATH")});
    options.addOption({QStringLiteral("no-app-reports"),
                       QStringLiteral("The Central's devices without applicationReports.")});
    options.process(app);
    const QString program =
        options.isSet(QStringLiteral("central"))
            ? options.value(QStringLiteral("central"))
            : QCoreApplication::applicationDirPath() + QStringLiteral("/brevant-central-dev");
    const int loads = std::max(1, options.value(QStringLiteral("loads")).toInt());
    const int assigned = std::clamp(options.value(QStringLiteral("assigned")).toInt(), 0, 100);
    const bool appReports = !options.isSet(QStringLiteral("no-app-reports"));
    try {
        int largest = -1;
        RunFigures figures;
        for (const QString &size :
             options.value(QStringLiteral("devices")).split(QLatin1Char(','))) {
            const RunFigures these = run(program, size.toInt(), loads, assigned, appReports);
            if (size.toInt() > largest) {
                largest = size.toInt();
                figures = these;
            }
        }
        std::printf("ratio load/transfer %.2f\n",
                    figures.transferMs > 0 ? figures.readyMs / figures.transferMs : 0.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// Locking a whole fleet from the fleet screen's controller: select every device (Ctrl+A), send
// LOCK to all of them through the device service, at most 6 requests at a time (as many as Qt's
// network access opens to one host), and reload the fleet once at the end. Measures the wall
// time, the most command requests the development Central saw open at once, and the UI thread's
// longest stall meanwhile.
//
//   brevant-bulk-lock-bench [--devices N] [--latency-ms MS] [--fail FRACTION] [--central PATH]
//
// The development Central runs as a child process on 127.0.0.1 with the given latency on every
// reply; the panel side is the real client, gateway, device service, assignment store and
// controller, with the credentials in memory and the database in a temporary folder. The stall is
// the longest gap between two ticks of a 1 ms timer on the UI thread (no window is drawn).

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
#include "stall_watch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cstdio>

namespace {

const QString clientId = QStringLiteral("bench-client");
const QString clientSecret = QStringLiteral("bench-secret");

// Runs the event loop until the task is done (a plain loop: the watch sees every gap).
void runLoop(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    auto running = quitWhenDone(std::move(task), &loop, &done);
    if (!done)
        loop.exec();
}

QCoro::Task<QJsonObject> centralLog(QString baseUrl) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/dev/log")));
    request.setRawHeader("X-Instance-Client-Id", clientId.toUtf8());
    request.setRawHeader("X-Instance-Client-Secret", clientSecret.toUtf8());
    QNetworkReply *reply = co_await network.get(request);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    co_return QJsonDocument::fromJson(body).object();
}

int run(const QString &program, int devices, int latencyMs, double fail) {
    IsolatedProfile profile;
    awaitTask(LocalDatabase::initialize());
    QStringList faults{QStringLiteral("--latency-ms"), QString::number(latencyMs)};
    if (fail > 0)
        faults << QStringLiteral("--fail-commands") << QString::number(fail);
    CentralProcess central(program, devices, clientId, clientSecret, faults);

    auto secrets = std::make_shared<MemorySecureStore>();
    secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), clientId);
    secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey), clientSecret);
    auto client = std::make_shared<CentralClient>(central.url());
    auto service =
        std::make_shared<DeviceService>(std::make_shared<CentralGateway>(client, secrets));
    DevicesController controller(service, std::make_shared<AssignmentStore>());
    runLoop(controller.load());
    if (controller.status() != ViewStatus::Ready)
        throw std::runtime_error("load failed: " + controller.error().toStdString());

    StallWatch watch;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    runLoop(controller.selectAllVisible());
    const double selectMs = double(clock.nsecsElapsed()) / 1e6;
    const double selectStallMs = watch.longestMs();
    int notifications = 0;
    QObject::connect(&controller, &DevicesController::changed, [&] { ++notifications; });
    runLoop(controller.runBulk(QStringLiteral("LOCK"), controller.selectedTargets()));
    const double wallMs = double(clock.nsecsElapsed()) / 1e6;
    watch.stop();

    const QJsonObject log = awaitTask(centralLog(central.url()), 30000);
    std::printf("%d devices selected (select all: %.1f ms, longest stall %.1f ms); LOCK with %d ms "
                "latency%s\n"
                "  %s\n"
                "  wall time, select to reloaded   %9.1f ms (%.1f devices/s)\n"
                "  command requests at Central     %9d\n"
                "  most requests open at once      %9d\n"
                "  UI thread's longest stall       %9.1f ms (at %.0f ms)\n"
                "  notifications of the controller %9d\n"
                "  peak RSS (VmHWM)                %9lld MB\n",
                controller.selectedCount(), selectMs, selectStallMs, latencyMs,
                fail > 0 ? qPrintable(QStringLiteral(", %1 % failing").arg(fail * 100)) : "",
                qPrintable(controller.bulkSummary()), wallMs, devices / (wallMs / 1000),
                log.value(QStringLiteral("command_requests")).toInt(),
                log.value(QStringLiteral("commands_in_flight_max")).toInt(), watch.longestMs(),
                watch.longestAtMs(), notifications,
                static_cast<long long>(statusKb("VmHWM") / 1024));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("devices"), QStringLiteral("Fleet size."),
                       QStringLiteral("N"), QStringLiteral("50000")});
    options.addOption({QStringLiteral("latency-ms"),
                       QStringLiteral("The development Central's delay on every reply."),
                       QStringLiteral("MS"), QStringLiteral("20")});
    options.addOption({QStringLiteral("fail"),
                       QStringLiteral("Fraction of the devices whose commands Central refuses."),
                       QStringLiteral("FRACTION"), QStringLiteral("0")});
    options.addOption({QStringLiteral("central"),
                       QStringLiteral("The development Central's program (default: beside this "
                                      "one)."),
                       QStringLiteral("PATH")});
    options.process(app);
    const QString program =
        options.isSet(QStringLiteral("central"))
            ? options.value(QStringLiteral("central"))
            : QCoreApplication::applicationDirPath() + QStringLiteral("/brevant-central-dev");
    try {
        return run(program, options.value(QStringLiteral("devices")).toInt(),
                   options.value(QStringLiteral("latency-ms")).toInt(),
                   options.value(QStringLiteral("fail")).toDouble());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

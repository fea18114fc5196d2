// Time and peak memory of reading a large fleet reply: the fast in-place reader against the
// QJsonDocument reading, on generated realistic AMAPI device resources.
//
//   brevant-bench-fleet-parse [--devices N] [--runs R] [--no-reference]
//
// Peak memory is measured per step as the rise of the resident set's high-water mark over the
// resident set at the start of the step (Linux: /proc/self/status VmHWM, reset through
// /proc/self/clear_refs).

#include "fleet_items.h"
#include "fleet_reader.h"
#include "fleet_sample.h"
#include "proc_status.h"
#include "reply_reading.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <simdjson.h>
#include <string_view>

#include <sys/resource.h>

namespace {

void resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// CPU time of the whole process (all threads), less sensitive than wall time to a busy machine.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Step {
    double firstMs = 0;
    double bestMs = 1e18;
    double bestCpuMs = 1e18;
    qint64 peakRiseKb = 0;
    qint64 afterRiseKb = 0;
    size_t devices = 0;
};

// Runs `read` `runs` times, after `prepare` (not measured); `read` returns the number of devices
// it produced (and frees them).
Step measure(int runs, const std::function<size_t()> &read,
             const std::function<void()> &prepare = {}) {
    Step step;
    for (int run = 0; run < runs; ++run) {
        if (prepare)
            prepare();
        releaseReadingMemory();
        const qint64 before = statusKb("VmRSS");
        resetPeak();
        QElapsedTimer timer;
        const double cpuBefore = cpuMs();
        timer.start();
        step.devices = read();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        step.bestCpuMs = std::min(step.bestCpuMs, cpuMs() - cpuBefore);
        step.peakRiseKb = std::max(step.peakRiseKb, statusKb("VmHWM") - before);
        step.afterRiseKb = statusKb("VmRSS") - before;
        if (run == 0)
            step.firstMs = ms;
        step.bestMs = std::min(step.bestMs, ms);
    }
    return step;
}

void report(const char *name, const Step &step) {
    std::printf("%-44s %6zu devices  wall: first %7.0f ms, best %7.0f ms  cpu: best %7.0f ms  "
                "peak +%4lld MB  after +%4lld MB\n",
                name, step.devices, step.firstMs, step.bestMs, step.bestCpuMs,
                static_cast<long long>(step.peakRiseKb / 1024),
                static_cast<long long>(step.afterRiseKb / 1024));
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("devices"), QStringLiteral("Devices in the fleet."),
                       QStringLiteral("N"), QStringLiteral("50000")});
    options.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each reading."),
                       QStringLiteral("R"), QStringLiteral("3")});
    options.addOption({QStringLiteral("no-reference"),
                       QStringLiteral("Leave out the QJsonDocument reading (seconds per run).")});
    options.process(app);
    const int count = options.value(QStringLiteral("devices")).toInt();
    const int runs = std::max(1, options.value(QStringLiteral("runs")).toInt());
    const QString baseUrl = QStringLiteral("http://127.0.0.1:8000");

    // A reply body as the network hands it over: exactly sized, no spare capacity.
    QByteArray generated = sampleFleetJson(count, 1, false);
    const HttpReply reply{200, QByteArray(generated.constData(), generated.size())};
    generated = QByteArray();
    releaseReadingMemory();
    std::printf("fleet reply: %d devices, %.1f MB of JSON (%.2f KB per device)\n", count,
                double(reply.body.size()) / (1024.0 * 1024.0),
                double(reply.body.size()) / 1024.0 / count);

    if (!readFleetFast(reply.body)) {
        std::fprintf(stderr, "the fast reading fell back on the generated fleet\n");
        return 1;
    }

    if (!options.isSet(QStringLiteral("no-reference"))) {
        const Step reference =
            measure(runs, [&] { return readFleetReference(reply, baseUrl).size(); });
        report("QJsonDocument reading (readFleetReference)", reference);
    }
    const Step fast = measure(runs, [&] { return readFleet(reply, baseUrl).size(); });
    report("fast reading, padded copy (readFleet)", fast);

    // The panel's path: the body moves to a worker that pads it in place, reads, and trims.
    HttpReply own;
    const Step offThread = measure(
        runs,
        [&] {
            size_t devices = 0;
            bool done = false;
            auto run = [&]() -> QCoro::Task<void> {
                devices = (co_await readFleetOffThread(std::move(own), baseUrl)).size();
                done = true;
                QCoreApplication::quit();
            };
            auto task = run();
            if (!done)
                QCoreApplication::exec();
            return devices;
        },
        [&] {
            // As the client hands a body over: with its declared length and 64 bytes to spare.
            QByteArray body;
            body.reserve(reply.body.size() + 64);
            body.append(reply.body);
            own = HttpReply{200, std::move(body)};
        });
    report("fast reading on a worker (readFleetOffThread)", offThread);

    // The floor: one bare pass over the structure of the same bytes (strings, nesting and the
    // items' bounds found, nothing read), and simdjson's own UTF-8 check.
    const std::string_view text(reply.body.constData(), std::size_t(reply.body.size()));
    const Step bare = measure(runs, [&] {
        size_t items = 0;
        const std::function<void()> restart = [&] {
            items = 0;
        };
        const std::function<void(std::string_view)> item = [&](std::string_view) {
            ++items;
        };
        const bool valid = simdjson::validate_utf8(text.data(), text.size());
        return scanFleetItems(text, restart, item) == FleetItemsScan::Scanned && valid ? items : 0;
    });
    report("bare structural pass (scan + UTF-8 check)", bare);
    std::printf("ratio reading/structural pass %.2f (worker, best of each)\n",
                bare.bestMs > 0 ? offThread.bestMs / bare.bestMs : 0.0);
    return 0;
}

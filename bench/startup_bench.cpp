// The panel's start with a large fleet: from the start of the panel's process to the first
// frame that shows the dashboard, and to the first frame that shows rows of the fleet, with the
// development Central serving N devices.
//
//   brevant-bench-startup [--devices N] [--runs R] [--central PATH]
//
// Each run is a fresh process (this program started again with --child), so that the figures
// include the process's own start: loading libraries, the QML engine, the database, the first
// frames. The profile has both first-run flags set, so the panel opens straight on the
// dashboard; its database is created by the first run, which warms the disk cache and is
// reported apart. Credentials are held in memory (the secure store is not part of the figure).
// Run it under a display or `xvfb-run -a -s "-screen 0 1280x800x24"` to include real rendering.
//
// A frame "shows" something when the item was visible as the frame was prepared (checked on the
// GUI thread after the animations of that frame) and the frame has then been swapped.

#include "bench_figures.h"
#include "central_process.h"
#include "memory_secure_store.h"
#include "service_registry.h"
#include "setup_state.h"
#include "startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "qml_plugins.h"

namespace {

// Arguments for the development Central beyond the fleet size (--no-app-reports).
QStringList centralArguments;

const QString clientId = QStringLiteral("bench-client");
const QString clientSecret = QStringLiteral("bench-secret");
constexpr int giveUpMs = 180000;

// Milliseconds since this process was started by the kernel (clock-tick resolution, 10 ms).
double msSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which may hold spaces) start behind its closing bracket;
    // starttime is field 22, the 20th after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000 / double(sysconf(_SC_CLK_TCK));
}

bool shows(QQuickItem *root, bool (*match)(const QQuickItem *)) {
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (!item->isVisible())
            continue;
        if (match(item))
            return true;
        pending.append(item->childItems());
    }
    return false;
}

bool isDashboard(const QQuickItem *item) {
    return item->objectName() == QLatin1String("dashboardScreen");
}

bool isFleetRow(const QQuickItem *item) {
    return item->objectName().startsWith(QLatin1String("deviceRow_"));
}

// Watches the frames of the panel's window and prints both figures once the rows are shown.
class FrameWatch : public QObject {
public:
    FrameWatch(QQuickWindow *window, double startMs)
        : _window(window)
        , _startMs(startMs) {
        _clock.start();
        connect(window, &QQuickWindow::afterAnimating, this, &FrameWatch::_prepared);
        connect(window, &QQuickWindow::frameSwapped, this, &FrameWatch::_swapped,
                Qt::QueuedConnection);
        QTimer::singleShot(giveUpMs, this, [] {
            std::fprintf(stderr, "no fleet rows within %d s\n", giveUpMs / 1000);
            QCoreApplication::exit(1);
        });
    }

private:
    double _now() const { return _startMs + double(_clock.nsecsElapsed()) / 1e6; }

    void _prepared() {
        if (!_dashboardPrepared)
            _dashboardPrepared = shows(_window->contentItem(), isDashboard);
        if (_dashboardPrepared && !_rowsPrepared)
            _rowsPrepared = shows(_window->contentItem(), isFleetRow);
    }

    void _swapped() {
        if (_dashboardPrepared && _dashboardMs < 0)
            _dashboardMs = _now();
        if (_rowsPrepared && _rowsMs < 0) {
            _rowsMs = _now();
            std::printf("first-frame %.1f rows %.1f\n", _dashboardMs, _rowsMs);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    }

    QQuickWindow *_window;
    double _startMs;
    QElapsedTimer _clock;
    bool _dashboardPrepared = false;
    bool _rowsPrepared = false;
    double _dashboardMs = -1;
    double _rowsMs = -1;
};

// One start of the panel, in this process.
int runChild(int argc, char *argv[], const QString &centralUrl, double startMs) {
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Brevant MDM"));
    PanelOptions options;
    options.centralUrl = centralUrl;
    return runGuiApplication(
        argc, argv,
        [options, startMs](ServiceRegistry *registry,
                           QQmlApplicationEngine *engine) -> QCoro::Task<void> {
            registry->registerInstance<SecureStore>(
                MemorySecureStore::holding(clientId, clientSecret));
            QQuickWindow *window = co_await startPanel(registry, engine, options);
            if (!window) {
                QCoreApplication::exit(1);
                co_return;
            }
            new FrameWatch(window, startMs);
        });
}

int runParent(const QString &central, int devices, int runs) {
    QTemporaryDir profile;
    const QString config = profile.filePath(QStringLiteral("config"));
    {
        QSettings flags(config + QStringLiteral("/Brevant/Brevant MDM.conf"), QSettings::IniFormat);
        flags.setValue(SetupState::dbReadyKey, true);
        flags.setValue(SetupState::adminCreatedKey, true);
    }
    CentralProcess centralProcess(central, devices, clientId, clientSecret, centralArguments);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), profile.filePath(QStringLiteral("data")));
    std::vector<double> frames, rows;
    for (int i = 0; i <= runs; ++i) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), centralProcess.url()});
        if (!child.waitForFinished(giveUpMs + 10000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed\n", i);
            return 1;
        }
        double frame = 0, row = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "first-frame %lf rows %lf",
                        &frame, &row) != 2) {
            std::fprintf(stderr, "run %d printed no figures\n", i);
            return 1;
        }
        if (i == 0) {
            std::printf("%d devices; first run (creates the database): first frame %.0f ms, "
                        "fleet rows %.0f ms\n",
                        devices, frame, row);
            continue;
        }
        frames.push_back(frame);
        rows.push_back(row);
    }
    std::printf("  process start -> dashboard's first frame  median %6.0f ms  max %6.0f ms\n"
                "  process start -> first fleet rows shown   median %6.0f ms  max %6.0f ms\n"
                "  (%d runs)\n",
                median(frames), *std::max_element(frames.begin(), frames.end()), median(rows),
                *std::max_element(rows.begin(), rows.end()), runs);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    const double startMs = msSinceProcessStart();
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        const QString url = QString::fromLocal8Bit(argv[2]);
        int childArgc = 1;
        return runChild(childArgc, argv, url, startMs);
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("devices"), QStringLiteral("Fleet size."),
                       QStringLiteral("N"), QStringLiteral("50000")});
    options.addOption({QStringLiteral("runs"),
                       QStringLiteral("Measured starts (after one first start)."),
                       QStringLiteral("R"), QStringLiteral("5")});
    options.addOption({QStringLiteral("central"),
                       QStringLiteral("The development Central's program (default: beside this "
                                      "one)."),
                       QStringLiteral("PATH")});
    options.addOption({QStringLiteral("no-app-reports"),
                       QStringLiteral("The Central's devices without applicationReports.")});
    options.process(app);
    if (options.isSet(QStringLiteral("no-app-reports")))
        centralArguments << QStringLiteral("--no-app-reports");
    const QString central =
        options.isSet(QStringLiteral("central"))
            ? options.value(QStringLiteral("central"))
            : QCoreApplication::applicationDirPath() + QStringLiteral("/brevant-central-dev");
    try {
        return runParent(central, std::max(1, options.value(QStringLiteral("devices")).toInt()),
                         std::max(1, options.value(QStringLiteral("runs")).toInt()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

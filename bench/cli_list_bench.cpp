// `brevant-panel devices list --format csv` as an administrator's script runs it: a fresh process
// per run, against the development Central (a child process of its own), with a share of the
// devices assigned in the local database. Measures each run's wall time (start to exit), its CPU
// time and peak resident memory (the child's rusage from wait4; CPU time says more than wall time
// on a machine that others share), and checks that the CSV holds every device.
//
//   scripts/with-keyring build/bin/brevant-bench-cli-list [--devices N] [--runs R]
//                        [--assigned PERCENT] [--format csv|json|table]
//
// The secure store must be reachable (hence with-keyring): the panel reads the credentials from
// it on every run, as it does in use. One warm-up run is not counted.

#include "bench_figures.h"
#include "central_process.h"
#include "isolated_profile.h"
#include "raw_sqlite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Arguments for the development Central beyond the fleet size (--no-app-reports).
QStringList centralArguments;

const QString clientId = QStringLiteral("bench-client");
const QString clientSecret = QStringLiteral("bench-secret");

struct Measured {
    int exitCode = -1;
    double wallMs = 0;
    double cpuMs = 0; // user and system time of the process and its threads
    long peakKb = 0;
    QByteArray out;
};

// Runs the panel with standard output into a file, and takes the exit status and the resource
// use of exactly that child.
Measured measure(const QString &panel, const QStringList &args) {
    QTemporaryFile output;
    if (!output.open())
        throw std::runtime_error("no temporary file");
    std::vector<QByteArray> storage{QFile::encodeName(panel)};
    for (const QString &arg : args)
        storage.push_back(arg.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("could not start the panel");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw std::runtime_error("wait4 failed");
    Measured m;
    m.wallMs = double(clock.nsecsElapsed()) / 1e6;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKb = usage.ru_maxrss;
    m.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    output.seek(0);
    m.out = output.readAll();
    return m;
}

int run(const QString &panel, const QString &centralProgram, int devices, int runs,
        int assignedPercent, const QString &format) {
    IsolatedProfile profile; // the children inherit its XDG folders
    CentralProcess central(centralProgram, devices, clientId, clientSecret, centralArguments);
    qputenv("BREVANT_CENTRAL_URL", central.url().toUtf8());

    QProcess store;
    store.start(panel, {QStringLiteral("--set-credentials")});
    store.write((clientId + u'\n' + clientSecret + u'\n').toUtf8());
    store.closeWriteChannel();
    store.waitForFinished(30000);
    if (store.exitCode() != 0)
        throw std::runtime_error("--set-credentials failed (run inside scripts/with-keyring): " +
                                 store.readAllStandardError().toStdString());

    const QStringList args{QStringLiteral("devices"), QStringLiteral("list"),
                           QStringLiteral("--format"), format};
    // The warm-up also creates the database, which then gets the assignments.
    const Measured warmUp = measure(panel, args);
    if (warmUp.exitCode != 0)
        throw std::runtime_error("the panel failed: exit " + std::to_string(warmUp.exitCode));
    {
        RawSqlite raw(profile.databaseFile());
        raw.exec(QStringLiteral("BEGIN"));
        const QList<QByteArray> lines = warmUp.out.split('\n');
        int assigned = 0;
        for (qsizetype i = 1; format == QLatin1String("csv") && i < lines.size(); ++i) {
            const QString id = QString::fromUtf8(lines.at(i).split(',').value(0)).trimmed();
            if (id.isEmpty() || int(i % 100) >= assignedPercent)
                continue;
            raw.exec(QStringLiteral("INSERT INTO device_assignments VALUES ('%1', 'Person %2', "
                                    "'person%2@corp.example', '2025-01-01T00:00:00.000')")
                         .arg(id)
                         .arg(i));
            ++assigned;
        }
        raw.exec(QStringLiteral("COMMIT"));
        std::printf("%d devices, %d assigned, %d runs of: brevant-panel %s\n", devices, assigned,
                    runs, qPrintable(args.join(u' ')));
    }

    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> peak;
    qsizetype bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const Measured m = measure(panel, args);
        if (m.exitCode != 0)
            throw std::runtime_error("the panel failed: exit " + std::to_string(m.exitCode));
        if (format == QLatin1String("csv") && m.out.count("\r\n") != devices + 1)
            throw std::runtime_error("the CSV does not hold every device");
        wall.push_back(m.wallMs);
        cpu.push_back(m.cpuMs);
        peak.push_back(double(m.peakKb) / 1024);
        bytes = m.out.size();
    }
    std::printf("  wall time    median %7.0f ms  max %7.0f ms\n"
                "  CPU time     median %7.0f ms  max %7.0f ms (user + system, all threads)\n"
                "  peak RSS     median %7.0f MB  max %7.0f MB\n"
                "  output       %.1f MB\n",
                median(wall), *std::max_element(wall.begin(), wall.end()), median(cpu),
                *std::max_element(cpu.begin(), cpu.end()), median(peak),
                *std::max_element(peak.begin(), peak.end()), double(bytes) / 1e6);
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
    options.addOption({QStringLiteral("runs"), QStringLiteral("Measured runs."),
                       QStringLiteral("R"), QStringLiteral("5")});
    options.addOption({QStringLiteral("assigned"),
                       QStringLiteral("Percentage of devices with an assignment (csv only)."),
                       QStringLiteral("PERCENT"), QStringLiteral("30")});
    options.addOption({QStringLiteral("format"), QStringLiteral("csv, json or table."),
                       QStringLiteral("FORMAT"), QStringLiteral("csv")});
    options.addOption({QStringLiteral("no-app-reports"),
                       QStringLiteral("The Central's devices without applicationReports.")});
    options.process(app);
    if (options.isSet(QStringLiteral("no-app-reports")))
        centralArguments << QStringLiteral("--no-app-reports");
    const QString dir = QCoreApplication::applicationDirPath();
    try {
        return run(dir + QStringLiteral("/brevant-panel"),
                   dir + QStringLiteral("/brevant-central-dev"),
                   options.value(QStringLiteral("devices")).toInt(),
                   std::max(1, options.value(QStringLiteral("runs")).toInt()),
                   std::clamp(options.value(QStringLiteral("assigned")).toInt(), 0, 100),
                   options.value(QStringLiteral("format")));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// brevant-central-dev: a development Central for trying and testing the panel end to end.

#include "dev_central.h"
#include "dev_options.h"
#include "dev_signing.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_WIN)
// Ctrl+C, Ctrl+Break or the console closing: the handler runs on a thread of its own, so the quit
// is queued to the event loop.
BOOL WINAPI onConsoleEvent(DWORD) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
    return TRUE;
}

// QProcess::terminate() and taskkill without /F post WM_CLOSE to the main thread: a console
// program has no window to receive it, so the thread message is caught here and ends the loop.
class CloseMessageFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override {
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == nullptr && msg->message == WM_CLOSE) {
            QCoreApplication::quit();
            return true;
        }
        return false;
    }
};

bool watchTerminationSignals(QCoreApplication &app) {
    static CloseMessageFilter closeFilter;
    app.installNativeEventFilter(&closeFilter);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}
#else

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop reads the pipe and quits.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

bool watchTerminationSignals(QCoreApplication &app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}
#endif

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevant-central-dev"));

    if (isSignCommand(QCoreApplication::arguments()))
        return runSignCommand(QCoreApplication::arguments());

    const DevOptionsOutcome outcome =
        parseDevOptions(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (!outcome.options) {
        std::fputs(qPrintable(outcome.message + QLatin1Char('\n')),
                   outcome.exitCode == 0 ? stdout : stderr);
        return outcome.exitCode;
    }
    if (!watchTerminationSignals(app)) {
        std::fputs("Cannot install the SIGTERM/SIGINT handlers.\n", stderr);
        return 1;
    }

    const DevOptions &options = *outcome.options;
    DevCentral central(options.config);
    QString error;
    const quint16 port = central.listenLoopback(options.port, &error);
    if (port == 0) {
        std::fputs(qPrintable(error + QLatin1Char('\n')), stderr);
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%u\n", unsigned(port));
    std::fflush(stdout);
    if (options.config.logRequests)
        std::fprintf(stderr, "%d sample devices of %s, seed %llu\n", central.fleet().size(),
                     central.fleet().enterpriseName().constData(),
                     static_cast<unsigned long long>(options.config.seed));
    return app.exec();
}

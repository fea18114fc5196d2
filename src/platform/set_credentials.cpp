#include "set_credentials.h"

#include "failure.h"
#include "secure_store.h"

#include <QTextStream>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Turns the echo of standard input off for its lifetime, so that the secret is not shown as it
// is typed, and puts the terminal back as it was when it goes (also on failure).
class EchoOff {
public:
    EchoOff() {
#if defined(Q_OS_WIN)
        _input = GetStdHandle(STD_INPUT_HANDLE);
        if (GetConsoleMode(_input, &_saved))
            _active = SetConsoleMode(_input, _saved & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
#elif defined(Q_OS_UNIX)
        if (tcgetattr(STDIN_FILENO, &_saved) != 0)
            return;
        termios quiet = _saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL; // still move to the next line on Enter
        _active = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
#endif
    }
    ~EchoOff() {
        if (!_active)
            return;
#if defined(Q_OS_WIN)
        SetConsoleMode(_input, _saved);
#elif defined(Q_OS_UNIX)
        tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
#endif
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    bool _active = false;
#if defined(Q_OS_WIN)
    HANDLE _input = nullptr;
    DWORD _saved = 0;
#elif defined(Q_OS_UNIX)
    termios _saved{};
#endif
};

QString storeFailure(QString reason) {
    while (reason.endsWith(u'.'))
        reason.chop(1);
    QString text =
        QStringLiteral("Could not store the credentials in the secure store: %1.").arg(reason);
#if defined(Q_OS_LINUX)
    text += QStringLiteral(" Is a Secret Service (gnome-keyring) running and unlocked?");
#endif
    return text;
}

} // namespace

QCoro::Task<int> runSetCredentials(SecureStore &store, QTextStream &in, QTextStream &out,
                                   QTextStream &err, bool interactive) {
    if (interactive)
        err << "Central client ID: " << Qt::flush;
    const QString clientId = in.readLine().trimmed();
    if (clientId.isEmpty()) {
        err << "The client ID is empty; nothing was stored.\n" << Qt::flush;
        co_return 1;
    }

    QString clientSecret;
    if (interactive) {
        err << "Central client secret (not shown): " << Qt::flush;
        EchoOff echoOff;
        clientSecret = in.readLine().trimmed();
#if defined(Q_OS_WIN)
        // A console without echo does not show the Enter either: move to the next line here.
        err << '\n' << Qt::flush;
#endif
    } else {
        clientSecret = in.readLine().trimmed();
    }
    if (clientSecret.isEmpty()) {
        err << "The client secret is empty; nothing was stored.\n" << Qt::flush;
        co_return 1;
    }

    QString failure;
    bool unavailable = false;
    try {
        co_await store.write(QString::fromLatin1(InstanceCredentials::clientIdKey), clientId);
        co_await store.write(QString::fromLatin1(InstanceCredentials::clientSecretKey),
                             clientSecret);
    } catch (const SecureStoreUnavailable &e) {
        failure = e.description();
        unavailable = true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!failure.isNull()) {
        // No store at all is said the same way as when the window or a command finds none.
        err << (unavailable ? failure : storeFailure(failure)) << '\n' << Qt::flush;
        co_return 1;
    }
    out << QStringLiteral("Stored the Central client ID and client secret in the secure store "
                          "(service “%1”, keys “%2” and “%3”).\n")
               .arg(QString::fromLatin1(SecureStore::serviceName),
                    QString::fromLatin1(InstanceCredentials::clientIdKey),
                    QString::fromLatin1(InstanceCredentials::clientSecretKey))
        << Qt::flush;
    co_return 0;
}

#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

// Starts a downloaded, verified installer silently: an MSI package through msiexec, anything else
// as a program with the usual silent-install switches. The installer is started detached (not
// waited for, its input and output not connected to the panel, outliving it), without a shell,
// the path passed as one argument with its letter case unchanged.
class UpdateInstaller {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };
    // Starts a program detached; true when it was started. The panel starts real processes;
    // tests put a recorder here, which is called on the caller's thread. The real start runs
    // on a worker thread on Windows: it waits there while Windows asks for the administrator's
    // consent.
    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit UpdateInstaller(Starter starter = startDetached);
    virtual ~UpdateInstaller() = default;

    // ".msi" in any letter case: msiexec /i {path} /qn /norestart; otherwise {path} itself with
    // /VERYSILENT /NORESTART /SP-.
    static Command commandFor(const QString &path);
    // How commandFor starts the file: "msi" (through msiexec) or "program" (the file itself).
    // The release signature binds it.
    static QString launchMode(const QString &path);

    // Starts the installer at `path`. Where a file needs an execute permission to be started,
    // the installer file is given it first. Answers false when it could not be started, for
    // whatever reason.
    virtual QCoro::Task<bool> launch(QString path);

    // The real start, without a command interpreter. On Linux standard input, output and error
    // are the null device. On Windows through ShellExecuteEx, which (unlike CreateProcess) starts
    // an installer that requires administrator rights, after the consent prompt; false when it
    // could not start or the administrator declined.
    static bool startDetached(const QString &program, const QStringList &arguments);

    // The arguments as one Windows command line that the C runtime splits back into exactly
    // these arguments: an argument with a space, a tab or a quote, or an empty one, is quoted;
    // backslashes are doubled only where they precede a quote.
    static QString windowsCommandLine(const QStringList &arguments);

private:
    Starter _starter;
    bool _realStart = false;
};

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
    // tests put a recorder here, which is called on the caller's thread.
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
    // are the null device; on Windows a program that requires administrator rights is started
    // after the consent prompt, and false when the administrator declined.
    static bool startDetached(const QString &program, const QStringList &arguments);

private:
    Starter _starter;
    // The real start, which on Windows runs on a worker thread.
    bool _realStart = false;
};

#include "update_installer.h"

#include <QCoroFuture>
#include <QFile>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool startGuarded(const UpdateInstaller::Starter &starter,
                  const UpdateInstaller::Command &command) {
    try {
        return starter && starter(command.program, command.arguments);
    } catch (...) {
        return false;
    }
}

} // namespace

UpdateInstaller::UpdateInstaller(Starter starter)
    : _starter(std::move(starter)) {
    using Function = bool (*)(const QString &, const QStringList &);
    const Function *function = _starter.target<Function>();
    _realStart = function && *function == &UpdateInstaller::startDetached;
}

QString UpdateInstaller::launchMode(const QString &path) {
    return path.endsWith(QLatin1String(".msi"), Qt::CaseInsensitive) ? QStringLiteral("msi")
                                                                     : QStringLiteral("program");
}

UpdateInstaller::Command UpdateInstaller::commandFor(const QString &path) {
    if (launchMode(path) == QLatin1String("msi"))
        return {QStringLiteral("msiexec"),
                {QStringLiteral("/i"), path, QStringLiteral("/qn"), QStringLiteral("/norestart")}};
    return {path,
            {QStringLiteral("/VERYSILENT"), QStringLiteral("/NORESTART"), QStringLiteral("/SP-")}};
}

QCoro::Task<bool> UpdateInstaller::launch(QString path) {
    const Command command = commandFor(path);
#if defined(Q_OS_WIN)
    // An installer that requires administrator rights is started after Windows asked for the
    // administrator's consent, and the start waits for the answer: the real start runs on a worker
    // thread so that the window keeps drawing meanwhile. A recorder stays on this thread.
    if (_realStart) {
        // The job and its future are named: MinGW's GCC 12 corrupted the heap when the
        // capturing lambda was a temporary of the awaited expression.
        const auto job = [command] {
            return startGuarded(&UpdateInstaller::startDetached, command);
        };
        QFuture<bool> started = QtConcurrent::run(job);
        const bool result = co_await started;
        co_return result;
    }
#else
    // The download is written without execute permission; the verified file is given it just
    // before it is started, for its owner only.
    if (command.program == path) {
        QFile file(path);
        if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
            co_return false;
    }
#endif
    co_return startGuarded(_starter, command);
}

bool UpdateInstaller::startDetached(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#if !defined(Q_OS_WIN)
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#endif
    // On Windows, where CreateProcess refuses a program that requires administrator rights
    // (ERROR_ELEVATION_REQUIRED), QProcess starts it again through ShellExecuteEx with the
    // "runas" verb, which shows the consent prompt; it cannot redirect that start's standard
    // handles, and a windowed installer has none to redirect.
    return process.startDetached();
}

#include "update_installer.h"

#include <QFile>
#include <QProcess>

UpdateInstaller::UpdateInstaller(Starter starter)
    : _starter(std::move(starter)) {}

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
#if !defined(Q_OS_WIN)
    // The download is written without execute permission; the verified file is given it just
    // before it is started, for its owner only.
    if (command.program == path) {
        QFile file(path);
        if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
            co_return false;
    }
#endif
    try {
        co_return _starter &&_starter(command.program, command.arguments);
    } catch (...) {
        co_return false;
    }
}

bool UpdateInstaller::startDetached(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

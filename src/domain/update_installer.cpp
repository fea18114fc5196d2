#include "update_installer.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#if defined(Q_OS_WIN)
// windows.h first: the others need its definitions.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#endif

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
    // The real start waits while Windows asks for the administrator's consent: off this thread.
    if (_realStart)
        co_return co_await QtConcurrent::run(
            [starter = _starter, command] { return startGuarded(starter, command); });
    co_return startGuarded(_starter, command);
#else
    // The download is written without execute permission; the verified file is given it just
    // before it is started, for its owner only.
    if (command.program == path) {
        QFile file(path);
        if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
            co_return false;
    }
    co_return startGuarded(_starter, command);
#endif
}

bool UpdateInstaller::startDetached(const QString &program, const QStringList &arguments) {
#if defined(Q_OS_WIN)
    // The shell's start is the one that goes through the consent prompt when the installer's
    // manifest asks for administrator rights; it may use COM, so COM is set up on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring parameters = windowsCommandLine(arguments).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // No error box of the shell's own: a failure is the panel's to report.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool started = ShellExecuteExW(&info);
    if (SUCCEEDED(com))
        CoUninitialize();
    return started;
#else
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
#endif
}

QString UpdateInstaller::windowsCommandLine(const QStringList &arguments) {
    QStringList quoted;
    for (const QString &argument : arguments) {
        const bool plain = !argument.isEmpty() && !argument.contains(QLatin1Char(' ')) &&
                           !argument.contains(QLatin1Char('\t')) &&
                           !argument.contains(QLatin1Char('"'));
        if (plain) {
            quoted.append(argument);
            continue;
        }
        QString out(QLatin1Char('"'));
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stay.
            out += QString(c == QLatin1Char('"') ? backslashes * 2 + 1 : backslashes,
                           QLatin1Char('\\'));
            out += c;
            backslashes = 0;
        }
        // Those before the closing quote are doubled too.
        out += QString(backslashes * 2, QLatin1Char('\\'));
        out += QLatin1Char('"');
        quoted.append(out);
    }
    return quoted.join(QLatin1Char(' '));
}

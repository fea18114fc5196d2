#include "panel_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <cerrno>
#include <chrono>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Warnings only: what keeps a later start from reaching this panel.
Q_LOGGING_CATEGORY(lcPanel, "brevant.panel", QtWarningMsg)

namespace {

const QByteArray frontRequest = QByteArrayLiteral("front\n");

QString currentUser() {
#if defined(Q_OS_UNIX)
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

QString installationKey(const QString &dataFolder) {
    const QFileInfo data(dataFolder);
    const QString path =
        data.canonicalFilePath().isEmpty() ? data.absoluteFilePath() : data.canonicalFilePath();
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(20));
}

#if defined(Q_OS_UNIX)
// A folder of this user's that nobody else may enter: made 0700 when missing, a folder of the
// user's own with a wider mode is narrowed, and anything else (a link, a file, a folder of
// another user) is refused.
bool privateFolder(const QString &path, QString *error) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = qt_error_string(errno);
        return false;
    }
    struct stat st = {};
    if (::lstat(name.constData(), &st) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = QStringLiteral("it is not a folder of this user's");
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        *error = qt_error_string(errno);
        return false;
    }
    return true;
}
#endif

} // namespace

PanelInstance::PanelInstance(const QString &dataFolder, const QString &userLockFolder)
    : _dataFolder(dataFolder)
    , _userLockFolder(userLockFolder) {
    const QString besideData = QFileInfo(QFileInfo(dataFolder).absolutePath()).absoluteFilePath();
    _lockPath = QDir(besideData).filePath(QStringLiteral("panel.lock"));
}

PanelInstance::~PanelInstance() {
    // Closing the file releases the lock; the process's end does the same.
#if defined(Q_OS_WIN)
    if (_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(_handle));
#else
    if (_handle >= 0)
        ::close(int(_handle));
#endif
}

QString PanelInstance::defaultUserLockFolder() {
#if defined(Q_OS_UNIX)
    return userRuntimeFolder();
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#endif
}

PanelInstance::Outcome PanelInstance::_lock(const QString &path, bool *fallback) {
    *fallback = false;
#if defined(Q_OS_WIN)
    // A folder in the lock's place answers "access denied", as a file of another user would:
    // told apart here, since no lock of the user's own may stand in for it.
    if (QFileInfo(path).isDir()) {
        _error = QStringLiteral("it is a folder");
        return Outcome::failed;
    }
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Not inherited by any child (the server, an installer): only this process holds the lock.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        *fallback = code == ERROR_ACCESS_DENIED || code == ERROR_FILE_NOT_FOUND ||
                    code == ERROR_PATH_NOT_FOUND || code == ERROR_WRITE_PROTECT;
        _error = qt_error_string(int(code));
        return Outcome::failed;
    }
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION)
            return Outcome::heldByAnother;
        _error = qt_error_string(int(code));
        return Outcome::failed;
    }
    _handle = reinterpret_cast<qintptr>(file);
    return Outcome::acquired;
#else
    const QByteArray name = QFile::encodeName(path);
    // Close-on-exec: a child (the server, an installer) never inherits the lock, so it ends with
    // this process.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        // Readable by every user whatever the umask, so that each can take the lock on it.
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0644) != 0644)
            static_cast<void>(::fchmod(fd, 0644));
    } else if (errno == EACCES || errno == EPERM || errno == EROFS) {
        // A lock file that this user may only read serves all the same.
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        const int code = errno;
        *fallback = code == EACCES || code == EPERM || code == EROFS || code == ENOENT;
        _error = qt_error_string(code);
        return Outcome::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return Outcome::heldByAnother;
        _error = qt_error_string(code);
        return Outcome::failed;
    }
    _handle = fd;
    return Outcome::acquired;
#endif
}

PanelInstance::Outcome PanelInstance::acquire() {
    if (_handle != -1)
        return Outcome::acquired;
    _error.clear();
    bool fallback = false;
    Outcome outcome = _lock(_lockPath, &fallback);
    if (outcome != Outcome::failed || !fallback) {
        if (outcome == Outcome::failed)
            _error = QStringLiteral("Could not take the panel's lock %1: %2")
                         .arg(QDir::toNativeSeparators(_lockPath), _error);
        return outcome;
    }
    // The installation's folder cannot serve: the user's own lock, named after the installation.
    const QString installationLock = _lockPath;
    _lockPath = QDir(_userLockFolder)
                    .filePath(QStringLiteral("panel-%1.lock").arg(installationKey(_dataFolder)));
    _userLock = true;
    QString folderError;
#if defined(Q_OS_UNIX)
    if (_userLockFolder.isEmpty() || !privateFolder(_userLockFolder, &folderError)) {
#else
    if (_userLockFolder.isEmpty() || !QDir().mkpath(_userLockFolder)) {
#endif
        _error = QStringLiteral("Could not take the panel's lock %1 (%2), nor one in %3: %4")
                     .arg(QDir::toNativeSeparators(installationLock), _error,
                          QDir::toNativeSeparators(_userLockFolder),
                          folderError.isEmpty() ? QStringLiteral("no such folder") : folderError);
        return Outcome::failed;
    }
    const QString installationError = _error;
    outcome = _lock(_lockPath, &fallback);
    if (outcome == Outcome::failed)
        _error = QStringLiteral("Could not take the panel's lock %1 (%2), nor %3: %4")
                     .arg(QDir::toNativeSeparators(installationLock), installationError,
                          QDir::toNativeSeparators(_lockPath), _error);
    return outcome;
}

QString PanelInstance::alreadyRunningText() {
    return QStringLiteral("Brevant MDM is already running.");
}

QString PanelInstance::userRuntimeFolder(QString *error) {
    QString ignored;
    QString &why = error ? *error : ignored;
#if defined(Q_OS_UNIX)
    // $XDG_RUNTIME_DIR is the user's own and no one else's; anything else is not used.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st = {};
    QString folder;
    if (!runtime.isEmpty() && ::lstat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        folder = QDir(runtime).filePath(QStringLiteral("brevant-panel"));
    else
        folder = QDir(QDir::tempPath()).filePath(QStringLiteral("brevant-panel-") + currentUser());
    if (!privateFolder(folder, &why)) {
        why = QStringLiteral("%1: %2").arg(folder, why);
        return {};
    }
    return folder;
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!QDir().mkpath(folder)) {
        why = QStringLiteral("%1: the folder cannot be made").arg(folder);
        return {};
    }
    return folder;
#endif
}

QString PanelInstance::socketName(const QString &dataFolder, QString *error) {
    const QByteArray key = (installationKey(dataFolder) + u'/' + currentUser()).toUtf8();
    const QString name =
        QStringLiteral("brevant-panel-") +
        QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
#if defined(Q_OS_UNIX)
    // A socket in a folder that only this user can enter: nobody else can take its name first,
    // or answer in this panel's place.
    const QString folder = userRuntimeFolder(error);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
#else
    Q_UNUSED(error);
    return name;
#endif
}

void PanelInstance::listen(std::function<void()> onFront) {
    if (_server)
        return;
    QString error;
    const QString name = socketName(_dataFolder, &error);
    if (name.isEmpty()) {
        qCWarning(lcPanel).noquote()
            << QStringLiteral("Later starts cannot bring this window to the front: no private "
                              "folder for the socket (%1).")
                   .arg(error);
        return;
    }
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket left by a killed panel is stale.
    QLocalServer::removeServer(name);
    if (!_server->listen(name)) {
        qCWarning(lcPanel).noquote()
            << QStringLiteral("Later starts cannot bring this window to the front: could not "
                              "listen on %1: %2")
                   .arg(QDir::toNativeSeparators(name), _server->errorString());
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, [this, onFront] {
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [socket, onFront] {
                // One short line; anything longer or different is dropped.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(64) == frontRequest && onFront)
                    onFront();
                socket->disconnectFromServer();
            });
        }
    });
}

QCoro::Task<void> PanelInstance::askToFront(QString dataFolder) {
    using namespace std::chrono_literals;
    const QString name = socketName(dataFolder);
    if (name.isEmpty())
        co_return;
    QLocalSocket socket;
    if (!co_await qCoro(socket).connectToServer(name, QIODevice::ReadWrite, 1000ms))
        co_return;
    socket.write(frontRequest);
    // Delivered once written out or the first panel has hung up, whichever comes first.
    QTimer settled;
    settled.setSingleShot(true);
    QObject::connect(&socket, &QLocalSocket::bytesWritten, &settled, [&settled, &socket] {
        if (socket.bytesToWrite() == 0)
            settled.start(0);
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &settled,
                     [&settled] { settled.start(0); });
    settled.start(1000ms);
    co_await settled;
    socket.abort();
}

#include "panel_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTimer>

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <chrono>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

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

} // namespace

PanelInstance::PanelInstance(const QString &dataFolder, const QString &userLockFolder)
    : _dataFolder(dataFolder) {
    const QString besideData = QFileInfo(QFileInfo(dataFolder).absolutePath()).absoluteFilePath();
    if (QFileInfo(besideData).isWritable()) {
        _lockPath = QDir(besideData).filePath(QStringLiteral("panel.lock"));
    } else {
        QDir().mkpath(userLockFolder);
        _lockPath = QDir(userLockFolder)
                        .filePath(QStringLiteral("panel-%1.lock").arg(installationKey(dataFolder)));
        _userLock = true;
    }
    _lock = std::make_unique<QLockFile>(_lockPath);
    // Held for as long as the panel runs: never stale by age, only when its process is gone.
    _lock->setStaleLockTime(0);
}

PanelInstance::~PanelInstance() = default;

bool PanelInstance::acquire() {
    if (_lock->tryLock(0))
        return true;
    // A lock left by a killed panel names that panel's process ID. Where the system has given the
    // same number to this very process (Wine hands out the same few IDs after a restart, Windows
    // reuses them too), the holder looks alive; but this process holds no lock yet, so the lock is
    // stale and is taken over.
    qint64 pid = 0;
    QString host;
    QString application;
    if (_lock->getLockInfo(&pid, &host, &application) &&
        pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName() &&
        _lock->removeStaleLockFile())
        return _lock->tryLock(0);
    return false;
}

QString PanelInstance::alreadyRunningText() {
    return QStringLiteral("Brevant MDM is already running.");
}

QString PanelInstance::socketName(const QString &dataFolder) {
    const QByteArray key = (installationKey(dataFolder) + u'/' + currentUser()).toUtf8();
    return QStringLiteral("brevant-panel-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

void PanelInstance::listen(std::function<void()> onFront) {
    if (_server)
        return;
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socketName(_dataFolder);
    // The lock is ours, so a socket left by a killed panel is stale.
    QLocalServer::removeServer(name);
    if (!_server->listen(name))
        return; // later starts then only print their message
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
    QLocalSocket socket;
    if (!co_await qCoro(socket).connectToServer(socketName(dataFolder), QIODevice::ReadWrite,
                                                1000ms))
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

#pragma once

#include <QCoroTask>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// One window of the panel per installation: two panels on one installation would fight over its
// PostgreSQL server, each stopping the other's as left over. The window's start takes a lock that
// belongs to the installation's server and lives beside its data folder, so that panels of two
// users on one machine exclude each other too; where that folder cannot be written, a lock of the
// user's own stands in. The lock is held until the process ends; one left by a killed panel is
// found stale (its process is gone) and taken over. The command line never takes it.
//
// A second start of the same user asks the first one to come to the front over a local socket
// named after the installation and the user.
class PanelInstance : public QObject {
    Q_OBJECT

public:
    // `dataFolder`: the server's data folder; the lock is "panel.lock" in its parent folder.
    // `userLockFolder`: where the user's own lock goes when that folder cannot be written.
    PanelInstance(const QString &dataFolder, const QString &userLockFolder);
    ~PanelInstance() override;

    // Takes the lock. False when another live panel holds it.
    bool acquire();
    // The lock file in use (beside the data folder, or the user's own).
    QString lockPath() const { return _lockPath; }
    bool usesUserLock() const { return _userLock; }

    // First panel: answers the front requests of later starts by calling `onFront`.
    void listen(std::function<void()> onFront);
    // Later start: asks the first panel of this user to come to the front. Ends after the
    // request was delivered, or at once when nothing of this user's answers, within 2 seconds.
    static QCoro::Task<void> askToFront(QString dataFolder);

    // "Brevant MDM is already running."
    static QString alreadyRunningText();

private:
    static QString socketName(const QString &dataFolder);

    QString _dataFolder;
    QString _lockPath;
    bool _userLock = false;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer *_server = nullptr;
};

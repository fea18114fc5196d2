#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

// One window of the panel per installation: two panels on one installation would fight over its
// PostgreSQL server, each stopping the other's as left over. The window's start takes a lock that
// belongs to the installation's server: "panel.lock" beside its data folder, so that panels of
// two users on one machine exclude each other too. The lock is the operating system's own
// (flock on Unix, LockFileEx on Windows) on a file that is never deleted: it is held exactly as
// long as the process lives, so a panel that was killed, crashed or ended for an update leaves
// nothing that keeps the next one out. The lock file is made readable by everyone (a lock can be
// taken on a file opened for reading), so that it serves every user whoever made it. Where that
// folder can neither hold a new lock file nor give access to an existing one, a lock of the
// user's own stands in; it does not protect the server from panels of other users, so a panel
// holding only that lock never stops a server it did not start. The command line never takes a
// lock.
//
// A second start of the same user asks the first one to come to the front over a local socket in
// a folder that only this user can enter.
class PanelInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        acquired,      // this panel holds the lock
        heldByAnother, // a live panel holds it: "Brevant MDM is already running."
        failed,        // no lock could be taken at all: errorText() says why and where
    };

    // `dataFolder`: the server's data folder; the lock is "panel.lock" in its parent folder.
    // `userLockFolder`: where the user's own lock goes when that folder cannot serve.
    PanelInstance(const QString &dataFolder, const QString &userLockFolder);
    ~PanelInstance() override;

    Outcome acquire();
    // After `failed`: "Could not take the panel's lock {path}: {cause}".
    QString errorText() const { return _error; }
    // The lock file in use (beside the data folder, or the user's own).
    QString lockPath() const { return _lockPath; }
    bool usesUserLock() const { return _userLock; }

    // First panel: answers the front requests of later starts by calling `onFront`. A socket
    // that cannot be set up is reported on standard error (brevant.panel); the panel runs on.
    void listen(std::function<void()> onFront);
    // Later start: asks the first panel of this user to come to the front. Ends after the
    // request was delivered, or at once when nothing of this user's answers, within 2 seconds.
    static QCoro::Task<void> askToFront(QString dataFolder);

    // "Brevant MDM is already running."
    static QString alreadyRunningText();

    // A folder that only this user can enter, made when missing: on Unix
    // $XDG_RUNTIME_DIR/brevant-panel when that folder is the user's own, else
    // "brevant-panel-{uid}" in the temporary folder (a folder of that name that belongs to
    // someone else, or is a link, is refused); on Windows the user's local application data.
    // Empty, with the reason in `error`, when there is none.
    static QString userRuntimeFolder(QString *error = nullptr);
    // Where the front requests of this user's panel on the installation are answered: a socket
    // in userRuntimeFolder() on Unix, a named pipe on Windows. Empty when there is no such place.
    static QString socketName(const QString &dataFolder, QString *error = nullptr);
    // The folder for the user's own lock that every profile of this user shares.
    static QString defaultUserLockFolder();

private:
    // Opens `path` (made when missing) and tries the lock on it. `fallback` is set when the file
    // can be neither made nor opened for a reason that the user's own lock may stand in for.
    Outcome _lock(const QString &path, bool *fallback);

    QString _dataFolder;
    QString _lockPath;
    QString _userLockFolder;
    QString _error;
    bool _userLock = false;
    qintptr _handle = -1; // the open lock file: a descriptor, or a HANDLE on Windows
    QLocalServer *_server = nullptr;
};

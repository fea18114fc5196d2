// The one-window lock: a live holder keeps every later start out and a dead one never does,
// whoever made the lock file; a lock that cannot be taken at all is a failure of its own, never
// "already running"; the user's own lock stands in only where the installation's cannot serve.
// And the front requests: answered over a socket in a folder that only the user can enter.
#include "panel_instance.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "await.h"

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A fake installation: {root}/runtime/postgres/data, the lock beside it.
struct Installation {
    QTemporaryDir root;
    QString data = root.filePath(QStringLiteral("runtime/postgres/data"));
    QString runtime = root.filePath(QStringLiteral("runtime/postgres"));
    QString userLocks = root.filePath(QStringLiteral("user"));

    Installation() { QDir().mkpath(data); }
    QString lock() const { return QDir(runtime).filePath(QStringLiteral("panel.lock")); }
};

#if defined(Q_OS_UNIX)
// Runs `job` in a child process, which ends with what `job` returns. With `asNobody` the child
// first becomes the unprivileged user "nobody" (65534). -1 when the child did not end normally.
int inChild(const std::function<int()> &job, bool asNobody) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(job());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a child's acquire() gave, as its exit code: the outcome, and 1 for the user's own lock.
int outcomeCode(PanelInstance &instance) {
    return int(instance.acquire()) * 2 + (instance.usesUserLock() ? 1 : 0);
}
#endif

} // namespace

class TestPanelInstance : public QObject {
    Q_OBJECT

private slots:
    // A panel that ends in any way (here: killed) releases the lock with its process; the lock
    // file stays where it is.
    void liveHolderKeepsOthersOutDeadOneNever() {
        Installation inst;
#if defined(Q_OS_UNIX)
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            PanelInstance panel(inst.data, inst.userLocks);
            const char answer = panel.acquire() == PanelInstance::Outcome::acquired ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write(ready[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        char answer = 0;
        QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
        ::close(ready[0]);
        ::close(ready[1]);
        QCOMPARE(answer, 'y');
        {
            PanelInstance later(inst.data, inst.userLocks);
            QCOMPARE(later.acquire(), PanelInstance::Outcome::heldByAnother);
        }
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
#else
        auto first = std::make_unique<PanelInstance>(inst.data, inst.userLocks);
        QCOMPARE(first->acquire(), PanelInstance::Outcome::acquired);
        {
            PanelInstance later(inst.data, inst.userLocks);
            QCOMPARE(later.acquire(), PanelInstance::Outcome::heldByAnother);
        }
        first.reset();
#endif
        QVERIFY(QFile::exists(inst.lock()));
        PanelInstance next(inst.data, inst.userLocks);
        QCOMPARE(next.acquire(), PanelInstance::Outcome::acquired);
        QCOMPARE(next.lockPath(), inst.lock());
        QVERIFY(!next.usesUserLock());
        // And it keeps the next start out in turn.
        PanelInstance third(inst.data, inst.userLocks);
        QCOMPARE(third.acquire(), PanelInstance::Outcome::heldByAnother);
    }

    // A lock that cannot be taken is no "already running": the failure names its cause and path.
    void lockFailuresSayWhy_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("the lock is a folder") << "folder";
#if defined(Q_OS_UNIX)
        QTest::newRow("the lock is a link") << "link";
#endif
        QTest::newRow("no installation folder and no folder for the user's lock") << "nowhere";
    }
    void lockFailuresSayWhy() {
        QFETCH(QString, setup);
        Installation inst;
        QString userLocks = inst.userLocks;
        if (setup == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(inst.lock()));
        } else if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(inst.root.filePath(QStringLiteral("elsewhere")), inst.lock()));
        } else {
            QVERIFY(QDir(inst.runtime).removeRecursively());
            QFile blocker(inst.root.filePath(QStringLiteral("file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            userLocks = blocker.fileName() + QStringLiteral("/below");
        }
        PanelInstance panel(inst.data, userLocks);
        QCOMPARE(panel.acquire(), PanelInstance::Outcome::failed);
        QVERIFY2(panel.errorText().startsWith(QStringLiteral("Could not take the panel's lock ") +
                                              QDir::toNativeSeparators(inst.lock())),
                 qPrintable(panel.errorText()));
        if (setup != QLatin1String("nowhere"))
            QVERIFY(!panel.usesUserLock());
        // Nothing was put in the link's place or behind it.
        QVERIFY(!QFile::exists(inst.root.filePath(QStringLiteral("elsewhere"))));
    }

#if defined(Q_OS_UNIX)
    // Locks between users, seen by the unprivileged user "nobody" (the test runs as root):
    // whoever made the lock file, it serves every user, held or not; only where the installation's
    // folder can neither hold a lock file nor holds one does the user's own lock stand in, and
    // then for every profile of that user alike.
    void locksBetweenUsers_data() {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("lockFileMade");
        QTest::addColumn<bool>("heldByRoot");
        QTest::addColumn<int>("secondProfile"); // a second panel of nobody's in the same child
        QTest::addColumn<int>("expected");
        const int acquired = int(PanelInstance::Outcome::acquired) * 2;
        const int held = int(PanelInstance::Outcome::heldByAnother) * 2;
        const int none = -1;
        QTest::newRow("root's lock file, nobody holds it")
            << 0755 << true << false << held << acquired;
        QTest::newRow("root's lock file, held by root's panel")
            << 0755 << true << true << none << held;
        QTest::newRow("root's lock file in a shared sticky folder, left by a dead panel")
            << 01777 << true << false << none << acquired;
        QTest::newRow("read-only folder without a lock file: the user's own lock, per user")
            << 0755 << false << false << held + 1 << acquired + 1;
    }
    void locksBetweenUsers() {
        if (::geteuid() != 0)
            QSKIP("needs root, to be another user");
        QFETCH(int, folderMode);
        QFETCH(bool, lockFileMade);
        QFETCH(bool, heldByRoot);
        QFETCH(int, secondProfile);
        QFETCH(int, expected);
        Installation inst;
        QVERIFY(::chmod(QFile::encodeName(inst.root.path()).constData(), 0755) == 0);
        std::unique_ptr<PanelInstance> root;
        if (lockFileMade) {
            // Made by root's panel, under a umask that would keep it from everyone else.
            const mode_t oldMask = ::umask(077);
            root = std::make_unique<PanelInstance>(inst.data, inst.userLocks);
            QCOMPARE(root->acquire(), PanelInstance::Outcome::acquired);
            ::umask(oldMask);
            if (!heldByRoot)
                root.reset();
        }
        QVERIFY(::chmod(QFile::encodeName(inst.runtime).constData(), mode_t(folderMode)) == 0);
        QTemporaryDir shared;
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QString nobodysLocks = shared.filePath(QStringLiteral("nobody"));
        const int code = inChild(
            [&] {
                PanelInstance first(inst.data, nobodysLocks);
                const int outcome = outcomeCode(first);
                if (secondProfile < 0)
                    return outcome;
                PanelInstance second(inst.data, nobodysLocks);
                return outcomeCode(second) == secondProfile ? outcome : 99;
            },
            true);
        QCOMPARE(code, expected);
    }

    // The user's runtime folder: $XDG_RUNTIME_DIR/brevant-panel when that folder is the user's
    // own, else a folder of the user's in the temporary folder; made 0700, a wider mode narrowed,
    // and refused when it is a link or a file.
    void runtimeFolderIsPrivate_data() {
        QTest::addColumn<QString>("runtimeDir"); // "private", "open" (0755) or "none"
        QTest::addColumn<QString>("planted"); // at the folder's place: "", "open", "link", "file"
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("underRuntime");
        QTest::newRow("XDG_RUNTIME_DIR") << "private"
                                         << "" << true << true;
        QTest::newRow("an open XDG_RUNTIME_DIR is not used") << "open"
                                                             << "" << true << false;
        QTest::newRow("none: the temporary folder") << "none"
                                                    << "" << true << false;
        QTest::newRow("an open folder of the user's is narrowed") << "none"
                                                                  << "open" << true << false;
        QTest::newRow("a link is refused") << "none"
                                           << "link" << false << false;
        QTest::newRow("a file is refused") << "none"
                                           << "file" << false << false;
    }
    void runtimeFolderIsPrivate() {
        QFETCH(QString, runtimeDir);
        QFETCH(QString, planted);
        QFETCH(bool, usable);
        QFETCH(bool, underRuntime);
        QTemporaryDir runtime;
        QTemporaryDir temp;
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
            qputenv("TMPDIR", oldTmp);
        });
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        if (runtimeDir == QLatin1String("none"))
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(),
                        runtimeDir == QLatin1String("open") ? 0755 : 0700) == 0);
        const QString fallback = temp.filePath(QStringLiteral("brevant-panel-%1").arg(::getuid()));
        QTemporaryDir elsewhere;
        if (planted == QLatin1String("open")) {
            QVERIFY(QDir().mkpath(fallback));
            QVERIFY(::chmod(QFile::encodeName(fallback).constData(), 0777) == 0);
        } else if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), fallback));
        } else if (planted == QLatin1String("file")) {
            QFile file(fallback);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QString error;
        const QString folder = PanelInstance::userRuntimeFolder(&error);
        QCOMPARE(!folder.isEmpty(), usable);
        if (!usable) {
            QVERIFY2(error.contains(fallback), qPrintable(error));
            // Nobody's front requests go through it, and the panel says so.
            Installation inst;
            PanelInstance panel(inst.data, inst.userLocks);
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(
                    QStringLiteral("^Later starts cannot bring this window to the front: .*") +
                    QRegularExpression::escape(fallback)));
            panel.listen({});
            return;
        }
        QCOMPARE(folder.startsWith(runtime.path() + u'/'), underRuntime);
        struct stat st = {};
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
    }
#endif

    // A later start reaches the first panel of its user, through a socket in that private folder.
    void frontRequestReachesTheFirstPanel() {
        Installation inst;
#if defined(Q_OS_UNIX)
        QTemporaryDir runtime;
        const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString socket = PanelInstance::socketName(inst.data);
        QCOMPARE(QFileInfo(socket).absolutePath(),
                 runtime.filePath(QStringLiteral("brevant-panel")));
#endif
        PanelInstance first(inst.data, inst.userLocks);
        QCOMPARE(first.acquire(), PanelInstance::Outcome::acquired);
        int fronts = 0;
        first.listen([&] { ++fronts; });
        awaitTask(PanelInstance::askToFront(inst.data));
        QTRY_COMPARE(fronts, 1);
    }
};

BREVANT_TEST_MAIN(TestPanelInstance)
#include "test_panel_instance.moc"

// The self-update's record in the preferences, the update service against a local Central and
// the installer's command lines and start.
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "failure.h"
#include "isolated_profile.h"
#include "memory_secure_store.h"
#include "release_key.h"
#include "test_central.h"
#include "test_main.h"
#include "update_installer.h"
#include "update_service.h"
#include "update_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace {

// Text that is not valid JSON gives an empty object instead of a failure, so a typing error in a
// reply would look like a reply without fields.
QJsonObject json(const QByteArray &text) {
    return QJsonDocument::fromJson(text).object();
}

QByteArray hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// On failure QVERIFY and QCOMPARE return from this helper only: the test is marked as failed, but
// its caller goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty. Tests that use this to show that a file is still
// there must therefore expect contents that are not empty.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records the installer starts instead of making them.
struct Launches {
    QList<UpdateInstaller::Command> started;
    // Read at each start, so a test can change it between two starts; the start is recorded either
    // way.
    bool answer = true;

    // The installer keeps `this`, so Launches must outlive it and stay at its address. In the
    // Fixture it is declared before the service and so destroyed after it.
    std::shared_ptr<UpdateInstaller> installer() {
        return std::make_shared<UpdateInstaller>(
            [this](const QString &program, const QStringList &arguments) {
                started.append({program, arguments});
                return answer;
            });
    }
};

// The download folders the service has made and not removed.
QStringList downloadFolders() {
    // A root that does not exist gives an empty list, the same as a root from which the folders
    // were removed.
    return QDir(UpdateService::downloadRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The service over a local Central, with the instance credentials in memory, a fresh profile
// (its cache folder too) and its own temporary folder.
struct Fixture {
    // The order of the members matters: central must exist before the gateway takes its address,
    // and gateway and launches before the service is built from them. Destruction runs the other
    // way round.
    IsolatedProfile profile;
    QTemporaryDir temp;
    QByteArray oldTmp = qgetenv("TMPDIR");
    TestCentral central;
    Launches launches;
    std::shared_ptr<CentralGateway> gateway = std::make_shared<CentralGateway>(
        std::make_shared<CentralClient>(central.baseUrl()),
        MemorySecureStore::holding(QStringLiteral("panel-id"), QStringLiteral("panel-secret")));
    UpdateService service{gateway, launches.installer()};
    TestReleaseKey key;

    Fixture() {
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        // Makes the service accept signatures of `key`. Tests that need other rules call _setTrust
        // again before they download.
        service._setTrust(key.trust());
    }
    ~Fixture() { qputenv("TMPDIR", oldTmp); }

    QString tempFile(const QString &name) const { return QDir(temp.path()).filePath(name); }

    // An offer of build 2 for `bytes`, served at /downloads/setup.exe.
    UpdateInfo offer(const QByteArray &bytes, const QByteArray &digest) {
        central.setReply("GET", "/downloads/setup.exe",
                         {200, bytes, "application/octet-stream", {}, 0});
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.build = 2;
        // The digest is taken as given and not computed from `bytes`, so a test can offer a wrong,
        // empty or upper-case one.
        info.sha256 = QString::fromLatin1(digest);
        info.download_url = QStringLiteral("/downloads/setup.exe");
        info.file_name = QStringLiteral("setup.exe");
        info.size = bytes.size();
        // Signed last, over the fields set above. A test that then changes the build, version,
        // digest, size or kind of file must sign again to be accepted. The download URL is not
        // part of the signed statement and may change without a new signature.
        info.signature = key.signOffer(info);
        return info;
    }
};

// Reads the preference directly, past UpdateState. A key that is not there gives an invalid
// QVariant.
QVariant stored(const QString &key) {
    return QSettings().value(key);
}

} // namespace

// The tests count on the running build being 1: build 2 and above are updates, 1 is the running
// one and 0 an older one. Tests that talk to Central build a Fixture; those of the preferences
// alone need just an IsolatedProfile, and those of pure functions neither.
class TestUpdateService : public QObject {
    Q_OBJECT

private slots:
    // --- Update state ------------------------------------------------------------------------

    void stateRoundTrip() {
        IsolatedProfile profile;
        UpdateState empty = awaitTask(UpdateState::load());
        QVERIFY(!empty.pendingBuild && !empty.pendingPath && !empty.skipBuild);
        QCOMPARE(empty.applyAttempts, 0);

        // The digests go in as "AB" and "CD" and come back as "ab" and "cd" below: UpdateState
        // keeps them in lower case.
        awaitTask(UpdateState::setSkip(5, QStringLiteral("AB")));
        // The arguments are the count of attempts, the build, the path and the digest. The comma
        // in the path is on purpose: in a settings file it can separate the items of a list, and
        // the path must come back as one text.
        awaitTask(UpdateState::setPending(1, 7, QStringLiteral("/tmp/a, b/setup.exe"),
                                          QStringLiteral("CD")));
        // Notes the running build 1 as good, not the pending build 7.
        awaitTask(UpdateState::markGood());
        UpdateState state = awaitTask(UpdateState::load());
        QCOMPARE(state.pendingBuild, 7);
        QCOMPARE(state.pendingPath, QStringLiteral("/tmp/a, b/setup.exe"));
        QCOMPARE(state.applyAttempts, 1);
        QCOMPARE(state.skipBuild, 5);
        QCOMPARE(state.skipSha256, QStringLiteral("ab"));
        QCOMPARE(state.pendingSha256, QStringLiteral("cd"));
        QCOMPARE(state.lastGoodBuild, 1);

        // Clearing the pending note leaves the skipped build alone, and the other way round.
        awaitTask(UpdateState::clearPending());
        state = awaitTask(UpdateState::load());
        QVERIFY(!state.pendingBuild && !state.pendingPath);
        QCOMPARE(state.applyAttempts, 0);
        QCOMPARE(state.skipBuild, 5);
        QVERIFY(!state.pendingSha256);
        awaitTask(UpdateState::clearSkip());
        // The second call finds nothing to clear and must pass without a failure.
        awaitTask(UpdateState::clearSkip());
        QVERIFY(!awaitTask(UpdateState::load()).skipBuild);
        QVERIFY(!awaitTask(UpdateState::load()).skipSha256);
        QCOMPARE(awaitTask(UpdateState::load()).lastGoodBuild, 1);
    }

    void stateRefusesValuesOfAnotherType_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text in the pending build")
            << UpdateState::pendingBuildKey << QVariant(QStringLiteral("two"));
        QTest::newRow("fraction in the attempts")
            << UpdateState::applyAttemptsKey << QVariant(QStringLiteral("1.5"));
        QTest::newRow("list in the pending path")
            << UpdateState::pendingPathKey << QVariant(QStringList{"a", "b"});
        QTest::newRow("text in the skipped build")
            << UpdateState::skipBuildKey << QVariant(QStringLiteral("yes"));
        // Even a space after the digit makes the value unreadable; texts are not trimmed before
        // they are taken as numbers.
        QTest::newRow("text in the last good build")
            << UpdateState::lastGoodBuildKey << QVariant(QStringLiteral("1 "));
    }
    void stateRefusesValuesOfAnotherType() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        IsolatedProfile profile;
        // Written past UpdateState, whose own functions would not store a value of the wrong type.
        QSettings().setValue(key, value);
        try {
            awaitTask(UpdateState::load());
            QFAIL("load accepted a value of another type");
        } catch (const TypeError &e) {
            // The description has to name the preference that could not be read, not just the kind
            // of error.
            QVERIFY2(e.description().contains(key), qPrintable(e.description()));
        }
    }

    // --- Offers ------------------------------------------------------------------------------

    void offerFromJson_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("build");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        // Missing fields get defaults: "?" for the version, empty texts for digest and URL, false
        // for mandatory and installer.bin for the file name.
        QTest::newRow("only a build")
            << QByteArray(R"({"available":true,"build":2})") << "?" << 2 << false << ""
            << ""
            << "installer.bin";
        // The digest keeps the letter case of the reply here, unlike in UpdateState. A field that
        // UpdateInfo does not use, such as "notes", does no harm.
        QTest::newRow("complete")
            << QByteArray(R"({"version":"2.0.0","build":2,"mandatory":true,"sha256":"AB",)"
                          R"("download_url":"/d/x.msi","file_name":"x.msi","size":10,"notes":"n"})")
            << "2.0.0" << 2 << true << "AB"
            << "/d/x.msi"
            << "x.msi";
        // null counts as missing, and an empty file name is replaced like a missing one. The build
        // becomes 0, which is below the running build and so would not be offered by check.
        QTest::newRow("nulls and an empty name")
            << QByteArray(R"({"version":null,"build":null,"mandatory":null,"sha256":null,)"
                          R"("download_url":null,"file_name":"","size":null})")
            << "?" << 0 << false << ""
            << ""
            << "installer.bin";
        // The build 2.9 is cut to 2, and numbers in text fields become text. mandatory wants a
        // real boolean: the text "true" gives false, and so does the 1 in the next row.
        QTest::newRow("fractions cut, texts of numbers")
            << QByteArray(R"({"version":2,"build":2.9,"mandatory":"true","file_name":7})") << "2"
            << 2 << false << ""
            << ""
            << "7";
        // Cutting turns -2.5 into -2, where rounding down would give -3.
        QTest::newRow("negative fraction cut towards zero")
            << QByteArray(R"({"build":-2.5,"mandatory":1})") << "?" << -2 << false << ""
            << ""
            << "installer.bin";
    }
    void offerFromJson() {
        QFETCH(QByteArray, reply);
        const UpdateInfo info = UpdateInfo::fromJson(json(reply));
        QTEST(info.version, "version");
        QTEST(info.build, "build");
        QTEST(info.mandatory, "mandatory");
        QTEST(info.sha256, "sha256");
        QTEST(info.download_url, "url");
        QTEST(info.file_name, "fileName");
        const QJsonValue size = json(reply).value(QStringLiteral("size"));
        // Without a number in the reply the size is -1, the mark for a size that was not stated.
        // Such an offer can still be read, but its signature is refused later.
        QCOMPARE(info.size, size.isDouble() ? qint64(size.toDouble()) : qint64(-1));
    }

    void offerRefusesWrongTypes_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("build as text") << QByteArray(R"({"build":"2"})");
        QTest::newRow("build as boolean") << QByteArray(R"({"build":true})");
        // 1e12 is a whole number but does not fit the int of the build, whose largest value is
        // 2147483647.
        QTest::newRow("build out of range") << QByteArray(R"({"build":1e12})");
        QTest::newRow("size as text") << QByteArray(R"({"build":2,"size":"10"})");
        QTest::newRow("size as object") << QByteArray(R"({"build":2,"size":{}})");
        // UpdateInfo uses -1 for a size that is missing, so a reply must not be able to state it
        // as a value.
        QTest::newRow("negative size") << QByteArray(R"({"build":2,"size":-1})");
        // Stricter than for the build, where 2.9 is cut to 2: the size has to be a whole number.
        QTest::newRow("fractional size") << QByteArray(R"({"build":2,"size":10.5})");
        // Beyond 2^53 a double can no longer hold each whole number exactly, so the stated size
        // could not be relied on to the byte.
        QTest::newRow("size beyond 2^53") << QByteArray(R"({"build":2,"size":1e300})");
    }
    void offerRefusesWrongTypes() {
        QFETCH(QByteArray, reply);
        QVERIFY_THROWS_EXCEPTION(TypeError, UpdateInfo::fromJson(json(reply)));
    }

    void checkWantsTheLiteralTrue_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("offered");
        QTest::newRow("true") << QByteArray(R"({"available":true,"build":2})") << true;
        QTest::newRow("false") << QByteArray(R"({"available":false,"build":2})") << false;
        QTest::newRow("missing") << QByteArray(R"({"build":2})") << false;
        QTest::newRow("text") << QByteArray(R"({"available":"true","build":2})") << false;
        QTest::newRow("one") << QByteArray(R"({"available":1,"build":2})") << false;
        // A Central that ignores the build it is told: the running build is no offer.
        QTest::newRow("the running build")
            << QByteArray(R"({"available":true,"build":1})") << false;
        QTest::newRow("an older build") << QByteArray(R"({"available":true,"build":0})") << false;
    }
    // check must tell "no offer" from "offer" by the reply alone: the rows without an offer are
    // complete replies with status 200 and give an empty result, not a failure.
    void checkWantsTheLiteralTrue() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, offered);
        Fixture f;
        f.central.setReply("GET", "/api/panel/update", 200, reply);
        const std::optional<UpdateInfo> info = awaitTask(f.service.check());
        QCOMPARE(info.has_value(), offered);
        if (offered)
            QCOMPARE(info->build, 2);
        // The credentials from the secure store go along with the check as headers, whether or not
        // the reply holds an offer.
        QCOMPARE(f.central.lastRequest().header("X-Instance-Client-Id"), QByteArray("panel-id"));
    }

    void checkFailures() {
        Fixture f;
        f.central.setReply("GET", "/api/panel/update", 503, R"({"detail":"maintenance"})");
        try {
            awaitTask(f.service.check());
            QFAIL("no failure");
        } catch (const ApiException &e) {
            QCOMPARE(e.toString(), QStringLiteral("ApiException(503): maintenance"));
        }
        f.central.setReply("GET", "/api/panel/update", 200, R"({"available":true,"build":"2"})");
        // An offer that cannot be read must come out as an error. An empty result would look the
        // same as "no update".
        QVERIFY_THROWS_EXCEPTION(TypeError, awaitTask(f.service.check()));
    }

    // --- Download and verification -----------------------------------------------------------

    void targetFileName_data() {
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        // The target name is "brevant-panel-", the build, a hyphen and the last part of the
        // offered name.
        QTest::newRow("plain") << 2 << "setup.exe"
                               << "brevant-panel-2-setup.exe";
        QTest::newRow("default") << 2 << "installer.bin"
                                 << "brevant-panel-2-installer.bin";
        // The backslash separates folders on each platform, also where it would be a legal
        // character in a file name. The part after it is evil.exe.
        QTest::newRow("two dots and a backslash") << 3 << "..\\evil.exe"
                                                  << "brevant-panel-3-evil.exe";
        QTest::newRow("parent folders") << 3 << "../../etc/x.msi"
                                        << "brevant-panel-3-x.msi";
        // Slashes and backslashes are treated alike, so what follows the last of either kind is
        // kept: Setup.MSI, in its own letter case.
        QTest::newRow("mixed separators") << 10 << "C:\\Users\\a/b\\Setup.MSI"
                                          << "brevant-panel-10-Setup.MSI";
        // Nothing follows the last slash, so the name falls back to installer.bin, as for an offer
        // without a file name.
        QTest::newRow("only a folder") << 2 << "downloads/"
                                       << "brevant-panel-2-installer.bin";
    }
    void targetFileName() {
        QFETCH(int, build);
        QFETCH(QString, fileName);
        UpdateInfo info;
        info.build = build;
        info.file_name = fileName;
        QTEST(UpdateService::targetFileName(info), "expected");
    }

    void downloadVerifies_data() {
        QTest::addColumn<bool>("upperCase");
        QTest::newRow("lower-case digest") << false;
        QTest::newRow("upper-case digest") << true;
    }
    void downloadVerifies() {
        QFETCH(bool, upperCase);
        Fixture f;
        const QByteArray bytes(300000, 'x');
        // The upper-case row tests two places at once: the comparison with the computed digest,
        // and the signed statement, which writes the digest in lower case.
        UpdateInfo info = f.offer(bytes, upperCase ? hex(bytes).toUpper() : hex(bytes));
        // Folder parts of the offered name never leave the download's folder.
        info.file_name = QStringLiteral("..\\..\\setup.exe");
        // The statement contains the launch mode, which is derived from the file name, so the
        // offer is signed again after the name has changed.
        info.signature = f.key.signOffer(info);

        QList<double> fractions;
        const QString path =
            awaitTask(f.service.downloadAndVerify(info, [&](double p) { fractions.append(p); }));
        const QFileInfo file(path);
        QCOMPARE(file.fileName(), QStringLiteral("brevant-panel-2-setup.exe"));
        // The parent of the file's folder is the download root itself: the dots in the offered
        // name did not lead anywhere else.
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(),
                 QFileInfo(UpdateService::downloadRoot()).absoluteFilePath());
        QVERIFY(readFile(path) == bytes);
        QVERIFY(!fractions.isEmpty());
        // Progress may repeat a value but must not fall back, and it ends at exactly 1.0.
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QCOMPARE(fractions.last(), 1.0);
        // The last request is the download itself. A file on Central's own origin is fetched with
        // the credentials; downloadFromAnotherOriginGetsNoCredentials shows the other case.
        QCOMPARE(f.central.lastRequest().header("X-Instance-Client-Secret"),
                 QByteArray("panel-secret"));

        // The next download replaces this one, folder and all.
        const QString next = awaitTask(f.service.downloadAndVerify(info, {}));
        // Each download gets a folder with a new name. The count of 1 then shows that the first
        // folder was removed, not that it was used again.
        QVERIFY(QFileInfo(next).absolutePath() != file.absolutePath());
        QCOMPARE(downloadFolders().size(), 1);
    }

    // The installer waits where only this user can reach it, whatever the umask; nothing that
    // another user put in the shared temporary folder (a file or a link at the name an update
    // would have there) is written through, removed or run, nor does it stop the update.
    void downloadIsPrivate() {
        Fixture f;
        QTemporaryDir elsewhere;
        const QString victim = QDir(elsewhere.path()).filePath(QStringLiteral("victim"));
        writeFile(victim, "keep me");
        const QString planted = f.tempFile(QStringLiteral("brevant-panel-2-setup.exe"));
        // Makes `planted` a link that points at `victim`: writing through it would replace the
        // "keep me" checked below.
        QVERIFY(QFile::link(victim, planted));
        // Windows makes a shortcut file of the link: it must be left as it is.
        const QByteArray plantedBytes = readFile(planted);
        const QString plantedFile = f.tempFile(QStringLiteral("brevant-panel-2-installer.bin"));
        writeFile(plantedFile, "someone else's script");
#if defined(Q_OS_UNIX)
        // With a umask of 0 the system takes no permission bits away, so the 0600 and 0700 below
        // come from the service's own requests. The old mask is put back before the first check,
        // because a failed check returns from the test at once.
        const mode_t oldMask = ::umask(0);
#endif
        const QByteArray bytes = "installer bytes";
        const QString path = awaitTask(f.service.downloadAndVerify(f.offer(bytes, hex(bytes)), {}));
#if defined(Q_OS_UNIX)
        ::umask(oldMask);
        struct stat file = {};
        struct stat folder = {};
        // lstat looks at the entry itself. With stat, a link that leads to a regular file would
        // pass the S_ISREG check below.
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &file) == 0);
        QVERIFY(::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) ==
                0);
        QVERIFY(S_ISREG(file.st_mode));
        // st_mode also holds the type of the entry; the mask 0777 leaves the permission bits.
        QCOMPARE(file.st_mode & 0777, mode_t(0600));
        QCOMPARE(folder.st_mode & 0777, mode_t(0700));
        QCOMPARE(file.st_uid, ::geteuid());
#endif
        QVERIFY(readFile(path) == bytes);
        QVERIFY(!path.startsWith(f.temp.path()));
#if defined(Q_OS_WIN)
        QCOMPARE(readFile(planted), plantedBytes);
#else
        QVERIFY(QFileInfo(planted).isSymLink());
#endif
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        QCOMPARE(readFile(plantedFile), QByteArray("someone else's script"));
    }

#if defined(Q_OS_UNIX)
    // A file that another user could have changed since it was written is not vouched for.
    void digestRefusesAFileOthersCanWrite_data() {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("private") << 0600 << 0700 << true;
        QTest::newRow("file writable by others") << 0602 << 0700 << false;
        QTest::newRow("file writable by the group") << 0620 << 0700 << false;
        // Leave for others to read and enter the folder is enough for a refusal, although 0755
        // does not let them write and the file itself is private.
        QTest::newRow("folder open to others") << 0600 << 0755 << false;
    }
    void digestRefusesAFileOthersCanWrite() {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("brevant-panel-2-setup.exe"));
        writeFile(path, "bytes");
        // chmod is not subject to the umask, so file and folder have exactly the modes of the row,
        // whatever writeFile and QTemporaryDir gave them.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        if (accepted) {
            QCOMPARE(awaitTask(UpdateService::_sha256(path)), QString::fromLatin1(hex("bytes")));
            return;
        }
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(UpdateService::_sha256(path)));
    }
#endif

    void downloadRefusesABadDigest_data() {
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("wrong") << hex("something else");
        QTest::newRow("empty") << QByteArray();
        // The first 63 of the 64 characters of the right digest, since "x" is what the test
        // serves: a digest that matches as far as it goes is not enough.
        QTest::newRow("truncated") << hex("x").left(63);
    }
    void downloadRefusesABadDigest() {
        QFETCH(QByteArray, digest);
        Fixture f;
        // The digest check alone, as a build that installs unsigned updates makes it.
        f.service._setTrust(UpdateTrust({}, true));
        const UpdateInfo info = f.offer("x", digest);
        try {
            awaitTask(f.service.downloadAndVerify(info, {}));
            QFAIL("no failure");
        } catch (const UpdateException &e) {
            QCOMPARE(failureText(e), QStringLiteral("Integrity check failed — the download was "
                                                    "corrupt or tampered with."));
        }
        // The bytes had been fetched by the time their digest was compared, so the folder made for
        // them has to be removed after the failure.
        QVERIFY(downloadFolders().isEmpty());
    }

    // The statement a release pipeline signs; its bytes are a contract and must not drift.
    void signedStatementBytes() {
        // The digest goes in as "AB" 32 times and stands in the statement in lower case. Each line
        // ends with a line feed, the last one too, and the order of the fields is fixed.
        QCOMPARE(UpdateTrust::statement(QStringLiteral("windows"), QStringLiteral("stable"), 12,
                                        QStringLiteral("1.2.0"), QStringLiteral("AB").repeated(32),
                                        52, QStringLiteral("msi")),
                 QByteArray("brevant-panel-update-v2\nplatform=windows\nchannel=stable\nbuild=12\n"
                            "version=1.2.0\nsha256=" +
                            QByteArray("ab").repeated(32) + "\nsize=52\nlaunch=msi\n"));
        // The launch mode is the one the installer is started in.
        UpdateInfo info;
        info.build = 12;
        info.version = QStringLiteral("1.2.0");
        info.sha256 = QStringLiteral("ab").repeated(32);
        info.size = 52;
        // The last suffix decides, in any letter case: a/Setup.MSI gives msi, while setup.msi.exe
        // gives program because its last suffix is exe.
        for (const auto &[name, mode] :
             {std::pair{"a/Setup.MSI", "msi"}, std::pair{"setup.msi.exe", "program"},
              std::pair{"installer.bin", "program"}}) {
            info.file_name = QString::fromLatin1(name);
            QVERIFY2(UpdateTrust::statementOf(info).endsWith("\nlaunch=" + QByteArray(mode) + '\n'),
                     name);
            // Ties the signed mode to the command that is really used: for these names msiexec is
            // the program exactly when the statement says launch=msi. This must hold for the
            // rebuilt target name, not just for the offered one.
            QCOMPARE(UpdateInstaller::commandFor(UpdateService::targetFileName(info)).program ==
                         QLatin1String("msiexec"),
                     QByteArray(mode) == "msi");
        }
        // Entries are trimmed, and those that give no key are dropped without an error:
        // "not-base64" is not valid, and "AAAA" decodes to 3 bytes where a key has 32. The good
        // keys keep their order.
        QCOMPARE(
            UpdateTrust::parseKeys(QStringLiteral(" %1 ,not-base64,%2,AAAA")
                                       .arg(QString::fromLatin1(QByteArray(32, 'a').toBase64()),
                                            QString::fromLatin1(QByteArray(32, 'b').toBase64()))),
            (QList<QByteArray>{QByteArray(32, 'a'), QByteArray(32, 'b')}));
    }

    void signatureDecidesBeforeAnyDownload_data() {
        // The value names a way to sign. One that the chain of conditions below does not know,
        // such as "@@@@" or the empty text, is used as the signature itself.
        QTest::addColumn<QString>("signature"); // "good", "other key", "statement:FIELD", …
        QTest::addColumn<bool>("acceptUnsigned");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("release key") << "good" << false << true;
        QTest::newRow("second of two keys (rotation)") << "rotated" << false << true;
        QTest::newRow("another key") << "other key" << false << false;
        QTest::newRow("over another build") << "build" << false << false;
        QTest::newRow("over another digest") << "digest" << false << false;
        QTest::newRow("over another version") << "version" << false << false;
        QTest::newRow("for another platform") << "platform" << false << false;
        QTest::newRow("for another channel") << "channel" << false << false;
        QTest::newRow("over another size") << "size" << false << false;
        QTest::newRow("offer without a size") << "no size" << false << false;
        QTest::newRow("signed as a program, offered as an MSI") << "launch" << false << false;
        QTest::newRow("missing") << "" << false << false;
        QTest::newRow("not base64") << "@@@@" << false << false;
        QTest::newRow("truncated") << "short" << false << false;
        QTest::newRow("line break in the version") << "line break" << false << false;
        QTest::newRow("missing, unsigned build") << "" << true << true;
    }
    // Starts from a good offer, changes one thing according to the row and then tests the decision
    // twice: by the trust alone and by downloadAndVerify, which must act on it before it asks
    // Central for the file.
    void signatureDecidesBeforeAnyDownload() {
        QFETCH(QString, signature);
        QFETCH(bool, acceptUnsigned);
        QFETCH(bool, accepted);
        Fixture f;
        const QByteArray bytes = "the installer";
        UpdateInfo info = f.offer(bytes, hex(bytes));
        const QString platform = BuildInfo::platformName();
        const QString channel = QString::fromLatin1(BuildInfo::releaseChannel);
        // Signs a statement whose fields need not agree with the offer. The default size of -2
        // means the offer's own size; -1 cannot serve for that, since it already stands for a size
        // not stated. `info` is captured by reference, so its size is read at the call.
        const auto signedOver = [&](const QString &p, const QString &c, int build,
                                    const QString &version, const QString &digest,
                                    qint64 size = -2) {
            return f.key.sign(UpdateTrust::statement(p, c, build, version, digest,
                                                     size == -2 ? info.size : size,
                                                     QStringLiteral("program")));
        };
        TestReleaseKey other;
        if (signature == QLatin1String("good"))
            info.signature = f.key.signOffer(info);
        else if (signature == QLatin1String("rotated")) {
            // The key that signed is the second in the list, so a check that tried just the first
            // key would refuse the offer.
            f.service._setTrust(UpdateTrust({other.publicKey, f.key.publicKey}, false));
            info.signature = f.key.signOffer(info);
        } else if (signature == QLatin1String("other key"))
            info.signature = other.signOffer(info);
        else if (signature == QLatin1String("size"))
            info.signature =
                signedOver(platform, channel, 2, info.version, info.sha256, info.size + 1);
        else if (signature == QLatin1String("no size")) {
            // The signature covers the size -1 and the offer then says -1 as well, so the two
            // agree. The refusal therefore comes from the missing size itself and not from a
            // signature that does not fit.
            info.signature = signedOver(platform, channel, 2, info.version, info.sha256, -1);
            info.size = -1;
        } else if (signature == QLatin1String("launch")) {
            // Signed while the file is still setup.exe, then renamed: the signature stands for
            // launch=program, but the offer would now be started through msiexec.
            info.signature = f.key.signOffer(info);
            info.file_name = QStringLiteral("setup.msi");
        } else if (signature == QLatin1String("build"))
            info.signature = signedOver(platform, channel, 3, info.version, info.sha256);
        else if (signature == QLatin1String("digest"))
            info.signature = signedOver(platform, channel, 2, info.version,
                                        QString::fromLatin1(hex("other bytes")));
        else if (signature == QLatin1String("version"))
            info.signature = signedOver(platform, channel, 2, QStringLiteral("2.0.1"), info.sha256);
        else if (signature == QLatin1String("platform"))
            info.signature =
                signedOver(QStringLiteral("other"), channel, 2, info.version, info.sha256);
        else if (signature == QLatin1String("channel"))
            info.signature =
                signedOver(platform, QStringLiteral("beta"), 2, info.version, info.sha256);
        else if (signature == QLatin1String("short"))
            info.signature = info.signature.left(40);
        else if (signature == QLatin1String("line break")) {
            // The break would put a line "sha256=x" of its own into the statement. The offer is
            // signed after the change, so the refusal rests on the break and not on a mismatch.
            info.version = QStringLiteral("2.0.0\nsha256=x");
            info.signature = f.key.signOffer(info);
        } else
            info.signature = signature;
        if (acceptUnsigned)
            f.service._setTrust(UpdateTrust({}, true));

        QCOMPARE(f.service.trust().accepts(info), accepted);
        if (accepted) {
            // The empty callback in the second argument is allowed: progress is then not reported.
            QCOMPARE(readFile(awaitTask(f.service.downloadAndVerify(info, {}))), bytes);
            return;
        }
        try {
            awaitTask(f.service.downloadAndVerify(info, {}));
            QFAIL("no failure");
        } catch (const UpdateSignatureException &e) {
            QCOMPARE(failureText(e),
                     QStringLiteral("Update %1 was rejected: its signature does not match this "
                                    "panel's release key.")
                         .arg(info.version));
        }
        // Nothing fetched, nothing written.
        for (const auto &request : f.central.requests())
            QVERIFY(request.path != "/downloads/setup.exe");
        // Since no folder is left either, a refused offer has no trace on the disk that would need
        // cleaning up.
        QVERIFY(downloadFolders().isEmpty());
    }

    void downloadFailureLeavesNothing() {
        Fixture f;
        UpdateInfo info = f.offer("x", hex("x"));
        // The URL is not part of the signed statement, so the offer is still accepted. The failure
        // comes from the transfer, for the test sets no reply for this path.
        info.download_url = QStringLiteral("/downloads/missing.exe");
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(f.service.downloadAndVerify(info, {})));
        QVERIFY(downloadFolders().isEmpty());
    }

    // An installer hosted elsewhere is fetched without Central's credentials.
    void downloadFromAnotherOriginGetsNoCredentials() {
        Fixture f;
        // A second local server listens on another port, and an origin includes the port, so this
        // is another origin although the machine is the same.
        TestCentral mirror;
        const QByteArray bytes = "mirrored installer";
        mirror.setReply("GET", "/setup.exe", {200, bytes, "application/octet-stream", {}, 0});
        UpdateInfo info = f.offer(bytes, hex(bytes));
        // offer() has set up the file on Central as well; the absolute URL sends the download to
        // the mirror instead. Signature and digest are required just as for a file from Central.
        info.download_url = mirror.url(QStringLiteral("/setup.exe"));
        awaitTask(f.service.downloadAndVerify(info, {}));
        QVERIFY(!mirror.lastRequest().hasHeader("X-Instance-Client-Id"));
        QVERIFY(!mirror.lastRequest().hasHeader("X-Instance-Client-Secret"));
    }

    // --- Staging and the start after it ------------------------------------------------------

    void stageNotesThenLaunches() {
        Fixture f;
        UpdateInfo info;
        info.build = 2;
        // No file is written at this path: the recorded start does not need one. The upper-case
        // suffix must still lead to msiexec.
        const QString file = f.tempFile(QStringLiteral("brevant-panel-2-SETUP.MSI"));
        QVERIFY(awaitTask(f.service.stageAndApply(info, file)));
        QCOMPARE(f.launches.started.size(), 1);
        QCOMPARE(f.launches.started.first().program, QStringLiteral("msiexec"));
        UpdateState state = awaitTask(UpdateState::load());
        QCOMPARE(state.pendingBuild, 2);
        QCOMPARE(state.pendingPath, file);
        QCOMPARE(state.applyAttempts, 1);

        // The same build staged again keeps its count; a manual check starts it again.
        awaitTask(UpdateState::setPending(2, 2, file));
        // Staging does not raise the count; reconcileOnBoot does that at the next start. The note
        // set by hand above, with a count of 2, is the one a second start would leave.
        QVERIFY(awaitTask(f.service.stageAndApply(info, file)));
        QCOMPARE(awaitTask(UpdateState::load()).applyAttempts, 2);
        // The last argument marks a manual check: the count goes from 2 back to 1, so the
        // installer is not given up on at the very next start.
        QVERIFY(awaitTask(f.service.stageAndApply(info, file, true)));
        QCOMPARE(awaitTask(UpdateState::load()).applyAttempts, 1);
        // Another build starts at 1.
        info.build = 3;
        // Puts the count back to 2 under build 2, so that the 1 below shows that it was not
        // carried over to build 3.
        awaitTask(UpdateState::setPending(2, 2, file));
        QVERIFY(awaitTask(f.service.stageAndApply(info, file)));
        QCOMPARE(awaitTask(UpdateState::load()).applyAttempts, 1);

        // An installer that does not start leaves the note for the next start to judge.
        f.launches.answer = false;
        QVERIFY(!awaitTask(f.service.stageAndApply(info, file)));
        QCOMPARE(awaitTask(UpdateState::load()).pendingBuild, 3);
    }

    void reconcileOnBoot_data() {
        QTest::addColumn<QVariant>("pendingBuild");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<int>("result");
        QTest::addColumn<QVariant>("pendingAfter");
        QTest::addColumn<int>("attemptsAfter");
        QTest::addColumn<QVariant>("skipAfter");
        // An invalid QVariant stands for "no note", since 0 is itself a possible build, as the row
        // "applied from build 0" shows.
        const QVariant none;
        QTest::newRow("nothing pending")
            << none << 0 << false << int(UpdateReconcile::none) << none << 0 << none;
        QTest::newRow("applied, staged file removed")
            << QVariant(1) << 1 << true << int(UpdateReconcile::applied) << none << 0 << none;
        // A pending build at or below the running build 1 counts as applied, even with a count of
        // 2.
        QTest::newRow("applied from build 0")
            << QVariant(0) << 2 << false << int(UpdateReconcile::applied) << none << 0 << none;
        // Build 2 is above the running build and has been tried once: the count goes from 1 to 2,
        // and note and file stay for another try.
        QTest::newRow("pending, second start counted")
            << QVariant(2) << 1 << true << int(UpdateReconcile::pending) << QVariant(2) << 2
            << none;
        // With a count of 2 the same build is given up: the note goes away, the count reads 0, and
        // build 2 is noted as skipped.
        QTest::newRow("rolled back after two starts, staged file removed")
            << QVariant(2) << 2 << true << int(UpdateReconcile::rolledBack) << none << 0
            << QVariant(2);
    }
    void reconcileOnBoot() {
        QFETCH(QVariant, pendingBuild);
        QFETCH(int, attempts);
        QFETCH(bool, withFile);
        QFETCH(QVariant, pendingAfter);
        QFETCH(int, attemptsAfter);
        QFETCH(QVariant, skipAfter);
        Fixture f;
        const QByteArray bytes = "staged";
        // Made by a real download, because the staged file must have the name and folder of an
        // update for the service to remove it.
        const QString staged =
            awaitTask(f.service.downloadAndVerify(f.offer(bytes, hex(bytes)), {}));
        // Without a file the note has an empty path while the download still lies in its folder.
        // The service then has nothing to remove, and the file must still exist at the end.
        if (pendingBuild.isValid())
            awaitTask(UpdateState::setPending(attempts, pendingBuild.toInt(),
                                              withFile ? staged : QString(),
                                              QString::fromLatin1(hex(bytes))));

        QTEST(int(awaitTask(f.service.reconcileOnBoot())), "result");
        const UpdateState state = awaitTask(UpdateState::load());
        QCOMPARE(state.pendingBuild.has_value(), pendingAfter.isValid());
        if (pendingAfter.isValid()) {
            QCOMPARE(*state.pendingBuild, pendingAfter.toInt());
            QCOMPARE(state.pendingPath, staged);
        }
        QCOMPARE(state.applyAttempts, attemptsAfter);
        QCOMPARE(state.skipBuild.has_value(), skipAfter.isValid());
        if (skipAfter.isValid()) {
            QCOMPARE(*state.skipBuild, skipAfter.toInt());
            // The installer given up on, not every installer of that build.
            QCOMPARE(state.skipSha256, QString::fromLatin1(hex(bytes)));
        }
        QFETCH(int, result);
        const bool good =
            result == int(UpdateReconcile::none) || result == int(UpdateReconcile::applied);
        // The running build is noted as good when nothing was pending or the update was applied.
        // While an update is pending or has just been rolled back, the key stays unset.
        QCOMPARE(stored(UpdateState::lastGoodBuildKey).isValid(), good);
        // Deleted in the background with its folder, once its installer has run or was given up.
        if (result != int(UpdateReconcile::pending) && withFile)
            QTRY_VERIFY(downloadFolders().isEmpty());
        else
            QVERIFY(QFile::exists(staged));
        // Reconciling just judges the note. Starting an installer again is left to the check that
        // follows it.
        QCOMPARE(f.launches.started.size(), 0);
    }

    // The pending path comes back from the preferences: only a file of the update's own form is
    // ever removed.
    void appliedRemovesOnlyAnUpdateFile() {
        Fixture f;
        const QString other = f.tempFile(QStringLiteral("notes.txt"));
        writeFile(other, "mine");
        // One attempt at build 1, the running build: the result is "applied", the case in which
        // the staged file would be removed.
        awaitTask(UpdateState::setPending(1, 1, other));
        QCOMPARE(awaitTask(f.service.reconcileOnBoot()), UpdateReconcile::applied);
        // The removal runs in the background, so it is given time to happen before the test looks
        // for the file.
        QTest::qWait(200);
        QVERIFY(QFile::exists(other));
    }

    // An installer given up on is skipped by its build and digest: another installer offered
    // under the same build number is not, nor is any installer by a note without a digest.
    void skipNamesOneInstaller_data() {
        QTest::addColumn<int>("skipBuild");
        QTest::addColumn<QString>("skipDigest");
        QTest::addColumn<bool>("skipped");
        const QString digest = QString::fromLatin1(hex("installer"));
        QTest::newRow("same build and digest") << 2 << digest << true;
        QTest::newRow("digest in another letter case") << 2 << digest.toUpper() << true;
        QTest::newRow("same build, another installer")
            << 2 << QString::fromLatin1(hex("another")) << false;
        QTest::newRow("another build") << 3 << digest << false;
        // A note that has a build but no digest does not say which installer failed, so it holds
        // nothing back.
        QTest::newRow("a note without a digest") << 2 << QString() << false;
    }
    void skipNamesOneInstaller() {
        QFETCH(int, skipBuild);
        QFETCH(QString, skipDigest);
        Fixture f;
        awaitTask(UpdateState::setSkip(skipBuild, skipDigest));
        UpdateInfo info = f.offer("installer", hex("installer"));
        QTEST(awaitTask(f.service.isSkipped(info)), "skipped");
    }

    // --- Installer ---------------------------------------------------------------------------

    void installerCommand_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // The switches for a file that is not an MSI; the file is then started as the program
        // itself.
        const QStringList silent{"/VERYSILENT", "/NORESTART", "/SP-"};
        QTest::newRow("upper-case MSI")
            << "C:\\Temp\\SETUP.MSI"
            << "msiexec" << QStringList{"/i", "C:\\Temp\\SETUP.MSI", "/qn", "/norestart"};
        // The arguments are a list, so the path with its space stays one item and carries no
        // quotes of its own.
        QTest::newRow("MSI in a folder with spaces")
            << "/tmp/My Files/brevant-panel-2-Setup.Msi"
            << "msiexec"
            << QStringList{"/i", "/tmp/My Files/brevant-panel-2-Setup.Msi", "/qn", "/norestart"};
        QTest::newRow("exe") << "C:\\Temp\\brevant-panel-2-setup.exe"
                             << "C:\\Temp\\brevant-panel-2-setup.exe" << silent;
        QTest::newRow("installer.bin") << "/tmp/brevant-panel-2-installer.bin"
                                       << "/tmp/brevant-panel-2-installer.bin" << silent;
        // Only the last suffix decides, as for the launch mode in the signed statement; the two
        // must agree.
        QTest::newRow("msi only inside the name") << "/tmp/setup.msi.exe"
                                                  << "/tmp/setup.msi.exe" << silent;
    }
    void installerCommand() {
        QFETCH(QString, path);
        const UpdateInstaller::Command command = UpdateInstaller::commandFor(path);
        QTEST(command.program, "program");
        QTEST(command.arguments, "arguments");
    }

    // The real start: a script standing in for the installer, without execute permission as a
    // download has it, records its arguments once started detached.
    void installerStartsDetached() {
        QTemporaryDir dir;
#if defined(Q_OS_WIN)
        UpdateInstaller refused;
        QVERIFY(!awaitTask(refused.launch(dir.filePath(QStringLiteral("missing.exe")))));
        // QSKIP leaves the function, so the part with the script is not reached on Windows.
        QSKIP("the stand-in is a shell script; windows.test_update_round_trip starts the real "
              "installer with these switches");
#endif
        const QString script = dir.filePath(QStringLiteral("brevant-panel-2-stand in.sh"));
        const QString record = dir.filePath(QStringLiteral("record"));
        // The script writes the number of its arguments and then each argument, with "|" after
        // each, into record.part and renames it at the end. Thanks to the rename the record
        // appears complete, and the wait for it cannot see half a record.
        writeFile(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.toUtf8() +
                              ".part\"\nmv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() +
                              "\"\n");
        UpdateInstaller installer;
        QVERIFY(awaitTask(installer.launch(script)));
        // launch answers once the script has been started, not when it has finished, so the record
        // is polled for.
        QTRY_VERIFY(QFile::exists(record));
        QCOMPARE(readFile(record), QByteArray("3|/VERYSILENT|/NORESTART|/SP-|"));
        // The script was written without execute permission, so launch itself must have added it
        // before the start.
        QVERIFY(QFileInfo(script).isExecutable());

        // A program that is not there gives the answer false, not an exception.
        QVERIFY(!awaitTask(installer.launch(dir.filePath(QStringLiteral("missing.exe")))));
    }
};

BREVANT_TEST_MAIN(TestUpdateService)
#include "test_update_service.moc"

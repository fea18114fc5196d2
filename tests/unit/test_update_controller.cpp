// The update controller over the real update service and a local Central: every path of a check,
// the report at start, the sequence of starts with an installer that keeps failing, and the
// machine and version lines of the settings screen.
#include "await.h"
#include "build_info.h"
#include "central_client.h"
#include "central_gateway.h"
#include "isolated_profile.h"
#include "machine.h"
#include "memory_secure_store.h"
#include "release_key.h"
#include "test_central.h"
#include "test_main.h"
#include "update_controller.h"
#include "update_installer.h"
#include "update_service.h"
#include "update_state.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The text is 18 bytes long, and that 18 is written out again as the "size" in offerJson and in
// the calls of signOffer below. If the text changes its length, those numbers must follow, or the
// download no longer matches its offer.
const QByteArray installerBytes = "stand-in installer";
const QString skipText = QStringLiteral(
    "Update 2.0.0 was skipped after a failed install. Use “Check for updates” to retry.");
const QString rolledBackText = QStringLiteral("An update did not apply and was rolled back.");
const QString integrityText =
    QStringLiteral("Integrity check failed — the download was corrupt or tampered with.");
// Takes the place of skipText when the skipped offer is marked mandatory. The outcome is otherwise
// the same: the check ends in Failed and the installer is not started.
const QString requiredText = QStringLiteral(
    "Update 2.0.0 is required but failed to install twice. Use “Check for updates” to retry.");
// checkPaths also uses this text as a condition: a row that ends with it must not have asked
// Central for the installer file.
const QString rejectedText = QStringLiteral(
    "Update 2.0.0 was rejected: its signature does not match this panel's release key.");
const QString installingText = QStringLiteral("Installing update 2.0.0 — the app will restart.");

// The key the panel under test trusts.
const TestReleaseKey &releaseKey() {
    // Offers are signed while the data functions build their rows and are verified later by a
    // Start. The static keeps one key pair for the whole process; a new key at each call would
    // turn the good offers into rejected ones.
    static const TestReleaseKey key;
    return key;
}

// An offer of build 2, signed with the release key over `digest` unless another signature is
// given ("-" for none).
QByteArray offerJson(bool mandatory, const QByteArray &digest, QString signature = {}) {
    // An empty signature asks for a good one, so a missing one needs its own mark. The good
    // signature covers the digest handed in, even one that is not the digest of installerBytes:
    // such an offer passes the signature check and fails later, at the digest.
    if (signature.isEmpty())
        signature =
            releaseKey().signOffer(2, QStringLiteral("2.0.0"), QString::fromLatin1(digest), 18);
    return R"({"available":true,"version":"2.0.0","build":2,"mandatory":)" +
           QByteArray(mandatory ? "true" : "false") + R"(,"sha256":")" + digest +
           R"(","download_url":"/downloads/setup.exe","file_name":"setup.exe","size":18)" +
           (signature == QLatin1String("-") ? QByteArray()
                                            : R"(,"signature":")" + signature.toLatin1() + "\"") +
           '}';
}

QByteArray goodDigest() {
    return QCryptographicHash::hash(installerBytes, QCryptographicHash::Sha256).toHex();
}

// One start of the panel: a controller over the real service, whose installer starts and
// process exit are recorded. Profile, temporary folder and Central outlive it.
struct Start {
    // Belongs to the Fixture and is shared by successive Starts: its size counts the installer
    // starts of a whole test, while exits, messages and phases begin empty for each Start. The
    // list must outlive this object.
    QList<QStringList> *launches;
    QList<int> exits;
    // Read when the installer is started, not when the Start is built, so a test may still set it
    // after construction.
    bool launchAnswer = true;
    QList<QString> messages; // every message notified, in order, without repeats
    QList<UpdateController::Phase> phases;
    std::shared_ptr<UpdateController> controller;

    // The lambdas below keep `this`, so a Start has to stay at its address: the tests build it in
    // place or hold it by a unique_ptr and do not copy or move it.
    Start(TestCentral &central, QList<QStringList> *launchLog)
        : launches(launchLog) {
        auto gateway = std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(central.baseUrl()),
            MemorySecureStore::holding(QStringLiteral("id"), QStringLiteral("secret")));
        auto installer = std::make_shared<UpdateInstaller>(
            [this](const QString &program, const QStringList &arguments) {
                // Noted before the answer is given, so a start that is answered with false still
                // counts as a launch. The program comes first in the list, followed by its
                // arguments.
                launches->append(QStringList{program} + arguments);
                return launchAnswer;
            });
        auto service = std::make_shared<UpdateService>(gateway, installer);
        service->_setTrust(releaseKey().trust());
        controller = std::make_shared<UpdateController>(service);
        controller->setProcessExit([this](int code) { exits.append(code); });
        QObject::connect(controller.get(), &UpdateController::changed, controller.get(), [this] {
            // Only neighbours are compared: the repeated signals of one download with the same
            // text leave one entry, while a text that comes back after another one is noted again.
            if (messages.isEmpty() || messages.last() != controller->message())
                messages.append(controller->message());
            if (phases.isEmpty() || phases.last() != controller->phase())
                phases.append(controller->phase());
        });
    }
};

struct Fixture {
    // Members are built in this order and destroyed in reverse. The tests declare their Fixture
    // before their Starts, so the controllers are gone before Central, the launch list and the
    // profile.
    IsolatedProfile profile;
    QTemporaryDir temp;
    // Read while the members are initialised, before the constructor's body changes the variable.
    // For the same reason temp itself still lies in the temporary folder that was valid before.
    QByteArray oldTmp = qgetenv("TMPDIR");
    TestCentral central;
    QList<QStringList> launches;

    Fixture() {
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        central.setReply("GET", "/downloads/setup.exe",
                         {200, installerBytes, "application/octet-stream", {}, 0});
    }
    ~Fixture() { qputenv("TMPDIR", oldTmp); }

    void offer(const QByteArray &reply, int status = 200) {
        central.setReply("GET", "/api/panel/update", status, reply);
    }
    int requestsFor(const QByteArray &path) const {
        int n = 0;
        for (const auto &r : central.requests())
            n += r.path == path;
        return n;
    }
};

} // namespace

// The tests count on the running panel being build 1, so that the offered build 2 is an update.
// Where a test needs several starts of the panel, it builds several Starts over one Fixture: what
// one start leaves for the next passes through the preferences.
class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    // A row gives its values in the order of the columns: reply, status, manual, skip,
    // launchAnswer, phase, message, launched, skipAfter. Qt Test matches them by position and
    // type, hence the enumerators turned into int.
    void checkPaths_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("manual");
        // The build noted as skipped before the check, together with the digest of installerBytes;
        // 0 leaves the note out.
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("launchAnswer");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<bool>("skipAfter");
        const QByteArray none = R"({"available":false})";
        const QByteArray offer = offerJson(false, goodDigest());
        const int failed = UpdateController::Failed;
        const int applying = UpdateController::Applying;
        const QString digest = QString::fromLatin1(goodDigest());
        const TestReleaseKey otherKey;
        // The return type is spelled out because plain auto would try to copy the QTestData, while
        // newRow hands out a reference to the row that << has to fill.
        const auto row = [](const char *name) -> QTestData & {
            return QTest::newRow(name);
        };
        // An automatic check that finds nothing leaves the message empty. The next row gets the
        // same reply in a manual check and does report the version.
        row("no offer, automatic")
            << none << 200 << false << 0 << true << int(UpdateController::UpToDate) << QString()
            << false << false;
        row("no offer, manual") << none << 200 << true << 0 << true
                                << int(UpdateController::UpToDate)
                                << QStringLiteral("You’re on the latest version (build 1).")
                                << false << false;
        // A Central that offers the running build again: nothing is downloaded.
        row("the running build offered")
            << QByteArray(R"({"available":true,"version":"1.0.0","build":1,"sha256":")" +
                          goodDigest() + R"(","download_url":"/downloads/setup.exe"})")
            << 200 << true << 0 << true << int(UpdateController::UpToDate)
            << QStringLiteral("You’re on the latest version (build 1).") << false << false;
        row("skipped and not mandatory")
            << offer << 200 << false << 2 << true << failed << skipText << false << true;
        // Being mandatory does not overrule the skip: the installer is not started and the note
        // stays. Just the text differs from the row above.
        row("skipped and mandatory") << offerJson(true, goodDigest()) << 200 << false << 2 << true
                                     << failed << requiredText << false << true;
        row("skipped, manual check retries")
            << offer << 200 << true << 2 << true << applying << installingText << true << false;
        // The note names build 3 and the offer is build 2, so it does not apply. The check
        // installs and leaves the note of build 3 in place, hence skipAfter is true.
        row("another build skipped")
            << offer << 200 << false << 3 << true << applying << installingText << true << true;
        row("signed with another key")
            << offerJson(false, goodDigest(),
                         otherKey.signOffer(2, QStringLiteral("2.0.0"), digest, 18))
            << 200 << false << 0 << true << failed << rejectedText << false << false;
        // The offer still says build 2, while the signature belongs to a statement with build 3,
        // so it does not fit the one made from the offer's own fields. The next rows do the same
        // with the digest, the size (17 against 18) and the kind of installer.
        row("signed over another build")
            << offerJson(false, goodDigest(),
                         releaseKey().signOffer(3, QStringLiteral("2.0.0"), digest, 18))
            << 200 << false << 0 << true << failed << rejectedText << false << false;
        row("signed over another digest")
            << offerJson(false, goodDigest(),
                         releaseKey().signOffer(2, QStringLiteral("2.0.0"),
                                                QString::fromLatin1(QByteArray(64, 'a')), 18))
            << 200 << false << 0 << true << failed << rejectedText << false << false;
        row("signed over another size")
            << offerJson(false, goodDigest(),
                         releaseKey().signOffer(2, QStringLiteral("2.0.0"), digest, 17))
            << 200 << false << 0 << true << failed << rejectedText << false << false;
        row("signed for an MSI") << offerJson(false, goodDigest(),
                                              releaseKey().signOffer(2, QStringLiteral("2.0.0"),
                                                                     digest, 18,
                                                                     QStringLiteral("setup.msi")))
                                 << 200 << false << 0 << true << failed << rejectedText << false
                                 << false;
        row("unsigned, manual") << offerJson(true, goodDigest(), QStringLiteral("-")) << 200 << true
                                << 0 << true << failed << rejectedText << false << false;
        // offerJson signs the digest of "other" properly and the size of 18 is right, so the offer
        // is accepted and the file fetched. The failure comes when the digest of the received
        // bytes turns out different.
        row("integrity failure")
            << offerJson(false,
                         QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex())
            << 200 << false << 0 << true << failed << integrityText << false << false;
        row("Central failure") << QByteArray(R"({"detail":"update service down"})") << 503 << false
                               << 0 << true << failed
                               << QStringLiteral("ApiException(503): update service down") << false
                               << false;
        row("offer not readable")
            << QByteArray(R"({"available":true,"build":"2"})") << 200 << false << 0 << true
            << failed
            << QStringLiteral("Central's update offer has a \"build\" that is not a number.")
            << false << false;
        // The launch is recorded, so launched is true, but its answer is false: the phase is
        // Failed, the process does not end, and the build is not noted as skipped.
        row("installer not started")
            << offer << 200 << false << 0 << false << failed
            << QStringLiteral("Could not launch the installer. Please update manually.") << true
            << false;
    }
    void checkPaths() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, manual);
        QFETCH(int, skip);
        QFETCH(bool, launchAnswer);
        QFETCH(bool, launched);
        Fixture f;
        f.offer(reply, status);
        if (skip)
            awaitTask(UpdateState::setSkip(skip, QString::fromLatin1(goodDigest())));
        Start start(f.central, &f.launches);
        start.launchAnswer = launchAnswer;

        // Runs from before the check, so the 800 ms asked for below are a lower limit for the
        // check, the download and the wait before the exit together.
        QElapsedTimer timer;
        timer.start();
        // The task lasts until after the process exit has been called, not just until the
        // installer's start; that is why exits can be compared below without waiting again.
        awaitTask(start.controller->checkAndAutoApply(manual));
        QTEST(int(start.controller->phase()), "phase");
        QTEST(start.controller->message(), "message");
        QCOMPARE(f.launches.size(), launched ? 1 : 0);
        if (launched) {
            // The file the service downloaded and noted as pending, in its private folder.
            const QString file = awaitTask(UpdateState::load()).pendingPath.value_or(QString());
            QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("brevant-panel-2-setup.exe"));
            // Two steps up from the file lead to downloadRoot: the file lies in a folder of its
            // own, directly below the root.
            QCOMPARE(QFileInfo(QFileInfo(file).absolutePath()).absolutePath(),
                     QFileInfo(UpdateService::downloadRoot()).absoluteFilePath());
            QCOMPARE(f.launches.first(), (QStringList{file, "/VERYSILENT", "/NORESTART", "/SP-"}));
            QCOMPARE(awaitTask(UpdateState::load()).pendingBuild, 2);
        }
        // The process ends with 0, 800 ms after the installer started, and only then.
        const bool exits = launched && launchAnswer;
        QCOMPARE(start.exits, exits ? QList<int>{0} : QList<int>{});
        if (exits)
            QVERIFY(timer.elapsed() >= 800);
        // A manual check clears the skipped build, an automatic one keeps it, and a rejected
        // signature is never noted as a skip. Nothing unsigned is ever fetched.
        QTEST(awaitTask(UpdateState::load()).skipBuild.has_value(), "skipAfter");
        if (start.controller->message() == rejectedText)
            QCOMPARE(f.requestsFor("/downloads/setup.exe"), 0);
    }

    // The phases of an accepted offer, with the download's progress on the way.
    void acceptedOfferPassesThroughEveryPhase() {
        Fixture f;
        f.offer(offerJson(false, goodDigest()));
        Start start(f.central, &f.launches);
        QList<double> progress;
        // Connected before the check begins, so that the first signal in Downloading, with a
        // progress of 0.0, is not missed.
        QObject::connect(start.controller.get(), &UpdateController::changed, start.controller.get(),
                         [&] {
                             if (start.controller->phase() == UpdateController::Downloading)
                                 progress.append(start.controller->progress());
                         });
        awaitTask(start.controller->checkAndAutoApply());
        QCOMPARE(start.phases, (QList<UpdateController::Phase>{UpdateController::Checking,
                                                               UpdateController::Downloading,
                                                               UpdateController::Applying}));
        QCOMPARE(start.messages, (QList<QString>{QString(), "Downloading update 2.0.0…",
                                                 "Installing update 2.0.0 — the app will "
                                                 "restart."}));
        QCOMPARE(progress.first(), 0.0);
        QCOMPARE(progress.last(), 1.0);
    }

    // While a download runs, a further check returns at once and changes nothing.
    void noSecondCheckDuringADownload() {
        Fixture f;
        f.offer(offerJson(false, goodDigest()));
        // The larger last field keeps the transfer under way long enough to observe the
        // Downloading phase; the fixture's own reply has 0 there.
        f.central.setReply("GET", "/downloads/setup.exe",
                           {200, installerBytes, "application/octet-stream", {}, 1500});
        Start start(f.central, &f.launches);
        auto first = start.controller->checkAndAutoApply();
        QTRY_COMPARE(start.controller->phase(), UpdateController::Downloading);
        // A manual check, which would otherwise clear a skip and retry, is turned away too. The
        // short limit of 100 shows that it does not wait for the running download.
        awaitTask(start.controller->checkAndAutoApply(true), 100);
        QCOMPARE(start.controller->phase(), UpdateController::Downloading);
        QCOMPARE(f.requestsFor("/api/panel/update"), 1);
        // Lets the first check run to its end while its Start and Central still exist, and shows
        // that the second one did not disturb it.
        QTRY_COMPARE_WITH_TIMEOUT(start.exits, QList<int>{0}, 10000);
    }

    void startReports_data() {
        // A QVariant rather than an int, because a row may leave the note out (an invalid value)
        // or hold text that is no number.
        QTest::addColumn<QVariant>("pendingBuild");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("message");
        QTest::newRow("first start ever") << QVariant() << 0 << QString();
        QTest::newRow("after a successful update")
            << QVariant(1) << 1 << QStringLiteral("Updated to build 1.");
        // Build 3 is above the running build 1 and has been tried once: this start leaves it
        // pending and reports nothing. With two tries, as in the next row, the update is given up.
        QTest::newRow("first start after a failed one") << QVariant(3) << 1 << QString();
        QTest::newRow("update given up") << QVariant(3) << 2 << rolledBackText;
        QTest::newRow("unreadable note") << QVariant(QStringLiteral("three")) << 1 << QString();
    }
    // The start's report stays while the automatic check finds nothing newer.
    void startReports() {
        QFETCH(QVariant, pendingBuild);
        QFETCH(int, attempts);
        Fixture f;
        f.offer(R"({"available":false})");
        if (pendingBuild.isValid()) {
            // Written straight to the preferences, since the row with "three" needs a value that
            // is no build number. QSettings objects of one process share their values, so the
            // Start below sees them at once.
            QSettings settings;
            settings.setValue(UpdateState::pendingBuildKey, pendingBuild);
            settings.setValue(UpdateState::applyAttemptsKey, attempts);
        }
        Start start(f.central, &f.launches);
        awaitTask(start.controller->runAtBoot());
        QTEST(start.controller->message(), "message");
        QCOMPARE(start.controller->phase(), UpdateController::UpToDate);
        QCOMPARE(f.requestsFor("/api/panel/update"), 1);
    }

    void failingInstallerIsGivenUpOnTheThirdStart_data() {
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<QString>("givenUp");
        QTest::newRow("optional") << false << skipText;
        QTest::newRow("mandatory") << true << requiredText;
    }
    // An installer that keeps failing (the panel is still build 1 after each start) is tried
    // twice, mandatory or not; the third start gives the update up, shows why and keeps the panel
    // open. A manual check then tries again with a fresh count.
    void failingInstallerIsGivenUpOnTheThirdStart() {
        QFETCH(bool, mandatory);
        QFETCH(QString, givenUp);
        Fixture f;
        f.offer(offerJson(mandatory, goodDigest()));

        Start first(f.central, &f.launches);
        awaitTask(first.controller->runAtBoot());
        QCOMPARE(first.exits, QList<int>{0});
        QCOMPARE(f.launches.size(), 1);
        QCOMPARE(awaitTask(UpdateState::load()).applyAttempts, 1);

        Start second(f.central, &f.launches);
        // The start finds build 2 pending with a count of 1 while build 1 still runs, and raises
        // the count to 2. The check that follows starts the same installer again without raising
        // it further.
        awaitTask(second.controller->runAtBoot());
        QCOMPARE(second.exits, QList<int>{0});
        QCOMPARE(f.launches.size(), 2);
        UpdateState state = awaitTask(UpdateState::load());
        QCOMPARE(state.pendingBuild, 2);
        QCOMPARE(state.applyAttempts, 2);

        Start third(f.central, &f.launches);
        // Both tries are used up: the pending note is dropped, the build is noted as skipped, and
        // the check that follows stops at that note.
        awaitTask(third.controller->runAtBoot());
        QCOMPARE(third.exits, QList<int>{});
        QCOMPARE(f.launches.size(), 2);
        // No empty text lies between the two: while the check runs, the report of the start stays,
        // until the check has its own result.
        QCOMPARE(third.messages, (QList<QString>{rolledBackText, givenUp}));
        QCOMPARE(third.controller->phase(), UpdateController::Failed);
        state = awaitTask(UpdateState::load());
        QVERIFY(!state.pendingBuild);
        QCOMPARE(state.skipBuild, 2);

        // A fourth start still skips it.
        Start fourth(f.central, &f.launches);
        awaitTask(fourth.controller->runAtBoot());
        QCOMPARE(fourth.controller->message(), givenUp);
        QCOMPARE(f.launches.size(), 2);

        // "Check for updates" retries at once and counts from 1 again.
        fourth.controller->checkForUpdates();
        QTRY_COMPARE(fourth.exits, QList<int>{0});
        QCOMPARE(f.launches.size(), 3);
        state = awaitTask(UpdateState::load());
        QCOMPARE(state.applyAttempts, 1);
        QVERIFY(!state.skipBuild);
    }

    // A forged offer of build 2 (unsigned) is refused, and the genuine build 2 that follows is
    // installed by the next automatic check; so is a new installer of a build whose earlier
    // installer was given up on.
    void skipsNeverSuppressTheGenuineInstaller() {
        Fixture f;
        // Carries the same build and digest as the genuine offer below. A skip noted for this one
        // would match the genuine one too and keep it from being installed.
        f.offer(offerJson(false, goodDigest(), QStringLiteral("-")));
        Start forged(f.central, &f.launches);
        awaitTask(forged.controller->checkAndAutoApply());
        QCOMPARE(forged.controller->message(), rejectedText);

        f.offer(offerJson(false, goodDigest()));
        Start genuine(f.central, &f.launches);
        awaitTask(genuine.controller->checkAndAutoApply());
        QCOMPARE(genuine.controller->message(), installingText);
        QCOMPARE(f.launches.size(), 1);

        awaitTask(UpdateState::clearPending());
        awaitTask(UpdateState::setSkip(2, QString::fromLatin1(QByteArray(64, 'e'))));
        Start rebuilt(f.central, &f.launches);
        awaitTask(rebuilt.controller->checkAndAutoApply());
        QCOMPARE(rebuilt.controller->message(), installingText);
        QCOMPARE(f.launches.size(), 2);
    }

    // "Cancel" in the overlay ends a download that is under way: nothing is kept or started.
    void cancelEndsTheDownload() {
        Fixture f;
        f.offer(offerJson(false, goodDigest()));
        // The last field is far above the 5000 ms allowed below, so that a quick end comes from
        // cancel and not from a finished transfer.
        f.central.setReply("GET", "/downloads/setup.exe",
                           {200, installerBytes, "application/octet-stream", {}, 20000});
        Start start(f.central, &f.launches);
        auto running = start.controller->checkAndAutoApply();
        QTRY_COMPARE(start.controller->phase(), UpdateController::Downloading);
        QElapsedTimer timer;
        timer.start();
        start.controller->cancel();
        QTRY_COMPARE(start.controller->phase(), UpdateController::Failed);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(
            start.controller->message(),
            QStringLiteral("Update 2.0.0 was cancelled. Use “Check for updates” to try again."));
        QCOMPARE(f.launches.size(), 0);
        // entryList gives an empty list for a missing folder too, so it does not matter whether
        // the root itself exists.
        QVERIFY(QDir(UpdateService::downloadRoot())
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
        QVERIFY(!awaitTask(UpdateState::load()).skipBuild);
    }

    // A controller that goes away during a check is left alone by the check's end.
    void controllerGoneDuringACheck() {
        Fixture f;
        // A good offer whose reply comes late: had the check gone on, it would have fetched and
        // started the installer, which is what the two zeros below rule out.
        f.central.setReply("GET", "/api/panel/update",
                           {200, offerJson(false, goodDigest()), "application/json", {}, 300});
        auto start = std::make_unique<Start>(f.central, &f.launches);
        auto running = start->controller->checkAndAutoApply();
        QTRY_COMPARE(start->controller->phase(), UpdateController::Checking);
        start.reset();
        // Runs the event loop past the arrival of the reply, so that the end of the check has
        // taken place before the counts are compared.
        QTest::qWait(600);
        QCOMPARE(f.launches.size(), 0);
        QCOMPARE(f.requestsFor("/downloads/setup.exe"), 0);
    }

    void percentAndDeterminate_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("determinate");
        QTest::addColumn<int>("percent");
        QTest::newRow("37 %") << int(UpdateController::Downloading) << 0.374 << true << 37;
        // 0.125 is exact in binary, so 12.5 is a true tie and goes up to 13, while the 37.4 of the
        // row above goes down to 37.
        QTest::newRow("half rounds up")
            << int(UpdateController::Downloading) << 0.125 << true << 13;
        QTest::newRow("done") << int(UpdateController::Downloading) << 1.0 << true << 100;
        // A bar is determinate in the Downloading phase with a progress above 0. The next row is
        // not determinate, for its phase is Applying, though percent still gives 50.
        QTest::newRow("not started") << int(UpdateController::Downloading) << 0.0 << false << 0;
        QTest::newRow("installing") << int(UpdateController::Applying) << 0.5 << false << 50;
    }
    void percentAndDeterminate() {
        QFETCH(int, phase);
        QFETCH(double, progress);
        // No service is needed: both values come from the phase and progress that _setState puts
        // in place.
        UpdateController controller(nullptr);
        controller._setState(UpdateController::Phase(phase), progress, QString());
        QTEST(controller.determinate(), "determinate");
        QTEST(controller.percent(), "percent");
    }

    void versionAndMachineLines() {
        QCOMPARE(UpdateController::versionText(),
                 QStringLiteral("Version: 1.0.0 (build 1) · stable"));
        const MachineInfo machine = MachineInfo::current();
        QCOMPARE(machine.hostname, QSysInfo::machineHostName());
        QVERIFY(machine.os.startsWith(BuildInfo::platformName() + QLatin1Char(' ')));
#if defined(Q_OS_WIN)
        QVERIFY(machine.os.startsWith(QLatin1String("windows ")));
#endif
    }
};

BREVANT_TEST_MAIN(TestUpdateController)
#include "test_update_controller.moc"

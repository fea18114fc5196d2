/*
 * Tests the way through first start: the setup flags in the preferences, the boot gate that picks
 * a screen from them, the wizard that writes them, and the screens that open the local database
 * and create an admin. init() gives each test a fresh isolated profile, and cleanup() lets
 * background work finish before taking it away. The controllers work asynchronously, so a test
 * starts an action and then waits for a signal or a getter to change. Stored results are also read
 * back past the controllers, through QSettings, raw SQLite and the bytes of the files.
 */
#include "await.h"
#include "boot_gate_controller.h"
#include "create_admin_controller.h"
#include "db_init_controller.h"
#include "failure.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "raw_sqlite.h"
#include "setup_state.h"
#include "setup_wizard_controller.h"
#include "test_main.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <sodium.h>

using Decision = BootGateController::BootDecision;

namespace {

// Only true flags are written; a missing key stands for false, as on a real first start. The
// QSettings object saves when it is destroyed at the end of the function, so a controller made
// afterwards finds the values.
void writeFlags(bool dbReady, bool adminCreated) {
    QSettings settings;
    if (dbReady)
        settings.setValue(SetupState::dbReadyKey, true);
    if (adminCreated)
        settings.setValue(SetupState::adminCreatedKey, true);
}

// Makes the preferences unreadable: the settings file's name is taken by a folder.
void blockSettingsFile(const IsolatedProfile &profile) {
    // mkpath creates missing parent folders too, so this works before anything has been saved.
    QDir().mkpath(profile.settingsFile());
}

// A file that cannot be opened gives an empty array, since the database's side files need not
// exist. The caller checks that it read something overall.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The controllers are local to the slots and are gone before cleanup() removes the profile under
// them.
class TestSetup : public QObject {
    Q_OBJECT
    std::unique_ptr<IsolatedProfile> _profile;

    // Submits the entries and waits until the controller has reported success or an error.
    static void submitAndWait(CreateAdminController &controller, const QString &name,
                              const QString &email, const QString &password) {
        // Connected before submit(), or a signal sent at once would be missed.
        QSignalSpy done(&controller, &CreateAdminController::done);
        controller.submit(name, email, password);
        // Both conditions are needed. After a success the controller stays busy and only done
        // tells, while after an error done never comes and busy drops. The 30 seconds leave room
        // for a slow password hash. If this check fails it leaves only the helper, and the calling
        // test goes on.
        QVERIFY(QTest::qWaitFor([&] { return done.count() > 0 || !controller.busy(); }, 30000));
    }

    QList<QStringList> admins() {
        // Reads the file itself and so sees what was really stored. The columns keep the order of
        // the query, so index 2 is the password hash, and the IDs give the order of creation.
        RawSqlite raw(_profile->databaseFile());
        return raw.rows(QStringLiteral(
            "SELECT name, email, password_hash, created_at FROM admins ORDER BY id"));
    }

private slots:
    void init() { _profile = std::make_unique<IsolatedProfile>(); }
    void cleanup() {
        // Nothing of one test may still be hashing when the next one starts.
        QThreadPool::globalInstance()->waitForDone();
        // One turn of the event loop delivers completions the pool has already queued, while the
        // profile still exists.
        QTest::qWait(1);
        _profile.reset();
    }

    void setupStateReadsAndWritesTheFlags() {
        auto state = awaitTask(SetupState::load());
        QVERIFY(!state->dbReady());
        QVERIFY(!state->adminCreated());
        awaitTask(state->markDbReady());
        QVERIFY(state->dbReady());
        QVERIFY(!state->adminCreated());

        // A second object stands for the next start of the program, which has to find the flag in
        // the store.
        auto reloaded = awaitTask(SetupState::load());
        QVERIFY(reloaded->dbReady());
        awaitTask(reloaded->markAdminCreated());
        QVERIFY(state->adminCreated()); // the getters read the store each time
#if defined(Q_OS_WIN)
        const QSettings file; // the registry
#else
        const QSettings file(_profile->settingsFile(), QSettings::IniFormat);
#endif
        // The key names are spelled out here and not taken from SetupState. Renaming a key would
        // make existing installations forget their finished setup, and this comparison would fail.
        QCOMPARE(file.value(QStringLiteral("setup_db_ready")).toString(), QStringLiteral("true"));
        QCOMPARE(file.value(QStringLiteral("setup_admin_created")).toString(),
                 QStringLiteral("true"));
    }

    void setupStateReportsStoreFailures() {
        if (!IsolatedProfile::canMoveFolders)
            QSKIP("the preferences and data cannot be moved to a blocked place on Windows");
        // Nothing can be created at this place. An absent file counts as no flags set, so loading
        // succeeds and only the write fails.
        _profile->setConfigHome(_profile->blockedPath());
        auto state = awaitTask(SetupState::load()); // nothing to read yet: no error
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(state->markDbReady()));

        _profile->setConfigHome(_profile->root() + QStringLiteral("/config2"));
        // Unreadable is not the same as absent: the name exists but is no file, so loading itself
        // has to throw.
        blockSettingsFile(*_profile);
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(SetupState::load()));
    }

    void bootGateDecidesFromTheFlags_data() {
        QTest::addColumn<bool>("dbReady");
        QTest::addColumn<bool>("adminCreated");
        QTest::addColumn<Decision>("decision");
        QTest::addColumn<WizardStep>("step");
        QTest::newRow("first start")
            << false << false << Decision::DatabaseStep << WizardStep::DbInit;
        QTest::newRow("database ready")
            << true << false << Decision::AdminStep << WizardStep::CreateAdmin;
        QTest::newRow("both ready") << true << true << Decision::Dashboard << WizardStep::Done;
        // The admins live in the database, so without the database flag the admin flag counts for
        // nothing.
        QTest::newRow("admin flag without database flag")
            << false << true << Decision::DatabaseStep << WizardStep::DbInit;
    }
    void bootGateDecidesFromTheFlags() {
        QFETCH(bool, dbReady);
        QFETCH(bool, adminCreated);
        QFETCH(Decision, decision);
        QFETCH(WizardStep, step);
        writeFlags(dbReady, adminCreated);
        BootGateController gate;
        // The gate begins to decide when it is constructed, but the answer comes later through the
        // event loop. The spy is therefore in time, and the next line still sees Deciding.
        QSignalSpy changed(&gate, &BootGateController::changed);
        QCOMPARE(gate.decision(), Decision::Deciding);
        QTRY_COMPARE(gate.decision(), decision);
        QCOMPARE(gate.wizardStep(), step);
        // Gives a second, unwanted signal time to arrive before the count is checked.
        QTest::qWait(20);
        QCOMPARE(changed.count(), 1); // decided once on its own
    }

    void bootGateRecheckDecidesAgain() {
        writeFlags(true, false);
        BootGateController gate;
        QTRY_COMPARE(gate.decision(), Decision::AdminStep);
        writeFlags(true, true);
        QList<Decision> seen;
        // Notes the decision at each signal. A recheck first falls back to Deciding, so whoever
        // listens to the gate must expect that value between two decisions.
        connect(&gate, &BootGateController::changed, this, [&] { seen << gate.decision(); });
        gate.recheck();
        QTRY_COMPARE(gate.decision(), Decision::Dashboard);
        QCOMPARE(seen, QList<Decision>({Decision::Deciding, Decision::Dashboard}));
    }

    void bootGateStaysDecidingWhenThePreferencesCannotBeRead() {
        if (!IsolatedProfile::canMoveFolders)
            QSKIP("the preferences and data cannot be moved to a blocked place on Windows");
        blockSettingsFile(*_profile);
        BootGateController gate;
        // No signal announces this outcome, so the test waits a fixed time and checks that nothing
        // has moved.
        QTest::qWait(50);
        QCOMPARE(gate.decision(), Decision::Deciding);
        // Done is also the step of a finished setup, so only decision() tells the two cases apart.
        QCOMPARE(gate.wizardStep(), WizardStep::Done);
    }

    void wizardRecordsEachStepBeforeMovingOn() {
        SetupWizardController wizard;
        QCOMPARE(wizard.step(), WizardStep::DbInit);
        QList<WizardStep> steps;
        QList<bool> flagsAtChange;
        // Runs inside the signal and reads the preferences with its own QSettings, so it sees what
        // was stored by then. For CreateAdmin the database flag is enough; for Done both flags are
        // required. If the step moved first and the program ended in between, the next start would
        // ask for a finished step again.
        connect(&wizard, &SetupWizardController::changed, this, [&] {
            QSettings settings;
            steps << wizard.step();
            flagsAtChange << (settings.value(SetupState::dbReadyKey).toBool() &&
                              (wizard.step() != WizardStep::Done ||
                               settings.value(SetupState::adminCreatedKey).toBool()));
        });
        wizard.databaseReady();
        QTRY_COMPARE(wizard.step(), WizardStep::CreateAdmin);
        wizard.adminCreated();
        QTRY_COMPARE(wizard.step(), WizardStep::Done);
        QCOMPARE(steps, QList<WizardStep>({WizardStep::CreateAdmin, WizardStep::Done}));
        QCOMPARE(flagsAtChange, QList<bool>({true, true}));
        QVERIFY(wizard.error().isEmpty());
    }

    void wizardTakesItsInitialStepOnce() {
        SetupWizardController wizard;
        wizard.setInitialStep(WizardStep::CreateAdmin);
        QCOMPARE(wizard.step(), WizardStep::CreateAdmin);
        // The first value stays, so a repeated call cannot throw a running wizard back to an
        // earlier screen.
        wizard.setInitialStep(WizardStep::DbInit);
        QCOMPARE(wizard.initialStep(), WizardStep::CreateAdmin);
        QCOMPARE(wizard.step(), WizardStep::CreateAdmin);
    }

    void wizardKeepsTheStepWhenTheFlagCannotBeWritten() {
        if (!IsolatedProfile::canMoveFolders)
            QSKIP("the preferences and data cannot be moved to a blocked place on Windows");
        const QString goodConfig = _profile->configHome();
        // The flag cannot be saved from here on. The step does not change on such a failure, which
        // is why the test waits for the error text.
        _profile->setConfigHome(_profile->blockedPath());
        SetupWizardController wizard;
        wizard.databaseReady();
        QTRY_VERIFY(!wizard.error().isEmpty());
        QVERIFY2(wizard.error().startsWith(
                     QStringLiteral("Could not record the finished setup step: Could not save")),
                 qPrintable(wizard.error()));
        // The step and the stored flags still agree, and the same call can be repeated once the
        // cause is gone.
        QCOMPARE(wizard.step(), WizardStep::DbInit);

        _profile->setConfigHome(goodConfig);
        wizard.databaseReady(); // retried with a freshly loaded store
        QTRY_COMPARE(wizard.step(), WizardStep::CreateAdmin);
        QVERIFY(wizard.error().isEmpty());
        // Loaded anew, so the flag is known to be in the store and not just in the wizard.
        QVERIFY(awaitTask(SetupState::load())->dbReady());
    }

    void dbInitReportsReadyOnce() {
        DbInitController screen;
        QSignalSpy ready(&screen, &DbInitController::ready);
        // Busy from construction on, before start() is called.
        QVERIFY(screen.busy());
        screen.start();
        QTRY_COMPARE(ready.count(), 1);
        QVERIFY(LocalDatabase::isOpen());
        QVERIFY(screen.busy()); // the progress stays until the wizard moves on
        QVERIFY(screen.error().isEmpty());
        screen.start(); // already open: succeeds at once, but ready is not repeated
        QTest::qWait(20);
        QCOMPARE(ready.count(), 1);
    }

    void dbInitShowsTheFailureAndRetries() {
        if (!IsolatedProfile::canMoveFolders)
            QSKIP("the preferences and data cannot be moved to a blocked place on Windows");
        const QString goodHome = _profile->dataHome();
        _profile->setDataHome(_profile->blockedPath());
        DbInitController screen;
        QSignalSpy ready(&screen, &DbInitController::ready);
        screen.start();
        // On failure busy drops, which frees the screen for another try; on success it would stay
        // set.
        QTRY_VERIFY(!screen.busy());
        QCOMPARE(screen.error(),
                 QStringLiteral("Could not initialise the local database: Could "
                                "not create the folder %1.")
                     .arg(_profile->dataHome() + QStringLiteral("/Brevant/Brevant MDM")));
        QCOMPARE(ready.count(), 0);

        _profile->setDataHome(goodHome);
        screen.start();
        // start() clears the old error and turns busy again before it returns, without waiting for
        // the database.
        QVERIFY(screen.busy());
        QVERIFY(screen.error().isEmpty());
        QTRY_COMPARE(ready.count(), 1);
    }

    void createAdminChecksTheEntries_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        const QString email = QStringLiteral("ann@example.com");
        const QString name = QStringLiteral("Ann");
        QTest::newRow("7 characters") << name << email << QStringLiteral("1234567") << false;
        QTest::newRow("8 characters") << name << email << QStringLiteral("12345678") << true;
        // Six digits and two spaces make 8: the password is not trimmed, unlike the name and the
        // email. With only one space, in the next row, it stops at 7.
        QTest::newRow("spaces count in the password")
            << name << email << QStringLiteral(" 123456 ") << true;
        QTest::newRow("7 with a trailing space kept short")
            << name << email << QStringLiteral("123456 ") << false;
        // Length is counted in UTF-16 code units. Each of these emoji takes two, so four of them
        // make 8, while three and a letter make 7 in the next row.
        QTest::newRow("UTF-16 code units") << name << email << QStringLiteral("😀😀😀😀") << true;
        QTest::newRow("three astral characters")
            << name << email << QStringLiteral("😀😀😀a") << false;
        QTest::newRow("blank name")
            << QStringLiteral("   ") << email << QStringLiteral("12345678") << false;
        QTest::newRow("blank email")
            << name << QStringLiteral(" \t ") << QStringLiteral("12345678") << false;
        QTest::newRow("empty everything") << QString() << QString() << QString() << false;
        QTest::newRow("surrounding spaces trimmed")
            << QStringLiteral("  Ann  ") << QStringLiteral(" ann@example.com ")
            << QStringLiteral("12345678") << true;
    }
    void createAdminChecksTheEntries() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        // With the database open, a refusal can only come from the entries themselves.
        awaitTask(LocalDatabase::initialize());
        CreateAdminController screen;
        QSignalSpy done(&screen, &CreateAdminController::done);
        if (!accepted) {
            // Refused entries are answered before submit() returns, so the error is read without
            // waiting. The short wait further down shows that no admin follows later.
            screen.submit(name, email, password);
            QCOMPARE(screen.error(),
                     QStringLiteral("Enter a name, email, and a password of 8+ characters."));
            QVERIFY(!screen.busy());
            QTest::qWait(20);
            QCOMPARE(done.count(), 0);
            QCOMPARE(admins().size(), 0);
            return;
        }
        submitAndWait(screen, name, email, password);
        QCOMPARE(done.count(), 1);
        // Stays busy after success, as the database step does, until the wizard moves on.
        QVERIFY(screen.busy());
        QVERIFY(screen.error().isEmpty());
        const auto rows = admins();
        QCOMPARE(rows.size(), 1);
        // Fixed values serve all accepted rows, since the one with surrounding spaces has to end
        // up the same.
        QCOMPARE(rows[0][0], QStringLiteral("Ann"));
        QCOMPARE(rows[0][1], QStringLiteral("ann@example.com"));
        const QByteArray hash = rows[0][2].toLatin1();
        const QByteArray utf8 = password.toUtf8();
        // The stored string carries its own salt and cost settings, and 0 means a match. Verifying
        // against the untrimmed UTF-8 bytes pins down what was hashed; for the four emoji that is
        // 16 bytes.
        QCOMPARE(crypto_pwhash_str_verify(hash.constData(), utf8.constData(), utf8.size()), 0);
        QVERIFY(QDateTime::fromString(rows[0][3], Qt::ISODateWithMs).isValid());
    }

    void createAdminRefusesATakenEmail() {
        awaitTask(LocalDatabase::initialize());
        const QString password = QStringLiteral("password1");
        {
            // This controller is gone before the second one is made, so the refusal has to come
            // from the stored admin and not from a controller's memory.
            CreateAdminController first;
            submitAndWait(first, QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                          password);
            QVERIFY(first.error().isEmpty());
        }
        CreateAdminController screen;
        submitAndWait(screen, QStringLiteral("Ann Again"), QStringLiteral("ann@example.com"),
                      password);
        QCOMPARE(screen.error(), QStringLiteral("An admin with that email already exists."));
        QVERIFY(!screen.busy());

        // Made after the refused attempt, so it counts the next one alone.
        QSignalSpy done(&screen, &CreateAdminController::done);
        // Emails that differ only in case belong to different admins. The same screen accepts a
        // new submission after its error.
        submitAndWait(screen, QStringLiteral("Ann Upper"), QStringLiteral("Ann@Example.com"),
                      password);
        QCOMPARE(done.count(), 1);
        QCOMPARE(admins().size(), 2);
    }

    void createAdminWithoutDatabaseShowsTheStateError() {
        // init() prepares only the profile and opens no database, so the submission meets the
        // state error, which is shown behind the screen's own lead.
        CreateAdminController screen;
        submitAndWait(screen, QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                      QStringLiteral("password1"));
        QCOMPARE(screen.error(), QStringLiteral("Could not create the admin: Bad state: "
                                                "LocalDatabase.initialize() has not completed "
                                                "yet."));
        QVERIFY(!screen.busy());
    }

    void passwordsAreStoredOnlyAsSaltedHashes() {
        awaitTask(LocalDatabase::initialize());
        const QString password = QStringLiteral("Correct-Horse-Battery-9");
        // The same password is used twice on purpose: with a random salt for each admin the stored
        // strings must differ.
        for (const char *email : {"ann@example.com", "bob@example.com"}) {
            CreateAdminController screen;
            submitAndWait(screen, QStringLiteral("Admin"), QString::fromLatin1(email), password);
            QVERIFY(screen.error().isEmpty());
        }
        const auto rows = admins();
        QCOMPARE(rows.size(), 2);
        // This prefix is the encoded form libsodium writes for Argon2id; the cost settings, the
        // salt and the hash follow it.
        QVERIFY2(rows[0][2].startsWith(QLatin1String("$argon2id$v=19$")), qPrintable(rows[0][2]));
        QVERIFY(rows[1][2].startsWith(QLatin1String("$argon2id$v=19$")));
        QVERIFY(rows[0][2] != rows[1][2]);

        const QByteArray secret = password.toUtf8();
        QByteArray stored;
        // With write-ahead logging new rows may still be in the -wal file alone, so the side files
        // are searched together with the database.
        for (const char *suffix : {"", "-wal", "-shm"})
            stored += fileBytes(_profile->databaseFile() + QLatin1String(suffix));
        stored += fileBytes(_profile->settingsFile());
        // With no bytes read, the two searches below would pass without having looked at anything.
        QVERIFY(stored.size() > 0);
        QVERIFY(!stored.contains(secret));
        // A password that was merely encoded could be read back just as easily as plain text.
        QVERIFY(!stored.contains(password.toUtf8().toBase64()));
    }

    // A screen may go away while its operation is suspended; the late completion must touch
    // nothing of it (the AddressSanitizer build turns any such touch into a failure).
    void controllerDeletedWhileSuspended_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("create admin while hashing") << 0;
        QTest::newRow("database step while opening") << 1;
    }
    void controllerDeletedWhileSuspended() {
        QFETCH(int, kind);
        if (kind == 0) {
            awaitTask(LocalDatabase::initialize());
            // Created with new so that the test can delete it at a chosen moment, between the
            // start of the work and its completion.
            auto *screen = new CreateAdminController;
            screen->submit(QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                           QStringLiteral("password1"));
            QVERIFY(screen->busy());
            delete screen;
            // The hash runs to its end in the pool. The event loop turns that follow deliver its
            // completion, which then finds no controller.
            QThreadPool::globalInstance()->waitForDone();
            QTest::qWait(50);
            QCOMPARE(admins().size(), 0); // nothing is created for a screen that is gone
        } else {
            auto *screen = new DbInitController;
            screen->start();
            delete screen;
            // Deleting the screen does not cancel the opening; the database still becomes open
            // without it. The extra wait leaves time for a late resumption.
            QTRY_VERIFY(LocalDatabase::isOpen());
            QTest::qWait(50);
        }
    }
};

BREVANT_TEST_MAIN(TestSetup)
#include "test_setup.moc"

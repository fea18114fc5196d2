/*
 * Runs a device's policy controller against a local HTTP server and a real database in a temporary
 * profile, checking the requests it sends, the signals it raises and the rows it shows. A typical
 * case builds a Fixture, sets the server's replies, starts an operation and then compares the
 * controller's state with what was sent or stored. Operations that return a task are driven with
 * awaitTask; the request... methods return nothing to await, so their outcome is seen through a
 * signal, the server's request list or the store. Replies must be set before the operation that
 * uses them.
 */
#include "assignment_store.h"
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "device_control_controller.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "policy_service.h"
#include "test_central.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString deviceId = QStringLiteral("d1");
// The policy id is "device-" followed by the device id, so "d1" gives "device-d1". The save bodies
// checked below carry the same id, so this path and deviceId have to change together.
const QByteArray policyPath = "/api/policies/device-d1";
// Compared word for word with the error raised when assignments are used before the database is
// open.
const QString notOpen =
    QStringLiteral("Bad state: LocalDatabase.initialize() has not completed yet.");

// A controller for device d1 over a local Central and a real database in a temporary profile.
struct Fixture {
    // Member order matters. The profile is built first and destroyed last, central exists before
    // its baseUrl() is read, and the controller goes before the services it was given.
    IsolatedProfile profile;
    TestCentral central;
    std::shared_ptr<MemorySecureStore> store =
        MemorySecureStore::holding(QStringLiteral("client-1"), QStringLiteral("secret-1"));
    std::shared_ptr<PolicyService> policies =
        std::make_shared<PolicyService>(std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(central.baseUrl()), store));
    std::shared_ptr<AssignmentStore> assignments = std::make_shared<AssignmentStore>();
    // Held by pointer so that a test can destroy the controller in the middle of an operation
    // while the server and the stores live on.
    std::unique_ptr<DeviceControlController> controller =
        std::make_unique<DeviceControlController>(policies, assignments, deviceId);

    // Passing false leaves the database closed: policy requests still work, but reading or writing
    // an assignment fails with notOpen. The body runs after the members are built, so the profile
    // is in place before the database opens.
    explicit Fixture(bool openDatabase = true) {
        if (openDatabase)
            awaitTask(LocalDatabase::initialize());
    }

    // A save sends two requests. The arguments shape the first, which stores the policy; the
    // second, which assigns it to the device, is set to succeed at once. A status of 400 therefore
    // tests a refused policy, and a delay holds the save open at its first step.
    void replyToSaves(int status = 200, const QByteArray &body = "{}", int delayMs = 0) {
        central.setReply("POST", "/api/policies", {status, body, "application/json", {}, delayMs});
        central.setReply("POST", "/api/devices/d1/policy", 200, "{}");
    }

    // Gives lines such as "GET /api/policies/device-d1", so one list comparison checks the number,
    // order and targets of the requests.
    QList<QByteArray> requestLines() const {
        QList<QByteArray> lines;
        for (const TestCentral::Request &request : central.requests())
            lines << request.method + ' ' + request.path;
        return lines;
    }

    // Each row of the editor by key, in screen order.
    QStringList shownKeys() const {
        QStringList keys;
        PolicyRowModel *rows = controller->rows();
        for (int i = 0; i < rows->rowCount(); ++i)
            keys << rows->data(rows->index(i), PolicyRowModel::KeyRole).toString();
        return keys;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies rows to the slot named
// without that ending, which then runs once per row.
class TestDeviceControlController : public QObject {
    Q_OBJECT
private slots:
    void loadReadsThePolicyThenTheAssignment() {
        Fixture f;
        // Written straight to the store, so the assignment shown after load() must have been read
        // from there.
        awaitTask(
            f.assignments->set(deviceId, QStringLiteral("Ann"), QStringLiteral("ann@example.com")));
        // The JSON name of kioskMode is kioskCustomLauncherEnabled; the comparison with
        // DevicePolicy below relies on that mapping.
        f.central.setReply(
            "GET", policyPath, 200,
            R"({"policy":{"cameraDisabled":true,"kioskCustomLauncherEnabled":true}})");
        // The status is recorded inside the signal, because after the load has ended only the
        // final value could be read.
        QList<ViewStatus> seen;
        connect(f.controller.get(), &DeviceControlController::changed,
                [&] { seen << f.controller->status(); });

        awaitTask(f.controller->load());

        QCOMPARE(seen, (QList<ViewStatus>{ViewStatus::Loading, ViewStatus::Ready}));
        QCOMPARE(f.controller->policy(), (DevicePolicy{.cameraDisabled = true, .kioskMode = true}));
        QCOMPARE(f.controller->assignment(),
                 Assignment(QStringLiteral("Ann"), QStringLiteral("ann@example.com")));
        QVERIFY(f.controller->assigned());
        QCOMPARE(f.controller->errorText(), std::nullopt);
        // A single request: the assignment comes from the local database, not from Central.
        QCOMPARE(f.requestLines(), QList<QByteArray>{"GET " + policyPath});
        // Lock-down is on, so the kiosk app row is shown under its switch.
        const QStringList keys = f.shownKeys();
        // This also proves that the row exists: a missing kioskApp gives -1, which could not equal
        // the switch's index plus one.
        QCOMPARE(keys.indexOf(QStringLiteral("kioskApp")),
                 keys.indexOf(QStringLiteral("kioskMode")) + 1);
    }

    // The rows fail at successive stages: the HTTP status, the shape of the reply, and the local
    // read that follows a good reply. The last column is what the policy holds after the failure.
    void loadFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("openDatabase");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cameraDisabled");
        // The message joins the status and the reply's "detail": 500 and "Upstream failed" become
        // "ApiException(500): Upstream failed".
        QTest::newRow("Central refuses")
            << 500 << QByteArray(R"({"detail":"Upstream failed"})") << true
            << QStringLiteral("ApiException(500): Upstream failed") << false;
        QTest::newRow("policy is not an object")
            << 200 << QByteArray(R"({"policy":[1]})") << true
            << QStringLiteral("Central's \"policy\" is not a JSON object.") << false;
        // The policy is taken over before the assignment is read, so cameraDisabled stays true
        // although the load ends in Error.
        QTest::newRow("assignment cannot be read: the policy read stays")
            << 200 << QByteArray(R"({"policy":{"cameraDisabled":true}})") << false << notOpen
            << true;
    }
    void loadFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, openDatabase);
        QFETCH(QString, error);
        QFETCH(bool, cameraDisabled);
        Fixture f(openDatabase);
        f.central.setReply("GET", policyPath, status, reply);
        QSignalSpy changed(f.controller.get(), &DeviceControlController::changed);

        awaitTask(f.controller->load());

        QCOMPARE(f.controller->status(), ViewStatus::Error);
        QCOMPARE(f.controller->error(), error);
        QCOMPARE(f.controller->policy().cameraDisabled, cameraDisabled);
        // A failed load notifies as often as a good one: once on entering Loading and once at the
        // end.
        QCOMPARE(changed.size(), 2);

        // Retry once the cause is gone.
        awaitTask(LocalDatabase::initialize());
        // A null policy is accepted and gives the defaults, unlike the array above, which is an
        // error. It also replaces the cameraDisabled value left by the third row.
        f.central.setReply("GET", policyPath, 200, R"({"policy":null})");
        awaitTask(f.controller->load());
        QCOMPARE(f.controller->status(), ViewStatus::Ready);
        QCOMPARE(f.controller->errorText(), std::nullopt);
        QCOMPARE(f.controller->policy(), DevicePolicy{});
    }

    void editsUpdateOnlyTheRowsTheyTouch() {
        Fixture f;
        PolicyRowModel *rows = f.controller->rows();
        // Attached before the first edit, the tester checks the model's signals and structure
        // throughout and fails the test if they disagree.
        QAbstractItemModelTester tester(rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(f.controller.get(), &DeviceControlController::changed);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy dataChanged(rows, &QAbstractItemModel::dataChanged);
        // A rebuild of the whole model would show up here; the count must still be zero after all
        // the edits.
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        // This index stays valid in the steps below because the kiosk app row is inserted after
        // it, not before it.
        const int kioskMode = rows->indexOfKey(QStringLiteral("kioskMode"));
        QCOMPARE(rows->indexOfKey(QStringLiteral("kioskApp")), -1);

        QVERIFY(f.controller->setField(QStringLiteral("kioskMode"), true));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        // The arguments of rowsInserted are the parent, the first row and the last row, so element
        // 1 is where the insertion starts.
        QCOMPARE(inserted[0][1].toInt(), kioskMode + 1);
        QCOMPARE(rows->indexOfKey(QStringLiteral("kioskApp")), kioskMode + 1);
        // The switch reports its own new value as a data change, while the new row is announced by
        // the insertion alone.
        QCOMPARE(dataChanged.size(), 1);
        QCOMPARE(dataChanged[0][0].value<QModelIndex>().row(), kioskMode);

        QVERIFY(f.controller->setField(QStringLiteral("kioskApp"), QStringLiteral(" com.x ")));
        QCOMPARE(f.controller->policy().kioskApp, std::optional<QString>(QStringLiteral("com.x")));
        QCOMPARE(dataChanged.size(), 2);
        QCOMPARE(dataChanged[1][0].value<QModelIndex>().row(), kioskMode + 1);
        QCOMPARE(rows->data(dataChanged[1][0].value<QModelIndex>(), PolicyRowModel::TextRole),
                 QStringLiteral("com.x"));

        // Switching lock-down off hides the row and keeps the package for the next time.
        QVERIFY(f.controller->setField(QStringLiteral("kioskMode"), false));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(f.controller->policy().kioskApp, std::optional<QString>(QStringLiteral("com.x")));

        // The password switch brings four rows and a quality with it.
        QVERIFY(f.controller->setField(QStringLiteral("passwordEnabled"), true));
        // One insertion came from the kiosk app row and the four password rows each raise their
        // own signal: 1 + 4 = 5.
        QCOMPARE(inserted.size(), 5);
        QCOMPARE(f.controller->fieldValue(QStringLiteral("passwordQuality")),
                 QVariant(QStringLiteral("NUMERIC")));

        // An integer typed as text is parsed; what cannot be parsed stores 0.
        QVERIFY(f.controller->setField(QStringLiteral("passwordMinimumLength"),
                                       QStringLiteral(" 12 ")));
        QCOMPARE(f.controller->policy().passwordMinimumLength, qint64(12));
        QVERIFY(
            f.controller->setField(QStringLiteral("passwordMinimumLength"), QStringLiteral("abc")));
        QCOMPARE(f.controller->policy().passwordMinimumLength, qint64(0));

        f.controller->mutate([](DevicePolicy &policy) { policy.smsDisabled = true; });
        QVERIFY(f.controller->policy().smsDisabled);
        // One notification per edit, however many rows or values it touches: three for the kiosk
        // fields, one for the password switch, two for the length and one for mutate().
        QCOMPARE(changed.size(), 7);
        QCOMPARE(reset.size(), 0);
    }

    void appLists() {
        using Controller = DeviceControlController;
        // Holds both lists before and after the operation, and the number of changed signals the
        // operation itself must raise.
        struct Case {
            const char *name;
            QStringList blocked, forced; // at the start
            std::function<void(Controller &)> op;
            QStringList blockedAfter, forcedAfter;
            int notifications;
        };
        const QString a = QStringLiteral("com.a"), b = QStringLiteral("com.b");
        const QList<Case> cases{
            {"empty package ignored",
             {},
             {},
             [](Controller &c) { c.addBlockedApp({}); },
             {},
             {},
             0},
            {"repeated package ignored",
             {a},
             {},
             [&](Controller &c) { c.addBlockedApp(a); },
             {a},
             {},
             0},
            {"letter case counts",
             {a},
             {},
             [](Controller &c) { c.addBlockedApp(QStringLiteral("COM.A")); },
             {a, QStringLiteral("COM.A")},
             {},
             1},
            {"lists are independent",
             {a},
             {},
             [&](Controller &c) { c.addForcedApp(a); },
             {a},
             {a},
             1},
            {"removing a missing package still notifies",
             {},
             {a},
             [&](Controller &c) { c.removeForcedApp(b); },
             {},
             {a},
             1},
            {"removing takes the first equal one",
             {a, b, a},
             {},
             [&](Controller &c) { c.removeBlockedApp(a); },
             {b, a},
             {},
             1},
            {"the editor's entry is trimmed",
             {},
             {},
             [](Controller &c) {
                 // The editor's calls name the list by its row key, so one method serves both
                 // lists. The spaces and the tab are removed before the package is stored.
                 c.addPackage(QStringLiteral("forcedApps"), QStringLiteral("  com.x \t"));
             },
             {},
             {QStringLiteral("com.x")},
             1},
            {"a blank entry adds nothing",
             {},
             {},
             [](Controller &c) {
                 // Three spaces trim to an empty text, which is ignored like an empty package,
                 // without a notification.
                 c.addPackage(QStringLiteral("blockedApps"), QStringLiteral("   "));
             },
             {},
             {},
             0},
            {"the editor removes from its own list",
             {a},
             {a},
             [&](Controller &c) { c.removePackage(QStringLiteral("forcedApps"), a); },
             {a},
             {},
             1},
        };
        for (const Case &test : cases) {
            // Null services are enough here, since these edits touch just the policy in memory and
            // its rows. A new controller for each case keeps the lists from carrying over.
            Controller controller(nullptr, nullptr, deviceId);
            controller.mutate([&](DevicePolicy &p) {
                p.blockedApps = test.blocked;
                p.forcedApps = test.forced;
            });
            // Attached after the lists are filled, because mutate() raises changed too and would
            // add one to the count.
            QSignalSpy changed(&controller, &Controller::changed);
            test.op(controller);
            // List comparison respects order and letter case. That is how removing com.a from a,
            // b, a is seen to drop the first entry and leave b, a.
            QVERIFY2(controller.policy().blockedApps == test.blockedAfter, test.name);
            QVERIFY2(controller.policy().forcedApps == test.forcedAfter, test.name);
            QVERIFY2(changed.size() == test.notifications, test.name);
            PolicyRowModel *rows = controller.rows();
            const QModelIndex blockedRow =
                rows->index(rows->indexOfKey(QStringLiteral("blockedApps")));
            // Reads the blocked list back through the model, so an edit that changed the policy
            // but left its row stale would fail.
            QVERIFY2(rows->data(blockedRow, PolicyRowModel::PackagesRole).toStringList() ==
                         test.blockedAfter,
                     test.name);
        }
    }

    void assignUserStoresThenShows() {
        Fixture f;
        QSignalSpy changed(f.controller.get(), &DeviceControlController::changed);

        awaitTask(f.controller->assignUser(QStringLiteral("Ann"), std::nullopt));
        QCOMPARE(changed.size(), 1);
        const Assignment ann(QStringLiteral("Ann"), std::nullopt);
        QCOMPARE(f.controller->assignment(), ann);
        QCOMPARE(awaitTask(f.assignments->get(deviceId)), ann);

        // The dialog's entry: trimmed, a blank email stored as none.
        f.controller->requestAssignUser(QStringLiteral("  Bob "), QStringLiteral("  "));
        // The notification follows the write to the store, so once the count reaches 2 the stored
        // value can be read as well.
        QTRY_COMPARE(changed.size(), 2);
        const Assignment bob(QStringLiteral("Bob"), std::nullopt);
        QCOMPARE(f.controller->assignment(), bob);
        QCOMPARE(awaitTask(f.assignments->get(deviceId)), bob);
        f.controller->requestAssignUser(QStringLiteral(" Cy "), QStringLiteral(" cy@example.com "));
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(f.controller->assignment(),
                 Assignment(QStringLiteral("Cy"), QStringLiteral("cy@example.com")));

        // A name of spaces only assigns nobody.
        f.controller->requestAssignUser(QStringLiteral("   "), QStringLiteral("x@example.com"));
        // No signal marks that nothing happened, so the test lets the event loop run for a while
        // to give an unwanted write time to appear.
        QTest::qWait(50);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(awaitTask(f.assignments->get(deviceId)).userName(),
                 std::optional<QString>(QStringLiteral("Cy")));
    }

    void assignUserFailureChangesNothing() {
        Fixture f(false);
        QSignalSpy changed(f.controller.get(), &DeviceControlController::changed);
        // assignUser() passes the failure on to its caller. Because the store is written first,
        // the shown assignment is still empty and no change has been announced.
        try {
            awaitTask(f.controller->assignUser(QStringLiteral("Ann"), std::nullopt));
            QFAIL("expected a StateError");
        } catch (const StateError &e) {
            QCOMPARE(e.toString(), notOpen);
        }
        QCOMPARE(f.controller->assignment(), Assignment::empty());
        QCOMPARE(changed.size(), 0);

        // Through the view's request the failure is swallowed: the card stays as it is.
        f.controller->requestAssignUser(QStringLiteral("Ann"), {});
        QTest::qWait(50);
        QCOMPARE(changed.size(), 0);
    }

    void saveStoresThenAssigns() {
        Fixture f;
        f.replyToSaves();
        f.controller->setField(QStringLiteral("cameraDisabled"), true);
        // Taken before saving, to be compared byte for byte with the body that Central receives.
        const QByteArray body = f.controller->policy().toBody();
        QList<bool> saving;
        connect(f.controller.get(), &DeviceControlController::changed,
                [&] { saving << f.controller->saving(); });

        // No value means success; a failure would return its text here.
        QCOMPARE(awaitTask(f.controller->save()), std::nullopt);

        QCOMPARE(saving, (QList<bool>{true, false}));
        // The order matters: the policy is stored before the device is pointed at it.
        QCOMPARE(f.requestLines(),
                 (QList<QByteArray>{"POST /api/policies", "POST /api/devices/d1/policy"}));
        QCOMPARE(f.central.requests()[0].body,
                 QByteArray(R"({"policy_id":"device-d1","body":)") + body + '}');
        QCOMPARE(f.central.requests()[1].body, QByteArray(R"({"policy_id":"device-d1"})"));
        // Saving has its own flag and leaves the load status alone, which is still Idle because
        // nothing was loaded.
        QCOMPARE(f.controller->status(), ViewStatus::Idle);
    }

    void refusedSaveKeepsTheEdits() {
        Fixture f;
        f.replyToSaves(400, R"({"detail":"Invalid policy"})");
        f.controller->setField(QStringLiteral("smsDisabled"), true);
        QSignalSpy finished(f.controller.get(), &DeviceControlController::saveFinished);

        f.controller->requestSave();
        QTRY_COMPARE(finished.size(), 1);

        QCOMPARE(finished[0][0].toString(), QStringLiteral("ApiException(400): Invalid policy"));
        // The assigning request would have been answered with 200, so its absence shows that the
        // save stops once the policy is refused.
        QCOMPARE(f.requestLines(), QList<QByteArray>{"POST /api/policies"});
        QVERIFY(!f.controller->saving());
        QVERIFY(f.controller->policy().smsDisabled);

        // Applied again at once, now accepted: an empty text.
        f.replyToSaves();
        f.controller->requestSave();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished[1][0].toString(), QString());
        // One request from the refused save and two from the accepted one.
        QCOMPARE(f.central.requests().size(), 3);
    }

    void editsWhileSavingStayOutOfTheBody() {
        Fixture f;
        f.replyToSaves(200, "{}", 300);
        const QByteArray before = f.controller->policy().toBody();
        QSignalSpy finished(f.controller.get(), &DeviceControlController::saveFinished);

        f.controller->requestSave();
        // The flag is already set when requestSave() returns, before the event loop runs again.
        QVERIFY(f.controller->saving());
        f.controller->setField(QStringLiteral("cameraDisabled"), true);
        f.controller->addBlockedApp(QStringLiteral("com.late"));
        QTRY_COMPARE(finished.size(), 1);

        // The edits were made before control went back to the event loop, so the body must have
        // been fixed during the requestSave() call itself.
        QCOMPARE(f.central.requests()[0].body,
                 QByteArray(R"({"policy_id":"device-d1","body":)") + before + '}');
        // The end of the save must not put the saved policy back over a later edit.
        QVERIFY(f.controller->policy().cameraDisabled);
    }

    // The controller goes away with its page while an operation waits; the operation ends
    // without touching it (AddressSanitizer build) and reports nothing.
    void controllerDeletedWhileWaiting_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("load") << QStringLiteral("load");
        QTest::newRow("save") << QStringLiteral("save");
        QTest::newRow("assign") << QStringLiteral("assign");
    }
    void controllerDeletedWhileWaiting() {
        QFETCH(QString, operation);
        Fixture f;
        // The delay of 200 ms keeps the load waiting for its reply when the controller is
        // destroyed.
        f.central.setReply("GET", policyPath,
                           {200, R"({"policy":{}})", "application/json", {}, 200});
        f.replyToSaves(200, "{}", 200);
        QSignalSpy finished(f.controller.get(), &DeviceControlController::saveFinished);

        if (operation == QLatin1String("load"))
            f.controller->requestLoad();
        else if (operation == QLatin1String("save"))
            f.controller->requestSave();
        else
            f.controller->requestAssignUser(QStringLiteral("Ann"), QString());
        // Nothing has run the event loop since the request, so the operation has had no chance to
        // finish.
        f.controller.reset();

        if (operation == QLatin1String("save")) {
            // The save goes on without its controller: the policy is still applied.
            QTRY_COMPARE(f.central.requests().size(), 2);
            QCOMPARE(finished.size(), 0);
        } else if (operation == QLatin1String("load")) {
            // Twice the reply's delay, so the reply arrives and the load resumes without its
            // controller while the test is still running.
            QTest::qWait(400);
            QCOMPARE(f.central.requests().size(), 1);
        } else {
            // The store is read again on each try until the write has landed, which shows that an
            // assignment also completes without its controller.
            QTRY_COMPARE(awaitTask(f.assignments->get(deviceId)).userName(),
                         std::optional<QString>(QStringLiteral("Ann")));
        }
        // Lets the remaining steps run before the fixture is torn down: for a save, the second
        // request has been received but its reply may not have been handled yet.
        QTest::qWait(50);
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
BREVANT_TEST_MAIN(TestDeviceControlController)
#include "test_device_control_controller.moc"

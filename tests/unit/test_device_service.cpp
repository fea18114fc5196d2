#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "device_service.h"
#include "failure.h"
#include "memory_secure_store.h"
#include "test_central.h"
#include "test_main.h"

#include <QDir>
#include <QTest>

namespace {

// Taken from InstanceCredentials rather than retyped, so that the stored entries and the expected
// read order follow the constants if their text changes.
const QString idKey = QString::fromLatin1(InstanceCredentials::clientIdKey);
const QString secretKey = QString::fromLatin1(InstanceCredentials::clientSecretKey);

// Turns a task with a result into a Task<void>, so that operations with different result types fit
// the one Call signature. The task is taken by value and so lives in this coroutine's frame until
// it finishes. Only the result is dropped: an exception from the awaited task still passes through
// co_await to the caller.
template <class T> QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

// The device service and gateway over a local Central and an in-memory secure store.
struct Fixture {
    // Member order matters: members are initialized from top to bottom, and the gateway's
    // initializer uses both central.baseUrl() and store, while service needs the gateway.
    // Destruction runs in reverse, so the server outlives the objects that call it.
    TestCentral central;
    // Shared with the gateway, so a test can change the stored values or set a failure after
    // construction and the gateway works on the same object.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    std::shared_ptr<CentralGateway> gateway =
        std::make_shared<CentralGateway>(std::make_shared<CentralClient>(central.baseUrl()), store);
    DeviceService service{gateway};

    void storeCredentials(const QString &id, const QString &secret) {
        store->values.insert(idKey, id);
        store->values.insert(secretKey, secret);
    }
};

// Every operation of the gateway and the service, for the rules that hold for all of them.
using Call = std::function<QCoro::Task<void>(Fixture &)>;
// The position in this list is the test's data value, so the data function and the test must both
// read the same table. A new operation added here gets its two rows without further changes.
const QList<std::pair<const char *, Call>> &everyOperation() {
    static const QList<std::pair<const char *, Call>> table{
        {"DeviceService.list",
         [](Fixture &f) {
             return discard(f.service.list());
         }},
        {"DeviceService.command",
         [](Fixture &f) {
             return f.service.command(QStringLiteral("a1"), QStringLiteral("LOCK"));
         }},
        {"DeviceService.wipe",
         [](Fixture &f) {
             return f.service.wipe(QStringLiteral("a1"));
         }},
        {"listDevices",
         [](Fixture &f) {
             return discard(f.gateway->listDevicesReply());
         }},
        {"createEnrollment",
         [](Fixture &f) {
             return discard(f.gateway->createEnrollment(2));
         }},
        {"getPolicy",
         [](Fixture &f) {
             return discard(f.gateway->getPolicy(QStringLiteral("p1")));
         }},
        {"setDevicePolicy",
         [](Fixture &f) {
             return f.gateway->setDevicePolicy(QStringLiteral("a1"), QStringLiteral("p1"));
         }},
        {"patchPolicy",
         [](Fixture &f) {
             return f.gateway->patchPolicy(QStringLiteral("p1"), "{}");
         }},
        {"checkPanelUpdate",
         [](Fixture &f) {
             return discard(f.gateway->checkPanelUpdate());
         }},
        {"downloadPanelUpdate",
         [](Fixture &f) {
             return f.gateway->downloadPanelUpdate([](double) {},
                                                   QDir::temp().filePath("brevant-never-written"),
                                                   QStringLiteral("/downloads/x.msi"));
         }},
    };
    return table;
}

} // namespace

class TestDeviceService : public QObject {
    Q_OBJECT
private slots:
    // Makes two rows for each operation, so the ten entries give twenty runs. The rows carry an
    // index instead of the Call itself, since an int needs no metatype declaration to pass through
    // QFETCH.
    void missingCredentialsFailBeforeAnyRequest_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("idStored");
        for (int i = 0; i < everyOperation().size(); ++i) {
            QTest::addRow("%s, only the ID stored", everyOperation()[i].first) << i << true;
            QTest::addRow("%s, nothing stored", everyOperation()[i].first) << i << false;
        }
    }
    void missingCredentialsFailBeforeAnyRequest() {
        QFETCH(int, operation);
        QFETCH(bool, idStored);
        Fixture f;
        if (idStored)
            f.store->values.insert(idKey, QStringLiteral("client-1"));
        try {
            // The lambda only creates the task from the fixture; awaitTask runs it and lets its
            // exception out here, where the catch below can compare the text.
            awaitTask(everyOperation()[operation].second(f));
            QFAIL("expected a StateError");
        } catch (const StateError &e) {
            QCOMPARE(e.toString(),
                     QStringLiteral("Bad state: No Central credentials are stored. Run "
                                    "“brevant-panel --set-credentials” and enter the client ID "
                                    "and secret."));
        }
        // No request may have reached the server, so the failure must come from the local check
        // and not from a refusal by Central.
        QVERIFY(f.central.requests().isEmpty());
        // Both keys must be read exactly once, ID first, even in the rows where the ID is already
        // absent. Stopping at the first missing value, or reading the store twice, would break
        // this comparison.
        QCOMPARE(f.store->readKeys, QStringList({idKey, secretKey}));
    }

    // A store that cannot be read must stay distinct from one that has no credentials: the caller
    // gets the IoError with the store's own text, not the StateError about missing credentials.
    void storeFailurePassesThrough() {
        Fixture f;
        f.store->failure = QStringLiteral("The keyring is locked");
        try {
            awaitTask(f.service.list());
            QFAIL("expected an IoError");
        } catch (const IoError &e) {
            QCOMPARE(e.description(), QStringLiteral("The keyring is locked"));
        }
        QVERIFY(f.central.requests().isEmpty());
    }

    void listKeepsObjectItemsInOrder() {
        Fixture f;
        f.storeCredentials(QStringLiteral("client-1"), QStringLiteral("s3cret"));
        // The bare 7 between the two objects must be skipped without failing the whole list, so
        // three items give two devices in their original order.
        f.central.setReply("GET", "/api/devices", 200,
                           R"({"devices":[{"name":"enterprises/E1/devices/a1","hardwareInfo":
                               {"model":"Pixel 8"}},7,{"id":"b2","policyCompliant":false}]})");
        const std::vector<Device> devices = awaitTask(f.service.list());
        QCOMPARE(devices.size(), size_t(2));
        // The first item has no "id", so its ID comes from the end of the resource name:
        // "enterprises/E1/devices/a1" gives "a1". The second one gives its "id" directly.
        QCOMPARE(devices[0].id(), QStringLiteral("a1"));
        QCOMPARE(devices[0].friendlyName(), QStringLiteral("Pixel 8"));
        QCOMPARE(devices[1].id(), QStringLiteral("b2"));
        QCOMPARE(devices[1].policyCompliant(), false);
        const TestCentral::Request request = f.central.lastRequest();
        QCOMPARE(request.header("X-Instance-Client-Id"), QByteArray("client-1"));
        QCOMPARE(request.header("X-Instance-Client-Secret"), QByteArray("s3cret"));
    }

    void listFailuresReachTheCaller() {
        Fixture f;
        f.storeCredentials(QStringLiteral("client-1"), QStringLiteral("s3cret"));
        // Here "devices" is an object instead of a list. Unlike a stray item inside a list, this
        // must raise a TypeError and not pass as an empty result.
        f.central.setReply("GET", "/api/devices", 200, R"({"devices":{"id":"a1"}})");
        QVERIFY_THROWS_EXCEPTION(TypeError, awaitTask(f.service.list()));
        // Setting a reply again for the same method and path takes the place of the earlier one,
        // so the next call sees the 401.
        f.central.setReply("GET", "/api/devices", 401, R"({"detail":"Unknown instance"})");
        try {
            awaitTask(f.service.list());
            QFAIL("expected an ApiException");
        } catch (const ApiException &e) {
            QCOMPARE(e.toString(), QStringLiteral("ApiException(401): Unknown instance"));
        }
    }

    // Changes the stored credentials between calls on one service, so a gateway that cached the
    // first pair would send "first" again and fail the header checks.
    void credentialsAreReadAfreshForEveryCall() {
        Fixture f;
        f.storeCredentials(QStringLiteral("client-1"), QStringLiteral("first"));
        f.central.setReply("GET", "/api/devices", 200, R"({"devices":[]})");
        f.central.setReply("POST", "/api/devices/a1/command", 200, "{}");
        awaitTask(f.service.list());
        QCOMPARE(f.central.lastRequest().header("X-Instance-Client-Secret"), QByteArray("first"));

        f.storeCredentials(QStringLiteral("client-2"), QStringLiteral("second"));
        awaitTask(f.service.command(QStringLiteral("a1"), QStringLiteral("LOCK")));
        QCOMPARE(f.central.lastRequest().header("X-Instance-Client-Id"), QByteArray("client-2"));
        QCOMPARE(f.central.lastRequest().header("X-Instance-Client-Secret"), QByteArray("second"));

        // An empty text counts as stored: the request is made.
        f.storeCredentials(QString(), QString());
        awaitTask(f.service.list());
        // Counts the whole test: the first list, the command and this last list.
        QCOMPARE(f.central.requests().size(), 3);
    }

    void commandAndWipeReachTheirEndpoints() {
        Fixture f;
        f.storeCredentials(QStringLiteral("client-1"), QStringLiteral("s3cret"));
        f.central.setReply("POST", "/api/devices/a1/command", 200, R"({"name":"op/1"})");
        f.central.setReply("POST", "/api/devices/a1/wipe", 200, "{}");
        awaitTask(f.service.command(QStringLiteral("a1"), QStringLiteral("REBOOT")));
        // Compares the exact bytes, so extra fields or added whitespace in the JSON would fail as
        // well as a wrong type.
        QCOMPARE(f.central.lastRequest().body, QByteArray(R"({"type":"REBOOT"})"));
        awaitTask(f.service.wipe(QStringLiteral("a1")));
        QCOMPARE(f.central.lastRequest().path, QByteArray("/api/devices/a1/wipe"));
        QCOMPARE(f.central.requests().size(), 2);
    }

    // The 409 and the server's "detail" text must arrive as separate values on the exception, so
    // that a caller can act on the status and show the message as it stands.
    void refusedCommandReachesTheCallerUnchanged() {
        Fixture f;
        f.storeCredentials(QStringLiteral("client-1"), QStringLiteral("s3cret"));
        f.central.setReply("POST", "/api/devices/a1/command", 409,
                           R"({"detail":"Device a1 is not reachable"})");
        try {
            awaitTask(f.service.command(QStringLiteral("a1"), QStringLiteral("LOCK")));
            QFAIL("expected an ApiException");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 409);
            QCOMPARE(e.message(), QStringLiteral("Device a1 is not reachable"));
        }
    }
};

// Since the Q_OBJECT class is defined in a .cpp file, the generated .moc file has to be included
// after it; without that, the meta-object code would be missing at link time.
BREVANT_TEST_MAIN(TestDeviceService)
#include "test_device_service.moc"

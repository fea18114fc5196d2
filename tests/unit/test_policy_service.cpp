/*
 * Runs PolicyService against a local TestCentral and checks both what it returns and which HTTP
 * requests it sends. A test sets canned replies by method and path, awaits load or save, then
 * inspects the result or exception and the recorded requests. Loading is a single GET that turns
 * the reply into a DevicePolicy. Saving takes two POSTs in a fixed order, first storing the policy
 * and then assigning it to the device, and a failure in either reaches the caller as an
 * ApiException.
 */
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "failure.h"
#include "memory_secure_store.h"
#include "policy_service.h"
#include "test_central.h"
#include "test_main.h"

#include <QTest>

namespace {

// The policy service over a local Central, with credentials in an in-memory store.
struct Fixture {
    // The order of these members matters. They are initialised from top to bottom, and service
    // needs both the base URL of central and the store. Destruction runs the other way, so the
    // service goes before the server it talks to.
    TestCentral central;
    std::shared_ptr<MemorySecureStore> store =
        MemorySecureStore::holding(QStringLiteral("client-1"), QStringLiteral("secret-1"));
    PolicyService service{std::make_shared<CentralGateway>(
        std::make_shared<CentralClient>(central.baseUrl()), store)};

    // Gives lines such as "POST /api/policies" in recorded order, so one comparison covers the
    // number of requests, their sequence and their paths.
    QList<QByteArray> requestLines() const {
        QList<QByteArray> lines;
        for (const TestCentral::Request &request : central.requests())
            lines << request.method + ' ' + request.path;
        return lines;
    }
};

// Sets fields of several types so that the saved body is not just the defaults. Designated
// initialisers must follow the declaration order of DevicePolicy, so a new one cannot simply be
// added at the end.
DevicePolicy editedPolicy() {
    DevicePolicy policy{.cameraDisabled = true,
                        .passwordEnabled = true,
                        .passwordQuality = QStringLiteral("NUMERIC"),
                        .passwordMinimumLength = 6,
                        .blockedApps = {QStringLiteral("com.example.games")},
                        .kioskMode = true};
    policy.wifiSsid = QStringLiteral("Office");
    return policy;
}

} // namespace

class TestPolicyService : public QObject {
    Q_OBJECT
private slots:
    void policyIdFollowsTheDeviceId() {
        QCOMPARE(PolicyService::policyIdFor(QStringLiteral("ab12")), QStringLiteral("device-ab12"));
        // The prefix is added even to an empty id, without an error.
        QCOMPARE(PolicyService::policyIdFor(QString()), QStringLiteral("device-"));
    }

    void load_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("defaults");
        // A missing policy, a null one and an empty object all mean that nothing is set, and they
        // load as a default DevicePolicy.
        QTest::newRow("no policy member") << QByteArray("{}") << true;
        QTest::newRow("null policy") << QByteArray(R"({"policy":null})") << true;
        QTest::newRow("empty policy") << QByteArray(R"({"policy":{}})") << true;
        // The name stands beside the policy object, not inside it, and leaves no trace in the
        // result. The applications entry with BLOCKED turns into an element of blockedApps.
        QTest::newRow("policy with settings")
            << QByteArray(R"({"policy":{"cameraDisabled":true,"playStoreMode":"WHITELIST",)"
                          R"("applications":[{"packageName":"a.b","installType":"BLOCKED"}]},)"
                          R"("name":"enterprises/e/policies/device-d1"})")
            << false;
    }
    void load() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, defaults);
        Fixture f;
        // The id d/1 contains a slash, which must be sent as %2F. Left as it is, it would split
        // the id into two path segments and miss this reply.
        f.central.setReply("GET", "/api/policies/device-d%2F1", 200, reply);

        const DevicePolicy policy = awaitTask(f.service.load(QStringLiteral("d/1")));

        const DevicePolicy expected =
            defaults ? DevicePolicy{}
                     : DevicePolicy{.cameraDisabled = true,
                                    .playStoreMode = QStringLiteral("WHITELIST"),
                                    .blockedApps = {QStringLiteral("a.b")}};
        QCOMPARE(policy, expected);
        QCOMPARE(f.requestLines(), QList<QByteArray>{"GET /api/policies/device-d%2F1"});
        QCOMPARE(f.central.lastRequest().header("X-Instance-Client-Id"), "client-1");
    }

    void loadRefusesWhatIsNotAPolicy_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        const QString notAnObject = QStringLiteral("Central's \"policy\" is not a JSON object.");
        // A policy of the wrong JSON type is an error, unlike null above, so a malformed reply is
        // not mistaken for a device without settings.
        QTest::newRow("number") << QByteArray(R"({"policy":5})") << notAnObject;
        QTest::newRow("text") << QByteArray(R"({"policy":"device-d1"})") << notAnObject;
        QTest::newRow("array") << QByteArray(R"({"policy":[]})") << notAnObject;
        QTest::newRow("applications not an array")
            << QByteArray(R"({"policy":{"applications":{}}})")
            << QStringLiteral("Policy member \"applications\" is not an array");
    }
    void loadRefusesWhatIsNotAPolicy() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        Fixture f;
        f.central.setReply("GET", "/api/policies/device-d1", 200, reply);
        try {
            awaitTask(f.service.load(QStringLiteral("d1")));
            // Reached only if load returns normally. Without it, a missing exception would let the
            // test pass with nothing checked.
            QFAIL("expected a TypeError");
        } catch (const TypeError &e) {
            QCOMPARE(e.toString(), text);
        }
    }

    // A 404 is passed on with its status and is not read as "no policy yet", which would yield
    // defaults.
    void loadPassesCentralsRefusalOn() {
        Fixture f;
        f.central.setReply("GET", "/api/policies/device-d1", 404, R"({"detail":"Not found"})");
        try {
            awaitTask(f.service.load(QStringLiteral("d1")));
            QFAIL("expected an ApiException");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 404);
        }
    }

    void saveStoresThenAssigns() {
        Fixture f;
        f.central.setReply("POST", "/api/policies", 200, R"({"name":"p","version":"2"})");
        f.central.setReply("POST", "/api/devices/d1/policy", 200, R"({"name":"d"})");
        const DevicePolicy policy = editedPolicy();

        awaitTask(f.service.save(QStringLiteral("d1"), policy));

        QCOMPARE(f.requestLines(),
                 (QList<QByteArray>{"POST /api/policies", "POST /api/devices/d1/policy"}));
        const QList<TestCentral::Request> requests = f.central.requests();
        // Compared byte for byte: policy_id comes first, and the output of toBody() is embedded as
        // JSON, not as a quoted string. The assignment then reuses device-d1, not the name "p"
        // from the first reply.
        QCOMPARE(requests[0].body,
                 QByteArray(R"({"policy_id":"device-d1","body":)") + policy.toBody() + '}');
        QCOMPARE(requests[1].body, QByteArray(R"({"policy_id":"device-d1"})"));
    }

    void saveStopsWhenTheBodyIsRefused() {
        Fixture f;
        f.central.setReply("POST", "/api/policies", 400, R"({"detail":"Invalid policy"})");
        // The assignment would succeed if it were sent, so the request list below is what proves
        // that save stopped after the first failure.
        f.central.setReply("POST", "/api/devices/d1/policy", 200, "{}");
        try {
            awaitTask(f.service.save(QStringLiteral("d1"), editedPolicy()));
            QFAIL("expected an ApiException");
        } catch (const ApiException &e) {
            QCOMPARE(e.toString(), QStringLiteral("ApiException(400): Invalid policy"));
        }
        QCOMPARE(f.requestLines(), QList<QByteArray>{"POST /api/policies"});
    }

    // Storing has already succeeded when the assignment fails. The count of two shows that save
    // neither retries nor sends a request to undo the stored policy.
    void saveReportsAFailedAssignment() {
        Fixture f;
        f.central.setReply("POST", "/api/policies", 200, "{}");
        f.central.setReply("POST", "/api/devices/d1/policy", 404,
                           R"({"detail":"Device not found"})");
        try {
            awaitTask(f.service.save(QStringLiteral("d1"), editedPolicy()));
            QFAIL("expected an ApiException");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 404);
        }
        QCOMPARE(f.central.requests().size(), 2);
    }
};

// As in the other test, the moc output must follow the class, because Q_OBJECT is used in a source
// file.
BREVANT_TEST_MAIN(TestPolicyService)
#include "test_policy_service.moc"

// The policy editor end to end: the controller, the policy service, the gateway and the client
// against the development Central running in this process, and the assignment store on a real
// database file.
#include "assignment_store.h"
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "dev_central.h"
#include "device_control_controller.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "policy_fields.h"
#include "policy_service.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// The ID and secret have to equal the pair init() puts into the secure store. The sample of 30
// devices has to hold at least one with a policy of its own and one without, or a row of
// everyEditComesBackAfterApply() finds no device to edit.
DevCentralConfig centralConfig() {
    DevCentralConfig config;
    config.clientId = QStringLiteral("e2e-client");
    config.clientSecret = "e2e-secret";
    config.deviceCount = 30;
    config.seed = 7;
    return config;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so both rows start from a new profile,
// Central and store, and nothing saved by one row reaches the next.
class TestDeviceControlE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<IsolatedProfile> _profile;
    // Held directly so that the test can look behind the HTTP interface: policyBodyText() gives
    // the stored body and log() the commands the Central recorded.
    std::unique_ptr<DevCentral> _central;
    std::shared_ptr<PolicyService> _policies;
    std::shared_ptr<AssignmentStore> _assignments;

    // Waits for load() to end, so status() and policy() can be read at once. Each call builds a
    // new controller that shares only the service and the store with earlier ones, which lets the
    // test tell saved values from those an editor merely holds.
    std::unique_ptr<DeviceControlController> _loadedController(const QString &deviceId) {
        auto controller =
            std::make_unique<DeviceControlController>(_policies, _assignments, deviceId);
        awaitTask(controller->load());
        return controller;
    }

private slots:
    // The order matters: the profile is in place before the database is initialised, and the
    // Central has to be listening before the client can be given its address.
    void init() {
        _profile = std::make_unique<IsolatedProfile>();
        awaitTask(LocalDatabase::initialize());
        _central = std::make_unique<DevCentral>(centralConfig());
        QString error;
        // Port 0 lets the system pick a free one, so parallel runs don't collide. A returned 0
        // means that listening failed, with the reason in error.
        const quint16 port = _central->listenLoopback(0, &error);
        QVERIFY2(port != 0, qPrintable(error));
        auto store = std::make_shared<MemorySecureStore>();
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey),
                             QStringLiteral("e2e-client"));
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey),
                             QStringLiteral("e2e-secret"));
        // Built from the inside out: the client knows the address, the gateway adds the
        // credentials from the store, and the service works on top of both.
        _policies = std::make_shared<PolicyService>(std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(QStringLiteral("http://127.0.0.1:%1").arg(port)),
            store));
        _assignments = std::make_shared<AssignmentStore>();
    }

    // The client side goes before the Central it talks to, and the profile goes last.
    void cleanup() {
        _policies.reset();
        _central.reset();
        _profile.reset();
    }

    void everyEditComesBackAfterApply_data() {
        QTest::addColumn<bool>("ownPolicy");
        QTest::newRow("device with a policy of its own") << true;
        QTest::newRow("device that has none yet") << false;
    }
    void everyEditComesBackAfterApply() {
        QFETCH(bool, ownPolicy);
        // The sample gives some devices a policy of their own ("device-{id}"), the rest none.
        QString deviceId;
        // Takes the first device whose state matches the row. An empty body text under the
        // device's policy ID counts as having no policy.
        for (const SampleDevice &device : _central->fleet().devices()) {
            const QString id = QString::fromUtf8(device.id);
            const bool hasOwn = !_central->policyBodyText(PolicyService::policyIdFor(id)).isEmpty();
            if (hasOwn == ownPolicy) {
                deviceId = id;
                break;
            }
        }
        QVERIFY(!deviceId.isEmpty());
        const QString policyId = PolicyService::policyIdFor(deviceId);

        auto editor = _loadedController(deviceId);
        QCOMPARE(editor->status(), ViewStatus::Ready);
        // A copy, kept as the baseline: later edits change the controller's record and leave this
        // one as it was loaded.
        const DevicePolicy loaded = editor->policy();
        if (ownPolicy)
            QCOMPARE(loaded,
                     DevicePolicy::fromJson(
                         QJsonDocument::fromJson(_central->policyBodyText(policyId)).object()));
        else
            QCOMPARE(loaded, DevicePolicy{});

        // One or more settings of every section, through the editor's own operations.
        DeviceControlController &c = *editor;
        // Inverts whatever was loaded, so the setting differs from the baseline for either kind of
        // device, where a fixed value might already be there.
        const auto flip = [&c](const char *key) {
            const QString field = QString::fromLatin1(key);
            QVERIFY(c.setField(field, !c.fieldValue(field).toBool()));
        };
        // Input goes in as an editor field would deliver it: numbers arrive as text, some with
        // spaces around them, such as " 11 " for the minimum length. Each one has to be accepted.
        const auto set = [&c](const char *key, const QVariant &input) {
            QVERIFY(c.setField(QString::fromLatin1(key), input));
        };
        set("kioskMode", true);
        set("kioskApp", QStringLiteral(" com.example.survey "));
        flip("cameraDisabled");
        flip("adjustVolumeDisabled");
        flip("factoryResetDisabled");
        flip("blockDeveloperSettings");
        set("encryptionPolicy", loaded.encryptionPolicy == QLatin1String("ENABLED_WITH_PASSWORD")
                                    ? QStringLiteral("ENABLED_WITHOUT_PASSWORD")
                                    : QStringLiteral("ENABLED_WITH_PASSWORD"));
        set("passwordEnabled", true);
        set("passwordQuality", QStringLiteral("ALPHANUMERIC"));
        set("passwordMinimumLength", QStringLiteral(" 11 "));
        set("passwordExpirationDays", QStringLiteral("37"));
        set("passwordHistoryLength", QStringLiteral("4"));
        set("maximumFailedPasswordsForWipe", QStringLiteral("9"));
        set("defaultPermissionPolicy", QStringLiteral("DENY"));
        set("playStoreMode", loaded.playStoreMode == QLatin1String("WHITELIST")
                                 ? QStringLiteral("BLACKLIST")
                                 : QStringLiteral("WHITELIST"));
        c.addPackage(QStringLiteral("blockedApps"), QStringLiteral(" com.e2e.blocked "));
        c.addPackage(QStringLiteral("forcedApps"), QStringLiteral("com.e2e.forced"));
        flip("networkEscapeHatchEnabled");
        set("alwaysOnVpnPackage", QStringLiteral("com.e2e.vpn"));
        set("vpnLockdown", true);
        set("wifiSsid", QStringLiteral("E2E Office"));
        set("wifiPassphrase", QStringLiteral(" pass phrase "));
        set("ownerLockScreenInfo", QStringLiteral("If found, call +44 20 7946 0000"));
        // Taken after the last policy edit. The stored body and the fresh editor are both measured
        // against this copy.
        const DevicePolicy edited = editor->policy();

        // Every section holds a change.
        for (const PolicyFields::Section &section : PolicyFields::sections()) {
            // One differing row is enough for a section. A section added to PolicyFields fails
            // here, under its title, until an edit above touches it.
            bool changed = false;
            for (const PolicyFields::Row &row : section.rows)
                changed = changed || PolicyFields::fieldValue(loaded, row.key) !=
                                         PolicyFields::fieldValue(edited, row.key);
            QVERIFY2(changed, qPrintable(section.title));
        }

        // The assignment goes to the local store and not into the policy body. The padded name is
        // expected back without its spaces at the end of the test.
        c.requestAssignUser(QStringLiteral("  Grace Hopper "), QStringLiteral("grace@example.com"));
        QTRY_VERIFY(c.assigned());
        // The spy has to be connected before the save is requested, or an early signal would be
        // missed.
        QSignalSpy finished(editor.get(), &DeviceControlController::saveFinished);
        c.requestSave();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toString(), QString());

        // Central stored exactly the body of the edited record and gave the device that policy.
        QCOMPARE(_central->policyBodyText(policyId), edited.toBody());
        const QJsonArray log = _central->log();
        QVERIFY(!log.isEmpty());
        const QJsonObject last = log.last().toObject();
        // Storing the body alone would not reach the device: the newest log entry has to be the
        // command that links this device to this policy.
        QCOMPARE(last.value(QStringLiteral("kind")).toString(), QStringLiteral("set_policy"));
        QCOMPARE(last.value(QStringLiteral("device_id")).toString(), deviceId);
        QCOMPARE(last.value(QStringLiteral("policy_id")).toString(), policyId);

        // A fresh editor finds every change again (the pushed Wi-Fi network is written only).
        editor.reset();
        auto fresh = _loadedController(deviceId);
        QCOMPARE(fresh->status(), ViewStatus::Ready);
        // The two Wi-Fi members are cleared because loading doesn't return them. All the others
        // have to match, including those the test never edited.
        DevicePolicy expected = edited;
        expected.wifiSsid.reset();
        expected.wifiPassphrase.reset();
        QCOMPARE(fresh->policy(), expected);
        QCOMPARE(fresh->assignment(),
                 Assignment(QStringLiteral("Grace Hopper"), QStringLiteral("grace@example.com")));
    }
};

BREVANT_TEST_MAIN(TestDeviceControlE2e)
#include "test_device_control_e2e.moc"

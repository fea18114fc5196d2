#include "activity.h"
#include "assignment_store.h"
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "dev_central.h"
#include "device_service.h"
#include "devices_controller.h"
#include "failure.h"
#include "fleet_index.h"
#include "isolated_profile.h"
#include "local_database.h"
#include "memory_secure_store.h"
#include "test_central.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QString clientId = QStringLiteral("panel-test");
const QByteArray clientSecret = "dev-secret-for-tests";

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// An assignment store over the real database that can hold back its batched reads: while the
// store is closed, every getAll() waits for its own gate, and the test opens them in any order.
class GatedAssignmentStore : public AssignmentStore {
public:
    bool closed = false;
    QList<std::shared_ptr<Gate>> waiting;

    QCoro::Task<std::optional<QHash<QString, Assignment>>> getAll() override {
        if (closed) {
            auto gate = std::make_shared<Gate>();
            waiting.append(gate);
            co_await qCoro(gate.get(), &Gate::opened);
        }
        co_return co_await AssignmentStore::getAll();
    }

    void open(int index) { emit waiting.at(index)->opened(); }
};

// What the controller looked like at each notification.
struct Notification {
    ViewStatus status;
    QString error;
    bool operator==(const Notification &) const = default;
};

char *toString(const Notification &n) {
    return QTest::toString(QStringLiteral("%1 \"%2\"").arg(int(n.status)).arg(n.error));
}

QStringList idsOf(const std::vector<Device> &devices) {
    QStringList ids;
    for (const Device &device : devices)
        ids << device.id();
    return ids;
}

// A DevicesController as the fleet screen builds it: over a Central at `baseUrl` (reached through
// the real client and gateway, with the credentials in an in-memory secure store) and the real
// assignment store on a database file in a temporary profile. The list model is watched by
// QAbstractItemModelTester for the whole test.
struct Panel {
    IsolatedProfile profile;
    std::shared_ptr<MemorySecureStore> secrets = std::make_shared<MemorySecureStore>();
    std::shared_ptr<CentralClient> client;
    std::shared_ptr<DeviceService> service;
    std::shared_ptr<GatedAssignmentStore> store = std::make_shared<GatedAssignmentStore>();
    std::unique_ptr<DevicesController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QList<Notification> notifications;

    explicit Panel(const QString &baseUrl, bool openDatabase = true)
        : client(std::make_shared<CentralClient>(baseUrl))
        , service(
              std::make_shared<DeviceService>(std::make_shared<CentralGateway>(client, secrets))) {
        setCredentials(clientId, QString::fromLatin1(clientSecret));
        if (openDatabase)
            awaitTask(LocalDatabase::initialize());
        controller = std::make_unique<DevicesController>(service, store);
        tester = std::make_unique<QAbstractItemModelTester>(
            controller->visibleModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QObject::connect(controller.get(), &DevicesController::changed, controller.get(), [this] {
            notifications.append({controller->status(), controller->error()});
        });
    }

    void setCredentials(const QString &id, const QString &secret) {
        secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), id);
        secrets->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey), secret);
    }

    void assign(const QString &deviceId, const QString &name, std::optional<QString> email) {
        awaitTask(store->set(deviceId, name, std::move(email)));
    }

    DevicesController &c() { return *controller; }

    // The list as QML sees it: the model's device IDs, row by row.
    QStringList modelIds() const {
        QStringList ids;
        const DeviceListModel *model = controller->visibleModel();
        for (int row = 0; row < model->rowCount(); ++row)
            ids << model->index(row).data(DeviceListModel::DeviceIdRole).toString();
        return ids;
    }
};

DevCentralConfig devConfig(int deviceCount, quint64 seed = 7) {
    DevCentralConfig config;
    config.clientId = clientId;
    config.clientSecret = clientSecret;
    config.deviceCount = deviceCount;
    config.seed = seed;
    return config;
}

// The development Central, in this process, on a free loopback port.
std::unique_ptr<DevCentral> startDevCentral(int deviceCount, quint64 seed = 7) {
    auto central = std::make_unique<DevCentral>(devConfig(deviceCount, seed));
    QString error;
    const quint16 port = central->listenLoopback(0, &error);
    if (port == 0)
        throw std::runtime_error(error.toStdString());
    central->setProperty("baseUrl", QStringLiteral("http://127.0.0.1:%1").arg(port));
    return central;
}

QString baseUrlOf(const DevCentral &central) {
    return central.property("baseUrl").toString();
}

// Entries of the development Central's log: "command LOCK a1", "wipe a1".
QStringList logLines(const DevCentral &central) {
    QStringList lines;
    for (const QJsonValue &entry : central.log()) {
        const QJsonObject e = entry.toObject();
        lines << QStringList{e.value(QStringLiteral("kind")).toString(),
                             e.value(QStringLiteral("type")).toString(),
                             e.value(QStringLiteral("device_id")).toString()}
                     .join(QLatin1Char(' '))
                     .simplified();
    }
    return lines;
}

// Ten devices with the shapes the search has to cope with.
const QByteArray smallFleet = R"({"devices":[
  {"name":"enterprises/LC01/devices/ab12cd","hardwareInfo":{"model":"Pixel 7"},
   "softwareInfo":{"androidVersion":"14"},"state":"ACTIVE"},
  {"name":"enterprises/LC01/devices/ef34","hardwareInfo":{"model":"SM-A546B"},
   "softwareInfo":{"androidVersion":"13"},"state":"LOST"},
  {"name":"enterprises/LC01/devices/zz99","appliedState":"PROVISIONING"},
  {"name":"enterprises/LC01/devices/t1","hardwareInfo":{"model":"TC52"},"state":"LOST"},
  {"name":"enterprises/LC01/devices/t2","hardwareInfo":{"model":"TC52"},"state":"DISABLED"},
  {"name":"enterprises/LC01/devices/t3","hardwareInfo":{"model":"TC52"},"state":"ACTIVE"},
  {"name":"enterprises/LC01/devices/t4","hardwareInfo":{"model":"TC52"},"state":"ACTIVE"},
  {"name":"enterprises/LC01/devices/t5","hardwareInfo":{"model":"TC52"},"state":"ACTIVE"},
  {"name":"enterprises/LC01/devices/t6","hardwareInfo":{"model":"TC52"},"state":"ACTIVE"},
  {"name":"enterprises/LC01/devices/t7","hardwareInfo":{"model":"TC52"},"state":"ACTIVE"}]})";

const QStringList smallFleetIds{"ab12cd", "ef34", "zz99", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};

QByteArray fleetJson(const QStringList &ids) {
    QByteArray json = R"({"devices":[)";
    for (const QString &id : ids)
        json += R"({"name":"enterprises/LC01/devices/)" + id.toUtf8() +
                R"(","hardwareInfo":{"model":"TC21"},"state":"ACTIVE"},)";
    if (!ids.isEmpty())
        json.chop(1);
    return json + "]}";
}

// The search as defined, written out plainly: the seven values joined by one space, lower-cased,
// searched for the trimmed, lower-cased query.
QStringList naiveSearch(const DevicesController &c, const QString &query) {
    const QString q = query.trimmed().toLower();
    QStringList ids;
    for (const Device &d : c.devices()) {
        const Assignment &a = c.assignmentFor(d.id());
        const QString text = QStringList{d.friendlyName(),
                                         d.model(),
                                         d.id(),
                                         d.androidVersion(),
                                         d.state(),
                                         a.userName().value_or(QString()),
                                         a.userEmail().value_or(QString())}
                                 .join(QLatin1Char(' '))
                                 .toLower();
        if (q.isEmpty() || text.contains(q))
            ids << d.id();
    }
    return ids;
}

// The device IDs of the log entries of a kind ("command", "refused", "wipe"), from entry `from`
// on.
QStringList loggedIds(const DevCentral &central, const QString &kind, int from = 0) {
    QStringList ids;
    const QJsonArray log = central.log();
    for (int i = from; i < log.size(); ++i) {
        const QJsonObject e = log.at(i).toObject();
        if (e.value(QStringLiteral("kind")).toString() == kind)
            ids << e.value(QStringLiteral("device_id")).toString();
    }
    return ids;
}

// Faults of the development Central: a delay on every reply and a fraction of the devices
// refusing commands.
DevFaults slowAndFailing(int latencyMs, double failCommands = 0) {
    DevFaults faults;
    faults.latencyMs = latencyMs;
    faults.failCommands = failCommands;
    return faults;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

class TestDevicesController : public QObject {
    Q_OBJECT

private slots:
    void loadJoinsTheFleetWithItsAssignments() {
        auto central = startDevCentral(25);
        Panel p(baseUrlOf(*central));
        const std::vector<SampleDevice> &sample = central->fleet().devices();
        const QString first = QString::fromLatin1(sample[0].id);
        const QString third = QString::fromLatin1(sample[2].id);
        p.assign(first, QStringLiteral("Ann Lee"), QStringLiteral("ann.lee@corp.example"));
        p.assign(third, QStringLiteral("Bob"), std::nullopt);
        p.assign(QStringLiteral("not-in-the-fleet"), QStringLiteral("Eve"), std::nullopt);

        QCOMPARE(p.c().status(), ViewStatus::Idle);
        awaitTask(p.c().load());

        const QList<Notification> expected{{ViewStatus::Loading, {}}, {ViewStatus::Ready, {}}};
        QCOMPARE(p.notifications, expected);
        QCOMPARE(p.c().errorText(), std::nullopt);
        QStringList centralOrder;
        for (const SampleDevice &d : sample)
            centralOrder << QString::fromLatin1(d.id);
        QCOMPARE(idsOf(p.c().devices()), centralOrder);
        QCOMPARE(p.c().deviceCount(), 25);
        QCOMPARE(p.modelIds(), centralOrder);

        QCOMPARE(p.c().assignmentFor(first),
                 Assignment(QStringLiteral("Ann Lee"), QStringLiteral("ann.lee@corp.example")));
        QCOMPARE(p.c().assignmentFor(third), Assignment(QStringLiteral("Bob"), std::nullopt));
        QCOMPARE(p.c().assignmentFor(QString::fromLatin1(sample[1].id)), Assignment::empty());
        QCOMPARE(p.c().assignmentFor(QStringLiteral("not-in-the-fleet")), Assignment::empty());
        QCOMPARE(p.c().assignments().size(), 25);

        // The rows as the list shows them.
        const DeviceListModel *model = p.c().visibleModel();
        const auto row = [&](int r, int role) {
            return model->index(r).data(role);
        };
        QCOMPARE(row(0, DeviceListModel::AssignmentRole).toString(),
                 QStringLiteral("Ann Lee · ann.lee@corp.example"));
        QCOMPARE(row(0, DeviceListModel::AssignedRole).toBool(), true);
        QCOMPARE(row(1, DeviceListModel::AssignmentRole).toString(), QStringLiteral("Unassigned"));
        QCOMPARE(row(1, DeviceListModel::AssignedRole).toBool(), false);
        QCOMPARE(row(2, DeviceListModel::AssignmentRole).toString(), QStringLiteral("Bob"));
        QCOMPARE(row(0, DeviceListModel::FriendlyNameRole).toString(),
                 p.c().devices()[0].friendlyName());
        QCOMPARE(row(0, DeviceListModel::StateRole).toString(), p.c().devices()[0].state());
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("capitals with spaces around") << "  PIXEL " << QStringList{"ab12cd"};
        QTest::newRow("part of an assigned user's e-mail") << "lee@corp" << QStringList{"ab12cd"};
        QTest::newRow("end of the model, start of the id") << "7 ab1" << QStringList{"ab12cd"};
        QTest::newRow("version and state") << "14 active" << QStringList{"ab12cd"};
        QTest::newRow("state and user name") << "lost bob" << QStringList{"ef34"};
        QTest::newRow("spaces only") << "   " << smallFleetIds;
        QTest::newRow("empty") << "" << smallFleetIds;
        QTest::newRow("two of ten") << "Lost" << QStringList{"ef34", "t1"};
        QTest::newRow("the dash of a device without model") << "—" << QStringList{"zz99"};
        QTest::newRow("id as friendly name and id") << "zz99 — zz99" << QStringList{"zz99"};
        QTest::newRow("labels of the view are not searched") << "unassigned" << QStringList{};
        QTest::newRow("values in another order") << "ab12cd pixel" << QStringList{};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        TestCentral central;
        central.setReply("GET", "/api/devices", 200, smallFleet);
        Panel p(central.baseUrl());
        p.assign(QStringLiteral("ab12cd"), QStringLiteral("Ann Lee"),
                 QStringLiteral("ann.lee@corp.example"));
        p.assign(QStringLiteral("ef34"), QStringLiteral("Bob"), std::nullopt);
        awaitTask(p.c().load());
        p.notifications.clear();

        p.c().setQuery(query);
        QCOMPARE(p.c().query(), query); // kept as typed
        QCOMPARE(idsOf(p.c().visibleDevices()), expected);
        QCOMPARE(p.modelIds(), expected);
        QCOMPARE(p.c().visibleCount(), expected.size());
        QCOMPARE(p.c().deviceCount(), 10);
        QCOMPARE(p.notifications, QList<Notification>({{ViewStatus::Ready, {}}}));
        QCOMPARE(p.c().status(), ViewStatus::Ready);
    }

    // The search over a cached text per device gives, for a large fleet with assignments, exactly
    // what the plain definition gives, also after the assignments change. The fleet is large
    // enough to be indexed in two halves, and the assignments lie in both.
    // The index's assignments are the stored ones of the fleet's devices: the stored map itself
    // when it holds nothing else, on one thread or two, with or without a device listed twice.
    void indexKeepsOnlyTheFleetsAssignments_data() {
        QTest::addColumn<int>("fleetSize");
        QTest::addColumn<QStringList>("extraIds"); // devices added to the fleet
        QTest::addColumn<QStringList>("storedIds");
        QTest::addColumn<QStringList>("expectedIds");
        const QStringList none;
        for (const int size : {3, 20000}) {
            const QByteArray suffix = " (" + QByteArray::number(size) + ")";
            const QString last = QStringLiteral("d%1").arg(size - 1);
            QTest::newRow("all stored are in the fleet" + suffix)
                << size << none << QStringList{"d0", last} << QStringList{"d0", last};
            QTest::newRow("one stored is not" + suffix)
                << size << none << QStringList{"d0", "x", last} << QStringList{"d0", last};
            QTest::newRow("a device listed twice, one stored is not" + suffix)
                << size << QStringList{"d0"} << QStringList{"d0", "x"} << QStringList{"d0"};
        }
        QTest::newRow("empty fleet") << 0 << none << QStringList{"x"} << none;
    }
    void indexKeepsOnlyTheFleetsAssignments() {
        QFETCH(int, fleetSize);
        QFETCH(QStringList, extraIds);
        QFETCH(QStringList, storedIds);
        QFETCH(QStringList, expectedIds);
        std::vector<Device> devices;
        for (int i = 0; i < fleetSize; ++i)
            devices.emplace_back(QStringLiteral("d%1").arg(i), QStringLiteral("Pixel 8"),
                                 QStringLiteral("14"), QStringLiteral("ACTIVE"), std::nullopt,
                                 true);
        for (const QString &id : extraIds)
            devices.emplace_back(id, QString(), QString(), QString(), std::nullopt, true);
        QHash<QString, Assignment> stored;
        for (const QString &id : storedIds)
            stored.insert(id, Assignment(QStringLiteral("User ") + id, std::nullopt));

        const FleetIndex index(devices, stored);
        QStringList ids = index.assignments().keys();
        ids.sort();
        QStringList expected = expectedIds;
        expected.sort();
        QCOMPARE(ids, expected);
        for (const QString &id : expected)
            QCOMPARE(index.assignments().value(id), stored.value(id));
        // The stored user's name is searched in.
        if (!expected.isEmpty())
            QCOMPARE(index.matching(QStringLiteral("user ") + expected.first().toLower()).empty(),
                     false);
    }

    void cachedSearchEqualsTheDefinition() {
        auto central = startDevCentral(24000, 11);
        Panel p(baseUrlOf(*central));
        const std::vector<SampleDevice> &sample = central->fleet().devices();
        const QStringList names{QStringLiteral("Ann Lee"), QStringLiteral("ÅSA Öberg"),
                                QStringLiteral("Bob"), QStringLiteral("Zoë Active"),
                                QStringLiteral("İlker Şahin")};
        for (int i = 0; i < 900; i += 3) {
            const QString name = names[i % names.size()];
            const std::optional<QString> email =
                i % 2 ? std::nullopt
                      : std::optional<QString>(QStringLiteral("user%1@Corp.Example").arg(i));
            p.assign(QString::fromLatin1(sample[size_t(i) * 26].id), name, email);
        }
        awaitTask(p.c().load());
        // A reply of megabytes, taken over piece by piece: every device arrives, in order.
        QStringList centralOrder;
        for (const SampleDevice &d : sample)
            centralOrder << QString::fromLatin1(d.id);
        QCOMPARE(idsOf(p.c().devices()), centralOrder);

        const QStringList queries{QString(),
                                  QStringLiteral("   "),
                                  QStringLiteral("pixel"),
                                  QStringLiteral(" PIXEL 7 "),
                                  QStringLiteral("sm-a546b"),
                                  QStringLiteral("14"),
                                  QStringLiteral("13 active"),
                                  QStringLiteral("lost"),
                                  QStringLiteral("provisioning"),
                                  QStringLiteral("disabled"),
                                  QStringLiteral("—"),
                                  QStringLiteral("ann"),
                                  QStringLiteral("åsa"),
                                  QStringLiteral("öBERG"),
                                  QStringLiteral("i̇lker"),
                                  QStringLiteral("@corp.example"),
                                  QStringLiteral("user3"),
                                  QStringLiteral("active zoë"),
                                  QStringLiteral("a"),
                                  QStringLiteral("0"),
                                  QStringLiteral("tc52 tc52"),
                                  QStringLiteral("zz-no-match"),
                                  QString::fromLatin1(sample[5].id.left(6)),
                                  QString::fromLatin1(sample[9].id)};
        QSet<QString> distinctResults;
        const auto compareAll = [&] {
            for (const QString &query : queries) {
                p.c().setQuery(query);
                const QStringList expected = naiveSearch(p.c(), query);
                QCOMPARE(idsOf(p.c().visibleDevices()), expected);
                QCOMPARE(p.modelIds(), expected);
                distinctResults.insert(expected.join(QLatin1Char(',')));
            }
        };
        compareAll();
        QVERIFY2(distinctResults.size() > 15, "the queries should tell the devices apart");

        // New assignments: the texts are rebuilt for them.
        for (int i = 1; i < 600; i += 2)
            p.assign(QString::fromLatin1(sample[size_t(i) * 39].id),
                     QStringLiteral("Quentin Query"), QStringLiteral("q@late.example"));
        awaitTask(p.c().refreshAssignments());
        p.c().setQuery(QStringLiteral("quentin"));
        QCOMPARE(p.c().visibleCount(), 300);
        compareAll();
    }

    void actionsReachTheirEndpointAndReload_data() {
        QTest::addColumn<QString>("action");
        for (const char *action :
             {"LOCK", "REBOOT", "RESET_PASSWORD", "START_LOST_MODE", "STOP_LOST_MODE", "WIPE"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }
    void actionsReachTheirEndpointAndReload() {
        QFETCH(QString, action);
        auto central = startDevCentral(6);
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        // A device that is neither lost nor active, so that lost mode changes what is shown.
        const auto target =
            std::find_if(p.c().devices().begin(), p.c().devices().end(),
                         [](const Device &d) { return d.state() != QLatin1String("LOST"); });
        QVERIFY(target != p.c().devices().end());
        const QString id = target->id();
        p.notifications.clear();

        QSignalSpy finished(&p.c(), &DevicesController::actionFinished);
        p.c().requestAction(id, action);
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.constFirst().constFirst().toString(),
                 action + QStringLiteral(" sent to device."));

        const QString expectedLog = action == QLatin1String("WIPE")
                                        ? QStringLiteral("wipe ") + id
                                        : QStringLiteral("command %1 %2").arg(action, id);
        QCOMPARE(logLines(*central), QStringList{expectedLog});
        // The message comes once the reload is through.
        const QList<Notification> reload{{ViewStatus::Loading, {}}, {ViewStatus::Ready, {}}};
        QCOMPARE(p.notifications, reload);
        const std::vector<Device> &after = p.c().devices();
        const auto found =
            std::find_if(after.begin(), after.end(), [&](const Device &d) { return d.id() == id; });
        if (action == QLatin1String("WIPE")) {
            QVERIFY(found == after.end());
            QCOMPARE(p.c().deviceCount(), 5);
        } else {
            QVERIFY(found != after.end());
            // Central marks the device as having reported just now; the reload shows it.
            QVERIFY(found->lastStatusReportTime().has_value());
            QVERIFY(found->lastStatusReportTime()->secsTo(QDateTime::currentDateTimeUtc()) < 60);
            if (action == QLatin1String("START_LOST_MODE"))
                QCOMPARE(found->state(), QStringLiteral("LOST"));
        }

        // The awaited form yields none on success.
        const QString other = after.front().id();
        QCOMPARE(awaitTask(p.c().runAction(other, QStringLiteral("LOCK"))), std::nullopt);
    }

    // 300 devices, a tenth of which Central refuses: never more than 8 requests open at once,
    // the summary counts what Central took, the failures list what it refused, the fleet is
    // reloaded once, and "Retry failed" sends to the failed devices only.
    void bulkLockWithFailures() {
        auto central = startDevCentral(300);
        central->setFaults(slowAndFailing(20, 0.1));
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        awaitTask(p.c().selectAllVisible());
        QCOMPARE(p.c().selectedCount(), 300);
        p.notifications.clear();

        awaitTask(p.c().runBulk(QStringLiteral("LOCK"), p.c().selectedTargets()), 60000);
        const QStringList sent = loggedIds(*central, QStringLiteral("command"));
        const QStringList refused = loggedIds(*central, QStringLiteral("refused"));
        QCOMPARE(central->commandRequests(), 300);
        QVERIFY2(central->commandsInFlightMax() <= BulkCommand::maxInFlight,
                 qPrintable(QString::number(central->commandsInFlightMax())));
        QVERIFY(central->commandsInFlightMax() >= 2); // the latency makes them overlap
        QCOMPARE(sent.size() + refused.size(), 300);
        QVERIFY2(refused.size() >= 10 && refused.size() <= 60, qPrintable(refused.join(' ')));
        QCOMPARE(p.c().bulkSummary(),
                 QStringLiteral("LOCK sent to %1 of 300 devices.").arg(sent.size()));
        QCOMPARE(p.c().bulkNote(), QString());
        QCOMPARE(p.c().bulkFailedCount(), refused.size());
        QStringList failedIds;
        for (int row = 0; row < p.c().bulkFailedCount(); ++row) {
            const QModelIndex index = p.c().bulkFailures()->index(row);
            failedIds << index.data(BulkFailureModel::DeviceIdRole).toString();
            QCOMPARE(index.data(BulkFailureModel::FailureRole).toString(),
                     QStringLiteral("ApiException(503): Device unreachable (development fault)"));
            QVERIFY(!index.data(BulkFailureModel::NameRole).toString().isEmpty());
        }
        QCOMPARE(sorted(failedIds), sorted(refused));
        const int loads = int(
            std::count_if(p.notifications.cbegin(), p.notifications.cend(),
                          [](const Notification &n) { return n.status == ViewStatus::Loading; }));
        QCOMPARE(loads, 1);
        QCOMPARE(p.c().status(), ViewStatus::Ready);
        QCOMPARE(p.c().selectedCount(), 300);

        // The same devices fail again while the fault holds; once it is lifted they all go.
        const int before = central->log().size();
        central->setFaults(slowAndFailing(20));
        p.c().retryFailed();
        QVERIFY(QTest::qWaitFor(
            [&] { return p.c().bulkDone() && p.c().status() == ViewStatus::Ready; }, 30000));
        QCOMPARE(sorted(loggedIds(*central, QStringLiteral("command"), before)), sorted(refused));
        QCOMPARE(central->commandRequests(), 300 + refused.size());
        QCOMPARE(p.c().bulkSummary(),
                 QStringLiteral("LOCK sent to %1 of %1 devices.").arg(refused.size()));
        QCOMPARE(p.c().bulkFailedCount(), 0);
        p.c().dismissBulkSummary();
        QVERIFY(!p.c().bulkDone());
    }

    // Cancel stops the sending: what is on the way finishes and counts, nothing else is sent.
    void cancelStopsNewRequests() {
        auto central = startDevCentral(300);
        central->setFaults(slowAndFailing(40));
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        awaitTask(p.c().selectAllVisible());
        auto run = p.c().runBulk(QStringLiteral("REBOOT"), p.c().selectedTargets());
        QVERIFY(QTest::qWaitFor([&] { return p.c().bulkFinished() >= 20; }, 20000));
        QVERIFY(p.c().bulkRunning());
        QVERIFY(p.c().bulkProgressText().startsWith(QStringLiteral("Rebooting ")));
        QVERIFY(p.c().bulkProgressText().endsWith(QStringLiteral(" of 300…")));
        p.c().cancelBulk();
        // What was on the way when the cancel came still arrives and finishes; nothing else.
        const int started = p.c().bulkFinished() + BulkCommand::maxInFlight;
        awaitTask(std::move(run), 30000);
        QTest::qWait(200);
        const qint64 requested = central->commandRequests();
        QVERIFY2(requested <= started, qPrintable(QString::number(requested)));
        QCOMPARE(p.c().bulkFinished(), int(requested));
        QCOMPARE(p.c().bulkSummary(),
                 QStringLiteral("REBOOT sent to %1 of 300 devices.").arg(requested));
        QCOMPARE(p.c().bulkNote(), QStringLiteral("Cancelled: %1 not sent.").arg(300 - requested));
    }

    // A run belongs to the window's runner: the screen that started it may close (the
    // administrator goes to another destination) and every device is still sent to; the next
    // visit of the screen shows the summary and loads the fleet once the run has ended.
    void runOutlivesItsScreen() {
        auto central = startDevCentral(60);
        central->setFaults(slowAndFailing(40));
        Panel p(baseUrlOf(*central));
        auto runner = std::make_shared<BulkRunner>(p.service);
        p.tester.reset();
        p.controller = std::make_unique<DevicesController>(p.service, p.store, nullptr, runner);
        awaitTask(p.c().load());
        awaitTask(p.c().selectAllVisible());
        p.c().requestBulkAction(QStringLiteral("LOCK"), 60);
        QVERIFY(QTest::qWaitFor([&] { return runner->finished() >= 6; }, 20000));
        p.controller.reset(); // the screen closes mid-run

        DevicesController back(p.service, p.store, nullptr, runner);
        QVERIFY(back.bulkRunning());
        QVERIFY(back.bulkProgressText().startsWith(QStringLiteral("Locking ")));
        QVERIFY(QTest::qWaitFor([&] { return back.bulkDone(); }, 30000));
        QCOMPARE(central->commandRequests(), 60);
        QCOMPARE(back.bulkSummary(), QStringLiteral("LOCK sent to 60 of 60 devices."));
        // The screen shown when the run ended reloads the fleet.
        QVERIFY(QTest::qWaitFor([&] { return back.status() == ViewStatus::Ready; }, 20000));
        QCOMPARE(back.deviceCount(), 60);
    }

    // Nothing is sent unless the selection is still the count the administrator confirmed.
    void bulkActionSendsOnlyTheConfirmedCount() {
        auto central = startDevCentral(10);
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        for (int row = 0; row < 4; ++row)
            p.c().setSelected(row, true);
        QCOMPARE(p.c().bulkQuestion(QStringLiteral("REBOOT")), QStringLiteral("Reboot 4 devices?"));
        p.c().requestBulkAction(QStringLiteral("REBOOT"), 3);
        p.c().requestBulkAction(QStringLiteral("WIPE"), 4);
        QTest::qWait(100);
        QVERIFY(!p.c().bulkRunning() && !p.c().bulkDone());
        QCOMPARE(central->commandRequests(), 0);
        p.c().requestBulkAction(QStringLiteral("REBOOT"), 4);
        QVERIFY(QTest::qWaitFor([&] { return p.c().bulkDone(); }, 20000));
        QCOMPARE(loggedIds(*central, QStringLiteral("command")).size(), 4);
    }

    // After Cancel, "Send to the N not sent" sends to exactly the devices the run never reached:
    // every device gets the command once.
    void sendToNotSentResumesTheRun() {
        auto central = startDevCentral(120);
        central->setFaults(slowAndFailing(40));
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        awaitTask(p.c().selectAllVisible());
        auto run = p.c().runBulk(QStringLiteral("LOCK"), p.c().selectedTargets());
        QVERIFY(QTest::qWaitFor([&] { return p.c().bulkFinished() >= 12; }, 20000));
        p.c().cancelBulk();
        awaitTask(std::move(run), 30000);
        const int notSent = p.c().bulkNotSentCount();
        QVERIFY(notSent > 0);
        QCOMPARE(notSent, 120 - central->commandRequests());
        p.c().sendToNotSent();
        QVERIFY(QTest::qWaitFor([&] { return p.c().bulkDone() && p.c().bulkTotal() == notSent; },
                                30000));
        QCOMPARE(p.c().bulkSummary(),
                 QStringLiteral("LOCK sent to %1 of %1 devices.").arg(notSent));
        const QStringList sent = loggedIds(*central, QStringLiteral("command"));
        QCOMPARE(sent.size(), 120);
        QCOMPARE(QSet<QString>(sent.cbegin(), sent.cend()).size(), 120);
        QCOMPARE(p.c().bulkNotSentCount(), 0);
    }

    // The wipe of many goes only with the count typed exactly; anything else sends nothing.
    void typedCountWipe_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("wipes");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one less") << QStringLiteral("11") << false;
        QTest::newRow("the whole fleet") << QStringLiteral("20") << false;
        QTest::newRow("letters") << QStringLiteral("twelve") << false;
        QTest::newRow("the count") << QStringLiteral("12") << true;
        QTest::newRow("with spaces") << QStringLiteral(" 12 ") << true;
    }
    void typedCountWipe() {
        QFETCH(QString, typed);
        QFETCH(bool, wipes);
        auto central = startDevCentral(20);
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        for (int row = 0; row < 12; ++row)
            p.c().setSelected(row, true);
        const std::vector<BulkTarget> chosen = p.c().selectedTargets();
        QCOMPARE(p.c().wipeConfirmationMatches(typed), wipes);
        QCOMPARE(p.c().requestBulkWipe(typed), wipes);
        if (!wipes) {
            QTest::qWait(100);
            QVERIFY(!p.c().bulkRunning() && !p.c().bulkDone());
            QCOMPARE(central->commandRequests(), 0);
            QCOMPARE(p.c().selectedCount(), 12);
            return;
        }
        // The wiped devices leave the fleet with the reload, and with it the selection.
        QVERIFY(QTest::qWaitFor(
            [&] { return p.c().deviceCount() == 8 && p.c().selectedCount() == 0; }, 20000));
        QStringList ids;
        for (const BulkTarget &target : chosen)
            ids << target.deviceId;
        QCOMPARE(sorted(loggedIds(*central, QStringLiteral("wipe"))), sorted(ids));
        QCOMPARE(p.c().bulkSummary(), QStringLiteral("WIPE sent to 12 of 12 devices."));
    }

    // The selection is kept by device: through a search (also of devices the search hides), a
    // select-all of the matches, and a reload, where devices that left the fleet drop out.
    void selectionFollowsTheDevices() {
        TestCentral central;
        central.setReply("GET", "/api/devices", 200, smallFleet);
        Panel p(central.baseUrl());
        awaitTask(p.c().load());
        QSignalSpy changed(&p.c(), &DevicesController::changed);
        p.c().setSelected(0, true); // ab12cd
        p.c().setSelected(3, true); // t1
        p.c().setSelected(3, true); // already selected: no change
        QCOMPARE(changed.size(), 2);
        QCOMPARE(p.c().selectedCount(), 2);
        QVERIFY(!p.c().allVisibleSelected());
        const auto selectedRows = [&] {
            QStringList ids;
            for (int row = 0; row < p.c().visibleModel()->rowCount(); ++row) {
                const QModelIndex index = p.c().visibleModel()->index(row);
                if (index.data(DeviceListModel::SelectedRole).toBool())
                    ids << index.data(DeviceListModel::DeviceIdRole).toString();
            }
            return ids;
        };
        QCOMPARE(selectedRows(), QStringList({"ab12cd", "t1"}));

        p.c().setQuery(QStringLiteral("tc52")); // t1 … t7; ab12cd hidden but still selected
        QCOMPARE(p.c().selectedCount(), 2);
        QCOMPARE(selectedRows(), QStringList({"t1"}));
        awaitTask(p.c().selectAllVisible());
        QCOMPARE(p.c().selectedCount(), 8);
        QVERIFY(p.c().allVisibleSelected());
        QCOMPARE(selectedRows().size(), 7);
        p.c().setQuery(QString());
        QVERIFY(!p.c().allVisibleSelected());

        // t1 and t2 left the fleet; ab12cd stays.
        QStringList remaining = smallFleetIds;
        remaining.removeAll(QStringLiteral("t1"));
        remaining.removeAll(QStringLiteral("t2"));
        central.setReply("GET", "/api/devices", 200, fleetJson(remaining));
        awaitTask(p.c().load());
        QCOMPARE(p.c().selectedCount(), 6);
        QStringList targets;
        for (const BulkTarget &target : p.c().selectedTargets())
            targets << target.deviceId;
        QCOMPARE(targets, QStringList({"ab12cd", "t3", "t4", "t5", "t6", "t7"}));

        p.c().clearSelection();
        QCOMPARE(p.c().selectedCount(), 0);
        QVERIFY(selectedRows().isEmpty());
        // Without a selection there is nothing to send.
        p.c().requestBulkAction(QStringLiteral("LOCK"), 0);
        QVERIFY(!p.c().bulkRunning());
    }

    void refusedActionChangesNothing() {
        TestCentral central;
        central.setReply("GET", "/api/devices", 200, smallFleet);
        central.setReply("POST", "/api/devices/ef34/command", 409,
                         R"({"detail":"Device ef34 is not reachable"})");
        central.setReply("POST", "/api/devices/ef34/wipe", 409,
                         R"({"detail":"A wipe is already pending"})");
        Panel p(central.baseUrl());
        awaitTask(p.c().load());
        p.c().setQuery(QStringLiteral("lost"));
        p.notifications.clear();
        central.clearRequests();

        QCOMPARE(awaitTask(p.c().runAction(QStringLiteral("ef34"), QStringLiteral("LOCK"))),
                 std::optional<QString>(
                     QStringLiteral("ApiException(409): Device ef34 is not reachable")));
        QSignalSpy finished(&p.c(), &DevicesController::actionFinished);
        p.c().requestAction(QStringLiteral("ef34"), QStringLiteral("WIPE"));
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.constFirst().constFirst().toString(),
                 QStringLiteral("ApiException(409): A wipe is already pending"));

        QCOMPARE(central.requests().size(), 2); // the two POSTs, no reload
        QCOMPARE(central.requests()[0].body, QByteArray(R"({"type":"LOCK"})"));
        QCOMPARE(central.requests()[1].path, QByteArray("/api/devices/ef34/wipe"));
        QVERIFY(p.notifications.isEmpty());
        QCOMPARE(p.c().status(), ViewStatus::Ready);
        QCOMPARE(p.c().deviceCount(), 10);
        QCOMPARE(p.modelIds(), QStringList({"ef34", "t1"}));
    }

    void loadFailures_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("fleetFetched");
        QTest::newRow("Central stopped") << "stopped"
                                         << "ApiException(-1): Connection refused" << false;
        QTest::newRow("wrong credentials")
            << "wrong secret"
            << "ApiException(401): Invalid instance credentials." << false;
        QTest::newRow("no credentials stored")
            << "no credentials"
            << "Bad state: No Central credentials are stored. Run “brevant-panel "
               "--set-credentials” and enter the client ID and secret."
            << false;
        QTest::newRow("database not open")
            << "database closed"
            << "Bad state: LocalDatabase.initialize() has not completed yet." << true;
    }
    void loadFailures() {
        QFETCH(QString, cause);
        QFETCH(QString, expectedError);
        QFETCH(bool, fleetFetched);
        auto central = startDevCentral(8);
        Panel p(baseUrlOf(*central));
        const QString assigned = QString::fromLatin1(central->fleet().devices()[3].id);
        p.assign(assigned, QStringLiteral("Ann"), std::nullopt);
        awaitTask(p.c().load());
        const QStringList before = idsOf(p.c().devices());
        p.c().setQuery(QStringLiteral("ann"));
        QCOMPARE(p.modelIds(), QStringList{assigned});

        // The fleet changes at Central, so that a fetch that went through is visible.
        const QByteArray wiped = central->fleet().devices()[0].id;
        QVERIFY(central->fleet().remove(wiped));
        if (cause == QLatin1String("stopped"))
            central.reset();
        else if (cause == QLatin1String("wrong secret"))
            p.setCredentials(clientId, QStringLiteral("not-the-secret"));
        else if (cause == QLatin1String("no credentials"))
            p.secrets->values.clear();
        else
            LocalDatabase::resetForTesting();
        p.notifications.clear();

        awaitTask(p.c().load());
        const QList<Notification> expected{{ViewStatus::Loading, {}},
                                           {ViewStatus::Error, expectedError}};
        QCOMPARE(p.notifications, expected);
        QCOMPARE(p.c().errorText(), std::optional<QString>(expectedError));
        QStringList after = before;
        if (fleetFetched)
            after.removeFirst();
        QCOMPARE(idsOf(p.c().devices()), after);
        QCOMPARE(p.c().deviceCount(), after.size());
        // The assignments of the last good read stay, and the list follows the devices held.
        QCOMPARE(p.c().assignmentFor(assigned).userName(), std::optional(QStringLiteral("Ann")));
        QCOMPARE(p.modelIds(), QStringList{assigned});
        p.c().setQuery(QString());
        QCOMPARE(idsOf(p.c().visibleDevices()), after);
        QCOMPARE(p.modelIds(), after);

        // The next load clears the error as it starts.
        p.notifications.clear();
        awaitTask(p.c().load());
        QCOMPARE(p.notifications.constFirst(), (Notification{ViewStatus::Loading, {}}));
    }

    // An empty fleet needs no assignments: it is ready even while the database is not open.
    void emptyFleetNeedsNoDatabase() {
        TestCentral central;
        central.setReply("GET", "/api/devices", 200, R"({"devices":[]})");
        Panel p(central.baseUrl(), false);
        QVERIFY(!LocalDatabase::isOpen());
        awaitTask(p.c().load());
        QCOMPARE(p.notifications.constLast(), (Notification{ViewStatus::Ready, {}}));
        QCOMPARE(p.c().deviceCount(), 0);
    }

    // Two loads at once: each result lands when it arrives and the last to finish decides, but
    // what is shown always belongs together (the devices, their assignments and the list).
    void overlappingLoads() {
        TestCentral central;
        Panel p(central.baseUrl());
        const QStringList slowFleet{"s1", "s2"};
        const QStringList fastFleet{"f1", "f2", "f3", "f4", "s1"};
        p.assign(QStringLiteral("s1"), QStringLiteral("Sam"), std::nullopt);
        p.assign(QStringLiteral("f2"), QStringLiteral("Fay"), std::nullopt);

        // Each load reads the assignments while its fleet is on the way; the store holds the
        // reads back until the test lets them through.
        p.store->closed = true;
        TestCentral::Reply slow{200, fleetJson(slowFleet), "application/json", {}, 600};
        central.setReply("GET", "/api/devices", slow);
        auto first = p.c().load();
        QVERIFY(QTest::qWaitFor([&] { return central.requests().size() == 1; }, 5000));
        central.setReply("GET", "/api/devices", 200, fleetJson(fastFleet));
        auto second = p.c().load();
        QVERIFY(QTest::qWaitFor([&] { return p.store->waiting.size() == 2; }, 5000));
        p.store->closed = false;
        p.store->open(1);
        awaitTask(std::move(second));
        QCOMPARE(idsOf(p.c().devices()), fastFleet);
        QCOMPARE(p.c().status(), ViewStatus::Ready);
        QCOMPARE(p.modelIds(), fastFleet);

        // The slow fleet arrives while its assignment read is still held back: the devices are
        // the new ones already, and the visible list must be read from them, not from the
        // earlier list.
        QVERIFY(QTest::qWaitFor([&] { return idsOf(p.c().devices()) == slowFleet; }, 5000));
        QCOMPARE(idsOf(p.c().visibleDevices()), slowFleet);
        p.store->open(0);
        awaitTask(std::move(first));

        QCOMPARE(p.c().status(), ViewStatus::Ready);
        QCOMPARE(idsOf(p.c().devices()), slowFleet);
        QCOMPARE(p.modelIds(), slowFleet);
        QCOMPARE(p.c().assignmentFor(QStringLiteral("s1")).userName(),
                 std::optional(QStringLiteral("Sam")));
        const QList<Notification> expected{{ViewStatus::Loading, {}},
                                           {ViewStatus::Loading, {}},
                                           {ViewStatus::Ready, {}},
                                           {ViewStatus::Ready, {}}};
        QCOMPARE(p.notifications, expected);
    }

    // Assignment reads that finish out of order: the map in place is always the one for the
    // devices in place.
    void assignmentReadsFinishingOutOfOrder() {
        TestCentral central;
        Panel p(central.baseUrl());
        const QStringList older{"a1", "a2"};
        const QStringList newer{"b1", "b2", "b3"};
        p.assign(QStringLiteral("a1"), QStringLiteral("Ann"), std::nullopt);
        p.assign(QStringLiteral("b2"), QStringLiteral("Bea"), QStringLiteral("bea@corp.example"));
        p.store->closed = true;

        central.setReply("GET", "/api/devices", 200, fleetJson(older));
        auto first = p.c().load();
        QVERIFY(QTest::qWaitFor([&] { return idsOf(p.c().devices()) == older; }, 5000));
        central.setReply("GET", "/api/devices", 200, fleetJson(newer));
        auto second = p.c().load();
        QVERIFY(QTest::qWaitFor([&] { return idsOf(p.c().devices()) == newer; }, 5000));
        QCOMPARE(p.store->waiting.size(), 2);

        // The older load's read, once let through, is joined with the fleet now in place.
        p.store->closed = false;
        p.store->open(1);
        awaitTask(std::move(second));
        p.store->open(0);
        awaitTask(std::move(first));

        QCOMPARE(idsOf(p.c().devices()), newer);
        QCOMPARE(p.c().assignmentFor(QStringLiteral("b2")).userName(),
                 std::optional(QStringLiteral("Bea")));
        QCOMPARE(p.c().assignmentFor(QStringLiteral("a1")), Assignment::empty());
        QCOMPARE(p.c().visibleModel()->index(1).data(DeviceListModel::AssignmentRole).toString(),
                 QStringLiteral("Bea · bea@corp.example"));
        p.c().setQuery(QStringLiteral("bea@"));
        QCOMPARE(p.modelIds(), QStringList{"b2"});
    }

    // The assignments are read while the fleet is on its way; one written meanwhile (here on the
    // database worker after that read) is not lost: the load reads them again.
    void assignedWhileTheFleetIsOnItsWay() {
        TestCentral central;
        Panel p(central.baseUrl());
        p.assign(QStringLiteral("d1"), QStringLiteral("Ann"), std::nullopt);
        TestCentral::Reply slow{200, fleetJson({"d1", "d2"}), "application/json", {}, 400};
        central.setReply("GET", "/api/devices", slow);
        auto loading = p.c().load();
        QVERIFY(QTest::qWaitFor([&] { return central.requests().size() == 1; }, 5000));
        p.assign(QStringLiteral("d2"), QStringLiteral("Late"), std::nullopt);
        p.assign(QStringLiteral("d1"), QStringLiteral("Ann Again"), std::nullopt);
        QVERIFY(p.c().status() == ViewStatus::Loading);
        awaitTask(std::move(loading));
        QCOMPARE(p.c().status(), ViewStatus::Ready);
        QCOMPARE(p.c().assignmentFor(QStringLiteral("d2")).userName(),
                 std::optional(QStringLiteral("Late")));
        QCOMPARE(p.c().assignmentFor(QStringLiteral("d1")).userName(),
                 std::optional(QStringLiteral("Ann Again")));
        p.c().setQuery(QStringLiteral("late"));
        QCOMPARE(p.modelIds(), QStringList{"d2"});
    }

    void refreshAssignments() {
        TestCentral central;
        central.setReply("GET", "/api/devices", 200, smallFleet);
        Panel p(central.baseUrl());
        p.assign(QStringLiteral("t3"), QStringLiteral("Ann"), std::nullopt);
        awaitTask(p.c().load());
        p.c().setQuery(QStringLiteral("zoe"));
        QCOMPARE(p.c().visibleCount(), 0);
        central.clearRequests();
        p.notifications.clear();

        // Changed on the device's control screen, then re-read: one notification, no fetch.
        p.assign(QStringLiteral("t3"), QStringLiteral("Zoe"), QStringLiteral("zoe@corp.example"));
        awaitTask(p.c().refreshAssignments());
        QCOMPARE(p.notifications, QList<Notification>({{ViewStatus::Ready, {}}}));
        QVERIFY(central.requests().isEmpty());
        QCOMPARE(p.modelIds(), QStringList{"t3"});
        QCOMPARE(p.c().assignmentFor(QStringLiteral("t3")).userEmail(),
                 std::optional(QStringLiteral("zoe@corp.example")));

        // With the same rows, only the assignment texts change: the rows are updated in place
        // (a reset would scroll the list back to the top).
        p.c().setQuery(QString());
        QSignalSpy resets(p.c().visibleModel(), &QAbstractItemModel::modelReset);
        QSignalSpy updates(p.c().visibleModel(), &QAbstractItemModel::dataChanged);
        p.assign(QStringLiteral("t5"), QStringLiteral("Max"), std::nullopt);
        awaitTask(p.c().refreshAssignments());
        QCOMPARE(resets.size(), 0);
        QCOMPARE(updates.size(), 1);
        const QModelIndex t5 = p.c().visibleModel()->index(int(smallFleetIds.indexOf("t5")));
        QCOMPARE(t5.data(DeviceListModel::AssignmentRole).toString(), QStringLiteral("Max"));
        // A reload starts over.
        awaitTask(p.c().load());
        QCOMPARE(resets.size(), 1);
        p.c().setQuery(QStringLiteral("zoe"));

        // A failed re-read keeps the map and notifies nobody; the failure reaches the caller.
        p.notifications.clear();
        LocalDatabase::resetForTesting();
        try {
            awaitTask(p.c().refreshAssignments());
            QFAIL("expected a StateError");
        } catch (const StateError &e) {
            QCOMPARE(
                e.toString(),
                QStringLiteral("Bad state: LocalDatabase.initialize() has not completed yet."));
        }
        QVERIFY(p.notifications.isEmpty());
        QCOMPARE(p.c().assignmentFor(QStringLiteral("t3")).userName(),
                 std::optional(QStringLiteral("Zoe")));
        QCOMPARE(p.modelIds(), QStringList{"t3"});
        // The view's form swallows it.
        p.c().requestRefreshAssignments();
        QTest::qWait(50);
        QVERIFY(p.notifications.isEmpty());
    }

    // The screen may close while an operation waits: the late completion must touch nothing and
    // say nothing.
    void destroyedWhileWaiting_data() {
        QTest::addColumn<QString>("phase");
        QTest::newRow("fleet fetch") << "fetch";
        QTest::newRow("assignment read") << "assignments";
        QTest::newRow("command") << "command";
        QTest::newRow("reload after a wipe") << "reload";
    }
    void destroyedWhileWaiting() {
        QFETCH(QString, phase);
        auto central = startDevCentral(40);
        Panel p(baseUrlOf(*central));
        awaitTask(p.c().load());
        const QString id = p.c().devices()[0].id();
        const QString other = p.c().devices()[1].id();
        int emitted = 0;
        QObject observer;
        connect(&p.c(), &DevicesController::changed, &observer, [&] { ++emitted; });
        connect(&p.c(), &DevicesController::actionFinished, &observer, [&] { ++emitted; });

        DevFaults slow;
        slow.latencyMs = 300;
        if (phase != QLatin1String("reload"))
            central->setFaults(slow);
        if (phase != QLatin1String("fetch") && phase != QLatin1String("command"))
            p.store->closed = true;

        std::optional<QCoro::Task<void>> load;
        std::optional<QCoro::Task<std::optional<QString>>> action;
        if (phase == QLatin1String("fetch") || phase == QLatin1String("assignments")) {
            p.c().requestLoad();
            load.emplace(p.c().load());
            if (phase == QLatin1String("assignments"))
                QVERIFY(QTest::qWaitFor([&] { return p.store->waiting.size() == 2; }, 5000));
        } else {
            p.c().requestAction(id, phase == QLatin1String("reload") ? QStringLiteral("WIPE")
                                                                     : QStringLiteral("LOCK"));
            action.emplace(p.c().runAction(other, QStringLiteral("REBOOT")));
            if (phase == QLatin1String("reload"))
                QVERIFY(QTest::qWaitFor([&] { return !p.store->waiting.isEmpty(); }, 5000));
        }
        emitted = 0;
        p.tester.reset();
        p.controller.reset();

        // Keep the event loop running until every reply has arrived and every step has resumed.
        p.store->closed = false;
        for (int i = 0; i < p.store->waiting.size(); ++i)
            p.store->open(i);
        if (load)
            awaitTask(std::move(*load));
        if (action)
            QCOMPARE(awaitTask(std::move(*action)), std::nullopt);
        QVERIFY(QTest::qWaitFor([] { return Activity::pending() == 0; }, 5000));
        if (phase == QLatin1String("command"))
            QVERIFY(QTest::qWaitFor([&] { return central->log().size() == 2; }, 5000));
        QTest::qWait(400);
        QCOMPARE(emitted, 0);
    }
};

BREVANT_TEST_MAIN(TestDevicesController)
#include "test_devices_controller.moc"

/*
 * Runs ReportsController against a local Central: canned JSON passes through CentralClient,
 * CentralGateway and DeviceService, and the controller turns it into figures, breakdown models and
 * an attention model. A test sets the reply first, then awaits load(), then compares getters and
 * model roles with values counted by hand. The controller asks the fixture for the time, so a test
 * can move the clock between two loads of the same fleet. Model testers stay attached and report
 * inconsistent signals or indexes as test failures.
 */
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "device_service.h"
#include "memory_secure_store.h"
#include "reports_controller.h"
#include "test_central.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QDateTime start = QDateTime(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);

// A reports controller over a local Central, with a clock the test moves.
struct Fixture {
    // The order of the members matters at the end of a test, since they are destroyed in reverse:
    // the testers go before the controller whose models they watch, and the controller before the
    // clock it reads and the server it calls.
    TestCentral central;
    QDateTime now = start;
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    std::unique_ptr<ReportsController> controller;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;

    Fixture() {
        // The gateway is built over this store, so both credentials are in place before a test's
        // first load.
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), "id");
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey), "s");
        auto service = std::make_shared<DeviceService>(std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(central.baseUrl()), store));
        // The lambda reads now at each call, so assigning f.now takes effect at the next load. It
        // holds this fixture's address, so a Fixture has to stay where it was constructed.
        controller = std::make_unique<ReportsController>(service, [this] { return now; });
        // The list names the base type because the models' own types differ. Attached before the
        // first load, the testers see the first change of rows too.
        for (QAbstractItemModel *model : std::initializer_list<QAbstractItemModel *>{
                 controller->complianceModel(), controller->byStateModel(),
                 controller->byAndroidModel(), controller->byModelModel(),
                 controller->attentionModel()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    // Takes device objects joined by commas. An empty argument gives {"devices":[]}, a fleet
    // without devices.
    void serve(const QByteArray &devices) {
        central.setReply("GET", "/api/devices", 200, R"({"devices":[)" + devices + "]}");
    }
};

QByteArray resource(const char *id, const char *model, const QDateTime &report, bool compliant) {
    // The single arg() call fills the four places in one pass, so a percent sign in an inserted
    // value is not expanded again.
    return QStringLiteral(R"({"name":"enterprises/E/devices/%1","hardwareInfo":{"model":"%2"},)"
                          R"("softwareInfo":{"androidVersion":"14"},"state":"ACTIVE",)"
                          R"("lastStatusReportTime":"%3","policyCompliant":%4})")
        .arg(QLatin1String(id), QLatin1String(model), report.toString(Qt::ISODateWithMs),
             compliant ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

QStringList ids(const std::vector<Device> &devices) {
    QStringList out;
    for (const Device &d : devices)
        out << d.id();
    return out;
}

QStringList rowsOf(const QAbstractItemModel *model) {
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        rows << QStringLiteral("%1=%2@%3")
                    .arg(index.data(BreakdownModel::LabelRole).toString())
                    .arg(index.data(BreakdownModel::CountRole).toInt())
                    .arg(index.data(BreakdownModel::FractionRole).toDouble());
    }
    return rows;
}

} // namespace

// Each test builds its own Fixture, so no server, store or clock is shared.
class TestReportsController : public QObject {
    Q_OBJECT

private slots:
    // A load notifies at its start and end, and puts the figures and the rows of every card in
    // place, with the time of the load deciding staleness.
    void loadFigures() {
        Fixture f;
        // At the start a and d are 1 hour old, b is 25 hours and c one minute. Only b is stale and
        // only c is non-compliant, which gives the counts 4, 3, 1, 1 below.
        f.serve(resource("a", "M", start.addSecs(-3600), true) + "," +
                resource("b", "M", start.addSecs(-25 * 3600), true) + "," +
                resource("c", "N", start.addSecs(-60), false) + "," +
                resource("d", "M", start.addSecs(-3600), true));
        QSignalSpy changed(f.controller.get(), &ReportsController::changed);
        QCOMPARE(f.controller->status(), ViewStatus::Idle);
        awaitTask(f.controller->load());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(f.controller->status(), ViewStatus::Ready);
        QCOMPARE((QList<int>{f.controller->total(), f.controller->online(), f.controller->stale(),
                             f.controller->nonCompliant()}),
                 (QList<int>{4, 3, 1, 1}));
        QCOMPARE(ids(f.controller->needsAttention()), (QStringList{"c", "b"}));
        QCOMPARE(rowsOf(f.controller->byModelModel()), (QStringList{"M=3@0.75", "N=1@0.25"}));
        // The fractions are shares of the whole fleet within each pair, 3/4 and 1/4 twice, so the
        // four rows add up to 2 and not to 1.
        QCOMPARE(rowsOf(f.controller->complianceModel()),
                 (QStringList{"Compliant=3@0.75", "Non-compliant=1@0.25", "Seen < 24h=3@0.75",
                              "Stale (24h+)=1@0.25"}));
        const QModelIndex first = f.controller->attentionModel()->index(0, 0);
        QCOMPARE(first.data(AttentionModel::ReasonRole).toString(),
                 QStringLiteral("policy non-compliant"));
        // The served device carries no name besides its resource path, and the model stands in as
        // the friendly name.
        QCOMPARE(first.data(AttentionModel::FriendlyNameRole).toString(), QStringLiteral("N"));

        // A day later the same fleet has every device past 24 hours: the non-compliant one
        // first, then the others in the fleet's order.
        f.now = start.addSecs(24 * 3600);
        awaitTask(f.controller->load());
        QCOMPARE(ids(f.controller->needsAttention()), (QStringList{"c", "a", "b", "d"}));
        QCOMPARE(f.controller->online(), 0);
    }

    // A failed reload keeps the last good list and its figures, with the failure's text.
    void failedReloadKeepsFigures() {
        Fixture f;
        f.serve(resource("a", "M", start, false));
        awaitTask(f.controller->load());
        // The detail field of the body shows up in the error text behind the status code.
        f.central.setReply("GET", "/api/devices", 503, R"({"detail":"Central is restarting"})");
        awaitTask(f.controller->load());
        QCOMPARE(f.controller->status(), ViewStatus::Error);
        QCOMPARE(f.controller->error(), QStringLiteral("ApiException(503): Central is restarting"));
        QCOMPARE(f.controller->total(), 1);
        QCOMPARE(f.controller->nonCompliant(), 1);
        QCOMPARE(ids(f.controller->devices()), QStringList{"a"});
        QCOMPARE(f.controller->attentionModel()->rowCount(), 1);

        // A successful empty reply, unlike a failed one, replaces the kept list and clears the
        // error.
        f.serve({});
        awaitTask(f.controller->load());
        QCOMPARE(f.controller->status(), ViewStatus::Ready);
        QCOMPARE(f.controller->error(), QString());
        QCOMPARE(f.controller->total(), 0);
        // The share is 0 for an empty fleet, where dividing 0 by 0 would give NaN. These four rows
        // stay, while the state breakdown below loses its rows.
        QCOMPARE(rowsOf(f.controller->complianceModel()),
                 (QStringList{"Compliant=0@0", "Non-compliant=0@0", "Seen < 24h=0@0",
                              "Stale (24h+)=0@0"}));
        QCOMPARE(f.controller->byStateModel()->rowCount(), 0);
    }

    // A load still running when its controller goes away changes nothing and does not crash.
    void controllerGoneDuringLoad() {
        Fixture f;
        f.central.setReply(
            "GET", "/api/devices",
            TestCentral::Reply{200, R"({"devices":[]})", "application/json", {}, 300});
        // The task is kept so that the load can be awaited to its end after the controller has
        // gone.
        auto task = f.controller->load();
        // The testers watch the controller's models and so are dropped before it.
        f.testers.clear();
        f.controller.reset();
        awaitTask(std::move(task));
    }
};

QTEST_MAIN(TestReportsController)
#include "test_reports_controller.moc"

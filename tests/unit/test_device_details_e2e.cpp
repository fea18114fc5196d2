// The Details tab's controller end to end: the device service, the gateway and the client
// against the development Central running in this process.
#include "await.h"
#include "central_client.h"
#include "central_gateway.h"
#include "dev_central.h"
#include "device_details_controller.h"
#include "device_service.h"
#include "memory_secure_store.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString dash = QStringLiteral("—");

QString rowText(const DetailRowModel *model, int row, int role = DetailRowModel::TextRole) {
    return model->data(model->index(row), role).toString();
}

// The text a card shows for a label.
QString shown(const DetailRowModel *model, const QString &label) {
    for (int row = 0; row < model->rowCount(); ++row)
        if (rowText(model, row, DetailRowModel::LabelRole) == label)
            return rowText(model, row);
    return QStringLiteral("(no row %1)").arg(label);
}

} // namespace

class TestDeviceDetailsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<DevCentral> _central;
    std::shared_ptr<DeviceService> _devices;
    QString _baseUrl;

    const SampleDevice &_device(SampleDevice::Compliance compliance) const {
        for (const SampleDevice &device : _central->fleet().devices())
            if (device.compliance == compliance)
                return device;
        qFatal("no such device in the sample");
    }

    QJsonObject _resource(const SampleDevice &device) const {
        return QJsonDocument::fromJson(_central->fleet().deviceText(device)).object();
    }

    std::unique_ptr<DeviceDetailsController> _controller(const QByteArray &deviceId) {
        return std::make_unique<DeviceDetailsController>(_devices, QString::fromLatin1(deviceId));
    }

private slots:
    void init() {
        DevCentralConfig config;
        config.clientId = QStringLiteral("e2e-client");
        config.clientSecret = "e2e-secret";
        config.deviceCount = 60;
        config.seed = 5;
        _central = std::make_unique<DevCentral>(config);
        QString error;
        const quint16 port = _central->listenLoopback(0, &error);
        QVERIFY2(port != 0, qPrintable(error));
        _baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        _devices = std::make_shared<DeviceService>(std::make_shared<CentralGateway>(
            std::make_shared<CentralClient>(_baseUrl),
            MemorySecureStore::holding(QStringLiteral("e2e-client"),
                                       QStringLiteral("e2e-secret"))));
    }

    void cleanup() {
        _devices.reset();
        _central.reset();
    }

    // A non-compliant device: every card filled from its resource, one line per entry, the
    // apps in the resource's order, narrowed by the filter.
    void loadsANonCompliantDevice() {
        const SampleDevice &device = _device(SampleDevice::Compliance::NonCompliant);
        const QJsonObject resource = _resource(device);
        auto c = _controller(device.id);
        QAbstractItemModelTester appsTester(c->apps());
        QAbstractItemModelTester reasonsTester(c->nonCompliance());
        QSignalSpy changed(c.get(), &DeviceDetailsController::changed);
        QCOMPARE(c->status(), ViewStatus::Idle);

        awaitTask(c->load());
        QCOMPARE(changed.count(), 2); // loading, then ready
        QCOMPARE(c->status(), ViewStatus::Ready);
        QVERIFY(!c->gone());
        QVERIFY(c->error().isEmpty());
        const DeviceDetails expected = DeviceDetails::fromAmapi(resource);
        QCOMPARE(c->details().nonCompliance, expected.nonCompliance);
        QCOMPARE(c->details().apps, expected.apps);

        const QJsonObject hw = resource["hardwareInfo"].toObject();
        QCOMPARE(shown(c->identity(), "Serial number"), hw["serialNumber"].toString());
        QCOMPARE(shown(c->identity(), "ID"), QString::fromLatin1(device.id));
        QCOMPARE(shown(c->management(), "Compliant"), QStringLiteral("No"));
        QVERIFY(shown(c->hardware(), "Battery").endsWith(" ago"));

        const QJsonArray entries = resource["nonComplianceDetails"].toArray();
        QCOMPARE(c->reasonCount(), entries.size());
        QCOMPARE(c->nonCompliance()->rowCount(), entries.size());
        QCOMPARE(rowText(c->nonCompliance(), 0, DetailRowModel::LabelRole),
                 QStringLiteral("passwordPolicies"));
        QCOMPARE(rowText(c->nonCompliance(), 0), QStringLiteral("Waiting for the user to act"));
        QVERIFY(rowText(c->nonCompliance(), 0, DetailRowModel::DetailRole)
                    .startsWith(QStringLiteral("Current value ")));

        const QJsonArray apps = resource["applicationReports"].toArray();
        QVERIFY(apps.size() >= 10 && apps.size() <= 80);
        QCOMPARE(c->appCount(), apps.size());
        QCOMPARE(c->apps()->rowCount(), apps.size());
        QCOMPARE(c->appCountText(), QStringLiteral("%1 apps").arg(apps.size()));
        QCOMPARE(c->apps()->data(c->apps()->index(0), AppReportModel::PackageNameRole),
                 apps[0]["packageName"].toVariant());

        // The filter matches names and packages in any case. It is kept as typed (a field bound
        // to it keeps its spaces), and the list changes by rows that go and come, never by a
        // reset, which would make the view build its filter field again.
        QAbstractItemModelTester tester(c->apps(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(c->apps(), &QAbstractItemModel::modelReset);
        c->setAppFilter(QStringLiteral("  SETTINGS "));
        QCOMPARE(c->appFilter(), QStringLiteral("  SETTINGS "));
        QCOMPARE(c->apps()->rowCount(), 1);
        QCOMPARE(c->apps()->data(c->apps()->index(0), AppReportModel::NameRole).toString(),
                 QStringLiteral("Settings"));
        QCOMPARE(c->appCountText(), QStringLiteral("1 of %1 apps").arg(apps.size()));
        c->setAppFilter(QStringLiteral("com.nothing.like.it"));
        QCOMPARE(c->apps()->rowCount(), 0);
        c->setAppFilter(QString());
        QCOMPARE(c->apps()->rowCount(), apps.size());
        // Narrowing letter by letter and widening again keeps the apps' order: each list is the
        // whole one with rows left out, and the empty filter gives the whole one back.
        const auto packages = [&c] {
            QStringList list;
            for (int row = 0; row < c->apps()->rowCount(); ++row)
                list << c->apps()
                            ->data(c->apps()->index(row), AppReportModel::PackageNameRole)
                            .toString();
            return list;
        };
        const QStringList all = packages();
        for (const char *typed : {"c", "co", "com.", "com.a", "com.", "o", "", "e", ""}) {
            c->setAppFilter(QString::fromLatin1(typed));
            const QStringList shown = packages();
            qsizetype at = 0;
            for (const QString &package : shown) {
                at = all.indexOf(package, at);
                QVERIFY2(at >= 0, typed);
                ++at;
            }
        }
        QCOMPARE(packages(), all);
        QCOMPARE(c->apps()->rowCount(), apps.size());
        QCOMPARE(resets.size(), 0);
    }

    // A device that left the fleet (wiped), and one whose ID the fleet never held.
    void deviceGone() {
        const SampleDevice &device = _device(SampleDevice::Compliance::Compliant);
        const QByteArray id = device.id;
        auto c = _controller(id);
        awaitTask(c->load());
        QCOMPARE(c->status(), ViewStatus::Ready);
        QVERIFY(!c->gone());

        QVERIFY(_central->fleet().remove(id));
        awaitTask(c->load()); // Refresh
        QCOMPARE(c->status(), ViewStatus::Ready);
        QVERIFY(c->gone());
        QCOMPARE(c->identity()->rowCount(), 0);
        QCOMPARE(c->appCount(), 0);

        auto never = _controller("0000000000000000");
        awaitTask(never->load());
        QCOMPARE(never->status(), ViewStatus::Ready);
        QVERIFY(never->gone());
    }

    // Central failing: the failure's text and Error; Retry once Central is back loads the card.
    void centralFailureThenRetry_data() {
        QTest::addColumn<QJsonObject>("faults");
        QTest::addColumn<QString>("error");
        QTest::newRow("status") << QJsonObject{{"status", 503},
                                               {"body", R"({"detail":"Enterprise unavailable"})"}}
                                << "ApiException(503): Enterprise unavailable";
        QTest::newRow("truncated reply")
            << QJsonObject{{"truncate_json", true}}
            << "ApiException(200): Central (%1) returned a non-JSON response.";
        QTest::newRow("HTML instead of JSON")
            << QJsonObject{{"non_json", true}}
            << "ApiException(200): Central (%1) returned a non-JSON response.";
    }
    void centralFailureThenRetry() {
        QFETCH(QJsonObject, faults);
        QFETCH(QString, error);
        const SampleDevice &device = _device(SampleDevice::Compliance::Compliant);
        auto c = _controller(device.id);
        QString problem;
        const auto set = DevFaults::fromJson(faults, &problem);
        QVERIFY2(set, qPrintable(problem));
        _central->setFaults(*set);

        awaitTask(c->load());
        QCOMPARE(c->status(), ViewStatus::Error);
        QCOMPARE(c->error(), error.contains(u'%') ? error.arg(_baseUrl) : error);
        QVERIFY(!c->gone());

        _central->setFaults(DevFaults{});
        awaitTask(c->load());
        QCOMPARE(c->status(), ViewStatus::Ready);
        QVERIFY(c->error().isEmpty());
        QCOMPARE(shown(c->identity(), "ID"), QString::fromLatin1(device.id));
    }

    // Report members of the wrong type: the page still loads, showing "—" for them.
    void wrongTypesShowDashes() {
        const SampleDevice &device = _device(SampleDevice::Compliance::NonCompliant);
        DevFaults faults;
        faults.wrongTypes = true;
        _central->setFaults(faults);
        auto c = _controller(device.id);
        awaitTask(c->load());
        QCOMPARE(c->status(), ViewStatus::Ready);
        QCOMPARE(shown(c->hardware(), "Battery"), dash);
        QCOMPARE(c->reasonCount(), 0);
        QCOMPARE(c->posture(), dash);
        QCOMPARE(c->appCount(), 0);
        // The rest of the resource is read as ever.
        QCOMPARE(shown(c->identity(), "ID"), QString::fromLatin1(device.id));
        QVERIFY(shown(c->identity(), "Serial number") != dash);
    }

    // Refresh reads the fleet reply again: a change on Central shows; a second Refresh pressed
    // before the first ends wins, and a controller gone before its load ends is left alone.
    void refresh() {
        const SampleDevice &device = _device(SampleDevice::Compliance::NonCompliant);
        const QByteArray id = device.id;
        auto c = _controller(id);
        awaitTask(c->load());
        const int before = c->appCount();

        SampleDevice *stored = _central->fleet().find(id);
        stored->compliance = SampleDevice::Compliance::Compliant;
        _central->fleet().changed();
        awaitTask(c->load());
        QCOMPARE(shown(c->management(), "Compliant"), QStringLiteral("Yes"));
        QCOMPARE(c->appCount(), before);

        DevFaults slow;
        slow.latencyMs = 300;
        _central->setFaults(slow);
        c->requestLoad();
        c->requestLoad();
        QCOMPARE(c->status(), ViewStatus::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(c->status(), ViewStatus::Ready, 10000);
        QSignalSpy changed(c.get(), &DeviceDetailsController::changed);
        QTest::qWait(700); // the overtaken load has ended meanwhile and changed nothing
        QCOMPARE(changed.count(), 0);

        auto closing = _controller(id);
        closing->requestLoad();
        closing.reset();
        QTest::qWait(700);
    }
};

BREVANT_TEST_MAIN(TestDeviceDetailsE2e)
#include "test_device_details_e2e.moc"

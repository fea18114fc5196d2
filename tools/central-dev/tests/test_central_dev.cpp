// The development Central over real loopback HTTP, as the panel and the end-to-end tests use it.

#include "dev_central.h"
#include "dev_options.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString clientId = QStringLiteral("panel-test");
const QByteArray clientSecret = "s3cret-for-tests";

struct Exchange {
    int status = -1;
    QByteArray body;
    QByteArray contentType;
    qint64 contentLength = -1;
    qint64 elapsedMs = 0;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString detail() const { return json().value(QStringLiteral("detail")).toString(); }
};

enum class Creds { Good, None, WrongSecret, WrongId };

QJsonArray devicesOf(const QByteArray &reply) {
    return QJsonDocument::fromJson(reply).object().value(QStringLiteral("devices")).toArray();
}

QString idOf(const QJsonObject &device) {
    return device.value(QStringLiteral("name")).toString().section(QLatin1Char('/'), -1);
}

} // namespace

class TestCentralDev : public QObject {
    Q_OBJECT

    QNetworkAccessManager _nam;
    std::unique_ptr<DevCentral> _central;
    quint16 _port = 0;
    QDateTime _reference = QDateTime::currentDateTimeUtc();

    void _start(DevCentralConfig config = {}) {
        config.clientId = clientId;
        config.clientSecret = clientSecret;
        if (!config.reference.isValid())
            config.reference = _reference;
        _central = std::make_unique<DevCentral>(std::move(config));
        QString error;
        _port = _central->listenLoopback(0, &error);
        QVERIFY2(_port != 0, qPrintable(error));
    }

    // One request; the path is sent as written (already percent-encoded).
    Exchange _send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                   Creds creds = Creds::Good, int timeoutMs = 60000) {
        QNetworkRequest request(
            QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(_port) + path));
        if (creds != Creds::None) {
            request.setRawHeader("X-Instance-Client-Id",
                                 creds == Creds::WrongId ? "someone-else" : clientId.toUtf8());
            request.setRawHeader("X-Instance-Client-Secret",
                                 creds == Creds::WrongSecret ? "s3cret-for-test" : clientSecret);
        }
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = _nam.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        Exchange out;
        if (!finished.wait(timeoutMs)) {
            reply->abort();
            reply->deleteLater();
            return out;
        }
        out.elapsedMs = timer.elapsed();
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.contentType = reply->rawHeader("Content-Type");
        if (reply->hasRawHeader("Content-Length"))
            out.contentLength = reply->rawHeader("Content-Length").toLongLong();
        reply->deleteLater();
        return out;
    }

    Exchange _post(const QByteArray &path, const QByteArray &body) {
        return _send("POST", path, body);
    }

    QJsonObject _deviceById(const QString &id) {
        for (const auto value : devicesOf(_send("GET", "/api/devices").body))
            if (idOf(value.toObject()) == id)
                return value.toObject();
        return {};
    }

private slots:
    void credentials_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("creds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        const QString missing = QStringLiteral("Missing instance credentials: send the "
                                               "X-Instance-Client-Id and X-Instance-Client-Secret "
                                               "headers.");
        const QString invalid = QStringLiteral("Invalid instance credentials.");
        QTest::newRow("none") << QByteArray("/api/devices") << int(Creds::None) << 401 << missing;
        QTest::newRow("wrong secret")
            << QByteArray("/api/devices") << int(Creds::WrongSecret) << 401 << invalid;
        QTest::newRow("wrong id") << QByteArray("/api/devices") << int(Creds::WrongId) << 401
                                  << invalid;
        QTest::newRow("dev endpoints too")
            << QByteArray("/dev/log") << int(Creds::WrongSecret) << 401 << invalid;
        QTest::newRow("unknown path, no credentials")
            << QByteArray("/nowhere") << int(Creds::None) << 401 << missing;
        QTest::newRow("unknown path")
            << QByteArray("/api/nowhere") << int(Creds::Good) << 404 << QStringLiteral("Not found");
        QTest::newRow("good") << QByteArray("/api/devices") << int(Creds::Good) << 200 << QString();
    }
    void credentials() {
        QFETCH(QByteArray, path);
        QFETCH(int, creds);
        QFETCH(int, status);
        QFETCH(QString, detail);
        _start();
        const Exchange reply = _send("GET", path, {}, Creds(creds));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.contentType, QByteArray("application/json"));
        QVERIFY(QJsonDocument::fromJson(reply.body).isObject());
        QCOMPARE(reply.detail(), detail);
        QVERIFY(!reply.body.contains(clientSecret));
    }

    void sampleFleetIsDeterministicAndVaried() {
        SampleFleet a = SampleFleet::generate(600, 7, _reference);
        SampleFleet b = SampleFleet::generate(600, 7, _reference);
        SampleFleet other = SampleFleet::generate(600, 8, _reference);
        SampleFleet fewer = SampleFleet::generate(100, 7, _reference);
        QCOMPARE(a.replyText(), b.replyText());
        QVERIFY(a.replyText() != other.replyText());
        // A device does not depend on how many follow it.
        QCOMPARE(fewer.deviceText(fewer.devices()[99]), a.deviceText(a.devices()[99]));

        const QJsonArray devices = devicesOf(a.replyText());
        QCOMPARE(devices.size(), 600);
        const QRegularExpression name(
            QStringLiteral("^enterprises/LC0[a-z0-9]{7}/devices/[0-9a-f]{16}$"));
        const QRegularExpression utc(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{9})?Z$"));
        int stale = 0, neverReported = 0, nonCompliant = 0, withoutModel = 0, onlyApplied = 0;
        QSet<QString> ids, versions, models, states;
        for (std::size_t i = 0; i < a.devices().size(); ++i) {
            const qsizetype size = a.deviceText(a.devices()[i]).size();
            // The facts take 1–3 KB; the app reports (10 to 80 apps) up to some 16 KB more.
            QVERIFY2(size >= 3072 && size <= 20480, qPrintable(QString::number(size)));
            const QJsonObject device = devices[qsizetype(i)].toObject();
            QVERIFY(name.match(device[QStringLiteral("name")].toString()).hasMatch());
            ids << idOf(device);
            const QJsonObject hw = device[QStringLiteral("hardwareInfo")].toObject();
            const QJsonObject sw = device[QStringLiteral("softwareInfo")].toObject();
            QVERIFY(!hw.value(QStringLiteral("serialNumber")).toString().isEmpty());
            QVERIFY(!sw.value(QStringLiteral("securityPatchLevel")).toString().isEmpty());
            versions << sw.value(QStringLiteral("androidVersion")).toString();
            if (hw.contains(QStringLiteral("model")))
                models << hw.value(QStringLiteral("model")).toString();
            else
                ++withoutModel;
            if (!device.contains(QStringLiteral("state"))) {
                QVERIFY(device.contains(QStringLiteral("appliedState")));
                ++onlyApplied;
            }
            states << device.value(QStringLiteral("appliedState")).toString();
            if (device.value(QStringLiteral("policyCompliant")) == QJsonValue(false))
                ++nonCompliant;
            const QString report = device.value(QStringLiteral("lastStatusReportTime")).toString();
            if (report.isEmpty()) {
                ++neverReported;
                continue;
            }
            QVERIFY2(utc.match(report).hasMatch(), qPrintable(report));
            const QDateTime at = QDateTime::fromString(report, Qt::ISODateWithMs);
            QVERIFY(at.isValid() && at <= _reference);
            if (at.msecsTo(_reference) > 24LL * 3600 * 1000)
                ++stale;
        }
        QCOMPARE(ids.size(), 600);
        QVERIFY(versions.size() >= 5);
        QVERIFY(models.size() >= 10);
        QCOMPARE(states, (QSet<QString>{QStringLiteral("ACTIVE"), QStringLiteral("DISABLED"),
                                        QStringLiteral("PROVISIONING"), QStringLiteral("LOST")}));
        // Mostly healthy, with every kind of trouble the reports look for.
        QVERIFY(stale > 30 && stale < 200);
        QVERIFY(neverReported > 10 && neverReported < 80);
        QVERIFY(nonCompliant > 30 && nonCompliant < 120);
        QVERIFY(withoutModel > 3 && withoutModel < 40);
        QVERIFY(onlyApplied > 3 && onlyApplied < 50);
    }

    // What devices report beside their facts: every device its apps (10 to 80, each with a
    // package and a source), battery samples and a security posture; non-compliant ones what they
    // do not apply. The wrong_types fault gives those members other JSON types.
    void devicesReportAppsBatteryAndPosture() {
        SampleFleet fleet = SampleFleet::generate(600, 7, _reference);
        const QJsonArray devices = devicesOf(fleet.replyText());
        int fewest = 80, most = 10, reasons = 0;
        for (const QJsonValue &item : devices) {
            const QJsonObject device = item.toObject();
            const QJsonArray apps = device["applicationReports"].toArray();
            fewest = std::min(fewest, int(apps.size()));
            most = std::max(most, int(apps.size()));
            QSet<QString> packages;
            for (const QJsonValue &app : apps) {
                packages << app["packageName"].toString();
                QVERIFY(!app["applicationSource"].toString().isEmpty());
            }
            QCOMPARE(packages.size(), apps.size());
            const QJsonArray events = device["powerManagementEvents"].toArray();
            QVERIFY(events.size() >= 2);
            QVERIFY(events.last()["batteryLevel"].isDouble());
            QVERIFY(device["securityPosture"]["devicePosture"].isString());
            const bool nonCompliant = device["policyCompliant"] == QJsonValue(false);
            QCOMPARE(device.contains("nonComplianceDetails"), nonCompliant);
            reasons += int(device["nonComplianceDetails"].toArray().size());
        }
        QVERIFY(fewest >= 10 && fewest <= 12);
        QVERIFY(most >= 60 && most <= 80);
        QVERIFY(reasons > 60); // more than one entry on many non-compliant devices

        fleet.setWrongTypes(true);
        const QJsonObject faulty = devicesOf(fleet.replyText())[0].toObject();
        QVERIFY(faulty["applicationReports"].isObject());
        QVERIFY(faulty["powerManagementEvents"].isDouble());
        QVERIFY(faulty["securityPosture"].isArray());
        QVERIFY(faulty["nonComplianceDetails"].isString());
        QCOMPARE(faulty["hardwareInfo"], devices[0]["hardwareInfo"]);
    }

    void fleetIsServedAsGenerated() {
        DevCentralConfig config;
        config.deviceCount = 50;
        config.seed = 3;
        _start(config);
        const Exchange reply = _send("GET", "/api/devices");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, SampleFleet::generate(50, 3, _reference).replyText());
        QCOMPARE(reply.contentLength, reply.body.size());
        QCOMPARE(_send("POST", "/api/devices", "{}").status, 405);
    }

    void commands_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("state");
        QTest::newRow("lock") << QStringLiteral("LOCK") << QStringLiteral("DISABLED");
        QTest::newRow("reboot") << QStringLiteral("REBOOT") << QStringLiteral("DISABLED");
        QTest::newRow("reset passcode")
            << QStringLiteral("RESET_PASSWORD") << QStringLiteral("DISABLED");
        QTest::newRow("start lost mode")
            << QStringLiteral("START_LOST_MODE") << QStringLiteral("LOST");
        QTest::newRow("stop lost mode")
            << QStringLiteral("STOP_LOST_MODE") << QStringLiteral("ACTIVE");
    }
    void commands() {
        QFETCH(QString, type);
        QFETCH(QString, state);
        _start();
        // A disabled device whose last report is stale, so every change is visible.
        QString id;
        for (const auto value : devicesOf(_send("GET", "/api/devices").body)) {
            const QJsonObject device = value.toObject();
            const QString report = device[QStringLiteral("lastStatusReportTime")].toString();
            if (device[QStringLiteral("state")] == QJsonValue(QStringLiteral("DISABLED")) &&
                !report.isEmpty() &&
                QDateTime::fromString(report, Qt::ISODateWithMs).secsTo(_reference) > 86400) {
                id = idOf(device);
                break;
            }
        }
        QVERIFY(!id.isEmpty());
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Exchange reply = _post("/api/devices/" + id.toUtf8() + "/command",
                                     "{\"type\":\"" + type.toUtf8() + "\"}");
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().contains(QStringLiteral("name")));

        const QJsonObject device = _deviceById(id);
        QCOMPARE(device[QStringLiteral("state")].toString(), state);
        QCOMPARE(device[QStringLiteral("appliedState")].toString(), state);
        const QDateTime report = QDateTime::fromString(
            device[QStringLiteral("lastStatusReportTime")].toString(), Qt::ISODateWithMs);
        QVERIFY(report >= before && report <= QDateTime::currentDateTimeUtc().addSecs(1));

        const QJsonArray log = _send("GET", "/dev/log").json()[QStringLiteral("entries")].toArray();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0][QStringLiteral("kind")].toString(), QStringLiteral("command"));
        QCOMPARE(log[0][QStringLiteral("device_id")].toString(), id);
        QCOMPARE(log[0][QStringLiteral("type")].toString(), type);
    }

    void commandRefusals_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("unknown device")
            << QByteArray("/api/devices/0000000000000000/command")
            << QByteArray(R"({"type":"LOCK"})") << 404 << QStringLiteral("Device not found");
        // An encoded "/" stays inside the device ID: the route matches, the device does not.
        QTest::newRow("encoded slash")
            << QByteArray("/api/devices/ab%2Fcd/command") << QByteArray(R"({"type":"LOCK"})") << 404
            << QStringLiteral("Device not found");
        QTest::newRow("unknown type")
            << QByteArray("/api/devices/{id}/command") << QByteArray(R"({"type":"SELF_DESTRUCT"})")
            << 400 << QStringLiteral("Unknown command type: SELF_DESTRUCT");
        QTest::newRow("no type") << QByteArray("/api/devices/{id}/command") << QByteArray("{}")
                                 << 400
                                 << QStringLiteral("Expected a JSON object with a text \"type\".");
        QTest::newRow("not json") << QByteArray("/api/devices/{id}/command") << QByteArray("LOCK")
                                  << 400
                                  << QStringLiteral("Expected a JSON object with a text \"type\".");
        QTest::newRow("unknown action") << QByteArray("/api/devices/{id}/explode")
                                        << QByteArray("{}") << 404 << QStringLiteral("Not found");
    }
    void commandRefusals() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        _start();
        path.replace("{id}", _central->fleet().devices().front().id);
        const QByteArray before = _central->fleet().replyText();
        const Exchange reply = _post(path, body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.detail(), detail);
        QCOMPARE(_central->fleet().replyText(), before);
        QVERIFY(_central->log().isEmpty());
    }

    void wipeRemovesAndResetRestores() {
        _start();
        const QByteArray initial = _send("GET", "/api/devices").body;
        const QString id = QString::fromLatin1(_central->fleet().devices()[17].id);
        QCOMPARE(_post("/api/devices/" + id.toUtf8() + "/wipe", {}).body, QByteArray("{}"));
        const QJsonArray after = devicesOf(_send("GET", "/api/devices").body);
        QCOMPARE(after.size(), 199);
        for (const auto value : after)
            QVERIFY(idOf(value.toObject()) != id);
        QCOMPARE(_post("/api/devices/" + id.toUtf8() + "/wipe", {}).status, 404);
        QCOMPARE(_post("/api/devices/" + id.toUtf8() + "/command", R"({"type":"LOCK"})").status,
                 404);
        QCOMPARE(_central->log().size(), 1);
        QCOMPARE(_central->log()[0][QStringLiteral("kind")].toString(), QStringLiteral("wipe"));

        const Exchange reset = _post("/dev/reset", {});
        QCOMPARE(reset.json()[QStringLiteral("devices")].toInt(), 200);
        QCOMPARE(_send("GET", "/api/devices").body, initial);
        QVERIFY(_central->log().isEmpty());
    }

    void policyRoundTrip() {
        _start();
        // Member order, spacing, escapes and non-ASCII text exactly as the panel wrote them.
        const QByteArray body =
            R"({"cameraDisabled": true, "advancedSecurityOverrides":{"developerSettings":"DEVELOPER_SETTINGS_DISABLED"},)"
            R"("applications":[],"deviceOwnerLockScreenInfo":{"defaultMessage":)"
            "\"Eigentum \u2014 bitte \\\"zur\u00fcck\\\"\\n\"}}";
        const QString deviceId = QString::fromLatin1(_central->fleet().devices()[5].id);
        const QByteArray policyId = "device-" + deviceId.toUtf8();
        const QByteArray request = "{\"policy_id\":\"" + policyId + "\",\"body\":" + body + "}";

        QCOMPARE(_send("GET", "/api/policies/device-none").body, QByteArray(R"({"policy":null})"));
        QCOMPARE(_post("/api/policies", request).status, 200);
        QCOMPARE(_send("GET", "/api/policies/" + policyId).body, R"({"policy":)" + body + "}");
        QCOMPARE(_central->policyRequestText(QString::fromUtf8(policyId)), request);
        QCOMPARE(_central->policyBodyText(QString::fromUtf8(policyId)), body);
        QCOMPARE(_send("GET", "/dev/policies/" + policyId).body, request);

        const Exchange assigned = _post("/api/devices/" + deviceId.toUtf8() + "/policy",
                                        "{\"policy_id\":\"" + policyId + "\"}");
        QCOMPARE(assigned.status, 200);
        const QString expectedName =
            QString::fromLatin1(_central->fleet().enterpriseName()) + "/policies/" + policyId;
        QCOMPARE(_deviceById(deviceId)[QStringLiteral("policyName")].toString(), expectedName);
        const QJsonArray log = _central->log();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0][QStringLiteral("kind")].toString(), QStringLiteral("save_policy"));
        QCOMPARE(log[1][QStringLiteral("kind")].toString(), QStringLiteral("set_policy"));
        QCOMPARE(log[1][QStringLiteral("policy_id")].toString(), QString::fromUtf8(policyId));

        // A policy ID with a "/" and a space is one path segment once encoded.
        QCOMPARE(_post("/api/policies", R"({"policy_id":"device-a/b c","body":{}})").status, 200);
        QCOMPARE(_send("GET", "/api/policies/device-a%2Fb%20c").body,
                 QByteArray(R"({"policy":{}})"));

        QCOMPARE(
            _post("/api/devices/" + deviceId.toUtf8() + "/policy", R"({"policy_id":"never-saved"})")
                .detail(),
            QStringLiteral("Policy not found"));
        QCOMPARE(_post("/api/policies", R"({"policy_id":"p","body":[]})").status, 400);
    }

    void enrollmentToken() {
        _start();
        const Exchange reply = _post("/api/enrollment-token", R"({"device_count":3})");
        QCOMPARE(reply.status, 200);
        const QJsonObject json = reply.json();
        const QString token = json[QStringLiteral("token_value")].toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{20}$")).match(token).hasMatch());
        const QDateTime expires =
            QDateTime::fromString(json[QStringLiteral("expires")].toString(), Qt::ISODateWithMs);
        QVERIFY(json[QStringLiteral("expires")].toString().endsWith(QLatin1Char('Z')));
        QVERIFY(expires > QDateTime::currentDateTimeUtc().addSecs(3500));

        // The QR payload is JSON text inside a string, as the device's setup wizard reads it.
        QVERIFY(json[QStringLiteral("qr_code")].isString());
        const QJsonObject payload =
            QJsonDocument::fromJson(json[QStringLiteral("qr_code")].toString().toUtf8()).object();
        QCOMPARE(payload.size(), 4);
        QCOMPARE(payload["android.app.extra.PROVISIONING_DEVICE_ADMIN_COMPONENT_NAME"].toString(),
                 QStringLiteral(
                     "com.google.android.apps.work.clouddpc/.receivers.CloudDeviceAdminReceiver"));
        QVERIFY(!payload["android.app.extra.PROVISIONING_DEVICE_ADMIN_SIGNATURE_CHECKSUM"]
                     .toString()
                     .isEmpty());
        QVERIFY(payload["android.app.extra.PROVISIONING_DEVICE_ADMIN_PACKAGE_DOWNLOAD_LOCATION"]
                    .toString()
                    .startsWith(QLatin1String("https://")));
        QCOMPARE(payload["android.app.extra.PROVISIONING_ADMIN_EXTRAS_BUNDLE"]
                     .toObject()["com.google.android.apps.work.clouddpc.EXTRA_ENROLLMENT_TOKEN"]
                     .toString(),
                 token);
        QCOMPARE(_central->log()[0][QStringLiteral("device_count")].toInt(), 3);

        QVERIFY(_post("/api/enrollment-token", R"({"device_count":3})")
                    .json()[QStringLiteral("token_value")] != QJsonValue(token));
        QCOMPARE(_post("/api/enrollment-token", R"({"device_count":1.5})").status, 400);
        QCOMPARE(_post("/api/enrollment-token", R"({})").status, 400);
    }

    void updateOffer() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Larger than one write to the socket, so the download is streamed in pieces.
        QByteArray installer(3500000, Qt::Uninitialized);
        for (qsizetype i = 0; i < installer.size(); ++i)
            installer[i] = char((i * 7919) >> 3);
        const QString path = dir.filePath(QStringLiteral("Brevant Setup 1.1.0.msi"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(installer) == installer.size());
        file.close();

        QString error;
        DevCentralConfig config;
        config.offer = DevUpdateOffer::load(path, 5, QStringLiteral("1.1.0"), &error);
        QVERIFY2(config.offer, qPrintable(error));
        config.offer->notes = QStringLiteral("Faster fleet list.");
        _start(config);

        QCOMPARE(_send("GET", "/api/panel/update?platform=windows&channel=stable&build=5").body,
                 QByteArray(R"({"available":false})"));
        QCOMPARE(_send("GET", "/api/panel/update?platform=windows&channel=stable").status, 400);
        const QJsonObject offer =
            _send("GET", "/api/panel/update?platform=windows&channel=stable&build=1").json();
        QCOMPARE(offer[QStringLiteral("available")], QJsonValue(true));
        QCOMPARE(offer[QStringLiteral("build")].toInt(), 5);
        QCOMPARE(offer[QStringLiteral("version")].toString(), QStringLiteral("1.1.0"));
        QCOMPARE(offer[QStringLiteral("file_name")].toString(),
                 QStringLiteral("Brevant Setup 1.1.0.msi"));
        QCOMPARE(offer[QStringLiteral("size")].toInteger(), installer.size());
        QCOMPARE(offer[QStringLiteral("notes")].toString(), QStringLiteral("Faster fleet list."));
        QCOMPARE(offer[QStringLiteral("mandatory")], QJsonValue(false));
        const QByteArray digest =
            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
        QCOMPARE(offer[QStringLiteral("sha256")].toString().toLatin1(), digest);

        const QByteArray url = offer[QStringLiteral("download_url")].toString().toUtf8();
        QCOMPARE(url, QByteArray("/downloads/Brevant%20Setup%201.1.0.msi"));
        const Exchange download = _send("GET", url);
        QCOMPARE(download.status, 200);
        QCOMPARE(download.contentLength, installer.size());
        QCOMPARE(download.body.size(), installer.size());
        QVERIFY(download.body == installer);
        QCOMPARE(_send("GET", url, {}, Creds::None).status, 401);
        QCOMPARE(_send("GET", "/downloads/other.msi").status, 404);

        // A corrupted download no longer matches the offered digest.
        QCOMPARE(_post("/dev/faults", R"({"corrupt_download":true})").status, 200);
        const QByteArray corrupted = _send("GET", url).body;
        QCOMPARE(corrupted.size(), installer.size());
        QVERIFY(corrupted.mid(1) == installer.mid(1) && corrupted[0] != installer[0]);
        QVERIFY(QCryptographicHash::hash(corrupted, QCryptographicHash::Sha256).toHex() != digest);

        // A wrong digest is a well-formed one of other bytes; the file itself is intact.
        const QByteArray updatePath = "/api/panel/update?platform=windows&channel=stable&build=1";
        QCOMPARE(_post("/dev/faults", R"({"wrong_digest":true})").status, 200);
        const QByteArray wrong =
            _send("GET", updatePath).json()[QStringLiteral("sha256")].toString().toLatin1();
        QVERIFY(wrong != digest);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(QString::fromLatin1(wrong))
                    .hasMatch());
        QVERIFY(_send("GET", url).body == installer);

        // No size: the offer has none and the download declares no length, yet arrives whole.
        QCOMPARE(_post("/dev/faults", R"({"no_size":true})").status, 200);
        QVERIFY(!_send("GET", updatePath).json().contains(QStringLiteral("size")));
        const Exchange unsized = _send("GET", url);
        QCOMPARE(unsized.status, 200);
        QCOMPARE(unsized.contentLength, -1);
        QVERIFY(unsized.body == installer);

        // A paced download takes the time asked for and is still complete.
        QCOMPARE(_post("/dev/faults", R"({"download_ms":1000})").status, 200);
        const Exchange paced = _send("GET", url);
        QCOMPARE(paced.status, 200);
        QVERIFY2(paced.elapsedMs >= 900, qPrintable(QString::number(paced.elapsedMs)));
        QVERIFY(paced.body == installer);

        // Without an offer nothing is available.
        _start();
        QCOMPARE(_send("GET", "/api/panel/update?platform=windows&channel=stable&build=0").body,
                 QByteArray(R"({"available":false})"));
    }

    // The qr_code fault: the member left out, or a number; the rest of the reply stays.
    void enrollmentQrFaults() {
        _start();
        QCOMPARE(_post("/dev/faults", R"({"qr_code":"none"})").status, 200);
        QJsonObject json = _post("/api/enrollment-token", R"({"device_count":3})").json();
        QVERIFY(!json.contains(QStringLiteral("qr_code")));
        QVERIFY(json[QStringLiteral("token_value")].isString());
        QCOMPARE(_post("/dev/faults", R"({"qr_code":"numeric"})").status, 200);
        json = _post("/api/enrollment-token", R"({"device_count":3})").json();
        QVERIFY(json[QStringLiteral("qr_code")].isDouble());
        QCOMPARE(_post("/dev/faults", "{}").status, 200);
        json = _post("/api/enrollment-token", R"({"device_count":3})").json();
        QVERIFY(json[QStringLiteral("qr_code")].toString().size() > 300);
    }

    void faults_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("creds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("minimumMs");
        const QByteArray json = "application/json";
        const QByteArray html = "text/html; charset=utf-8";
        QTest::newRow("forced status with HTML, ahead of the credentials")
            << QByteArray(R"({"status":502,"body":"<html>Bad Gateway</html>"})")
            << QByteArray("/api/devices") << int(Creds::None) << 502 << html << 0;
        QTest::newRow("truncated JSON")
            << QByteArray(R"({"truncate_json":true})") << QByteArray("/api/devices")
            << int(Creds::Good) << 200 << json << 0;
        QTest::newRow("non-JSON body")
            << QByteArray(R"({"non_json":true})") << QByteArray("/api/devices") << int(Creds::Good)
            << 200 << html << 0;
        QTest::newRow("latency") << QByteArray(R"({"latency_ms":400})")
                                 << QByteArray("/api/devices") << int(Creds::Good) << 200 << json
                                 << 400;
        QTest::newRow("other path untouched")
            << QByteArray(R"({"status":503,"latency_ms":8000,"path_prefix":"/api/policies"})")
            << QByteArray("/api/devices") << int(Creds::Good) << 200 << json << 0;
        QTest::newRow("matching path")
            << QByteArray(R"({"status":503,"path_prefix":"/api/policies"})")
            << QByteArray("/api/policies/device-1") << int(Creds::Good) << 503 << html << 0;
        QTest::newRow("control endpoints untouched")
            << QByteArray(R"({"status":500,"non_json":true,"latency_ms":8000})")
            << QByteArray("/dev/log") << int(Creds::Good) << 200 << json << 0;
    }
    void faults() {
        QFETCH(QByteArray, faults);
        QFETCH(QByteArray, path);
        QFETCH(int, creds);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(int, minimumMs);
        DevCentralConfig config;
        config.deviceCount = 20;
        _start(config);
        const Exchange normal = _send("GET", path);
        QCOMPARE(_post("/dev/faults", faults).status, 200);

        const Exchange reply = _send("GET", path, {}, Creds(creds));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.contentType, contentType);
        QVERIFY(reply.elapsedMs >= minimumMs);
        if (faults.contains("8000")) // a delay that must not apply here
            QVERIFY(reply.elapsedMs < 8000);
        const bool isJson = QJsonDocument::fromJson(reply.body).isObject();
        QCOMPARE(isJson, contentType == "application/json" && !faults.contains("truncate"));
        if (faults.contains("truncate"))
            QVERIFY(normal.body.startsWith(reply.body) && reply.body.size() < normal.body.size());
        if (faults.contains("<html>Bad Gateway</html>"))
            QCOMPARE(reply.body, QByteArray("<html>Bad Gateway</html>"));

        // An empty object lifts every fault.
        QCOMPARE(_post("/dev/faults", "{}").status, 200);
        QCOMPARE(_send("GET", path).body, normal.body);
    }

    void faultsAreValidated_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("latency above the bound") << QByteArray(R"({"latency_ms":60001})");
        QTest::newRow("negative latency") << QByteArray(R"({"latency_ms":-1})");
        QTest::newRow("status out of range") << QByteArray(R"({"status":700})");
        QTest::newRow("unknown fault") << QByteArray(R"({"latency":5})");
        QTest::newRow("flag as text") << QByteArray(R"({"non_json":"yes"})");
        QTest::newRow("not an object") << QByteArray(R"([])");
        QTest::newRow("unknown qr_code mode") << QByteArray(R"({"qr_code":"blank"})");
    }
    void faultsAreValidated() {
        QFETCH(QByteArray, faults);
        _start();
        const Exchange reply = _post("/dev/faults", faults);
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.detail().isEmpty());
        QCOMPARE(_central->faults().toJson(), DevFaults().toJson());
    }

    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QStringList env{QStringLiteral("BREVANT_DEV_CLIENT_ID=id"),
                              QStringLiteral("BREVANT_DEV_CLIENT_SECRET=from-env")};
        QTest::newRow("environment") << QStringList() << env << QString();
        QTest::newRow("secret on the command line")
            << QStringList{QStringLiteral("--client-secret=hunter2")} << env
            << QStringLiteral("BREVANT_DEV_CLIENT_SECRET");
        QTest::newRow("secret on the command line, separate value")
            << QStringList{QStringLiteral("--client-secret"), QStringLiteral("hunter2")} << env
            << QStringLiteral("--client-secret-file");
        QTest::newRow("no credentials") << QStringList() << QStringList()
                                        << QStringLiteral("No instance credentials configured");
        QTest::newRow("id without secret")
            << QStringList{QStringLiteral("--client-id"), QStringLiteral("x")} << QStringList()
            << QStringLiteral("No instance credentials configured");
        QTest::newRow("too many devices")
            << QStringList{QStringLiteral("--devices"), QStringLiteral("200001")} << env
            << QStringLiteral("--devices");
        QTest::newRow("latency too long")
            << QStringList{QStringLiteral("--latency-ms"), QStringLiteral("60001")} << env
            << QStringLiteral("--latency-ms");
        QTest::newRow("offer incomplete")
            << QStringList{QStringLiteral("--offer-build"), QStringLiteral("2")} << env
            << QStringLiteral("--offer-file");
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, refusal);
        QProcessEnvironment env;
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const DevOptionsOutcome outcome =
            parseDevOptions(QStringList{QStringLiteral("brevant-central-dev")} + arguments, env);
        if (refusal.isEmpty()) {
            QVERIFY2(outcome.options, qPrintable(outcome.message));
            QCOMPARE(outcome.options->config.clientId, QStringLiteral("id"));
            QCOMPARE(outcome.options->config.clientSecret, QByteArray("from-env"));
            QCOMPARE(outcome.options->port, quint16(8000));
            QCOMPARE(outcome.options->config.deviceCount, 200);
            return;
        }
        QVERIFY(!outcome.options);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.message.contains(refusal), qPrintable(outcome.message));
        QVERIFY(!outcome.message.contains(QLatin1String("hunter2")));
    }

    void faultOptions() {
        QProcessEnvironment env;
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_ID"), QStringLiteral("id"));
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"), QStringLiteral("from-env"));
        const DevOptionsOutcome outcome = parseDevOptions(
            {QStringLiteral("brevant-central-dev"), QStringLiteral("--latency-ms"),
             QStringLiteral("250"), QStringLiteral("--fail-status"), QStringLiteral("502"),
             QStringLiteral("--fail-body"), QStringLiteral("<html>Bad Gateway</html>"),
             QStringLiteral("--truncate-json"), QStringLiteral("--non-json"),
             QStringLiteral("--corrupt-download"), QStringLiteral("--wrong-digest"),
             QStringLiteral("--no-size"), QStringLiteral("--download-ms"), QStringLiteral("4000"),
             QStringLiteral("--fault-path"), QStringLiteral("/api/devices"),
             QStringLiteral("--wrong-types"), QStringLiteral("--port"), QStringLiteral("0")},
            env);
        QVERIFY2(outcome.options, qPrintable(outcome.message));
        QCOMPARE(outcome.options->port, quint16(0));
        const QJsonObject expected =
            QJsonDocument::fromJson(
                R"({"latency_ms":250,"status":502,"body":"<html>Bad Gateway</html>",)"
                R"("truncate_json":true,"non_json":true,"corrupt_download":true,)"
                R"("wrong_digest":true,"no_size":true,"download_ms":4000,)"
                R"("path_prefix":"/api/devices","qr_code":"normal","wrong_types":true})")
                .object();
        QCOMPARE(outcome.options->config.faults.toJson(), expected);
    }

    // The real binary: free port announced on stdout, loopback only, secret from a file, clean
    // exit on SIGTERM.
    void processLifecycle() {
        QTemporaryDir dir;
        QFile secret(dir.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write(clientSecret + "\n") > 0);
        secret.close();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("BREVANT_DEV_CLIENT_ID"));
        env.remove(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CENTRAL_DEV_BINARY),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--devices"),
                       QStringLiteral("25"), QStringLiteral("--client-id"), clientId,
                       QStringLiteral("--client-secret-file"), secret.fileName()});
        QVERIFY(process.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < 30000)
            process.waitForReadyRead(1000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        const auto match =
            QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"))
                .match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        _port = quint16(match.captured(1).toUInt());
        QVERIFY(_port != 0);

        const Exchange reply = _send("GET", "/api/devices");
        QCOMPARE(reply.status, 200);
        QCOMPARE(devicesOf(reply.body).size(), 25);
        QCOMPARE(_send("GET", "/api/devices", {}, Creds::WrongSecret).status, 401);

        // Not reachable through any other interface of this machine.
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket socket;
            socket.connectToHost(address, _port);
            QVERIFY2(!socket.waitForConnected(2000), qPrintable(address.toString()));
        }

        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY(output.contains("GET /api/devices -> 200"));
        QVERIFY(!output.contains(clientSecret));
    }

    void processRefusesSecretInArguments() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"));
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_ID"), clientId);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CENTRAL_DEV_BINARY),
                      {QStringLiteral("--client-secret"), QString::fromUtf8(clientSecret)});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        const QByteArray error = process.readAllStandardError();
        QVERIFY(error.contains("BREVANT_DEV_CLIENT_SECRET"));
        QVERIFY(!error.contains(clientSecret));
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }

    // Generates and serves 50,000 devices, and prints how long it took. The fleet then changes
    // while a slow reader is still taking the large reply: that reader gets the text it started
    // with, the next request the new one.
    void largeFleet() {
        constexpr int count = 50000;
        QElapsedTimer timer;
        timer.start();
        DevCentralConfig config;
        config.deviceCount = count;
        _start(config);
        const qint64 generateMs = timer.elapsed();

        const Exchange first = _send("GET", "/api/devices", {}, Creds::Good, 120000);
        const Exchange second = _send("GET", "/api/devices", {}, Creds::Good, 120000);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.contentLength, first.body.size());
        QVERIFY(first.body == second.body);
        QCOMPARE(first.body.count("{\"name\":\"enterprises/"), count);
        QVERIFY(first.body.size() > count * 3072LL && first.body.size() < count * 8192LL);
        QVERIFY(first.body.endsWith("]}"));

        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/devices").arg(_port)));
        request.setRawHeader("X-Instance-Client-Id", clientId.toUtf8());
        request.setRawHeader("X-Instance-Client-Secret", clientSecret);
        std::unique_ptr<QNetworkReply> slow(_nam.get(request));
        slow->setReadBufferSize(64 * 1024);
        QSignalSpy firstBytes(slow.get(), &QNetworkReply::readyRead);
        QVERIFY(firstBytes.wait(30000));

        const QByteArray id = _central->fleet().devices()[count / 2].id;
        QCOMPARE(_post("/api/devices/" + id + "/wipe", {}).status, 200);
        const Exchange third = _send("GET", "/api/devices", {}, Creds::Good, 120000);
        QCOMPARE(third.body.count("{\"name\":\"enterprises/"), count - 1);
        QVERIFY(!third.body.contains(id));

        QByteArray received;
        timer.restart();
        while (!slow->isFinished() && timer.elapsed() < 120000) {
            received += slow->readAll();
            QTest::qWait(1);
        }
        received += slow->readAll();
        QVERIFY(slow->isFinished());
        QVERIFY(received == first.body);

        qInfo("%d devices, %lld bytes: generated (with the reply text) in %lld ms; served in "
              "%lld ms, again in %lld ms, after a wipe (text rebuilt) in %lld ms",
              count, qint64(first.body.size()), generateMs, first.elapsedMs, second.elapsedMs,
              third.elapsedMs);
    }
};

QTEST_GUILESS_MAIN(TestCentralDev)
#include "test_central_dev.moc"

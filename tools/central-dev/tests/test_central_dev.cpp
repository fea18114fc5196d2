// The development Central's endpoints over real loopback HTTP: credentials, the sample fleet,
// commands, wipes, policies and enrollment tokens.

#include "central_dev_client.h"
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

// Tests that talk to the server call _start() themselves and so begin with a new fleet and an
// empty log, also for each row of a data-driven test. The two tests of the sample alone use
// SampleFleet directly. All share the `_reference` taken when the test object is made.
class TestCentralDev : public CentralDevClient {
    Q_OBJECT

private slots:
    // `Creds` travels as an int, for which a test column needs no metatype registration, and is
    // cast back in credentials(). The rows tell missing credentials from wrong ones by the text of
    // the reply, though both give 401.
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
        // Expects 401 and not 404: the credentials are checked before the path, so a caller
        // without them does not learn which paths exist.
        QTest::newRow("unknown path, no credentials")
            << QByteArray("/nowhere") << int(Creds::None) << 401 << missing;
        QTest::newRow("unknown path")
            << QByteArray("/api/nowhere") << int(Creds::Good) << 404 << QStringLiteral("Not found");
        // The expected detail is empty because a device list has no "detail" member, which reads
        // as an empty text.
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
        // Compared as a whole, so a reply with a charset added to the type would fail. Errors have
        // to be JSON objects too.
        QCOMPARE(reply.contentType, QByteArray("application/json"));
        QVERIFY(QJsonDocument::fromJson(reply.body).isObject());
        QCOMPARE(reply.detail(), detail);
        // Holds for the refusals as well: no reply may repeat the configured secret.
        QVERIFY(!reply.body.contains(clientSecret));
    }

    // `b` repeats `a`, `other` changes the seed alone and `fewer` the count alone, so each
    // comparison below depends on a single input.
    void sampleFleetIsDeterministicAndVaried() {
        SampleFleet a = SampleFleet::generate(600, 7, _reference);
        SampleFleet b = SampleFleet::generate(600, 7, _reference);
        SampleFleet other = SampleFleet::generate(600, 8, _reference);
        SampleFleet fewer = SampleFleet::generate(100, 7, _reference);
        QCOMPARE(a.replyText(), b.replyText());
        QVERIFY(a.replyText() != other.replyText());
        // A device does not depend on how many follow it.
        QCOMPARE(fewer.deviceText(fewer.devices()[99]), a.deviceText(a.devices()[99]));

        // Nothing was wiped, so the reply lists all 600 devices and the loop below can use one
        // index for the reply and for devices().
        const QJsonArray devices = devicesOf(a.replyText());
        QCOMPARE(devices.size(), 600);
        const QRegularExpression name(
            QStringLiteral("^enterprises/LC0[a-z0-9]{7}/devices/[0-9a-f]{16}$"));
        // Accepts a time with no fraction, three digits or nine, the three forms rfc3339() can
        // write, and insists on the closing Z.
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
            // A device may leave out "state", but then it has to give "appliedState", or nothing
            // would tell its state.
            if (!device.contains(QStringLiteral("state"))) {
                QVERIFY(device.contains(QStringLiteral("appliedState")));
                ++onlyApplied;
            }
            // A missing member would enter the set as an empty text and fail the exact comparison
            // after the loop, so this also checks that every device has an "appliedState".
            states << device.value(QStringLiteral("appliedState")).toString();
            // Comparing with a JSON false counts only devices that say so; a missing member is
            // undefined and does not count, whereas toBool() would turn it into false.
            if (device.value(QStringLiteral("policyCompliant")) == QJsonValue(false))
                ++nonCompliant;
            const QString report = device.value(QStringLiteral("lastStatusReportTime")).toString();
            // Leaves the round before the time checks, so a device that never reported is not
            // counted as stale. Counters for other traits have to come before this point.
            if (report.isEmpty()) {
                ++neverReported;
                continue;
            }
            QVERIFY2(utc.match(report).hasMatch(), qPrintable(report));
            const QDateTime at = QDateTime::fromString(report, Qt::ISODateWithMs);
            // No report may lie after the reference time, since the sample spreads its times
            // backwards from it.
            QVERIFY(at.isValid() && at <= _reference);
            // Exactly 24 hours is not yet stale; the LL suffix makes the product 64 bits wide.
            if (at.msecsTo(_reference) > 24LL * 3600 * 1000)
                ++stale;
        }
        // A repeated ID would make the set smaller than the fleet.
        QCOMPARE(ids.size(), 600);
        QVERIFY(versions.size() >= 5);
        QVERIFY(models.size() >= 10);
        QCOMPARE(states, (QSet<QString>{QStringLiteral("ACTIVE"), QStringLiteral("DISABLED"),
                                        QStringLiteral("PROVISIONING"), QStringLiteral("LOST")}));
        // Mostly healthy, with every kind of trouble the reports look for.
        QVERIFY(stale > 30 && stale < 200);
        // All these limits are exclusive and wide, so 11 to 79 of the 600 devices pass here. They
        // pin down the mix of the fleet, not exact counts, and leave room for changed odds.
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
        // Both start at the far end of the allowed range, so the first device already moves them
        // towards the real extremes. A device with fewer than 10 or more than 80 apps shows up in
        // the limits checked after the loop.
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
            // A package listed twice would fall together in the set and make it smaller than the
            // list.
            QCOMPARE(packages.size(), apps.size());
            const QJsonArray events = device["powerManagementEvents"].toArray();
            // At least one older sample and the one of the last report.
            QVERIFY(events.size() >= 2);
            QVERIFY(events.last()["batteryLevel"].isDouble());
            QVERIFY(device["securityPosture"]["devicePosture"].isString());
            const bool nonCompliant = device["policyCompliant"] == QJsonValue(false);
            // Checked in both directions: a non-compliant device must have the member, and any
            // other device must not have it, not even as an empty list.
            QCOMPARE(device.contains("nonComplianceDetails"), nonCompliant);
            // A missing member reads as an empty array and adds 0, so compliant devices need no
            // branch.
            reasons += int(device["nonComplianceDetails"].toArray().size());
        }
        // About 80 in 100 devices draw 10 to 16 apps, some 69 of the 600 for each number, so the
        // smallest count has to come out close to 10.
        QVERIFY(fewest >= 10 && fewest <= 12);
        // Some 18 of the 600 devices draw 41 to 80 apps, enough for the largest to reach 60.
        QVERIFY(most >= 60 && most <= 80);

        // Each Android release with its own API level (12L took 32).
        const QHash<QString, int> apiLevels{{"10", 29}, {"11", 30}, {"12", 31},
                                            {"13", 33}, {"14", 34}, {"15", 35}};
        QSet<QString> releases;
        for (const QJsonValue &item : devices) {
            const QString release = item["softwareInfo"]["androidVersion"].toString();
            // Devices without a release or with no numeric API level are passed over; the check
            // for three releases after the loop makes sure that enough devices were compared.
            if (release.isEmpty() || !item["apiLevel"].isDouble())
                continue;
            QVERIFY2(apiLevels.contains(release), qPrintable(release));
            QCOMPARE(item["apiLevel"].toInt(), apiLevels.value(release));
            releases << release;
        }
        QVERIFY(releases.contains("13") && releases.contains("14") && releases.contains("15"));
        QVERIFY(reasons > 60); // more than one entry on many non-compliant devices

        // Switched on the same fleet after its reply was built once, so the checks below would
        // also fail if the old reply text were handed out again.
        fleet.setWrongTypes(true);
        const QJsonObject faulty = devicesOf(fleet.replyText())[0].toObject();
        QVERIFY(faulty["applicationReports"].isObject());
        QVERIFY(faulty["powerManagementEvents"].isDouble());
        QVERIFY(faulty["securityPosture"].isArray());
        // A text is expected here even if this device is compliant, as the faulty members replace
        // the real ones as a block.
        QVERIFY(faulty["nonComplianceDetails"].isString());
        // The fault must leave the other members as they were, with the hardware facts taken as
        // the sample.
        QCOMPARE(faulty["hardwareInfo"], devices[0]["hardwareInfo"]);

        // Without app reports every device is the same but for that one member.
        fleet.setWrongTypes(false);
        // The fault has to be off again first, otherwise the comparison with the devices read at
        // the start would fail on the other report members.
        fleet.setAppReports(false);
        const QJsonArray lean = devicesOf(fleet.replyText());
        QCOMPARE(lean.size(), devices.size());
        for (qsizetype i = 0; i < lean.size(); ++i) {
            // The expected device is made from the full one by removing a single member, so
            // anything else that changed or went missing is noticed.
            QJsonObject expected = devices[i].toObject();
            expected.remove("applicationReports");
            QCOMPARE(lean[i].toObject(), expected);
        }
    }

    // `reference` is left unset and _start() fills in `_reference`. That is what lets the fleet
    // generated in the test equal the served one byte for byte.
    void fleetIsServedAsGenerated() {
        DevCentralConfig config;
        config.deviceCount = 50;
        config.seed = 3;
        _start(config);
        const Exchange reply = _send("GET", "/api/devices");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, SampleFleet::generate(50, 3, _reference).replyText());
        // A reply without a Content-Length header leaves -1 here and fails.
        QCOMPARE(reply.contentLength, reply.body.size());
        // A known path with the wrong method gives 405, as opposed to the 404 of an unknown path.
        QCOMPARE(_send("POST", "/api/devices", "{}").status, 405);
    }

    // The device used starts out as DISABLED. The first three commands must leave that state
    // alone, and the lost mode rows must change it, to LOST and to ACTIVE.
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
        // Looks for a device that gives "state" itself, as one with "appliedState" alone would not
        // match, and whose last report is more than a day old. Devices that never reported have no
        // time to compare and are left out.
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
        // Without a match the requests below would go to a path with no device ID and fail in a
        // misleading way.
        QVERIFY(!id.isEmpty());
        // One second of slack on either side of the request; the report time must fall between the
        // two readings of the clock.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Exchange reply = _post("/api/devices/" + id.toUtf8() + "/command",
                                     "{\"type\":\"" + type.toUtf8() + "\"}");
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().contains(QStringLiteral("name")));

        // Read again over HTTP, so the change has to appear in the served fleet and not just in
        // the reply to the command.
        const QJsonObject device = _deviceById(id);
        QCOMPARE(device[QStringLiteral("state")].toString(), state);
        QCOMPARE(device[QStringLiteral("appliedState")].toString(), state);
        const QDateTime report = QDateTime::fromString(
            device[QStringLiteral("lastStatusReportTime")].toString(), Qt::ISODateWithMs);
        QVERIFY(report >= before && report <= QDateTime::currentDateTimeUtc().addSecs(1));

        const QJsonArray log = _send("GET", "/dev/log").json()[QStringLiteral("entries")].toArray();
        // Exactly one entry, although the fleet was fetched twice before: reading leaves no trace
        // in the log.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0][QStringLiteral("kind")].toString(), QStringLiteral("command"));
        QCOMPARE(log[0][QStringLiteral("device_id")].toString(), id);
        QCOMPARE(log[0][QStringLiteral("type")].toString(), type);
    }

    // "{id}" stands for a device that exists. The rows are made before the server starts, so
    // commandRefusals() puts the ID in.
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
        // A missing "type" and a body that is not JSON at all get the same text, so both rows
        // expect one message.
        QTest::newRow("no type") << QByteArray("/api/devices/{id}/command") << QByteArray("{}")
                                 << 400
                                 << QStringLiteral("Expected a JSON object with a text \"type\".");
        QTest::newRow("not json") << QByteArray("/api/devices/{id}/command") << QByteArray("LOCK")
                                  << 400
                                  << QStringLiteral("Expected a JSON object with a text \"type\".");
        // The device exists but the action does not, which gives "Not found" and not "Device not
        // found".
        QTest::newRow("unknown action") << QByteArray("/api/devices/{id}/explode")
                                        << QByteArray("{}") << 404 << QStringLiteral("Not found");
    }
    void commandRefusals() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        _start();
        // The path is a copy fetched for this row; rows without the placeholder stay as they are.
        path.replace("{id}", _central->fleet().devices().front().id);
        const QByteArray before = _central->fleet().replyText();
        const Exchange reply = _post(path, body);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.detail(), detail);
        // Compares the whole fleet text, so a refused command may not even renew the time of the
        // last report.
        QCOMPARE(_central->fleet().replyText(), before);
        QVERIFY(_central->log().isEmpty());
    }

    void wipeRemovesAndResetRestores() {
        _start();
        const QByteArray initial = _send("GET", "/api/devices").body;
        // The ID is copied out before the wipe, so it does not depend on what the fleet keeps of
        // the device afterwards.
        const QString id = QString::fromLatin1(_central->fleet().devices()[17].id);
        QCOMPARE(_post("/api/devices/" + id.toUtf8() + "/wipe", {}).body, QByteArray("{}"));
        const QJsonArray after = devicesOf(_send("GET", "/api/devices").body);
        // The default fleet has 200 devices, as the reset below confirms.
        QCOMPARE(after.size(), 199);
        for (const auto value : after)
            QVERIFY(idOf(value.toObject()) != id);
        // A wiped device is treated as unknown, for a second wipe as well as for a command.
        QCOMPARE(_post("/api/devices/" + id.toUtf8() + "/wipe", {}).status, 404);
        QCOMPARE(_post("/api/devices/" + id.toUtf8() + "/command", R"({"type":"LOCK"})").status,
                 404);
        // The two refused requests above added nothing, so the log still has the one wipe.
        QCOMPARE(_central->log().size(), 1);
        QCOMPARE(_central->log()[0][QStringLiteral("kind")].toString(), QStringLiteral("wipe"));

        const Exchange reset = _post("/dev/reset", {});
        QCOMPARE(reset.json()[QStringLiteral("devices")].toInt(), 200);
        // Byte for byte the first reply: the reset generates the same fleet again, with the wiped
        // device back in its place.
        QCOMPARE(_send("GET", "/api/devices").body, initial);
        QVERIFY(_central->log().isEmpty());
    }

    // Follows one policy from saving through reading to assigning it. The comparisons are made on
    // text, not on parsed JSON, so storing a policy in parsed form and writing it out again would
    // fail them.
    void policyRoundTrip() {
        _start();
        // Member order, spacing, escapes and non-ASCII text exactly as the panel wrote them.
        const QByteArray body =
            R"({"cameraDisabled": true, "advancedSecurityOverrides":{"developerSettings":"DEVELOPER_SETTINGS_DISABLED"},)"
            R"("applications":[],"deviceOwnerLockScreenInfo":{"defaultMessage":)"
            "\"Eigentum \u2014 bitte \\\"zur\u00fcck\\\"\\n\"}}";
        const QString deviceId = QString::fromLatin1(_central->fleet().devices()[5].id);
        const QByteArray policyId = "device-" + deviceId.toUtf8();
        // Joined by hand because QJsonDocument would sort the members and drop the spacing that
        // the test wants back unchanged.
        const QByteArray request = "{\"policy_id\":\"" + policyId + "\",\"body\":" + body + "}";

        // A policy that does not exist is answered with null and not with an error.
        QCOMPARE(_send("GET", "/api/policies/device-none").body, QByteArray(R"({"policy":null})"));
        QCOMPARE(_post("/api/policies", request).status, 200);
        // Three views of the same policy follow: the body inside "policy", the whole request as it
        // came in, and the body by itself.
        QCOMPARE(_send("GET", "/api/policies/" + policyId).body, R"({"policy":)" + body + "}");
        QCOMPARE(_central->policyRequestText(QString::fromUtf8(policyId)), request);
        QCOMPARE(_central->policyBodyText(QString::fromUtf8(policyId)), body);
        QCOMPARE(_send("GET", "/dev/policies/" + policyId).body, request);

        const Exchange assigned = _post("/api/devices/" + deviceId.toUtf8() + "/policy",
                                        "{\"policy_id\":\"" + policyId + "\"}");
        QCOMPARE(assigned.status, 200);
        // The request names the bare policy ID, while the device shows the full resource name
        // below the enterprise.
        const QString expectedName =
            QString::fromLatin1(_central->fleet().enterpriseName()) + "/policies/" + policyId;
        QCOMPARE(_deviceById(deviceId)[QStringLiteral("policyName")].toString(), expectedName);
        const QJsonArray log = _central->log();
        // Two entries, the saving and the assignment, in that order; the reads in between are not
        // logged. The log is taken before the further requests below, which would add to it.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0][QStringLiteral("kind")].toString(), QStringLiteral("save_policy"));
        QCOMPARE(log[1][QStringLiteral("kind")].toString(), QStringLiteral("set_policy"));
        QCOMPARE(log[1][QStringLiteral("policy_id")].toString(), QString::fromUtf8(policyId));

        // A policy ID with a "/" and a space is one path segment once encoded.
        QCOMPARE(_post("/api/policies", R"({"policy_id":"device-a/b c","body":{}})").status, 200);
        // The ID was saved as "device-a/b c"; "%2F" must be decoded only after the path has been
        // split, or the slash would start a new segment.
        QCOMPARE(_send("GET", "/api/policies/device-a%2Fb%20c").body,
                 QByteArray(R"({"policy":{}})"));

        // Assigning a policy that was never saved is refused, though the device exists.
        QCOMPARE(
            _post("/api/devices/" + deviceId.toUtf8() + "/policy", R"({"policy_id":"never-saved"})")
                .detail(),
            QStringLiteral("Policy not found"));
        // The body of a policy has to be an object; a list is refused.
        QCOMPARE(_post("/api/policies", R"({"policy_id":"p","body":[]})").status, 400);
    }

    // Checks the token on its own and inside the QR payload, then its log entry, a second token
    // and two refused requests.
    void enrollmentToken() {
        _start();
        const Exchange reply = _post("/api/enrollment-token", R"({"device_count":3})");
        QCOMPARE(reply.status, 200);
        const QJsonObject json = reply.json();
        const QString token = json[QStringLiteral("token_value")].toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z]{20}$")).match(token).hasMatch());
        const QDateTime expires =
            QDateTime::fromString(json[QStringLiteral("expires")].toString(), Qt::ISODateWithMs);
        // Checked on the text, because parsing would accept a time with another offset as well.
        QVERIFY(json[QStringLiteral("expires")].toString().endsWith(QLatin1Char('Z')));
        // More than 3500 seconds ahead, a little under an hour.
        QVERIFY(expires > QDateTime::currentDateTimeUtc().addSecs(3500));

        // The QR payload is JSON text inside a string, as the device's setup wizard reads it.
        QVERIFY(json[QStringLiteral("qr_code")].isString());
        const QJsonObject payload =
            QJsonDocument::fromJson(json[QStringLiteral("qr_code")].toString().toUtf8()).object();
        // Counts the members, so an extra one in the payload fails even when the four checked
        // below are right.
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
        // The token lies one level deeper, in the extras bundle, and must be the same as
        // "token_value".
        QCOMPARE(payload["android.app.extra.PROVISIONING_ADMIN_EXTRAS_BUNDLE"]
                     .toObject()["com.google.android.apps.work.clouddpc.EXTRA_ENROLLMENT_TOKEN"]
                     .toString(),
                 token);
        // Also shows that the count is logged as a number: toInt() would give 0 for a text.
        QCOMPARE(_central->log()[0][QStringLiteral("device_count")].toInt(), 3);

        // The same request a second time must not return the same token.
        QVERIFY(_post("/api/enrollment-token", R"({"device_count":3})")
                    .json()[QStringLiteral("token_value")] != QJsonValue(token));
        // The count has to be a whole number, and leaving it out is refused too instead of falling
        // back to a default.
        QCOMPARE(_post("/api/enrollment-token", R"({"device_count":1.5})").status, 400);
        QCOMPARE(_post("/api/enrollment-token", R"({})").status, 400);
    }
};

// Sets up a QCoreApplication without a GUI, which is enough for the event loop the network classes
// need. The .moc file is included after it because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestCentralDev)
#include "test_central_dev.moc"

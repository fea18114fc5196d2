// The development Central's update offer, faults and options, and the process itself, over real
// loopback HTTP.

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

namespace {
// A process start and end under Wine on a loaded machine takes seconds; nothing here is timed.
constexpr int processWait = 60000;
} // namespace

// Drives the development Central from the client's side: most tests start a server in this process
// with _start, send it requests with _send or _post, and check the reply, sometimes against the
// server's own state through _central. Faults are switched at run time by a POST to /dev/faults,
// which merges into those already set, so a test moving to an unrelated fault sends DELETE first.
// The option tests call parseDevOptions without a server. The two process tests run the built
// binary instead, and processLifecycle stores the child's port in _port so that the same _send
// reaches it. Qt Test feeds each slot ending in _data to the slot of the same name, one run per
// row.
class TestCentralDevFaults : public CentralDevClient {
    Q_OBJECT

private slots:
    void updateOffer() {
        // Removed with its contents when the test returns, also when an assertion ends it early.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Larger than one write to the socket, so the download is streamed in pieces.
        QByteArray installer(3500000, Qt::Uninitialized);
        // The buffer starts uninitialised, so the loop has to fill it all to give the same digest
        // on each run. Index 1 gives 7919 >> 3 = 989, stored as 0xDD. The pattern repeats every
        // 2048 bytes. The product reaches about 27.7 billion, which an int index could not hold.
        for (qsizetype i = 0; i < installer.size(); ++i)
            installer[i] = char((i * 7919) >> 3);
        // The spaces matter: they must come back as %20 in the download URL but unchanged in
        // file_name.
        const QString path = dir.filePath(QStringLiteral("Brevant Setup 1.1.0.msi"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(installer) == installer.size());
        // Closing flushes QFile's buffer; without it the load below could read a shorter file than
        // the one compared later.
        file.close();

        QString error;
        DevCentralConfig config;
        // Build 5 decides whether a client is offered the update, while 1.1.0 is the version
        // reported to it. The notes are not an argument of load, so they are set on the result.
        config.offer = DevUpdateOffer::load(path, 5, QStringLiteral("1.1.0"), &error);
        QVERIFY2(config.offer, qPrintable(error));
        config.offer->notes = QStringLiteral("Faster fleet list.");
        _start(config);

        // A client already on the offered build 5 gets no offer. Comparing the raw body also pins
        // that the reply has no other members.
        QCOMPARE(_send("GET", "/api/panel/update?platform=windows&channel=stable&build=5").body,
                 QByteArray(R"({"available":false})"));
        // A request without a build number is refused, not treated as an old build.
        QCOMPARE(_send("GET", "/api/panel/update?platform=windows&channel=stable").status, 400);
        const QJsonObject offer =
            _send("GET", "/api/panel/update?platform=windows&channel=stable&build=1").json();
        QCOMPARE(offer[QStringLiteral("available")], QJsonValue(true));
        QCOMPARE(offer[QStringLiteral("build")].toInt(), 5);
        QCOMPARE(offer[QStringLiteral("version")].toString(), QStringLiteral("1.1.0"));
        QCOMPARE(offer[QStringLiteral("file_name")].toString(),
                 QStringLiteral("Brevant Setup 1.1.0.msi"));
        // toInteger keeps the size as a 64-bit number, the same width as the byte count it is
        // compared with on a 64-bit build.
        QCOMPARE(offer[QStringLiteral("size")].toInteger(), installer.size());
        QCOMPARE(offer[QStringLiteral("notes")].toString(), QStringLiteral("Faster fleet list."));
        QCOMPARE(offer[QStringLiteral("mandatory")], QJsonValue(false));
        // Computed here from the bytes in memory, so it checks the server's digest independently
        // of the file the server loaded.
        const QByteArray digest =
            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
        QCOMPARE(offer[QStringLiteral("sha256")].toString().toLatin1(), digest);

        const QByteArray url = offer[QStringLiteral("download_url")].toString().toUtf8();
        QCOMPARE(url, QByteArray("/downloads/Brevant%20Setup%201.1.0.msi"));
        // The offered URL is a path on the same server and is requested exactly as received, which
        // proves that the encoded name is decoded back to the file.
        const Exchange download = _send("GET", url);
        QCOMPARE(download.status, 200);
        QCOMPARE(download.contentLength, installer.size());
        QCOMPARE(download.body.size(), installer.size());
        QVERIFY(download.body == installer);
        // The installer needs the instance credentials like the API does, and a name other than
        // the offered one is not served.
        QCOMPARE(_send("GET", url, {}, Creds::None).status, 401);
        QCOMPARE(_send("GET", "/downloads/other.msi").status, 404);

        // A corrupted download no longer matches the offered digest.
        QCOMPARE(_post("/dev/faults", R"({"corrupt_download":true})").status, 200);
        const QByteArray corrupted = _send("GET", url).body;
        QCOMPARE(corrupted.size(), installer.size());
        // Just the first byte differs. The size stays right, so a client that checks the size
        // alone would accept this file; the digest is what gives it away.
        QVERIFY(corrupted.mid(1) == installer.mid(1) && corrupted[0] != installer[0]);
        QVERIFY(QCryptographicHash::hash(corrupted, QCryptographicHash::Sha256).toHex() != digest);

        // A wrong digest is a well-formed one of other bytes; the file itself is intact.
        const QByteArray updatePath = "/api/panel/update?platform=windows&channel=stable&build=1";
        // Without this DELETE the corrupt_download fault would stay on beside the new one, and the
        // intact download expected below would fail.
        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        QCOMPARE(_post("/dev/faults", R"({"wrong_digest":true})").status, 200);
        const QByteArray wrong =
            _send("GET", updatePath).json()[QStringLiteral("sha256")].toString().toLatin1();
        QVERIFY(wrong != digest);
        // A digest of the wrong length or alphabet could be refused for its form alone. Requiring
        // 64 lowercase hex digits makes sure a client has to compare it with the file to notice.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(QString::fromLatin1(wrong))
                    .hasMatch());
        QVERIFY(_send("GET", url).body == installer);

        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        // No size: the download declares no length, yet arrives whole; the offer still states
        // the size its signature covers.
        QCOMPARE(_post("/dev/faults", R"({"no_size":true})").status, 200);
        QCOMPARE(_send("GET", updatePath).json()[QStringLiteral("size")].toInteger(),
                 installer.size());
        const Exchange unsized = _send("GET", url);
        QCOMPARE(unsized.status, 200);
        // -1 stands for a reply without a declared length, which is distinct from a declared
        // length of 0.
        QCOMPARE(unsized.contentLength, -1);
        QVERIFY(unsized.body == installer);

        // A truncated download is a complete reply of half the installer, declared as such.
        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        QCOMPARE(_post("/dev/faults", R"({"download":"truncated"})").status, 200);
        const Exchange truncated = _send("GET", url);
        QCOMPARE(truncated.status, 200);
        // Half of 3,500,000 is 1,750,000. As the declared length matches what is sent, the
        // transfer itself succeeds and the shortfall shows against the offer's size or digest.
        QCOMPARE(truncated.contentLength, installer.size() / 2);
        QVERIFY(truncated.body == installer.left(installer.size() / 2));
        // An unknown download mode is refused, not taken as normal.
        QCOMPARE(_post("/dev/faults", R"({"download":"sideways"})").status, 400);

        // A paced download takes the time asked for and is still complete.
        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        QCOMPARE(_post("/dev/faults", R"({"download_ms":1000})").status, 200);
        const Exchange paced = _send("GET", url);
        QCOMPARE(paced.status, 200);
        // The bound is 100 ms below the 1000 asked for, to leave room for timer granularity. There
        // is no upper bound, as a loaded machine may take longer.
        QVERIFY2(paced.elapsedMs >= 900, qPrintable(QString::number(paced.elapsedMs)));
        QVERIFY(paced.body == installer);

        // Without an offer nothing is available.
        _start();
        // Build 0 would be older than the build 5 offered before, so the answer comes from the
        // missing offer and not from the comparison of builds.
        QCOMPARE(_send("GET", "/api/panel/update?platform=windows&channel=stable&build=0").body,
                 QByteArray(R"({"available":false})"));
    }

    // The qr_code fault: the member left out, or a number; the rest of the reply stays.
    void enrollmentQrFaults() {
        // The same request is sent under each mode, so the replies differ by the fault. No DELETE
        // is needed between the two modes, because the second POST overwrites the same member.
        _start();
        QCOMPARE(_post("/dev/faults", R"({"qr_code":"none"})").status, 200);
        QJsonObject json = _post("/api/enrollment-token", R"({"device_count":3})").json();
        QVERIFY(!json.contains(QStringLiteral("qr_code")));
        QVERIFY(json[QStringLiteral("token_value")].isString());
        QCOMPARE(_post("/dev/faults", R"({"qr_code":"numeric"})").status, 200);
        json = _post("/api/enrollment-token", R"({"device_count":3})").json();
        // isDouble is true for any JSON number, whole or not.
        QVERIFY(json[QStringLiteral("qr_code")].isDouble());
        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        json = _post("/api/enrollment-token", R"({"device_count":3})").json();
        // toString gives an empty string for a value that is not text, so the length check also
        // proves that the member is a string again.
        QVERIFY(json[QStringLiteral("qr_code")].toString().size() > 300);
    }

    // Each row gives the fault to set, the request to send under it and the reply to expect. The
    // credentials travel as an int and are cast back to Creds in the test, which spares
    // registering the enum as a metatype. A minimumMs of 0 sets no lower bound on the time.
    void faults_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("creds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("minimumMs");
        const QByteArray json = "application/json";
        const QByteArray html = "text/html; charset=utf-8";
        // The request carries no credentials, so 502 instead of 401 shows that the fault answers
        // before they are checked.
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
        // The device list lies outside the prefix, so neither the status nor the delay may reach
        // it. The 8000 is also a marker: the test looks for that text and then requires a faster
        // reply.
        QTest::newRow("other path untouched")
            << QByteArray(R"({"status":503,"latency_ms":8000,"path_prefix":"/api/policies"})")
            << QByteArray("/api/devices") << int(Creds::Good) << 200 << json << 0;
        // The prefix covers the paths below it. This row gives no body, and the forced status is
        // still expected to come with HTML.
        QTest::newRow("matching path")
            << QByteArray(R"({"status":503,"path_prefix":"/api/policies"})")
            << QByteArray("/api/policies/device-1") << int(Creds::Good) << 503 << html << 0;
        // No path_prefix is given, so the faults cover the API, yet /dev paths must stay out of
        // reach. Otherwise a forced status could also hit the DELETE that lifts it.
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
        // Fetched with good credentials before the fault is set; it is the reference for the
        // truncated body and for the recovery at the end.
        const Exchange normal = _send("GET", path);
        QCOMPARE(_post("/dev/faults", faults).status, 200);

        const Exchange reply = _send("GET", path, {}, Creds(creds));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.contentType, contentType);
        QVERIFY(reply.elapsedMs >= minimumMs);
        if (faults.contains("8000")) // a delay that must not apply here
            QVERIFY(reply.elapsedMs < 8000);
        // fromJson gives a null document for cut-off JSON and for HTML, so isObject tells a whole
        // reply from both.
        const bool isJson = QJsonDocument::fromJson(reply.body).isObject();
        QCOMPARE(isJson, contentType == "application/json" && !faults.contains("truncate"));
        // The cut reply must be a true prefix of the normal one: the same bytes, with some missing
        // at the end. This relies on the fleet's text not changing between two requests.
        if (faults.contains("truncate"))
            QVERIFY(normal.body.startsWith(reply.body) && reply.body.size() < normal.body.size());
        if (faults.contains("<html>Bad Gateway</html>"))
            QCOMPARE(reply.body, QByteArray("<html>Bad Gateway</html>"));

        // DELETE lifts every fault.
        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        // For the /dev/log row this also means that requests to the control endpoints leave no
        // trace in the log, or the two bodies would differ.
        QCOMPARE(_send("GET", path).body, normal.body);
    }

    // fail_commands refuses the commands and wipes of a fraction of the devices, the same
    // devices every time; the log counts the command requests and the most open at once.
    void failCommandsPicksDevicesByTheirId() {
        DevCentralConfig config;
        config.deviceCount = 200;
        _start(config);
        QCOMPARE(_post("/dev/faults", R"({"fail_commands":0.3})").status, 200);
        QStringList ids;
        for (const auto value : devicesOf(_send("GET", "/api/devices").body))
            ids << idOf(value.toObject());
        QStringList refused;
        // Commands go out one after the other, each waiting for its reply; the in-flight maximum
        // of 1 checked below depends on that.
        for (const QString &id : ids) {
            const Exchange reply =
                _post("/api/devices/" + id.toUtf8() + "/command", R"({"type":"LOCK"})");
            QVERIFY(reply.status == 200 || reply.status == 503);
            if (reply.status == 503) {
                QCOMPARE(reply.detail(), QStringLiteral("Device unreachable (development fault)"));
                refused << id;
                // The server's own rule has to name the same device, which ties the refusal to the
                // id and not to chance or the order of requests.
                QVERIFY(_central->faults().commandFails(id));
            }
        }
        // A fraction of 0.3 of 200 devices is 60 on average, but the choice is made device by
        // device, so the count is not exactly 60. From 36 to 84 is accepted.
        QVERIFY2(refused.size() > 35 && refused.size() < 85, qPrintable(refused.join(' ')));
        // A wipe of a picked device is refused and leaves it in the fleet.
        QCOMPARE(_post("/api/devices/" + refused.first().toUtf8() + "/wipe", {}).status, 503);
        QVERIFY(!_deviceById(refused.first()).isEmpty());
        const QJsonObject log = _send("GET", "/dev/log").json();
        // 200 commands and the one wipe: wipes count as command requests, and refused ones count
        // too.
        QCOMPARE(log[QStringLiteral("command_requests")].toInt(), 201);
        QCOMPARE(log[QStringLiteral("commands_in_flight_max")].toInt(), 1); // one at a time
        int refusedEntries = 0;
        // Each comparison adds 1 or 0. The total must be one more than the refused list, for the
        // refused wipe.
        for (const auto entry : log[QStringLiteral("entries")].toArray())
            refusedEntries += entry.toObject()[QStringLiteral("kind")] == QLatin1String("refused");
        QCOMPARE(refusedEntries, refused.size() + 1);
        // Without the fault every device takes its command.
        QCOMPARE(_send("DELETE", "/dev/faults").status, 200);
        QCOMPARE(
            _post("/api/devices/" + refused.first().toUtf8() + "/command", R"({"type":"LOCK"})")
                .status,
            200);
    }

    // A POST changes the faults it names and keeps the others; DELETE lifts them all.
    void faultsAreChangedOneAtATime() {
        _start();
        QCOMPARE(_post("/dev/faults", R"({"latency_ms":50,"path_prefix":"/api/devices/"})").status,
                 200);
        // The reply to a POST is the whole set of faults after the change, not just the one that
        // was sent.
        const QJsonObject both = _post("/dev/faults", R"({"fail_commands":0.5})").json();
        QCOMPARE(both[QStringLiteral("latency_ms")].toInt(), 50);
        QCOMPARE(both[QStringLiteral("path_prefix")].toString(), QStringLiteral("/api/devices/"));
        QCOMPARE(both[QStringLiteral("fail_commands")].toDouble(), 0.5);
        QCOMPARE(_central->faults().latencyMs, 50);
        // DELETE answers with the state it leaves, which must equal a default-constructed
        // DevFaults. The next line checks that the server really holds it.
        QCOMPARE(_send("DELETE", "/dev/faults").json(), DevFaults().toJson());
        QCOMPARE(_central->faults().toJson(), DevFaults().toJson());
    }

    // Each row breaks one rule: range, name, type or the shape of the body. "latency" is a near
    // miss of latency_ms, and refusing it keeps a misspelt fault from being ignored while a tester
    // believes it is active.
    void faultsAreValidated_data() {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("latency above the bound") << QByteArray(R"({"latency_ms":60001})");
        QTest::newRow("negative latency") << QByteArray(R"({"latency_ms":-1})");
        QTest::newRow("status out of range") << QByteArray(R"({"status":700})");
        QTest::newRow("unknown fault") << QByteArray(R"({"latency":5})");
        QTest::newRow("flag as text") << QByteArray(R"({"non_json":"yes"})");
        QTest::newRow("not an object") << QByteArray(R"([])");
        QTest::newRow("unknown qr_code mode") << QByteArray(R"({"qr_code":"blank"})");
        QTest::newRow("fraction above one") << QByteArray(R"({"fail_commands":1.5})");
        QTest::newRow("fraction as text") << QByteArray(R"({"fail_commands":"10%"})");
    }
    void faultsAreValidated() {
        QFETCH(QByteArray, faults);
        _start();
        const Exchange reply = _post("/dev/faults", faults);
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.detail().isEmpty());
        // A refused request must leave the faults at their defaults, with nothing applied in part.
        QCOMPARE(_central->faults().toJson(), DevFaults().toJson());
    }

    // The environment is given as NAME=value strings. The refusal is a piece of text the message
    // has to contain, so rows can check that it names the option or variable concerned.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QStringList env{QStringLiteral("BREVANT_DEV_CLIENT_ID=id"),
                              QStringLiteral("BREVANT_DEV_CLIENT_SECRET=from-env")};
        QTest::newRow("environment") << QStringList() << env << QString();
        // Both spellings of the option are refused even though the environment holds complete
        // credentials. One row expects the message to name the variable and the other the file
        // option, the two other ways to pass the secret.
        QTest::newRow("secret on the command line")
            << QStringList{QStringLiteral("--client-secret=hunter2")} << env
            << QStringLiteral("BREVANT_DEV_CLIENT_SECRET");
        QTest::newRow("secret on the command line, separate value")
            << QStringList{QStringLiteral("--client-secret"), QStringLiteral("hunter2")} << env
            << QStringLiteral("--client-secret-file");
        QTest::newRow("no credentials") << QStringList() << QStringList()
                                        << QStringLiteral("No instance credentials configured");
        // An id alone is treated like having no credentials at all.
        QTest::newRow("id without secret")
            << QStringList{QStringLiteral("--client-id"), QStringLiteral("x")} << QStringList()
            << QStringLiteral("No instance credentials configured");
        QTest::newRow("too many devices")
            << QStringList{QStringLiteral("--devices"), QStringLiteral("200001")} << env
            << QStringLiteral("--devices");
        QTest::newRow("latency too long")
            << QStringList{QStringLiteral("--latency-ms"), QStringLiteral("60001")} << env
            << QStringLiteral("--latency-ms");
        // A build number on its own does not make an offer; the message has to point to the file
        // option.
        QTest::newRow("offer incomplete")
            << QStringList{QStringLiteral("--offer-build"), QStringLiteral("2")} << env
            << QStringLiteral("--offer-file");
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, refusal);
        // Starts empty, not as a copy of the real environment, so variables set on the machine
        // cannot change the outcome.
        QProcessEnvironment env;
        for (const QString &pair : environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        // The program name takes the first place, as in argv, ahead of the options under test.
        const DevOptionsOutcome outcome =
            parseDevOptions(QStringList{QStringLiteral("brevant-central-dev")} + arguments, env);
        // The accepted row passes no arguments, so it also pins the defaults: port 8000 and 200
        // devices.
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
        // The refusal must not repeat the secret it was given, since messages end up in terminals
        // and logs.
        QVERIFY(!outcome.message.contains(QLatin1String("hunter2")));
    }

    void faultOptions() {
        QProcessEnvironment env;
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_ID"), QStringLiteral("id"));
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"), QStringLiteral("from-env"));
        const DevOptionsOutcome outcome =
            parseDevOptions({QStringLiteral("brevant-central-dev"),
                             QStringLiteral("--latency-ms"),
                             QStringLiteral("250"),
                             QStringLiteral("--fail-status"),
                             QStringLiteral("502"),
                             QStringLiteral("--fail-body"),
                             QStringLiteral("<html>Bad Gateway</html>"),
                             QStringLiteral("--truncate-json"),
                             QStringLiteral("--non-json"),
                             QStringLiteral("--corrupt-download"),
                             QStringLiteral("--wrong-digest"),
                             QStringLiteral("--no-size"),
                             QStringLiteral("--download-ms"),
                             QStringLiteral("4000"),
                             QStringLiteral("--fault-path"),
                             QStringLiteral("/api/devices"),
                             QStringLiteral("--wrong-types"),
                             QStringLiteral("--fail-commands"),
                             QStringLiteral("0.1"),
                             QStringLiteral("--port"),
                             QStringLiteral("0")},
                            env);
        QVERIFY2(outcome.options, qPrintable(outcome.message));
        // Port 0 is accepted as a value of its own and does not fall back to the default 8000;
        // processLifecycle uses it to get a free port.
        QCOMPARE(outcome.options->port, quint16(0));
        // Some options and members have different names: --fail-status sets status and
        // --fault-path sets path_prefix. The download and qr_code modes are not given above and
        // stay "normal". The comparison covers the whole object, whatever the order of its
        // members, so a new member in DevFaults::toJson has to be added here too.
        const QJsonObject expected =
            QJsonDocument::fromJson(
                R"({"latency_ms":250,"status":502,"body":"<html>Bad Gateway</html>",)"
                R"("truncate_json":true,"non_json":true,"corrupt_download":true,)"
                R"("wrong_digest":true,"no_size":true,"download_ms":4000,"download":"normal",)"
                R"("path_prefix":"/api/devices","qr_code":"normal","wrong_types":true,)"
                R"("fail_commands":0.1})")
                .object();
        QCOMPARE(outcome.options->config.faults.toJson(), expected);
    }

    // The real binary: free port announced on stdout, loopback only, secret from a file, clean
    // exit on SIGTERM.
    void processLifecycle() {
        QTemporaryDir dir;
        QFile secret(dir.filePath(QStringLiteral("secret")));
        // The file ends with a newline, as an editor would leave it. The requests below send the
        // secret without one, so the server has to strip it when reading.
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write(clientSecret + "\n") > 0);
        // The child opens this file itself, so the content must be flushed before it starts.
        secret.close();
        QProcess process;
        // The rest of the environment is kept because the binary may need it to run. The two
        // variables are removed so that the credentials can come from the arguments alone.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("BREVANT_DEV_CLIENT_ID"));
        env.remove(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CENTRAL_DEV_BINARY),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--devices"),
                       QStringLiteral("25"), QStringLiteral("--client-id"), clientId,
                       QStringLiteral("--client-secret-file"), secret.fileName()});
        QVERIFY(process.waitForStarted(processWait));
        QElapsedTimer timer;
        timer.start();
        // Output can arrive in pieces, so the loop waits for a complete line and not just for some
        // data. If none comes within 30 seconds, the pattern check below fails and shows what was
        // read.
        while (!process.canReadLine() && timer.elapsed() < 30000)
            process.waitForReadyRead(1000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        const auto match =
            QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"))
                .match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // From here on the inherited _send talks to the child process instead of a server in this
        // one.
        _port = quint16(match.captured(1).toUInt());
        QVERIFY(_port != 0);

        const Exchange reply = _send("GET", "/api/devices");
        QCOMPARE(reply.status, 200);
        // 25 differs from the default of 200, so the count shows that --devices took effect.
        QCOMPARE(devicesOf(reply.body).size(), 25);
        QCOMPARE(_send("GET", "/api/devices", {}, Creds::WrongSecret).status, 401);

        // Not reachable through any other interface of this machine.
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QTcpSocket socket;
            socket.connectToHost(address, _port);
            // A refused connection and one that gets no answer within two seconds both count as
            // not reachable.
            QVERIFY2(!socket.waitForConnected(2000), qPrintable(address.toString()));
        }

        // On Unix this sends SIGTERM. A process that left the signal to its default action would
        // be reported as CrashExit, so the checks below show that it was handled.
        process.terminate();
        QVERIFY(process.waitForFinished(processWait));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Both streams are joined, so the test does not depend on which one carries the request
        // log. The listening line was already taken by readLine.
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY(output.contains("GET /api/devices -> 200"));
        QVERIFY(!output.contains(clientSecret));
    }

    void processRefusesSecretInArguments() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("BREVANT_DEV_CLIENT_SECRET"));
        // The id is supplied and the secret variable removed, so the secret on the command line is
        // the thing to be refused.
        env.insert(QStringLiteral("BREVANT_DEV_CLIENT_ID"), clientId);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CENTRAL_DEV_BINARY),
                      {QStringLiteral("--client-secret"), QString::fromUtf8(clientSecret)});
        QVERIFY(process.waitForFinished(processWait));
        QCOMPARE(process.exitCode(), 2);
        const QByteArray error = process.readAllStandardError();
        QVERIFY(error.contains("BREVANT_DEV_CLIENT_SECRET"));
        QVERIFY(!error.contains(clientSecret));
        // With nothing on stdout there was no listening line, so a caller waiting for a port
        // cannot take this run for a started server.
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
        // Read straight after _start, so it covers building the fleet and not the first request.
        const qint64 generateMs = timer.elapsed();

        // The 120000 allows two minutes, as the reply runs to hundreds of megabytes.
        const Exchange first = _send("GET", "/api/devices", {}, Creds::Good, 120000);
        const Exchange second = _send("GET", "/api/devices", {}, Creds::Good, 120000);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.contentLength, first.body.size());
        QVERIFY(first.body == second.body);
        // Counts devices by the start of their objects without parsing the text. It relies on
        // compact JSON with name as the first member.
        QCOMPARE(first.body.count("{\"name\":\"enterprises/"), count);
        // Between 3 and 8 KiB a device, or 153.6 to 409.6 million bytes in all. The LL suffix
        // keeps the products in 64 bits if the count is raised.
        QVERIFY(first.body.size() > count * 3072LL && first.body.size() < count * 8192LL);
        QVERIFY(first.body.endsWith("]}"));

        // Sent through _nam directly, because _send returns a finished reply and this one has to
        // stay open while the fleet changes.
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/devices").arg(_port)));
        request.setRawHeader("X-Instance-Client-Id", clientId.toUtf8());
        request.setRawHeader("X-Instance-Client-Secret", clientSecret);
        std::unique_ptr<QNetworkReply> slow(_nam.get(request));
        // With a bounded buffer that nobody empties, Qt stops reading from the socket, and the
        // server is left with most of the reply still to send.
        slow->setReadBufferSize(64 * 1024);
        // Created before the event loop runs again, so the first signal cannot be missed. Its
        // arrival proves that the reply has begun before the wipe.
        QSignalSpy firstBytes(slow.get(), &QNetworkReply::readyRead);
        QVERIFY(firstBytes.wait(30000));

        // Device 25,000 sits in the middle of the text, far beyond what the slow reader can have
        // buffered, so a change to the text being sent would show. The id is held as a value of
        // its own because the wipe removes the device it came from.
        const QByteArray id = _central->fleet().devices()[count / 2].id;
        QCOMPARE(_post("/api/devices/" + id + "/wipe", {}).status, 200);
        const Exchange third = _send("GET", "/api/devices", {}, Creds::Good, 120000);
        QCOMPARE(third.body.count("{\"name\":\"enterprises/"), count - 1);
        QVERIFY(!third.body.contains(id));

        QByteArray received;
        timer.restart();
        // readAll makes room in the buffer and qWait runs the event loop, which lets more data in.
        // Without the wait the reply would make no progress.
        while (!slow->isFinished() && timer.elapsed() < 120000) {
            received += slow->readAll();
            QTest::qWait(1);
        }
        // Takes what arrived between the last read in the loop and the end of the reply.
        received += slow->readAll();
        QVERIFY(slow->isFinished());
        QVERIFY(received == first.body);

        // The times are printed for information and no limit is checked, so a slow machine does
        // not fail the test here.
        qInfo("%d devices, %lld bytes: generated (with the reply text) in %lld ms; served in "
              "%lld ms, again in %lld ms, after a wipe (text rebuilt) in %lld ms",
              count, qint64(first.body.size()), generateMs, first.elapsedMs, second.elapsedMs,
              third.elapsedMs);
    }
};

// Sets up a QCoreApplication, enough for the sockets and processes used here, so the tests run
// without a display.
QTEST_GUILESS_MAIN(TestCentralDevFaults)
#include "test_central_dev_faults.moc"

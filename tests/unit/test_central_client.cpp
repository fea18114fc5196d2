/*
 * Runs CentralClient against servers on the local machine and checks both the requests it sends
 * and what each answer or broken connection turns into. Most tests register a reply on a
 * TestCentral, await one client call and then inspect the recorded requests. A scripted server, a
 * closed port and a stalled port stand for answers and failures that a normal reply cannot
 * express. JSON exchanges end in a value, an ApiException or a TypeError, while failed downloads
 * end in an IoError, and the tests keep these apart.
 */
#include "await.h"
#include "central_client.h"
#include "failure.h"
#include "test_central.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <stdexcept>

namespace {

const QString clientId = QStringLiteral("client-1");
// Contains "/", "+" and "=", which percent-encoding would change, so the header checks also show
// that the value is sent unaltered.
const QString clientSecret = QStringLiteral("s3cret/+=");

// Gives empty bytes when the file cannot be opened. The callers compare with non-empty content, so
// a missing file fails their check.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Some bytes that are not text, so a download that mangles them shows.
QByteArray payload(int size) {
    // The loop below sets every byte, so none of the uninitialized memory is ever read.
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts each repetition, so byte 0
    // is 0 but byte 256 is (1792 + 1) & 0xff = 1, and a block written at the wrong place shows.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Awaits a task that has to fail and hands back the exception, so that a test can check its status
// and message. Any other exception type passes through to the caller and fails the test.
template <class T> ApiException expectApiFailure(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const ApiException &e) {
        // Returned by value, because the caught object ends with this handler.
        return e;
    }
    throw std::runtime_error("expected an ApiException");
}

// One operation of the client, as a request-shape case.
struct Operation {
    const char *name;
    // Always a Task<void>, so that operations with different results fit one table. The ones that
    // return a value are wrapped in discard().
    std::function<QCoro::Task<void>(CentralClient &)> call;
    // This and the next three fields are the expected raw bytes on the wire, with the path still
    // percent-encoded and the query without its "?".
    QByteArray method;
    QByteArray path;
    QByteArray query;
    QByteArray body;
};

// Takes the task by value, so the coroutine owns it until it has finished. A reference could
// dangle, as the callers pass temporaries.
template <class T> QCoro::Task<void> discard(QCoro::Task<T> task) {
    // Drops the result but not a failure, since co_await rethrows what the inner task threw.
    co_await std::move(task);
}

const std::vector<Operation> &operations() {
    // Built once at the first call and kept until the program ends, so references into the table
    // stay valid for both the data function and the test.
    static const std::vector<Operation> table{
        {"listDevices",
         [](CentralClient &c) { return discard(c.listDevices(clientId, clientSecret)); }, "GET",
         "/api/devices", "", ""},
        {"command",
         [](CentralClient &c) {
             // The slash has to become %2F. Left as it is, "a/b c" would add a path segment and
             // reach another endpoint.
             return discard(c.command(clientId, clientSecret, QStringLiteral("a/b c"),
                                      QStringLiteral("LOCK")));
         },
         "POST", "/api/devices/a%2Fb%20c/command", "", R"({"type":"LOCK"})"},
        {"wipeDevice",
         [](CentralClient &c) {
             // A bare "?" or "#" would end the path and start a query or fragment. The é is
             // encoded as its two UTF-8 bytes, C3 A9.
             return c.wipeDevice(clientId, clientSecret, QStringLiteral("d?1#é"));
         },
         "POST", "/api/devices/d%3F1%23%C3%A9/wipe", "", ""},
        {"createEnrollment",
         [](CentralClient &c) { return discard(c.createEnrollment(clientId, clientSecret, 3)); },
         "POST", "/api/enrollment-token", "", R"({"device_count":3})"},
        {"getPolicy",
         [](CentralClient &c) {
             return discard(c.getPolicy(clientId, clientSecret, QStringLiteral("policy 1")));
         },
         "GET", "/api/policies/policy%201", "", ""},
        {"setDevicePolicy",
         [](CentralClient &c) {
             // The device ID goes into the path, the policy ID into the JSON body, where "p/2"
             // stays as it is.
             return c.setDevicePolicy(clientId, clientSecret, QStringLiteral("d1"),
                                      QStringLiteral("p/2"));
         },
         "POST", "/api/devices/d1/policy", "", R"({"policy_id":"p/2"})"},
        {"patchPolicy",
         [](CentralClient &c) {
             // The members are deliberately out of alphabetical order. A QJsonObject keeps its
             // keys sorted, so passing this text through one would put alpha before zeta and fail
             // the body comparison.
             return c.patchPolicy(clientId, clientSecret, QStringLiteral("p1"),
                                  R"({"zeta":1,"alpha":{"b":true,"a":null}})");
         },
         "POST", "/api/policies", "",
         R"({"policy_id":"p1","body":{"zeta":1,"alpha":{"b":true,"a":null}}})"},
        {"checkPanelUpdate",
         [](CentralClient &c) { return discard(c.checkPanelUpdate(clientId, clientSecret)); },
         "GET", "/api/panel/update",
         "platform=" + BuildInfo::platformName().toLatin1() + "&channel=stable&build=1", ""},
    };
    return table;
}

} // namespace

class TestCentralClient : public QObject {
    Q_OBJECT
private slots:
    void requestShape_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(operations().size()); ++i)
            QTest::newRow(operations()[i].name) << i;
    }
    // Method, path (each argument one percent-encoded segment), query order, headers and the
    // compact body with its members in order.
    void requestShape() {
        QFETCH(int, index);
        const Operation &op = operations()[index];
        TestCentral central;
        // Registered only under the expected method and path. "{}" is the smallest body that the
        // JSON operations accept.
        central.setReply(op.method, op.path, 200, "{}");
        // A trailing "/" on the base URL does not double the path's own.
        CentralClient client(central.baseUrl() + '/');
        awaitTask(op.call(client));

        // One call makes exactly one request, with no retry and no extra round trip.
        QCOMPARE(central.requests().size(), 1);
        const TestCentral::Request request = central.lastRequest();
        QCOMPARE(request.method, op.method);
        QCOMPARE(request.path, op.path);
        QCOMPARE(request.query, op.query);
        QCOMPARE(request.header("X-Instance-Client-Id"), clientId.toUtf8());
        QCOMPARE(request.header("X-Instance-Client-Secret"), clientSecret.toUtf8());
        // Expected on every JSON operation, including the GET requests that have no body.
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.body, op.body);
    }

    // "." and ".." survive percent-encoding and would be resolved into another endpoint.
    void dotSegmentsAreRefusedBeforeSending() {
        TestCentral central;
        CentralClient client(central.baseUrl());
        for (const QString &id : {QStringLiteral("."), QStringLiteral("..")}) {
            QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(client.command(clientId, clientSecret, id,
                                                                       QStringLiteral("LOCK"))));
            QVERIFY_THROWS_EXCEPTION(Failure,
                                     awaitTask(client.getPolicy(clientId, clientSecret, id)));
        }
        // The exceptions alone could also come from a request that failed. The empty list shows
        // that nothing was sent.
        QVERIFY(central.requests().isEmpty());
    }

    void platformName() {
#if defined(Q_OS_WIN)
        QCOMPARE(BuildInfo::platformName(), QStringLiteral("windows"));
#elif defined(Q_OS_LINUX)
        QCOMPARE(BuildInfo::platformName(), QStringLiteral("linux"));
#endif
    }

    void failureTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "ok", "type", or the expected ApiException text
        // The server's port is known only once a TestCentral runs, so "{base}" stands in the text
        // until failureTable() replaces it.
        const QString nonJson = QStringLiteral("Central ({base}) returned a non-JSON response.");
        // Any 2xx status with a JSON object counts as success, not just 200.
        QTest::newRow("2xx object") << 201 << QByteArray(R"({"policy":{"name":"p"}})") << "ok";
        QTest::newRow("2xx empty") << 200 << QByteArray() << "ApiException(200): " + nonJson;
        // A 204 has no body by definition, yet it gets no exception from the rule: without JSON
        // there is no result to return.
        QTest::newRow("204") << 204 << QByteArray() << "ApiException(204): " + nonJson;
        QTest::newRow("2xx html") << 200 << QByteArray("<html></html>")
                                  << "ApiException(200): " + nonJson;
        QTest::newRow("2xx truncated")
            << 200 << QByteArray(R"({"policy":)") << "ApiException(200): " + nonJson;
        // Valid JSON of the wrong kind is a TypeError, whereas a body that does not parse at all
        // is an ApiException carrying the 2xx status.
        QTest::newRow("2xx array") << 200 << QByteArray("[1,2]") << "type";
        QTest::newRow("2xx string") << 200 << QByteArray(R"("ok")") << "type";
        QTest::newRow("2xx null") << 200 << QByteArray("null") << "type";
        QTest::newRow("404 detail") << 404 << QByteArray(R"({"detail":"No such policy"})")
                                    << "ApiException(404): No such policy";
        // A null detail counts as absent, so the text comes from message.
        QTest::newRow("500 detail null, message")
            << 500 << QByteArray(R"({"detail":null,"message":"Relay failed"})")
            << "ApiException(500): Relay failed";
        // detail wins by rule and not by position, which is why message stands first in this body.
        QTest::newRow("detail before message")
            << 409 << QByteArray(R"({"message":"second","detail":"first"})")
            << "ApiException(409): first";
        // A detail that is no string is shown as compact JSON instead of being dropped.
        QTest::newRow("422 detail list")
            << 422 << QByteArray(R"({"detail":[{"loc":["body","x"],"msg":"bad"}]})")
            << R"(ApiException(422): [{"loc":["body","x"],"msg":"bad"}])";
        QTest::newRow("400 detail number")
            << 400 << QByteArray(R"({"detail":42})") << "ApiException(400): 42";
        // Qt reports a 407 as a proxy-layer error, but it is Central's answer like any other.
        QTest::newRow("407 detail")
            << 407 << QByteArray(R"({"detail":"proxy"})") << "ApiException(407): proxy";
        // With neither detail nor message the whole body becomes the text, so that the reason is
        // not lost.
        QTest::newRow("403 object without detail")
            << 403 << QByteArray(R"({"error":"nope"})") << R"(ApiException(403): {"error":"nope"})";
        // The quotes stay in the text, because a body that is no object is shown as JSON as well.
        QTest::newRow("401 JSON string")
            << 401 << QByteArray(R"("unauthorized")") << R"(ApiException(401): "unauthorized")";
        // An error body that is not JSON is not quoted. The message names the status and the
        // configured address instead, as a proxy or another server may have answered.
        QTest::newRow("502 html")
            << 502 << QByteArray("<html><body>Bad gateway</body></html>")
            << QStringLiteral("ApiException(502): Unexpected 502 response from Central ({base}) "
                              "— is it actually running there?");
        QTest::newRow("500 empty")
            << 500 << QByteArray()
            << QStringLiteral("ApiException(500): Unexpected 500 response from Central ({base}) "
                              "— is it actually running there?");
    }
    // What a JSON exchange raises for each kind of reply; messages name the base URL exactly as
    // configured (here with a trailing "/").
    void failureTable() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        TestCentral central;
        central.setReply("GET", "/api/policies/p", status, body);
        const QString baseUrl = central.baseUrl() + '/';
        // Uses the same string that the client receives, trailing slash included, so a message
        // with a normalized URL would not match.
        outcome.replace(QStringLiteral("{base}"), baseUrl);
        CentralClient client(baseUrl);
        try {
            const QJsonObject reply = awaitTask(client.getPolicy(clientId, clientSecret, "p"));
            // Catches a reply that was accepted although the row expects a failure.
            QCOMPARE(outcome, QStringLiteral("ok"));
            QCOMPARE(reply.value("policy").toObject().value("name").toString(),
                     QStringLiteral("p"));
        } catch (const ApiException &e) {
            QCOMPARE(e.toString(), outcome);
            // The HTTP status has to reach the caller as a number too, not only inside the text.
            QCOMPARE(e.statusCode(), status);
        } catch (const TypeError &) {
            QCOMPARE(outcome, QStringLiteral("type"));
        }
    }

    void listDevices_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: a TypeError
        // A missing list and a null one both mean no devices. Only a value of another type is an
        // error.
        QTest::newRow("empty object") << QByteArray("{}") << 0;
        QTest::newRow("devices null") << QByteArray(R"({"devices":null})") << 0;
        QTest::newRow("two devices")
            << QByteArray(R"({"devices":[{"name":"a"},{"name":"b"}],"next":null})") << 2;
        // Treating a wrong type as an empty list would make a broken answer look like a fleet
        // without devices.
        QTest::newRow("devices an object") << QByteArray(R"({"devices":{"name":"a"}})") << -1;
        QTest::newRow("devices a string") << QByteArray(R"({"devices":"a"})") << -1;
    }
    void listDevices() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        TestCentral central;
        central.setReply("GET", "/api/devices", 200, body);
        CentralClient client(central.baseUrl());
        try {
            const QJsonArray devices = awaitTask(client.listDevices(clientId, clientSecret));
            // An array's size is never -1, so a row that expects a TypeError fails here if the
            // call returns.
            QCOMPARE(devices.size(), count);
            // The second element shows that the order of the reply is kept.
            if (count == 2)
                QCOMPARE(devices.at(1).toObject().value("name").toString(), QStringLiteral("b"));
        } catch (const TypeError &) {
            QCOMPARE(count, -1);
        }
    }

    // The raw fleet reply leaves the status rules to its reader; its failures are still
    // ApiExceptions, and listDevices applies the rules after the worker hop.
    void listDevicesReplyIsUndecoded() {
        TestCentral central;
        central.setReply("GET", "/api/devices", 503, R"({"detail":"busy"})");
        CentralClient client(central.baseUrl());
        // The 503 comes back as plain data here. The same reply through listDevices() below
        // throws.
        const HttpReply reply = awaitTask(client.listDevicesReply(clientId, clientSecret));
        QCOMPARE(reply.status, 503);
        QCOMPARE(reply.body, QByteArray(R"({"detail":"busy"})"));
        const ApiException e = expectApiFailure(client.listDevices(clientId, clientSecret));
        QCOMPARE(e.toString(), QStringLiteral("ApiException(503): busy"));
    }

    // A connection that breaks while the body arrives is a transport failure, although a status
    // had arrived: the reply is not complete.
    void bodyCutOffIsATransportFailure() {
        ScriptedHttpServer server;
        // Announces 400 bytes but sends 18, so the client knows that the body is incomplete when
        // the connection ends.
        server.setResponse("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Content-Length: 400\r\n\r\n{\"policy\":{\"name\":");
        CentralClient client(server.baseUrl());
        const ApiException e = expectApiFailure(client.getPolicy(clientId, clientSecret, "p"));
        // -1 replaces the 200 that had already arrived, so a caller cannot take the exchange for
        // an answered one.
        QCOMPARE(e.statusCode(), -1);
        QVERIFY2(e.message().contains(QStringLiteral("closed"), Qt::CaseInsensitive),
                 qPrintable(e.message()));
    }

    // Central not reachable: status -1 and the client's description, for JSON exchanges; the
    // download fails with the client's own error instead.
    void connectionRefused() {
        const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        CentralClient client(baseUrl);
        const ApiException e =
            expectApiFailure(client.command(clientId, clientSecret, "d1", "LOCK"));
        QCOMPARE(e.statusCode(), -1);
        QVERIFY2(e.message().contains(QStringLiteral("refused"), Qt::CaseInsensitive),
                 qPrintable(e.message()));

        QTemporaryDir dir;
        const QString target = dir.filePath("panel.msi");
        // The same dead port gives an IoError here and an ApiException above, so code that catches
        // only one of them misses the other operation's failures.
        QVERIFY_THROWS_EXCEPTION(IoError, awaitTask(client.downloadPanelUpdate(
                                              clientId, clientSecret, {}, target, "/f")));
        // A failed download may not leave an empty target file that looks like a finished one.
        QVERIFY(!QFile::exists(target));
    }

    // Only the connect is bounded: a connect that hangs fails after 5 seconds, while a Central
    // that takes longer than that to answer an established connection is waited for.
    void connectTimeoutBoundsOnlyTheConnect() {
#if defined(Q_OS_WIN)
        // Windows refuses a connect to a full accept queue rather than leaving it unanswered.
        std::optional<StalledPort> made;
        try {
            // Constructed in place inside the try, yet owned by the optional outside it, so the
            // port stays stalled until the test ends.
            made.emplace();
        } catch (const std::runtime_error &e) {
            // Where the port cannot be set up, the test is skipped and not reported as a failure
            // of the client.
            QSKIP(e.what());
        }
        StalledPort &stalled = *made;
#else
        StalledPort stalled;
#endif
        TestCentral slowCentral;
        TestCentral::Reply late;
        late.body = R"({"policy":{}})";
        // Longer than the 5 second connect limit, so a limit on the whole exchange would make this
        // request fail.
        late.delayMs = 5300;
        slowCentral.setReply("GET", "/api/policies/p", late);
        CentralClient slowClient(slowCentral.baseUrl());
        CentralClient stalledClient(stalled.baseUrl());

        QElapsedTimer clock;
        clock.start();
        // Has to start before the stalled call. Both then run in the same event loop, and the test
        // takes about 5.3 seconds instead of more than 10.
        auto slow = slowClient.getPolicy(clientId, clientSecret, "p"); // runs meanwhile
        const ApiException e =
            expectApiFailure(stalledClient.getPolicy(clientId, clientSecret, "p"));
        // Taken before the slow task is awaited, since that wait would count towards the connect
        // time.
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(e.statusCode(), -1);
        QCOMPARE(e.message(), QStringLiteral("Connection to Central (%1) timed out after 5 seconds")
                                  .arg(stalled.baseUrl()));
        // Leaves 100 ms for a timer that fires early and 3 seconds for a busy machine.
        QVERIFY2(elapsed >= 4900 && elapsed < 8000, qPrintable(QString::number(elapsed)));

        QVERIFY(awaitTask(std::move(slow)).contains("policy"));
        // Shows that the reply really took longer than the limit, so its success says something
        // about the limit.
        QVERIFY(clock.elapsed() >= 5300);
    }

    // abortAll() and the end of the client finish every exchange in flight with a failure, so
    // nothing waits forever.
    void abortEndsPendingExchanges() {
        TestCentral central;
        TestCentral::Reply late;
        late.body = "{}";
        // The server holds the reply longer than the 2 seconds that the test waits for a request
        // to arrive, so the exchange is still open when it is aborted.
        late.delayMs = 3000;
        central.setReply("POST", "/api/devices/d1/command", late);
        central.setReply("GET", "/api/devices", late);

        auto client = std::make_unique<CentralClient>(central.baseUrl());
        auto command = client->command(clientId, clientSecret, "d1", "LOCK");
        // Waits until the server has the request. Otherwise abortAll() might hit an exchange that
        // had not reached the network yet.
        QTRY_COMPARE_WITH_TIMEOUT(central.requests().size(), 1, 2000);
        client->abortAll();
        const ApiException aborted = expectApiFailure(std::move(command));
        QCOMPARE(aborted.statusCode(), -1);
        QVERIFY(!aborted.message().isEmpty());

        // The client stays usable after abortAll(), which ends only what was in flight at that
        // moment.
        auto list = client->listDevices(clientId, clientSecret);
        // The count includes the aborted command, so 2 means that the list request has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(central.requests().size(), 2, 2000);
        // Destroys the client while the list task is pending. The task outlives it and has to
        // finish with a failure instead of waiting for a reply.
        client.reset();
        QCOMPARE(expectApiFailure(std::move(list)).statusCode(), -1);
    }

    void download_data() {
        QTest::addColumn<bool>("declaredLength");
        QTest::newRow("content length") << true;
        QTest::newRow("no content length") << false;
    }
    // The body lands in the file (missing folders created, an old file replaced); progress is
    // reported only against a declared length, and reaches 1.
    void download() {
        QFETCH(bool, declaredLength);
        const QByteArray bytes = payload(300 * 1024);
        TestCentral central;
        TestCentral::Reply file;
        file.body = bytes;
        file.contentType = "application/octet-stream";
        central.setReply("GET", "/files/panel.msi", file);

        QTemporaryDir dir;
        // One row writes into folders that do not exist yet, the other over a larger old file.
        const QString target =
            declaredLength ? dir.filePath("nested/deeper/panel.msi") : dir.filePath("panel.msi");
        if (!declaredLength) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // 1 MiB is more than the 300 KiB download, so writing over the file without truncating
            // it would leave a tail of "x" bytes.
            old.write(QByteArray(1024 * 1024, 'x'));
        }

        CentralClient client(central.baseUrl());
        QList<double> fractions;
        // Captures the list by reference, which holds because each download is awaited before the
        // list goes out of scope.
        auto progress = [&fractions](double f) {
            fractions << f;
        };
        if (declaredLength) {
            // The path has no leading slash here, and the request still has to arrive as
            // /files/panel.msi.
            awaitTask(client.downloadPanelUpdate(clientId, clientSecret, progress, target,
                                                 "files/panel.msi"));
            QVERIFY(!fractions.isEmpty());
            QCOMPARE(fractions.last(), 1.0);
            // Equal neighbours are allowed, but progress may never go back.
            QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
            const TestCentral::Request request = central.lastRequest();
            QCOMPARE(request.path, QByteArray("/files/panel.msi"));
            QCOMPARE(request.header("X-Instance-Client-Id"), clientId.toUtf8());
            QCOMPARE(request.header("X-Instance-Client-Secret"), clientSecret.toUtf8());
            // Unlike the JSON exchanges, a download carries the credentials without a content
            // type.
            QVERIFY(!request.hasHeader("Content-Type"));
        } else {
            ScriptedHttpServer server;
            // With no Content-Length, closing the connection is what marks the end of the body, so
            // a close counts as success here.
            server.setResponse("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "Connection: close\r\n\r\n" +
                               bytes);
            awaitTask(client.downloadPanelUpdate(clientId, clientSecret, progress, target,
                                                 server.baseUrl() + "/panel.msi"));
            // Without a total there is no fraction to compute, so the callback is not called even
            // once at the end.
            QVERIFY(fractions.isEmpty());
            QCOMPARE(server.requestHeads().size(), 1);
        }
        QCOMPARE(fileBytes(target), bytes);
    }

    // A refused download is the HTTP client's failure, not an ApiException, and leaves no file.
    void downloadAnsweredWith404() {
        TestCentral central;
        // No reply is registered on the server, so the path requested below is unknown to it.
        CentralClient client(central.baseUrl());
        QTemporaryDir dir;
        const QString target = dir.filePath("panel.msi");
        try {
            awaitTask(client.downloadPanelUpdate(clientId, clientSecret, {}, target,
                                                 central.url("/files/missing.msi")));
            QFAIL("the download succeeded");
        } catch (const ApiException &e) {
            QFAIL(qPrintable("an ApiException: " + e.toString()));
        } catch (const IoError &e) {
            QVERIFY2(e.description().contains(QStringLiteral("Not Found")),
                     qPrintable(e.description()));
        }
        // Looks at the whole folder, hidden files included, so a partial file under a temporary
        // name would be found too.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // The credentials are Central's: a download from another origin (another port counts) and a
    // redirect to one carry none; a JSON exchange does not follow a redirect at all; redirect
    // chains are bounded.
    void credentialsStayWithCentral() {
        TestCentral central;
        // A second server on the same machine. It differs from Central in the port, which is
        // enough to make it another origin.
        TestCentral mirror;
        TestCentral::Reply file;
        file.body = payload(4096);
        mirror.setReply("GET", "/mirror/panel.msi", file);
        TestCentral::Reply away;
        away.status = 302;
        away.headers = {{"Location", mirror.url("/mirror/panel.msi").toLatin1()}};
        central.setReply("GET", "/files/panel.msi", away);
        // The same redirect is set for a download and for a JSON exchange, because the two treat
        // it differently.
        central.setReply("GET", "/api/policies/p", away);
        TestCentral::Reply loop;
        // Redirects to itself, so only a limit in the client can end the chain.
        loop.status = 307;
        loop.headers = {{"Location", "/loop"}};
        central.setReply("GET", "/loop", loop);
        CentralClient client(central.baseUrl());
        QTemporaryDir dir;

        awaitTask(client.downloadPanelUpdate(clientId, clientSecret, {}, dir.filePath("a.msi"),
                                             mirror.url("/mirror/panel.msi")));
        awaitTask(client.downloadPanelUpdate(clientId, clientSecret, {}, dir.filePath("b.msi"),
                                             "/files/panel.msi"));
        QCOMPARE(fileBytes(dir.filePath("b.msi")), file.body);
        // The request to Central did carry the secret, so the credentials are dropped at the
        // redirect and not left out from the start.
        QCOMPARE(central.lastRequest().header("X-Instance-Client-Secret"), clientSecret.toUtf8());
        // One request came directly and one through the redirect. The loop below checks both.
        QCOMPARE(mirror.requests().size(), 2);
        for (const TestCentral::Request &request : mirror.requests()) {
            QVERIFY(!request.hasHeader("X-Instance-Client-Id"));
            QVERIFY(!request.hasHeader("X-Instance-Client-Secret"));
        }

        const ApiException e = expectApiFailure(client.getPolicy(clientId, clientSecret, "p"));
        // The unfollowed redirect surfaces as a failure with its own status, and the mirror's
        // count stays at 2.
        QCOMPARE(e.statusCode(), 302);
        QCOMPARE(mirror.requests().size(), 2);

        // Clears the earlier requests so that the count below covers the redirect loop alone.
        central.clearRequests();
        QVERIFY_THROWS_EXCEPTION(
            IoError, awaitTask(client.downloadPanelUpdate(clientId, clientSecret, {},
                                                          dir.filePath("c.msi"), "/loop")));
        // The first request plus five followed redirects. The sixth redirect answer ends the
        // download.
        QCOMPARE(central.requests().size(), 6);
        QVERIFY(!QFile::exists(dir.filePath("c.msi")));
    }
};

BREVANT_TEST_MAIN(TestCentralClient)
#include "test_central_client.moc"

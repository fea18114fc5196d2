/*
 * Runs a DevCentral on a loopback port for a test and talks to it one request at a time. A test
 * calls _start() first, which sets the port the requests go to; _send() then waits for the reply
 * and returns it as an Exchange, from which the small helpers read JSON. The credentials and the
 * reference time are shared between server and test, so a test can generate the same fleet itself
 * and compare.
 */
#pragma once

// A client of the development Central over real loopback HTTP, as the panel and the end-to-end
// tests use it: the base of its test classes.

#include "dev_central.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace central_dev_test {

const QString clientId = QStringLiteral("panel-test");
const QByteArray clientSecret = "s3cret-for-tests";

struct Exchange {
    // Stays -1 when the request timed out; a connection that failed gives 0, as the reply then has
    // no status code.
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

// The part after the last slash: "enterprises/x/devices/ab" gives "ab".
QString idOf(const QJsonObject &device) {
    return device.value(QStringLiteral("name")).toString().section(QLatin1Char('/'), -1);
}

} // namespace central_dev_test

using namespace central_dev_test;

class CentralDevClient : public QObject {
protected:
    QNetworkAccessManager _nam;
    std::unique_ptr<DevCentral> _central;
    quint16 _port = 0;
    QDateTime _reference = QDateTime::currentDateTimeUtc();

    // A reference time set by the caller is kept, the credentials are always replaced. A failed
    // check in here leaves this function only, so the calling test goes on with port 0.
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
            // The wrong secret is the right one without its last character, so a comparison of the
            // beginning alone would accept it.
            request.setRawHeader("X-Instance-Client-Secret",
                                 creds == Creds::WrongSecret ? "s3cret-for-test" : clientSecret);
        }
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = _nam.sendCustomRequest(request, method, body);
        // The spy can be set up after sending because `finished` is emitted from the event loop,
        // which runs in wait().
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

    // Fetches the fleet anew on each call, so changes show; an unknown ID gives an empty object.
    QJsonObject _deviceById(const QString &id) {
        for (const auto value : devicesOf(_send("GET", "/api/devices").body))
            if (idOf(value.toObject()) == id)
                return value.toObject();
        return {};
    }
};

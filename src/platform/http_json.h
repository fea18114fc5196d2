#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>

#include <QNetworkReply>

// A reply of Central as the exchange rules see it: the HTTP status (-1 when the reply carried
// none) and the body bytes, whatever the declared content type.
struct HttpReply {
    int status = -1;
    QByteArray body;
};

// Whether an exchange that ended with this error and HTTP status (-1: none) failed in transport,
// as opposed to being answered. An answer is a reply with a status and a complete body, whatever
// error Qt derives from that status (404 gives ContentNotFoundError, 407 gives
// ProxyAuthenticationRequiredError). A transport failure is a reply without a status, or one
// whose connection failed or was cancelled while the body was still arriving.
bool isTransportFailure(QNetworkReply::NetworkError error, int status);

// Runs one request (start returns the reply object, already sent) and waits for it to finish.
// A transport failure of the HTTP client (connection refused, host not found, connect time-out,
// reset, certificate rejected, cancelled) raises ApiException(-1, the client's description, or
// "network error" when it has none). Any other failure passes through unchanged.
QCoro::Task<HttpReply> guardedSend(std::function<QNetworkReply *()> start);

// The status rules of every JSON exchange: a 2xx reply must be a JSON object; anything else is
// turned into an ApiException carrying Central's "detail" (or "message"), or the raw body.
// A 2xx reply that is JSON but not an object raises a TypeError.
QJsonObject decodeJsonOrThrow(const HttpReply &reply, const QString &baseUrl);

// The text form of a JSON value: a string gives its characters, a number its decimal text,
// true/false give "true"/"false", anything else its compact JSON.
QString jsonText(const QJsonValue &value);

class JsonArrayText;

// Compact JSON object text whose members keep the order in which they were added (QJsonObject
// sorts its keys, and Central's request bodies have a fixed member order).
class JsonText {
public:
    JsonText &add(const QString &key, const QJsonValue &value);
    // Nested ordered object or array.
    JsonText &add(const QString &key, const JsonText &object);
    JsonText &add(const QString &key, const JsonArrayText &array);
    // Adds a member whose value is already compact JSON text.
    JsonText &addRaw(const QString &key, const QByteArray &json);
    QByteArray toJson() const;

private:
    QByteArray _members;
};

// Compact JSON array text, for arrays whose elements are ordered objects.
class JsonArrayText {
public:
    JsonArrayText &append(const QJsonValue &value);
    JsonArrayText &append(const JsonText &object);
    // Appends an element that is already compact JSON text.
    JsonArrayText &appendRaw(const QByteArray &json);
    QByteArray toJson() const;

private:
    QByteArray _elements;
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Texts of the development Central's requests and replies, shared by its routes and endpoints.

// The reason phrase of an HTTP status ("Not Found").
QByteArray reasonPhrase(int status);
// The raw SHA-256 digest of `bytes`.
QByteArray sha256(QByteArrayView bytes);

// The exact text of a top-level member of a JSON object text that is known to be well formed
// (the last one when the key repeats), or nullopt when the object has no such member.
std::optional<QByteArray> rawMember(QByteArrayView json, const QString &key);
// The body as a JSON object, or nullopt when it is not one.
std::optional<QJsonObject> jsonObject(const QByteArray &body);
// A JSON number that is a whole number, or nullopt.
std::optional<qint64> integral(const QJsonValue &value);

// {"detail": …}, the body of Central's error replies.
QByteArray detailJson(const QString &detail);
// The HTML page a web server answers an error status with when no body is given.
QByteArray defaultErrorPage(int status);

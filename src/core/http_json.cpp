#include "core/http_json.h"

#include "core/activity.h"
#include "core/failure.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <optional>

namespace {
// QJsonDocument only parses arrays and objects; wrap the text in an array so that scalars
// (a bare JSON string on a 401, say) parse too.
std::optional<QJsonValue> parseAny(const QByteArray &text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// A reply that carries an HTTP status is an answer, whatever error Qt derives from that status
// (404 becomes ContentNotFoundError, say). Errors of the network and proxy layers are failures of
// the exchange even after a status arrived: the connection broke or the reply was cancelled
// before the body was complete.
bool isTransportFailure(QNetworkReply::NetworkError error, int status) {
    if (error == QNetworkReply::NoError)
        return false;
    return status < 0 || error < QNetworkReply::ContentAccessDenied;
}
} // namespace

QCoro::Task<HttpReply> guardedSend(std::function<QNetworkReply *()> start) {
    const Activity::Scope busy;
    QPointer<QNetworkReply> reply = start();
    if (!reply)
        throw ApiException(-1, QStringLiteral("network error"));
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpReply result;
    result.status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
    if (isTransportFailure(reply->error(), result.status)) {
        const QString description = reply->errorString();
        throw ApiException(-1,
                           description.isEmpty() ? QStringLiteral("network error") : description);
    }
    result.body = reply->readAll();
    co_return result;
}

QJsonObject decodeJsonOrThrow(const HttpReply &reply, const QString &baseUrl) {
    const int status = reply.status;
    if (status >= 200 && status <= 299) {
        // Large bodies are objects in practice: parse them directly, without the copy.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            return doc.object();
        if (error.error == QJsonParseError::NoError || parseAny(reply.body))
            throw TypeError(
                QStringLiteral("Central (%1) returned JSON that is not an object.").arg(baseUrl));
        throw ApiException(
            status, QStringLiteral("Central (%1) returned a non-JSON response.").arg(baseUrl));
    }
    const auto parsed = parseAny(reply.body);
    if (!parsed)
        throw ApiException(
            status, QStringLiteral("Unexpected %1 response from Central (%2) — is it actually "
                                   "running there?")
                        .arg(status)
                        .arg(baseUrl));
    if (parsed->isObject()) {
        const QJsonObject object = parsed->toObject();
        QJsonValue detail = object.value(QStringLiteral("detail"));
        if (detail.isUndefined() || detail.isNull())
            detail = object.value(QStringLiteral("message"));
        if (!detail.isUndefined() && !detail.isNull())
            throw ApiException(status, jsonText(detail));
    }
    throw ApiException(status, QString::fromUtf8(reply.body));
}

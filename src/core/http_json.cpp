#include "core/http_json.h"

#include "core/failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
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
} // namespace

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

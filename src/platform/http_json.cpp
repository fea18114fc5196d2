#include "http_json.h"

#include "activity.h"
#include "failure.h"
#include "huge_pages.h"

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

// The errors Qt derives from an HTTP status: everything from ContentAccessDenied on, and the
// one proxy-layer error that a 407 status gives. Every other error is raised by the network or
// proxy layer itself, before or while the reply arrives.
bool derivedFromStatus(QNetworkReply::NetworkError error) {
    return error >= QNetworkReply::ContentAccessDenied ||
           error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// How much of a body the reply holds before the network thread waits for it to be taken over.
constexpr qint64 readChunk = qint64(256) << 10;
// The most room reserved at once for a body from its declared length; a larger body still
// arrives in full, growing as it comes.
constexpr qint64 maxReservedBody = qint64(256) << 20;

// Spare room behind a body's last byte: the JSON readers look up to 64 bytes past the end.
constexpr qint64 spareBehindBody = 64;
// Room for a body of the declared length, in huge pages where the system offers them.
void reserveBody(QByteArray &body, qint64 declared) {
    body.reserve(qsizetype(declared + spareBehindBody));
    adviseHugePages(body.data(), std::size_t(body.capacity()));
}

// Takes over what has arrived of the body, straight into place behind what came before.
void takeBody(QNetworkReply *reply, QByteArray &body) {
    if (body.isEmpty()) {
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > 0 && declared <= maxReservedBody)
            reserveBody(body, declared);
    }
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype start = body.size();
    body.resize(start + available);
    const qint64 got = reply->read(body.data() + start, available);
    body.resize(start + std::max<qint64>(got, 0));
}
} // namespace

bool isTransportFailure(QNetworkReply::NetworkError error, int status) {
    return status < 0 || (error != QNetworkReply::NoError && !derivedFromStatus(error));
}

QCoro::Task<HttpReply> guardedSend(std::function<QNetworkReply *()> start) {
    const Activity::Scope busy;
    QPointer<QNetworkReply> reply = start();
    if (!reply)
        throw ApiException(-1, QStringLiteral("network error"));
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    // The body is taken over a little at a time as it arrives. The fleet reply is tens of
    // megabytes: left to pile up in the reply and copied out at the end (through Qt's own copies,
    // with a fresh page faulted in for every 4 KB), it holds up the UI thread for half a second.
    // A bounded read buffer makes the network thread wait until each piece has been taken.
    reply->setReadBufferSize(readChunk);
    auto body = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [r = reply.data(), body] {
        try {
            takeBody(r, *body);
        } catch (...) {
            // Out of memory: the exchange fails, not the event loop. Aborted from the event loop,
            // so that the awaiting coroutine does not end while this handler runs.
            QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpReply result;
    result.status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
    if (isTransportFailure(reply->error(), result.status)) {
        const QString description = reply->errorString();
        const QString text = description.isEmpty() ? QStringLiteral("network error") : description;
        // Aborted by the panel, not by the network: the request may have been acted on.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw NoReplyError(-1, text);
        throw ApiException(-1, text);
    }
    takeBody(reply, *body);
    result.body = std::move(*body);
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

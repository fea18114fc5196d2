// The exchange rule (decodeJsonOrThrow): for any status and body the outcome is a JSON object
// (2xx and a JSON object only), a TypeError (2xx JSON that is not an object) or an ApiException
// carrying that status and one of the messages of the failure table.
#include "fuzz_support.h"
#include "http_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString baseUrl = QStringLiteral("http://central.test:8000/");

// Statuses worth telling apart, chosen by the first byte of the input; most inputs get 200.
int statusFor(uint8_t selector) {
    static const int statuses[] = {-1,  0,   100, 199, 201, 204, 299, 300, 302, 400, 401, 403,
                                   404, 407, 409, 418, 422, 500, 502, 503, 599, 600, 999};
    constexpr int count = int(sizeof statuses / sizeof statuses[0]);
    return selector < count ? statuses[selector] : 200;
}

// The body as one JSON value of any kind, or none when it is not JSON.
std::optional<QJsonValue> anyJson(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const int status = statusFor(data[0]);
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool success = status >= 200 && status <= 299;
    const QJsonDocument direct = QJsonDocument::fromJson(body);

    try {
        const QJsonObject object = decodeJsonOrThrow(HttpReply{status, body}, baseUrl);
        if (!success || !direct.isObject() || object != direct.object())
            oracleFailed(QStringLiteral("%1 accepted as an object").arg(status));
    } catch (const TypeError &) {
        if (!success || direct.isObject() || !anyJson(body))
            oracleFailed(QStringLiteral("%1 raised a TypeError").arg(status));
    } catch (const ApiException &e) {
        if (e.statusCode() != status)
            oracleFailed(QStringLiteral("status %1 raised as %2").arg(status).arg(e.statusCode()));
        const std::optional<QJsonValue> json = anyJson(body);
        if (success) {
            if (json ||
                e.message() !=
                    QStringLiteral("Central (%1) returned a non-JSON response.").arg(baseUrl))
                oracleFailed(QStringLiteral("2xx failure: %1").arg(e.toString()));
            return 0;
        }
        QString expected;
        if (!json) {
            expected = QStringLiteral("Unexpected %1 response from Central (%2) — is it actually "
                                      "running there?")
                           .arg(status)
                           .arg(baseUrl);
        } else {
            QJsonValue detail = json->toObject().value(QLatin1String("detail"));
            if (detail.isUndefined() || detail.isNull())
                detail = json->toObject().value(QLatin1String("message"));
            const bool hasDetail = json->isObject() && !detail.isUndefined() && !detail.isNull();
            expected = hasDetail ? jsonText(detail) : QString::fromUtf8(body);
        }
        if (e.message() != expected)
            oracleFailed(QStringLiteral("%1 gave \"%2\", expected \"%3\"")
                             .arg(status)
                             .arg(e.message(), expected));
    } catch (const std::exception &e) {
        oracleFailed(QStringLiteral("unexpected failure: %1").arg(failureText(e)));
    }
    return 0;
}

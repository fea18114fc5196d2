/*
 * Builds an Enrollment from a decoded reply, passing each member through one helper that treats
 * missing and null alike.
 */
#include "enrollment.h"

#include "http_json.h"

#include <QJsonValue>

namespace {
std::optional<QString> optionalText(const QJsonObject &json, QLatin1String key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return jsonText(value);
}
} // namespace

Enrollment::Enrollment(QString qrCode, std::optional<QString> tokenValue,
                       std::optional<QString> expires)
    : _qrCode(std::move(qrCode))
    , _tokenValue(std::move(tokenValue))
    , _expires(std::move(expires)) {}

Enrollment Enrollment::fromJson(const QJsonObject &json) {
    // Only the QR text loses the difference between absent and empty: a null "qr_code" gives "", a
    // null "expires" stays nullopt.
    return Enrollment(optionalText(json, QLatin1String("qr_code")).value_or(QString()),
                      optionalText(json, QLatin1String("token_value")),
                      optionalText(json, QLatin1String("expires")));
}

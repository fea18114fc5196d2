#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// Central's answer to one enrollment-token request. Only the QR payload matters to the panel; the
// token and its expiry are kept as text for whoever wants to show them.
class Enrollment {
public:
    Enrollment() = default;
    explicit Enrollment(QString qrCode, std::optional<QString> tokenValue = std::nullopt,
                        std::optional<QString> expires = std::nullopt);

    // Reads the decoded reply. "qr_code": a string is taken unchanged, any other non-null value
    // becomes its text form (a number its decimal text), missing or null gives the empty text.
    // "token_value" and "expires" are read as text when present and not null. Never fails.
    static Enrollment fromJson(const QJsonObject &json);

    // The provisioning payload to show as a QR code; empty when Central sent none.
    const QString &qrCode() const { return _qrCode; }
    const std::optional<QString> &tokenValue() const { return _tokenValue; }
    const std::optional<QString> &expires() const { return _expires; }

    bool operator==(const Enrollment &other) const = default;

private:
    QString _qrCode;
    std::optional<QString> _tokenValue;
    std::optional<QString> _expires;
};

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One managed Android device as the panel shows it, read from an AMAPI device resource.
class Device {
public:
    Device() = default;
    Device(QString id, QString model, QString androidVersion, QString state,
           std::optional<QDateTime> lastStatusReportTime, bool policyCompliant);

    // Reads one item of Central's "devices" array. Raises TypeError when "hardwareInfo" or
    // "softwareInfo" is present, not null and not an object.
    static Device fromAmapi(const QJsonObject &json);

    const QString &id() const { return _id; }
    const QString &model() const { return _model; }
    const QString &androidVersion() const { return _androidVersion; }
    const QString &state() const { return _state; }
    const std::optional<QDateTime> &lastStatusReportTime() const { return _lastStatusReportTime; }
    bool policyCompliant() const { return _policyCompliant; }

    // model unless it is empty or "—", else id.
    QString friendlyName() const;
    // No report, or the last one more than 24 hours before now. Computed at each call.
    bool isStale(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    bool isOnline(const QDateTime &now = QDateTime::currentDateTimeUtc()) const {
        return !isStale(now);
    }

    bool operator==(const Device &other) const = default;

private:
    QString _id;
    QString _model;
    QString _androidVersion;
    QString _state;
    std::optional<QDateTime> _lastStatusReportTime;
    bool _policyCompliant = true;
};

// The person a device is assigned to; kept in the local database only.
class Assignment {
public:
    Assignment() = default;
    Assignment(std::optional<QString> userName, std::optional<QString> userEmail)
        : _userName(std::move(userName))
        , _userEmail(std::move(userEmail)) {}
    // The device is assigned to nobody.
    static const Assignment &empty();

    const std::optional<QString> &userName() const { return _userName; }
    const std::optional<QString> &userEmail() const { return _userEmail; }
    bool isSet() const { return _userName.has_value() && !_userName->isEmpty(); }

    bool operator==(const Assignment &other) const = default;

private:
    std::optional<QString> _userName;
    std::optional<QString> _userEmail;
};

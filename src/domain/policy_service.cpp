/*
 * Translates between a device's policy and Central's requests. Loading turns the reply's policy
 * object into a DevicePolicy; saving fixes the body and the list of changed settings first, then
 * lets `recordedExchange` run the two requests and record them. Each coroutine copies the shared
 * pointers it needs across a wait, so it does not depend on the service outliving it.
 */
#include "policy_service.h"

#include "central_gateway.h"
#include "failure.h"
#include "history_log.h"

#include <QJsonDocument>

#include <QJsonObject>
#include <QJsonValue>

PolicyService::PolicyService(std::shared_ptr<CentralGateway> gateway,
                             std::shared_ptr<HistoryLog> history)
    : _gateway(std::move(gateway))
    , _history(std::move(history)) {}

QString PolicyService::policyIdFor(const QString &deviceId) {
    return QStringLiteral("device-") + deviceId;
}

QCoro::Task<DevicePolicy> PolicyService::load(QString deviceId) {
    const auto gateway = _gateway;
    const QJsonObject reply = co_await gateway->getPolicy(policyIdFor(deviceId));
    const QJsonValue policy = reply.value(QLatin1String("policy"));
    if (policy.isUndefined() || policy.isNull())
        co_return DevicePolicy::fromJson(QJsonObject());
    if (!policy.isObject())
        throw TypeError(QStringLiteral("Central's \"policy\" is not a JSON object."));
    co_return DevicePolicy::fromJson(policy.toObject());
}

QString PolicyService::changedSettings(const DevicePolicy &after,
                                       const std::optional<DevicePolicy> &before) {
    // Both sides are compared as the JSON that would be sent, so a difference that does not reach
    // the body does not count.
    const QJsonObject now = QJsonDocument::fromJson(after.toBody()).object();
    const QJsonObject then =
        before ? QJsonDocument::fromJson(before->toBody()).object() : QJsonObject();
    QStringList keys;
    const auto consider = [&](const QString &key) {
        // A key missing on one side reads as undefined there and so differs from whatever the
        // other side holds.
        if (!keys.contains(key) && (!before || now.value(key) != then.value(key)))
            keys << key;
    };
    for (const QString &key : now.keys())
        consider(key);
    // Finds the settings that `after` no longer contains.
    for (const QString &key : then.keys())
        consider(key);
    return keys.isEmpty() ? QStringLiteral("no setting changed") : keys.join(QStringLiteral(", "));
}

QCoro::Task<void> PolicyService::save(QString deviceId, DevicePolicy policy,
                                      std::optional<DevicePolicy> before) {
    const auto gateway = _gateway;
    const QString policyId = policyIdFor(deviceId);
    const QByteArray body = policy.toBody();
    // The coroutine reads its captures from this lambda object, so `send` must stay alive until
    // the exchange below has finished.
    auto send = [gateway, deviceId, policyId, body]() -> QCoro::Task<void> {
        co_await gateway->patchPolicy(policyId, body);
        co_await gateway->setDevicePolicy(deviceId, policyId);
    };
    const QString details = _history ? changedSettings(policy, before) : QString();
    co_await recordedExchange(_history, deviceId, QStringLiteral("policy"), details, send);
}

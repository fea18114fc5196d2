#include "policy_service.h"

#include "central_gateway.h"
#include "failure.h"

#include <QJsonObject>
#include <QJsonValue>

PolicyService::PolicyService(std::shared_ptr<CentralGateway> gateway)
    : _gateway(std::move(gateway)) {}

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

QCoro::Task<void> PolicyService::save(QString deviceId, DevicePolicy policy) {
    const auto gateway = _gateway;
    const QString policyId = policyIdFor(deviceId);
    const QByteArray body = policy.toBody();
    co_await gateway->patchPolicy(policyId, body);
    co_await gateway->setDevicePolicy(deviceId, policyId);
}

#pragma once

#include "device_policy.h"

#include <QCoroTask>
#include <QString>
#include <memory>

class CentralGateway;

// A device's policy in the panel's own terms: loaded from Central as a DevicePolicy, saved back
// as its AMAPI body and then applied to the device. Every device has a Central policy of its own,
// whose ID follows from the device ID. Keeps no state between calls; failures of the gateway
// reach the caller unchanged.
class PolicyService {
public:
    explicit PolicyService(std::shared_ptr<CentralGateway> gateway);

    // "device-" followed by the device ID.
    static QString policyIdFor(const QString &deviceId);

    // The device's policy. A reply whose "policy" is absent or null gives the default record; a
    // "policy" that is neither that nor an object raises TypeError, and so does a policy that
    // DevicePolicy::fromJson refuses.
    QCoro::Task<DevicePolicy> load(QString deviceId);

    // Stores the policy under the device's policy ID, then has Central apply it to the device.
    // The body is written before the first request, so edits made while the save waits do not
    // reach it. When storing fails the device's policy is not requested to change.
    QCoro::Task<void> save(QString deviceId, DevicePolicy policy);

private:
    std::shared_ptr<CentralGateway> _gateway;
};

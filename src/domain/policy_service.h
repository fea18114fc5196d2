#pragma once

#include "device_policy.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class CentralGateway;
class HistoryLog;

// A device's policy in the panel's own terms: loaded from Central as a DevicePolicy, saved back
// as its AMAPI body and then applied to the device. Every device has a Central policy of its own,
// whose ID follows from the device ID. Keeps no state between calls; failures of the gateway
// reach the caller unchanged. Every save is recorded in `history` (when given) with the settings
// it changed and its outcome.
class PolicyService {
public:
    explicit PolicyService(std::shared_ptr<CentralGateway> gateway,
                           std::shared_ptr<HistoryLog> history = nullptr);

    // "device-" followed by the device ID.
    static QString policyIdFor(const QString &deviceId);

    // The device's policy. A reply whose "policy" is absent or null gives the default record; a
    // "policy" that is neither that nor an object raises TypeError, and so does a policy that
    // DevicePolicy::fromJson refuses.
    QCoro::Task<DevicePolicy> load(QString deviceId);

    // Stores the policy under the device's policy ID, then has Central apply it to the device.
    // The body is written before the first request, so edits made while the save waits do not
    // reach it. When storing fails the device's policy is not requested to change. `before` is
    // the policy as it was loaded: the history names the settings that differ from it (without
    // it, every setting the body holds).
    QCoro::Task<void> save(QString deviceId, DevicePolicy policy,
                           std::optional<DevicePolicy> before = std::nullopt);

    // The keys of the policy body whose values differ between the two, sorted by name (every key of
    // `after` when there is no `before`), joined by ", "; "no setting changed" when none differs.
    // Names only: a value (a Wi-Fi passphrase) never appears.
    static QString changedSettings(const DevicePolicy &after,
                                   const std::optional<DevicePolicy> &before);

private:
    std::shared_ptr<CentralGateway> _gateway;
    std::shared_ptr<HistoryLog> _history;
};

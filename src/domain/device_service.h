#pragma once

#include "device.h"
#include "device_resource_reader.h"
#include "enrollment.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class CentralGateway;
class HistoryLog;

// The fleet in the panel's own terms: the device list, commands, wipes and enrollment tokens,
// over the gateway.
// Failures of the gateway reach the caller unchanged. Commands, wipes and enrollment tokens are
// recorded in `history` (when given) with their outcome, whoever asked for them: the fleet
// screen's menu, a bulk action or the command line.
class DeviceService {
public:
    explicit DeviceService(std::shared_ptr<CentralGateway> gateway,
                           std::shared_ptr<HistoryLog> history = nullptr);

    // The fleet in Central's order: every item of the reply's "devices" that is a JSON object,
    // read by Device::fromAmapi. The reply is parsed on a worker thread; the task resumes on the
    // calling thread.
    QCoro::Task<std::vector<Device>> list();
    // One device's whole resource, taken from the fleet reply (Central has no endpoint for one
    // device) without building the others; none when the fleet no longer holds the device.
    QCoro::Task<std::optional<DeviceResource>> resource(QString deviceId);
    // Sends a command (LOCK, REBOOT, …) to a device.
    QCoro::Task<void> command(QString deviceId, QString type);
    QCoro::Task<void> wipe(QString deviceId);
    // Asks Central for a fresh enrollment token for a fleet of deviceCount devices and reads the
    // reply with Enrollment::fromJson.
    QCoro::Task<Enrollment> createEnrollment(int deviceCount);

private:
    std::shared_ptr<CentralGateway> _gateway;
    std::shared_ptr<HistoryLog> _history;
};

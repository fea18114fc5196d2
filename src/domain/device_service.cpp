/*
 * Turns fleet requests into gateway calls in two shapes. Reads fetch the whole fleet reply and
 * move it into an off-thread reader, without touching the history. Changes wrap their gateway call
 * in a callable and pass it to recordedExchange together with the history.
 */
#include "device_service.h"

#include "central_gateway.h"
#include "fleet_reader.h"
#include "history_log.h"

DeviceService::DeviceService(std::shared_ptr<CentralGateway> gateway,
                             std::shared_ptr<HistoryLog> history)
    : _gateway(std::move(gateway))
    , _history(std::move(history)) {}

QCoro::Task<std::vector<Device>> DeviceService::list() {
    // The local copy keeps the gateway alive across both awaits, even if this service is destroyed
    // meanwhile; after the first await no member is read.
    const auto gateway = _gateway;
    HttpReply reply = co_await gateway->listDevicesReply();
    co_return co_await readFleetOffThread(std::move(reply), gateway->baseUrl());
}

QCoro::Task<std::optional<DeviceResource>> DeviceService::resource(QString deviceId) {
    const auto gateway = _gateway;
    HttpReply reply = co_await gateway->listDevicesReply();
    co_return co_await readDeviceResourceOffThread(std::move(reply), gateway->baseUrl(),
                                                   std::move(deviceId));
}

QCoro::Task<void> DeviceService::command(QString deviceId, QString type) {
    const auto gateway = _gateway;
    auto send = [gateway, deviceId, type]() {
        return gateway->command(deviceId, type);
    };
    co_await recordedExchange(_history, deviceId, QStringLiteral("command"), type, send);
}

QCoro::Task<void> DeviceService::wipe(QString deviceId) {
    const auto gateway = _gateway;
    auto send = [gateway, deviceId]() {
        return gateway->wipeDevice(deviceId);
    };
    co_await recordedExchange(_history, deviceId, QStringLiteral("wipe"), QString(), send);
}

QCoro::Task<Enrollment> DeviceService::createEnrollment(int deviceCount) {
    const auto gateway = _gateway;
    // The reply (and its token) stays out of the history: the row tells that a token was made.
    QJsonObject reply;
    // The callable yields no value, so the decoded reply comes back through the reference; `reply`
    // lives in this coroutine's frame, which stays in place while the exchange is awaited.
    auto send = [gateway, deviceCount, &reply]() -> QCoro::Task<void> {
        reply = co_await gateway->createEnrollment(deviceCount);
    };
    co_await recordedExchange(_history, QString(), QStringLiteral("enrollment"), QString(), send);
    co_return Enrollment::fromJson(reply);
}

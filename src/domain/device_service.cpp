#include "device_service.h"

#include "central_gateway.h"
#include "fleet_reader.h"

DeviceService::DeviceService(std::shared_ptr<CentralGateway> gateway)
    : _gateway(std::move(gateway)) {}

QCoro::Task<std::vector<Device>> DeviceService::list() {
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
    co_await gateway->command(std::move(deviceId), std::move(type));
}

QCoro::Task<void> DeviceService::wipe(QString deviceId) {
    const auto gateway = _gateway;
    co_await gateway->wipeDevice(std::move(deviceId));
}

QCoro::Task<Enrollment> DeviceService::createEnrollment(int deviceCount) {
    const auto gateway = _gateway;
    const QJsonObject reply = co_await gateway->createEnrollment(deviceCount);
    co_return Enrollment::fromJson(reply);
}

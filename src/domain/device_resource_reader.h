#pragma once

#include "http_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

// One device's resource taken out of Central's fleet reply (GET /api/devices), which is the only
// place Central relays it. The reply of a large fleet is tens of megabytes: the reading walks it
// with simdjson, looks at each device's "name" (or "id") only, and parses the one resource it is
// after; no other device is built. Whatever the fast walk does not handle (failures, a status
// other than 2xx, unusual JSON) goes through the reference reading over QJsonDocument, so that a
// reply the fleet reading refuses is refused here with the same failure.
//
// The device is found by the fleet's rule for its ID (the last segment of "name", else "id");
// when several items carry the ID, the first counts.

struct DeviceResource {
    QJsonObject resource;
    // The resource's JSON text as Central sent it (from the reference reading: as Qt writes it).
    QByteArray raw;
};

// None when the fleet holds no such device. Raises what the fleet reading raises for the reply.
// A plain function, safe on any thread.
std::optional<DeviceResource> readDeviceResource(const HttpReply &reply, const QString &baseUrl,
                                                 const QString &deviceId);
std::optional<DeviceResource> readDeviceResourceReference(const HttpReply &reply,
                                                          const QString &baseUrl,
                                                          const QString &deviceId);

// readDeviceResource on a worker thread; resumes on the calling thread. The memory the reading
// used is handed back to the system before it resumes.
QCoro::Task<std::optional<DeviceResource>>
readDeviceResourceOffThread(HttpReply reply, QString baseUrl, QString deviceId);

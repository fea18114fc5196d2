#pragma once

#include "device.h"
#include "http_json.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

// Reading Central's fleet reply (GET /api/devices) into device records.
//
// The reply of a large fleet is tens of megabytes of JSON; building a QJsonDocument for it costs
// several times its size in memory and most of a second. readFleet reads the body in place
// instead, with a strict JSON cursor (a large fleet in two halves on two threads), and builds only
// the devices.
// Its result is, by construction and by test, the one of readFleetReference: the exchange rules
// (decodeJsonOrThrow), then the member "devices" (absent or null: no devices; not an array:
// TypeError), then every item that is a JSON object, in order, through Device::fromAmapi. Whatever
// the fast reading does not handle itself (failures, unusual JSON that only Qt's parser accepts,
// members it would have to render) goes through the reference reading, so results and failures are
// always the reference ones.
//
// Both are plain functions over their arguments and safe to call on any thread.
std::vector<Device> readFleet(const HttpReply &reply, const QString &baseUrl);
std::vector<Device> readFleetReference(const HttpReply &reply, const QString &baseUrl);

// readFleet on a worker thread; resumes on the calling thread with the devices or the failure.
// The memory the reading used is handed back to the system before it resumes.
QCoro::Task<std::vector<Device>> readFleetOffThread(HttpReply reply, QString baseUrl);

// The fast reading of a 2xx body alone: none when it leaves the body to the reference reading.
// Exposed so that tests and the benchmark can check that ordinary replies do not fall back.
std::optional<std::vector<Device>> readFleetFast(const QByteArray &body);

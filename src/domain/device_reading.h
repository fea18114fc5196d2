#pragma once

#include "device.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

// The members of one AMAPI device resource that the device record is built from, each already in
// its text form (none when the member is absent or null). Device::fromAmapi fills it from a
// QJsonObject and the fast fleet reader from the text in place, so both build devices by the same
// rules.
struct DeviceMembers {
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<QString> model;
    std::optional<QString> state;
    std::optional<QString> appliedState;
    std::optional<QString> lastStatusReportTime;
    // "hardwareInfo" / "softwareInfo" is an object (absent and null both count as not present).
    bool hasHardwareInfo = false;
    std::optional<QString> hardwareModel;
    bool hasSoftwareInfo = false;
    std::optional<QString> androidVersion;
    // "policyCompliant" is the JSON value false.
    bool policyCompliantFalse = false;
};

Device deviceFromMembers(const DeviceMembers &members);

// ISO-8601 date and time as AMAPI writes it (RFC 3339, "Z" or an offset, any number of fraction
// digits, kept to the millisecond), also without zone (local time) or without time (local
// midnight). Anything else, the empty text included, gives none.
std::optional<QDateTime> parseReportTime(QStringView text);

#pragma once

#include "sample_random.h"

#include <QByteArray>
#include <QByteArrayView>

// What the sample devices report beside their facts: the apps, the battery events, the security
// posture and, for non-compliant devices, what they do not apply.

// What a device reports beside its facts, drawn from the device's own stream as the device is
// generated (so the facts draw what they always drew).
struct ReportDraws {
    bool nonCompliant = false;
    int passwordLength = 0; // the current value of the password rule it does not meet
    int batteryLevel = 0;
    qint64 lastSeen = 0;
    bool atRisk = false;
};

// The members "nonComplianceDetails" (non-compliant devices only), "powerManagementEvents",
// "securityPosture" and "applicationReports", as JSON members without the braces.
QByteArray reportMembers(const ReportDraws &draws, Random &random);

// The same members with values of the wrong JSON type, for the wrong_types fault.
extern const QByteArrayView wrongTypeMembers;

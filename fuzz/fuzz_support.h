/*
 * Turns a reading of devices into a value that can be compared, so a fuzz target can run two
 * readings of one input and check that they agree. fleetOutcomeOf catches what a reading throws
 * and keeps it as text, describe words an outcome for the report, and oracleFailed prints that
 * report and aborts.
 */
#pragma once

#include "device.h"
#include "failure.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

// What a reading produced: its devices, or the kind and text form of its failure.
struct FleetOutcome {
    std::vector<Device> devices;
    QString failure;
    bool operator==(const FleetOutcome &) const = default;
};

// Each prefix becomes part of the compared text, so a TypeError never equals an ApiException with
// the same wording. It also keeps failure from being empty, which is how describe tells a failed
// reading from one without devices.
template <class Read> FleetOutcome fleetOutcomeOf(Read read) {
    FleetOutcome outcome;
    try {
        outcome.devices = read();
    } catch (const ApiException &e) {
        outcome.failure = QStringLiteral("ApiException: ") + e.toString();
    } catch (const TypeError &e) {
        outcome.failure = QStringLiteral("TypeError: ") + e.toString();
    } catch (const std::exception &e) {
        outcome.failure = QStringLiteral("other: ") + failureText(e);
    }
    return outcome;
}

// A broken oracle is a finding: say what differed and stop the run with a crash report.
[[noreturn]] inline void oracleFailed(const QString &what) {
    std::fprintf(stderr, "oracle failed: %s\n", qPrintable(what));
    std::abort();
}

inline QString describe(const Device &d) {
    return QStringLiteral("{id=%1 model=%2 android=%3 state=%4 report=%5 compliant=%6}")
        .arg(d.id(), d.model(), d.androidVersion(), d.state(),
             d.lastStatusReportTime() ? d.lastStatusReportTime()->toString(Qt::ISODateWithMs)
                                      : QStringLiteral("none"))
        .arg(d.policyCompliant());
}

inline QString describe(const FleetOutcome &outcome) {
    if (!outcome.failure.isEmpty())
        return outcome.failure;
    QString text = QStringLiteral("%1 devices:").arg(outcome.devices.size());
    for (const Device &device : outcome.devices)
        text += QLatin1Char(' ') + describe(device);
    return text;
}

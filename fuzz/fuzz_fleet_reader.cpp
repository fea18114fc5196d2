// The fleet reader: the fast reading of a 2xx fleet reply gives exactly what the
// reference reading gives, devices or failure, for any body.
#include "fleet_reader.h"
#include "fuzz_support.h"

#include <simdjson.h>

namespace {
const QString baseUrl = QStringLiteral("http://127.0.0.1:8000");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const HttpReply reply{200, body};
    const FleetOutcome reference =
        fleetOutcomeOf([&] { return readFleetReference(reply, baseUrl); });

    // Once as received, once with room for simdjson's padding in place (as the worker reads it).
    const FleetOutcome fast = fleetOutcomeOf([&] { return readFleet(reply, baseUrl); });
    HttpReply padded{200, body};
    padded.body.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    const FleetOutcome fastPadded = fleetOutcomeOf([&] { return readFleet(padded, baseUrl); });

    if (!(fast == reference))
        oracleFailed(QStringLiteral("fast reading %1\nreference %2")
                         .arg(describe(fast), describe(reference)));
    if (!(fastPadded == reference))
        oracleFailed(QStringLiteral("fast reading in place %1\nreference %2")
                         .arg(describe(fastPadded), describe(reference)));
    return 0;
}

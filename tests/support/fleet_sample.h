#pragma once

#include <QByteArray>
#include <QtGlobal>

// Central's fleet reply for tests and benchmarks: {"devices":[…]} with `count` AMAPI device
// resources of 1–3 KB each, as a real enterprise reports them (nested hardware and software
// facts, network details, status samples, events). Deterministic for a given seed.
//
// With `varied`, devices also carry the odd shapes a reader must survive: members missing, null
// or of another JSON type, repeated keys, escaped and non-ASCII text, several time formats, and
// items in the array that are not objects.
QByteArray sampleFleetJson(int count, quint32 seed, bool varied);

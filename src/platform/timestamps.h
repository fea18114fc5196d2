#pragma once

#include <QString>
#include <chrono>

// Local date and time as ISO 8601 text without a zone designator: "yyyy-MM-ddTHH:mm:ss.zzz",
// followed by three more digits of microseconds only when those are not all zero
// (2025-03-14T09:26:53.589 or 2025-03-14T09:26:53.589793). Used for the created_at and
// updated_at columns of the local database.
QString localIsoTimestamp();
QString localIsoTimestamp(std::chrono::system_clock::time_point time);

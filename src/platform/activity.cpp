/*
 * Keeps one process-wide atomic counter; relaxed ordering keeps the count exact but orders no
 * other memory.
 */
#include "activity.h"

#include <atomic>

namespace {
std::atomic<int> g_pending{0};
}

void Activity::begin() {
    g_pending.fetch_add(1, std::memory_order_relaxed);
}

void Activity::end() {
    g_pending.fetch_sub(1, std::memory_order_relaxed);
}

int Activity::pending() {
    return g_pending.load(std::memory_order_relaxed);
}

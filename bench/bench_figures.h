#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <algorithm>
#include <vector>

// The figures the benchmarks print, and the way they wait for a coroutine.

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double maxOf(const std::vector<double> &values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Runs `task` to its end, then sets `done` and quits `loop`. A plain event loop is used to wait
// (awaitTask's polling sleeps between rounds, which a stall watch would see).
inline QCoro::Task<void> quitWhenDone(QCoro::Task<void> task, QEventLoop *loop, bool *done) {
    co_await std::move(task);
    *done = true;
    loop->quit();
}

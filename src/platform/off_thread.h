#pragma once

#include <QThreadPool>
#include <memory>
#include <utility>

// A fleet, its search texts, its assignments and its report figures are tens of thousands of
// strings and entries; freeing them takes the UI thread tens of milliseconds on a slow machine.
// These helpers free such values on a worker instead.

// Shares `value`; whoever lets go of it last frees it on a worker.
template <class T> std::shared_ptr<const T> freedOffThread(T value) {
    return std::shared_ptr<const T>(new T(std::move(value)), [](const T *held) {
        QThreadPool::globalInstance()->start([held] { delete held; });
    });
}

// Frees `value` on a worker now.
template <class T> void releaseOffThread(T value) {
    QThreadPool::globalInstance()->start([value = std::move(value)]() mutable {
        [[maybe_unused]] const T released = std::move(value);
    });
}

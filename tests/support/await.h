/*
 * Lets a test call a coroutine as if it were an ordinary blocking function. awaitTask wraps the
 * task in a small capturing coroutine, which stores the value or the exception and then raises a
 * done flag, while the test spins Qt's event loop until it sees that flag. Void tasks have a
 * wrapper of their own because they leave no value to store.
 */
#pragma once

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until a coroutine finishes (at most timeoutMs) and hands back its result,
// rethrowing its failure. QCoro::waitFor() never returns for a task that throws, so tests use this.
namespace testing_support {

template <class T>
QCoro::Task<void> captureTask(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out,
                              std::shared_ptr<std::exception_ptr> error,
                              std::shared_ptr<bool> done) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task,
                                     std::shared_ptr<std::exception_ptr> error,
                                     std::shared_ptr<bool> done) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

} // namespace testing_support

template <class T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 15000) {
    // Shared with the wrapper coroutine rather than kept on this stack, so a task that finishes
    // after the timeout has thrown still writes to live memory.
    auto done = std::make_shared<bool>(false);
    auto error = std::make_shared<std::exception_ptr>();
    if constexpr (std::is_void_v<T>) {
        auto runner = testing_support::captureVoid(std::move(task), error, done);
        if (!QTest::qWaitFor([&] { return *done; }, timeoutMs))
            throw std::runtime_error("awaitTask: timed out");
        if (*error)
            std::rethrow_exception(*error);
    } else {
        auto out = std::make_shared<std::optional<T>>();
        auto runner = testing_support::captureTask<T>(std::move(task), out, error, done);
        if (!QTest::qWaitFor([&] { return *done; }, timeoutMs))
            throw std::runtime_error("awaitTask: timed out");
        if (*error)
            std::rethrow_exception(*error);
        // The optional surely holds a value here: a task that threw left it empty, but its
        // exception was rethrown above.
        return std::move(**out);
    }
}

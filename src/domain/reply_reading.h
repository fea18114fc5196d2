#pragma once

#include "central_client.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

// The thread large replies are read on: one reading at a time, whichever screen asked, so that
// overlapping readings (a Refresh pressed again, the details read while the fleet loads) do not
// add up their peak memory.
QThreadPool &replyReadingPool();

// Gives the body room behind its last byte for the JSON readers' padding, in place (usually
// there already: the client reserves it; else a realloc, usually without a copy).
void padForReading(QByteArray &body);

// Returns the pages freed by a reading to the system (its thread's malloc arena).
void releaseReadingMemory();

// Runs `read(reply)` on the reading thread: pads the body first, frees it and the reading's
// memory after. The result, or `read`'s failure, reaches the caller.
template <class Result, class Read>
QCoro::Task<Result> readReplyOffThread(HttpReply reply, Read read) {
    struct Outcome {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    auto job = [reply = std::move(reply), read = std::move(read)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        padForReading(reply.body);
        try {
            outcome->result.emplace(read(std::as_const(reply)));
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        reply.body = QByteArray();
        releaseReadingMemory();
        return outcome;
    };
    const std::shared_ptr<Outcome> outcome =
        co_await QtConcurrent::run(&replyReadingPool(), std::move(job));
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(*outcome->result);
}

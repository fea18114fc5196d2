#pragma once

#include "activity.h"
#include "failure.h"
#include "view_status.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>

// The load sequence every screen controller follows: Loading with the error cleared (notified),
// the controller's own steps, then Ready, or Error with the failure's text after `errorPrefix`.
// `steps` returns false when the controller went away while it waited; the sequence then touches
// nothing and yields false. Otherwise it yields true, and the caller notifies once it has done any
// steps of its own. `status` and `error` are the controller's members.
//
// `steps` is taken by value and kept in this coroutine's frame for as long as its own coroutine
// runs; bind it to a variable before the call (a capturing lambda written inside a co_await
// expression is destroyed twice by g++ 12).
template <class Controller, class Steps>
QCoro::Task<bool> runScreenLoad(Controller *controller, ViewStatus &status,
                                std::optional<QString> &error, Steps steps,
                                QString errorPrefix = {}) {
    QPointer<Controller> self(controller);
    const Activity::Scope busy;
    status = ViewStatus::Loading;
    error.reset();
    emit controller->changed();
    try {
        const bool alive = co_await steps();
        if (!alive || !self)
            co_return false;
        status = ViewStatus::Ready;
    } catch (...) {
        if (!self)
            co_return false;
        error = errorPrefix + failureText(std::current_exception());
        status = ViewStatus::Error;
    }
    co_return true;
}

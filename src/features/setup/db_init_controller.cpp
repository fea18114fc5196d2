/*
 * Runs the database initialisation as a detached coroutine and turns its outcome into either a
 * single ready signal or an error text with busy cleared.
 */
#include "db_init_controller.h"

#include "failure.h"
#include "local_database.h"

#include <QPointer>

DbInitController::DbInitController(QObject *parent)
    : QObject(parent) {}

void DbInitController::start() {
    _start();
}

QCoro::Task<void> DbInitController::_start() {
    // The controller may be destroyed during the await, so members are touched afterwards only
    // once this guard proves non-null.
    QPointer<DbInitController> self(this);
    _busy = true;
    _error.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        co_await LocalDatabase::initialize();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        _notifyReady(); // busy stays true: the progress shows until the wizard moves on
        co_return;
    }
    _busy = false;
    _error = QStringLiteral("Could not initialise the local database: ") + failureText(failure);
    emit changed();
}

void DbInitController::_notifyReady() {
    if (_notified)
        return;
    _notified = true;
    emit ready();
}

#pragma once

#include "device.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class HistoryLog;

// Who each device is assigned to, kept in the local table device_assignments only. Every call
// goes to the open LocalDatabase; before it is open they raise its state error. Assigning and
// unassigning are recorded in `history` (when given) with their outcome.
class AssignmentStore {
public:
    explicit AssignmentStore(std::shared_ptr<HistoryLog> history = nullptr);
    virtual ~AssignmentStore() = default;

    // The assignment of one device; the empty assignment when it has none.
    virtual QCoro::Task<Assignment> get(QString deviceId);
    // The assignments of these devices, keyed by device ID, in one visit of the database: the
    // entry of a device is exactly what get() yields for it, whatever shape an older file left
    // the table in; a device that get() finds no row for has no entry. No devices: nothing is
    // read, and no open database is needed.
    virtual QCoro::Task<QHash<QString, Assignment>> getMany(std::vector<QString> deviceIds);
    // Every stored assignment keyed by its device ID, in one visit of the database, when the
    // table is the panel's own: there each text ID has at most one row, and it is exactly the row
    // get() finds for that ID, so a device missing from the map has the empty assignment. None
    // for a table of another shape (kept as it was from an older file), which only get()'s own
    // query answers exactly; getMany() answers for it.
    virtual QCoro::Task<std::optional<QHash<QString, Assignment>>> getAll();
    // Assigns the device (replacing any earlier assignment), stamped with the local time.
    // userEmail none is stored as NULL.
    virtual QCoro::Task<void> set(QString deviceId, QString userName,
                                  std::optional<QString> userEmail);
    // Assigns the device to nobody: its row goes, so that get() yields the empty assignment.
    // Yields whether a row was there.
    virtual QCoro::Task<bool> remove(QString deviceId);
    // How many assignments and unassignments this store has written, so that a read can tell
    // whether one landed while it was on its way.
    quint64 writes() const { return _writes.load(); }

private:
    std::shared_ptr<HistoryLog> _history;
    std::atomic<quint64> _writes{0};
};

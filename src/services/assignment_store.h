#pragma once

#include "models/device.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

// Who each device is assigned to, kept in the local table device_assignments only. Every call
// goes to the open LocalDatabase; before it is open they raise its state error.
class AssignmentStore {
public:
    virtual ~AssignmentStore() = default;

    // The assignment of one device; the empty assignment when it has none.
    virtual QCoro::Task<Assignment> get(QString deviceId);
    // Every stored assignment in one query, keyed by device ID. A device without an entry has
    // the empty assignment; for every device the entry equals what get() yields.
    virtual QCoro::Task<QHash<QString, Assignment>> getAll();
    // Assigns the device (replacing any earlier assignment), stamped with the local time.
    // userEmail none is stored as NULL.
    virtual QCoro::Task<void> set(QString deviceId, QString userName,
                                  std::optional<QString> userEmail);
    // Assigns the device to nobody: its row goes, so that get() yields the empty assignment.
    // Yields whether a row was there.
    virtual QCoro::Task<bool> remove(QString deviceId);
};

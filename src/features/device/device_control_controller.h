#pragma once

#include "device.h"
#include "device_policy.h"
#include "policy_row_model.h"
#include "view_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class AssignmentStore;
class PolicyService;

// State of one device control screen: the device's policy being edited, the user assigned to the
// device, the load state and whether a save is running. Loads through the policy service and the
// assignment store, applies the screen's edits to the policy, stores a new assignment and saves
// the policy to Central. One controller per opening of the screen; operations that finish after
// it is gone change nothing.
class DeviceControlController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The device whose policy is edited; set once, before the first load.
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY changed FINAL)
    // Load state of the last load.
    Q_PROPERTY(ViewStatusNs::ViewStatus status READ status NOTIFY changed FINAL)
    // Text form of the last load's failure; empty while loading and after success.
    Q_PROPERTY(QString error READ error NOTIFY changed FINAL)
    // True while a save is running.
    Q_PROPERTY(bool saving READ saving NOTIFY changed FINAL)
    // Whether a user is assigned to the device (a name that is present and not empty).
    Q_PROPERTY(bool assigned READ assigned NOTIFY changed FINAL)
    // The assigned user's name; empty when none.
    Q_PROPERTY(QString userName READ userName NOTIFY changed FINAL)
    // The assigned user's email; empty when none.
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY changed FINAL)
    // The editor's rows for the current policy.
    Q_PROPERTY(PolicyRowModel *rows READ rows CONSTANT FINAL)

public:
    // Takes its services from the registry of the run (the screen's construction).
    explicit DeviceControlController(QObject *parent = nullptr);
    DeviceControlController(std::shared_ptr<PolicyService> policyService,
                            std::shared_ptr<AssignmentStore> assignmentStore, QString deviceId,
                            QObject *parent = nullptr);
    ~DeviceControlController() override;

    const QString &deviceId() const { return _deviceId; }
    void setDeviceId(const QString &deviceId);
    ViewStatus status() const { return _status; }
    QString error() const { return _error.value_or(QString()); }
    const std::optional<QString> &errorText() const { return _error; }
    bool saving() const { return _saving; }
    const DevicePolicy &policy() const { return _policy; }
    const Assignment &assignment() const { return _assignment; }
    bool assigned() const { return _assignment.isSet(); }
    QString userName() const { return _assignment.userName().value_or(QString()); }
    QString userEmail() const { return _assignment.userEmail().value_or(QString()); }
    PolicyRowModel *rows() const { return _rows; }

    // Reads the policy, then the assignment. Never fails: a failure ends in Error, and a policy
    // read before the failure stays.
    QCoro::Task<void> load();
    // Runs change on the policy, then notifies.
    void mutate(const std::function<void(DevicePolicy &)> &change);
    // Append a package unless it is empty or already listed (exact comparison); notify only
    // when the list changed. The caller trims.
    Q_INVOKABLE void addForcedApp(const QString &package);
    Q_INVOKABLE void addBlockedApp(const QString &package);
    // Remove the first equal package, if any; notify in every case.
    Q_INVOKABLE void removeForcedApp(const QString &package);
    Q_INVOKABLE void removeBlockedApp(const QString &package);
    // Stores the assignment, then shows it. A failure of the store reaches the caller and
    // changes nothing.
    QCoro::Task<void> assignUser(QString userName, std::optional<QString> userEmail);
    // Stores the policy under the device's policy ID and applies it to the device. Yields
    // nothing on success, else the failure's text. Never fails; the edits stay either way.
    QCoro::Task<std::optional<QString>> save();

    // For the view.
    Q_INVOKABLE void requestLoad();
    // One edit of the field behind a row of the table, through mutate, by the row's change rule
    // (switch value, integer text, text, picked drop-down value). False for a key that is not
    // an editable field, or a drop-down value outside its options; nothing changes then.
    Q_INVOKABLE bool setField(const QString &key, const QVariant &input);
    // The stored value of a field (bool, integer, text or list); invalid for an unknown key.
    Q_INVOKABLE QVariant fieldValue(const QString &key) const;
    // The package list editor of the row `key` ("blockedApps" or "forcedApps"): the entry text
    // is trimmed before it is added.
    Q_INVOKABLE void addPackage(const QString &key, const QString &text);
    Q_INVOKABLE void removePackage(const QString &key, const QString &package);
    // The assign dialog's Save: the name and email trimmed; a blank name assigns nobody, a blank
    // email is stored as none. A failure of the store is not shown: the card stays unchanged.
    Q_INVOKABLE void requestAssignUser(const QString &name, const QString &email);
    // Emits saveFinished with the failure's text, or an empty text when the policy was applied,
    // unless the controller is gone by then.
    Q_INVOKABLE void requestSave();

signals:
    void changed();
    void saveFinished(const QString &failure);

private:
    void _policyChanged();
    static bool _add(QStringList &list, const QString &package);

    std::shared_ptr<PolicyService> _policyService;
    std::shared_ptr<AssignmentStore> _assignmentStore;
    QString _deviceId;
    ViewStatus _status = ViewStatus::Idle;
    DevicePolicy _policy;
    // The policy as last loaded or applied: what the history's changed settings are taken from.
    DevicePolicy _appliedPolicy;
    Assignment _assignment;
    std::optional<QString> _error;
    bool _saving = false;
    PolicyRowModel *_rows;
};

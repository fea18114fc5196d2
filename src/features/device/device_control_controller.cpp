/*
 * Holds the editable policy of one device and carries it between the services and the row model.
 * Loading fills the policy, the rows and then the assignment; edits change the policy and pass
 * through _policyChanged, which updates the rows and notifies. Saving sends a copy together with
 * the last applied policy, and moves the latter forward on success. A coroutine here can outlast
 * the controller, so each one that touches members after a wait checks a QPointer first. The
 * request methods start this work for the view without waiting for it.
 */
#include "device_control_controller.h"

#include "assignment_store.h"
#include "failure.h"
#include "policy_fields.h"
#include "policy_service.h"
#include "screen_load.h"
#include "service_registry.h"

#include <QPointer>

namespace {

const QString blockedAppsKey = QStringLiteral("blockedApps");
const QString forcedAppsKey = QStringLiteral("forcedApps");

} // namespace

// The device ID starts empty here, so setDeviceId has to be called before the first load. A
// registry must already be current, because both services are fetched during construction.
DeviceControlController::DeviceControlController(QObject *parent)
    : DeviceControlController(ServiceRegistry::current()->get<PolicyService>(),
                              ServiceRegistry::current()->get<AssignmentStore>(), QString(),
                              parent) {}

DeviceControlController::DeviceControlController(std::shared_ptr<PolicyService> policyService,
                                                 std::shared_ptr<AssignmentStore> assignmentStore,
                                                 QString deviceId, QObject *parent)
    : QObject(parent)
    , _policyService(std::move(policyService))
    , _assignmentStore(std::move(assignmentStore))
    , _deviceId(std::move(deviceId))
    , _rows(new PolicyRowModel(this)) {}

DeviceControlController::~DeviceControlController() = default;

// Changes only the ID: the policy, rows and assignment stay as they are until load runs.
void DeviceControlController::setDeviceId(const QString &deviceId) {
    if (deviceId == _deviceId)
        return;
    _deviceId = deviceId;
    emit changed();
}

QCoro::Task<void> DeviceControlController::load() {
    QPointer<DeviceControlController> self(this);
    const auto policyService = _policyService;
    const auto assignmentStore = _assignmentStore;
    const QString deviceId = _deviceId;
    // A coroutine lambda reads its captures from the closure object, not from its own frame.
    // Keeping the closure in a local of load makes the captures last for as long as runScreenLoad
    // is awaited.
    auto steps = [this, self, policyService, assignmentStore, deviceId]() -> QCoro::Task<bool> {
        DevicePolicy policy = co_await policyService->load(deviceId);
        if (!self)
            co_return false;
        _policy = std::move(policy);
        // Straight after a load both policies are equal, so the next save compares against what
        // was loaded.
        _appliedPolicy = _policy;
        _rows->reset(_policy);
        // One after the other: the assignment is read only once the policy has arrived.
        Assignment assignment = co_await assignmentStore->get(deviceId);
        if (!self)
            co_return false;
        _assignment = std::move(assignment);
        co_return true;
    };
    if (co_await runScreenLoad(this, _status, _error, steps))
        emit changed();
}

void DeviceControlController::_policyChanged() {
    // The rows are updated before the signal, so a handler of changed that reads them already
    // finds the new policy.
    _rows->update(_policy);
    emit changed();
}

void DeviceControlController::mutate(const std::function<void(DevicePolicy &)> &change) {
    change(_policy);
    _policyChanged();
}

bool DeviceControlController::_add(QStringList &list, const QString &package) {
    // The comparison is exact, so "com.a" and "com.A" are two entries.
    if (package.isEmpty() || list.contains(package, Qt::CaseSensitive))
        return false;
    list.append(package);
    return true;
}

void DeviceControlController::addForcedApp(const QString &package) {
    if (_add(_policy.forcedApps, package))
        _policyChanged();
}

void DeviceControlController::addBlockedApp(const QString &package) {
    if (_add(_policy.blockedApps, package))
        _policyChanged();
}

void DeviceControlController::removeForcedApp(const QString &package) {
    _policy.forcedApps.removeOne(package);
    _policyChanged();
}

void DeviceControlController::removeBlockedApp(const QString &package) {
    _policy.blockedApps.removeOne(package);
    _policyChanged();
}

QCoro::Task<void> DeviceControlController::assignUser(QString userName,
                                                      std::optional<QString> userEmail) {
    QPointer<DeviceControlController> self(this);
    // The scope lives in the coroutine's frame and so covers the wait too, ending also when the
    // store throws.
    Activity::Scope busy;
    const auto assignmentStore = _assignmentStore;
    // The name and email are moved into _assignment only after this wait, as the store needs them
    // first. If it throws, the lines below do not run.
    co_await assignmentStore->set(_deviceId, userName, userEmail);
    if (!self)
        co_return;
    _assignment = Assignment(std::move(userName), std::move(userEmail));
    emit changed();
}

QCoro::Task<std::optional<QString>> DeviceControlController::save() {
    QPointer<DeviceControlController> self(this);
    Activity::Scope busy;
    _saving = true;
    emit changed();
    const auto policyService = _policyService;
    std::optional<QString> failure;
    try {
        // The service writes the body from this copy before it sends anything, so edits made
        // while the save waits are not part of it.
        const DevicePolicy sent = _policy;
        co_await policyService->save(_deviceId, sent, _appliedPolicy);
        // Takes the copy that was sent, not _policy, which may have changed meanwhile. If B is
        // sent and the user edits on to C during the wait, the applied policy becomes B and the
        // next save compares C with B.
        if (self)
            _appliedPolicy = sent;
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    // The failure is a local, so it can still be returned when the controller is gone; the members
    // below can no longer be touched then.
    if (!self)
        co_return failure;
    _saving = false;
    emit changed();
    co_return failure;
}

void DeviceControlController::requestLoad() {
    QCoro::connect(load(), this, [] {});
}

bool DeviceControlController::setField(const QString &key, const QVariant &input) {
    bool stored = false;
    // mutate runs the lambda before it returns, so capturing stored by reference is sound and its
    // value is ready for the return. The notification goes out even when the input was refused.
    mutate([&](DevicePolicy &policy) {
        stored = PolicyFields::setFieldFromInput(policy, key, input);
    });
    return stored;
}

QVariant DeviceControlController::fieldValue(const QString &key) const {
    return PolicyFields::fieldValue(_policy, key);
}

void DeviceControlController::addPackage(const QString &key, const QString &text) {
    // Trimming comes first because _add compares exactly: " com.a " becomes "com.a", and an entry
    // of spaces becomes empty and is refused. A key other than the two lists is ignored.
    const QString package = text.trimmed();
    if (key == blockedAppsKey)
        addBlockedApp(package);
    else if (key == forcedAppsKey)
        addForcedApp(package);
}

// The package is not trimmed here; it has to be passed just as it stands in the list.
void DeviceControlController::removePackage(const QString &key, const QString &package) {
    if (key == blockedAppsKey)
        removeBlockedApp(package);
    else if (key == forcedAppsKey)
        removeForcedApp(package);
}

void DeviceControlController::requestAssignUser(const QString &name, const QString &email) {
    const QString userName = name.trimmed();
    if (userName.isEmpty())
        return;
    const QString userEmail = email.trimmed();
    // The values are parameters, not captures: parameters are copied into the coroutine's frame,
    // while this closure is destroyed when requestAssignUser returns, perhaps with the store still
    // busy.
    auto guarded = [](DeviceControlController *controller, QString name,
                      std::optional<QString> email) -> QCoro::Task<void> {
        try {
            co_await controller->assignUser(std::move(name), std::move(email));
        } catch (...) {
        }
    };
    QCoro::connect(guarded(this, userName,
                           userEmail.isEmpty() ? std::nullopt : std::optional<QString>(userEmail)),
                   this, [] {});
}

void DeviceControlController::requestSave() {
    // The controller is also the context object of the connection, so the callback, which uses
    // this, runs only while it exists.
    QCoro::connect(save(), this, [this](const std::optional<QString> &failure) {
        emit saveFinished(failure.value_or(QString()));
    });
}

#include "startup_hooks.h"

#include "service_registry.h"
#include "supervisor.h"
#include "update_controller.h"

namespace {

// Runs one duty to its end, dropping whatever failure it raises (also one raised before its
// first suspension, such as a missing registry entry).
QCoro::Task<void> runDetached(StartupHooks::Duty duty) {
    try {
        auto task = duty();
        co_await std::move(task);
    } catch (...) {
    }
}

ServiceRegistry &registry() {
    ServiceRegistry *current = ServiceRegistry::current();
    if (!current)
        throw StateError(QStringLiteral("no service registry for this run"));
    return *current;
}

} // namespace

StartupHooks::StartupHooks(QObject *parent)
    : StartupHooks(panelDuties(), parent) {}

StartupHooks::StartupHooks(std::vector<Duty> duties, QObject *parent)
    : QObject(parent)
    , _duties(std::move(duties)) {}

void StartupHooks::run() {
    if (_ran)
        return;
    _ran = true;
    // Each task is dropped unawaited: it keeps running and frees itself when it ends.
    for (const Duty &duty : _duties)
        runDetached(duty);
}

std::vector<StartupHooks::Duty> StartupHooks::panelDuties() {
    // The registry keeps both for the run, so the started tasks never outlive them.
    return {[]() { return registry().get<Supervisor>()->startAll(); },
            []() {
                return registry().get<UpdateController>()->runAtBoot();
            }};
}

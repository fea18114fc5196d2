#pragma once

#include "failure.h"

#include <QJSEngine>
#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// One instance per run of each shared service or observable controller, keyed by type. Entries
// are registered as factories at start-up and created the first time something asks for them;
// the registry keeps them until it is destroyed, releasing them in the reverse order of creation.
class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    template <class T> using Factory = std::function<std::shared_ptr<T>(ServiceRegistry &)>;

    template <class T> void registerFactory(Factory<T> factory) {
        _factories[typeid(T)] = [factory](ServiceRegistry &r) {
            return std::static_pointer_cast<void>(factory(r));
        };
    }

    // Registers an existing object unchanged (the start-up client, or a fake in tests).
    template <class T> void registerInstance(std::shared_ptr<T> instance) {
        _factories[typeid(T)] = [instance](ServiceRegistry &) {
            return std::static_pointer_cast<void>(instance);
        };
    }

    // The one instance of T; created on first use. Raises a state error for an unknown type.
    template <class T> std::shared_ptr<T> get() {
        return std::static_pointer_cast<T>(_get(typeid(T)));
    }

    template <class T> bool has() const { return _factories.count(typeid(T)) != 0; }

    // Releases every created entry, newest first. Called when the root view goes away.
    void releaseAll();

    // The registry of this run, set by main (and by tests that build views).
    static ServiceRegistry *current();
    static void setCurrent(ServiceRegistry *registry);

private:
    std::shared_ptr<void> _get(std::type_index type);

    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>(ServiceRegistry &)>>
        _factories;
    std::unordered_map<std::type_index, std::shared_ptr<void>> _instances;
    std::vector<std::type_index> _creationOrder;
};

// The QML singleton of an observable registry entry (`static T *create(QQmlEngine *, QJSEngine *)`
// returns this): the registry's instance, which QML uses but never owns. Null, with a critical
// message, when no registry of this run holds a T.
template <class T> T *registryQmlSingleton() {
    ServiceRegistry *registry = ServiceRegistry::current();
    if (!registry || !registry->has<T>()) {
        const char *name = T::staticMetaObject.className();
        qCritical("%s: no service registry with a %s entry", name, name);
        return nullptr;
    }
    T *instance = registry->get<T>().get();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

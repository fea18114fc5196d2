/*
 * Creates shared services on first request, caches them by type and releases them newest first, so
 * a service goes before those its factory asked for.
 */
#include "service_registry.h"

namespace {
ServiceRegistry *g_current = nullptr;
}

ServiceRegistry::~ServiceRegistry() {
    releaseAll();
    if (g_current == this)
        g_current = nullptr;
}

void ServiceRegistry::releaseAll() {
    while (!_creationOrder.empty()) {
        const auto type = _creationOrder.back();
        _creationOrder.pop_back();
        // This drops only the registry's reference; an object still held elsewhere lives on.
        _instances.erase(type);
    }
}

ServiceRegistry *ServiceRegistry::current() {
    return g_current;
}

void ServiceRegistry::setCurrent(ServiceRegistry *registry) {
    g_current = registry;
}

std::shared_ptr<void> ServiceRegistry::_get(std::type_index type) {
    if (auto it = _instances.find(type); it != _instances.end())
        return it->second;
    auto factory = _factories.find(type);
    if (factory == _factories.end())
        throw StateError(
            QStringLiteral("no service registered for %1").arg(QString::fromLatin1(type.name())));
    auto instance = factory->second(*this);
    _instances.emplace(type, instance);
    // Recorded after the factory returns: if A's factory first creates B, the order is B, A, and
    // releaseAll() drops A first.
    _creationOrder.push_back(type);
    return instance;
}

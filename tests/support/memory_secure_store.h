#pragma once

#include "failure.h"
#include "secure_store.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <optional>

// A secure store that keeps its values in memory, for tests of what sits on the store.
class MemorySecureStore : public SecureStore {
public:
    QHash<QString, QString> values;
    // When set, every read and write fails with IoError carrying this description.
    std::optional<QString> failure;
    // Keys in the order they were read.
    QStringList readKeys;

    // A store that holds the instance credentials.
    static std::shared_ptr<MemorySecureStore> holding(const QString &clientId,
                                                      const QString &clientSecret) {
        auto store = std::make_shared<MemorySecureStore>();
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientIdKey), clientId);
        store->values.insert(QString::fromLatin1(InstanceCredentials::clientSecretKey),
                             clientSecret);
        return store;
    }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        readKeys << key;
        if (failure)
            throw IoError(*failure);
        const auto found = values.constFind(key);
        co_return found == values.cend() ? std::nullopt : std::optional<QString>(*found);
    }

    QCoro::Task<void> write(QString key, QString value) override {
        if (failure)
            throw IoError(*failure);
        values.insert(key, value);
        co_return;
    }
};

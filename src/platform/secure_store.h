#pragma once

#include "failure.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Keys of the instance credentials in the secure store.
namespace InstanceCredentials {
inline constexpr char clientIdKey[] = "brevant_instance_client_id";
inline constexpr char clientSecretKey[] = "brevant_instance_client_secret";
} // namespace InstanceCredentials

// What the window, the command line and --set-credentials say when the secure store cannot be
// reached at all (no Secret Service, no session bus): what failed, with the store's own detail,
// and what to do about it.
QString secureStoreUnavailableText(QString detail);

// The secure store cannot be reached; its description is secureStoreUnavailableText().
class SecureStoreUnavailable : public IoError {
public:
    explicit SecureStoreUnavailable(const QString &detail);
};

// Reads secrets by key; what the Central gateway needs of the secure store.
class CredentialSource {
public:
    virtual ~CredentialSource() = default;
    // The text stored under key, or none when nothing is. Any other failure of the store raises
    // IoError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
};

// The platform's secure key-value store (Secret Service on Linux, Credential Manager on Windows,
// Keychain on macOS) through QtKeychain, under the service name "Brevant MDM". Every operation
// waits for the store asynchronously. A store that cannot be reached raises
// SecureStoreUnavailable; other failures (a refused access) raise IoError with the store's own
// description. Neither ever holds the value. Tests derive from it to keep values in memory.
class SecureStore : public CredentialSource {
public:
    static constexpr char serviceName[] = "Brevant MDM";

    SecureStore() = default;
    ~SecureStore() override = default;
    SecureStore(const SecureStore &) = delete;
    SecureStore &operator=(const SecureStore &) = delete;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    // Stores value under key, replacing what was there.
    virtual QCoro::Task<void> write(QString key, QString value);
};

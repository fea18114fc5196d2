#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

class QSettings;

// The two first-run flags in the preferences store. Each is written only with true, after its
// setup step has succeeded, so that an interrupted setup resumes at the unfinished step.
class SetupState {
public:
    static inline const QString dbReadyKey = QStringLiteral("setup_db_ready");
    static inline const QString adminCreatedKey = QStringLiteral("setup_admin_created");

    // Obtains the preferences store (organisation and application names of the running
    // application). Raises IoError when the store cannot be read.
    static QCoro::Task<std::shared_ptr<SetupState>> load();

    ~SetupState();
    SetupState(const SetupState &) = delete;
    SetupState &operator=(const SetupState &) = delete;

    // The stored flags, false when absent; read from the store at each call.
    bool dbReady() const;
    bool adminCreated() const;

    // Write true under the flag's key and flush it to disk. Raise IoError when the store
    // reports that the write failed.
    QCoro::Task<void> markDbReady();
    QCoro::Task<void> markAdminCreated();

private:
    explicit SetupState(std::unique_ptr<QSettings> settings);
    QCoro::Task<void> _markTrue(QString key);

    std::unique_ptr<QSettings> _settings;
};

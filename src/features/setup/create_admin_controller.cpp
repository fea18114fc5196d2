#include "create_admin_controller.h"

#include "failure.h"
#include "local_database.h"
#include "password_hash.h"
#include "timestamps.h"

#include <QPointer>

namespace {
constexpr qsizetype kMinimumPasswordLength = 8; // UTF-16 code units, as the entry counts them
} // namespace

CreateAdminController::CreateAdminController(QObject *parent)
    : QObject(parent) {}

void CreateAdminController::submit(const QString &name, const QString &email,
                                   const QString &password) {
    if (_busy)
        return; // one submission at a time, as the disabled button promises
    _submit(name, email, password);
}

QCoro::Task<void> CreateAdminController::_submit(QString name, QString email, QString password) {
    QPointer<CreateAdminController> self(this);
    name = name.trimmed();
    email = email.trimmed();
    if (name.isEmpty() || email.isEmpty() || password.size() < kMinimumPasswordLength) {
        _error = QStringLiteral("Enter a name, email, and a password of 8+ characters.");
        emit changed();
        co_return;
    }
    _busy = true;
    _error.clear();
    emit changed();

    std::exception_ptr failure;
    try {
        const QString hash = co_await hashPassword(password);
        if (!self)
            co_return; // the screen is gone: create nothing behind its back
        const SqlValues row{{QStringLiteral("name"), name},
                            {QStringLiteral("email"), email},
                            {QStringLiteral("password_hash"), hash},
                            {QStringLiteral("created_at"), localIsoTimestamp()}};
        const std::shared_ptr<Database> db = LocalDatabase::instance();
        const QString table = QStringLiteral("admins");
        co_await db->insert(table, row);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        emit done(); // busy stays true until the wizard moves on
        co_return;
    }
    const QString text = failureText(failure);
    _busy = false;
    // email is the only UNIQUE column besides the key, so this is a duplicate address.
    _error = text.contains(QLatin1String("UNIQUE"))
                 ? QStringLiteral("An admin with that email already exists.")
                 : QStringLiteral("Could not create the admin: ") + text;
    emit changed();
}

#include "secure_store.h"

#include "failure.h"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// Jobs are owned by the operation that started them and deleted through the event loop, never
// inside a signal they are emitting.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
template <class Job> using JobPtr = std::unique_ptr<Job, DeleteLater>;

template <class Job> JobPtr<Job> makeJob(const QString &key) {
    JobPtr<Job> job(new Job(QString::fromLatin1(SecureStore::serviceName)));
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never fall back to a plain-text file
    job->setKey(key);
    return job;
}

QString failureOf(const QKeychain::Job &job) {
    const QString reason = job.errorString();
    return reason.isEmpty() ? QStringLiteral("unknown secure store error") : reason;
}

// The store's failure as the panel raises it. Without a reachable store QtKeychain reports "no
// back end", or passes on the session bus's own error ("Cannot autolaunch D-Bus without X11
// $DISPLAY", "The name org.freedesktop.secrets was not provided by any .service files") as
// OtherError; a locked or refused store is an access error.
[[noreturn]] void raise(const QKeychain::Job &job, QString reason) {
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        throw SecureStoreUnavailable(reason);
    default:
        throw IoError(reason);
    }
}

} // namespace

QString secureStoreUnavailableText(QString detail) {
    detail = detail.trimmed();
    while (detail.endsWith(u'.'))
        detail.chop(1);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return QStringLiteral("The secure store is not available: %1. Run the panel in a desktop "
                          "session.")
        .arg(detail);
#else
    return QStringLiteral("The secure store is not available: %1. Run the panel in a desktop "
                          "session, or start a Secret Service (gnome-keyring) first.")
        .arg(detail);
#endif
}

SecureStoreUnavailable::SecureStoreUnavailable(const QString &detail)
    : IoError(secureStoreUnavailableText(detail)) {}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    // start() only queues the job, so the wait below is connected before it can finish.
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        raise(*job, failureOf(*job));
    }
}

QCoro::Task<void> SecureStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        QString reason = failureOf(*job);
        // The store's descriptions do not quote the value; make sure of it, as it is a secret.
        if (!value.isEmpty())
            reason.replace(value, QStringLiteral("…"));
        raise(*job, reason);
    }
}

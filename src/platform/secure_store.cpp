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

} // namespace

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
        throw IoError(failureOf(*job));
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
        throw IoError(reason);
    }
}

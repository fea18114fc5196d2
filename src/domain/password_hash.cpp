/*
 * Hashes a password on a pool thread while the caller's coroutine waits. The password's bytes sit
 * in one shared buffer that both the coroutine and the job hold, and the job hands back either the
 * hash or an error text, which is raised as IoError once the coroutine resumes.
 */
#include "password_hash.h"

#include "activity.h"

#include "failure.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <optional>
#include <sodium.h>

namespace {

// The password's UTF-8 bytes, overwritten with zeros when the last owner lets go. Only this
// object owns the buffer (it is never copied), so the wipe reaches the one copy there is.
class WipedBytes {
public:
    explicit WipedBytes(const QString &text)
        : _bytes(text.toUtf8()) {}
    // constData() returns the buffer itself, where a non-const data() could detach and leave the
    // wipe to a copy.
    ~WipedBytes() { sodium_memzero(const_cast<char *>(_bytes.constData()), size_t(_bytes.size())); }
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    const char *data() const { return _bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(_bytes.size()); }

private:
    const QByteArray _bytes;
};

struct HashResult {
    QString hash;
    std::optional<QString> error;
};

bool sodiumReady() {
    // The static runs sodium_init once, even when several jobs arrive together; it returns 1 if
    // the library was already initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QCoro::Task<QString> hashPassword(QString password) {
    auto secret = std::make_shared<const WipedBytes>(password);
    // Copies of the job share the buffer through the pointer, so the bytes are not duplicated.
    auto job = [secret]() -> HashResult {
        if (!sodiumReady())
            return {{}, QStringLiteral("The cryptography library could not be initialised.")};
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(out, secret->data(), secret->size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return {{}, QStringLiteral("Not enough memory to hash the password.")};
        return {QString::fromLatin1(out), std::nullopt};
    };
    const Activity::Scope busy;
    HashResult result = co_await QtConcurrent::run(QThreadPool::globalInstance(), job);
    if (result.error)
        throw IoError(*result.error);
    co_return result.hash;
}

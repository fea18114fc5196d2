#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The small persisted record that lets a self-update survive the restart its installer needs:
// which build's installer was started (its digest too) and where its file lies, how many starts
// have been counted for it, and the installer (build and digest) that automatic checks must not
// install again. It lives in the
// preferences store; every operation opens the store itself (nothing is cached), and each write
// is flushed to disk before the next one is made. Failures of the store reach the caller.
struct UpdateState {
    static inline const QString pendingBuildKey = QStringLiteral("update_pending_build");
    static inline const QString pendingPathKey = QStringLiteral("update_pending_path");
    static inline const QString applyAttemptsKey = QStringLiteral("update_apply_attempts");
    static inline const QString lastGoodBuildKey = QStringLiteral("update_last_good_build");
    static inline const QString skipBuildKey = QStringLiteral("update_skip_build");
    static inline const QString pendingSha256Key = QStringLiteral("update_pending_sha256");
    static inline const QString skipSha256Key = QStringLiteral("update_skip_sha256");

    std::optional<int> pendingBuild;
    std::optional<QString> pendingPath;
    int applyAttempts = 0;
    std::optional<int> skipBuild;
    // The digests (lower-case hexadecimal) of the pending and the skipped installer.
    std::optional<QString> pendingSha256;
    std::optional<QString> skipSha256;
    // Read back for completeness; no decision rests on it.
    std::optional<int> lastGoodBuild;

    // Reads the seven keys. A key holding a value of another type (text where a number belongs, a
    // list where a text belongs) fails with a TypeError naming the key.
    static QCoro::Task<UpdateState> load();
    // Writes the pending build, then its digest, the path and the attempts.
    static QCoro::Task<void> setPending(int attempts, int build, QString path, QString sha256 = {});
    // Removes the pending build, then its digest, the path and the attempts.
    static QCoro::Task<void> clearPending();
    // Writes the running build as the last good one.
    static QCoro::Task<void> markGood();
    // An installer is skipped by its build and digest together: another installer offered
    // under the same build number is not.
    static QCoro::Task<void> setSkip(int build, QString sha256);
    static QCoro::Task<void> clearSkip();
};

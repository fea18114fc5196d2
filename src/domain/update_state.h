#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The small persisted record that lets a self-update survive the restart its installer needs:
// which build's installer was started and where its file lies, how many starts have been counted
// for it, and the build that automatic checks must not install again. It lives in the
// preferences store; every operation opens the store itself (nothing is cached), and each write
// is flushed to disk before the next one is made. Failures of the store reach the caller.
struct UpdateState {
    static inline const QString pendingBuildKey = QStringLiteral("update_pending_build");
    static inline const QString pendingPathKey = QStringLiteral("update_pending_path");
    static inline const QString applyAttemptsKey = QStringLiteral("update_apply_attempts");
    static inline const QString lastGoodBuildKey = QStringLiteral("update_last_good_build");
    static inline const QString skipBuildKey = QStringLiteral("update_skip_build");

    std::optional<int> pendingBuild;
    std::optional<QString> pendingPath;
    int applyAttempts = 0;
    std::optional<int> skipBuild;
    // Read back for completeness; no decision rests on it.
    std::optional<int> lastGoodBuild;

    // Reads the five keys. A key holding a value of another type (text where a number belongs, a
    // list where a text belongs) fails with a TypeError naming the key.
    static QCoro::Task<UpdateState> load();
    // Writes the pending build, then the path, then the attempts.
    static QCoro::Task<void> setPending(int attempts, int build, QString path);
    // Removes the pending build, then the path, then the attempts.
    static QCoro::Task<void> clearPending();
    // Writes the running build as the last good one.
    static QCoro::Task<void> markGood();
    static QCoro::Task<void> setSkip(int build);
    static QCoro::Task<void> clearSkip();
};

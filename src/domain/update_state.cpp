/*
 * Keeps the self-update record in the preferences store, one key for each field. Reading goes
 * through integerAt and textAt, which tell an absent key, returned as nothing, from a value of the
 * wrong type, thrown as a TypeError. Writing goes through write and remove, which save after every
 * single key, so the order of the calls decides what a stop part way leaves behind. The coroutines
 * await nothing themselves and run straight through.
 */
#include "update_state.h"

#include "build_info.h"
#include "failure.h"
#include "preferences.h"

#include <QRegularExpression>
#include <QSettings>
#include <limits>

namespace {

TypeError wrongType(const QString &key, const char *expected) {
    return TypeError(
        QStringLiteral("The preference %1 does not hold %2.").arg(key, QLatin1String(expected)));
}

// An integer key. The INI format keeps every value as text, so a number comes back as its
// decimal text; the registry keeps it as a number.
std::optional<int> integerAt(const QSettings &settings, const QString &key) {
    if (!settings.contains(key))
        return std::nullopt;
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // A number beyond the range of int is refused, not cut down: 3000000000 fits qlonglong but
        // exceeds 2147483647, so it ends in the TypeError below.
        if (ok && number >= std::numeric_limits<int>::min() &&
            number <= std::numeric_limits<int>::max())
            return int(number);
        break;
    }
    case QMetaType::QString: {
        // toInt checks the range, and the pattern narrows the spelling: toInt alone would also
        // take "+5" or " 5". Ten digits are enough for every int, since 2147483647 has ten.
        static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,10}$"));
        const QString text = value.toString();
        bool ok = false;
        const int number = text.toInt(&ok);
        if (ok && decimal.match(text).hasMatch())
            return number;
        break;
    }
    default:
        break;
    }
    throw wrongType(key, "an integer");
}

std::optional<QString> textAt(const QSettings &settings, const QString &key) {
    if (!settings.contains(key))
        return std::nullopt;
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        throw wrongType(key, "a text");
    return value.toString();
}

void write(QSettings &settings, const QString &key, const QVariant &value) {
    settings.setValue(key, value);
    savePreferences(settings);
}

void remove(QSettings &settings, const QString &key) {
    settings.remove(key);
    savePreferences(settings);
}

} // namespace

QCoro::Task<UpdateState> UpdateState::load() {
    const auto settings = openPreferences();
    UpdateState state;
    state.pendingBuild = integerAt(*settings, pendingBuildKey);
    state.pendingPath = textAt(*settings, pendingPathKey);
    state.lastGoodBuild = integerAt(*settings, lastGoodBuildKey);
    // Missing attempts count as 0, while the other fields stay unset when their key is absent.
    state.applyAttempts = integerAt(*settings, applyAttemptsKey).value_or(0);
    state.skipBuild = integerAt(*settings, skipBuildKey);
    state.pendingSha256 = textAt(*settings, pendingSha256Key);
    state.skipSha256 = textAt(*settings, skipSha256Key);
    co_return state;
}

QCoro::Task<void> UpdateState::setPending(int attempts, int build, QString path, QString sha256) {
    const auto settings = openPreferences();
    write(*settings, pendingBuildKey, build);
    write(*settings, pendingSha256Key, sha256.toLower());
    write(*settings, pendingPathKey, path);
    write(*settings, applyAttemptsKey, attempts);
    co_return;
}

QCoro::Task<void> UpdateState::clearPending() {
    const auto settings = openPreferences();
    // With the build removed and saved first, a stop part way can leave a path or digest without a
    // build, but not a build whose path or digest is already removed.
    remove(*settings, pendingBuildKey);
    remove(*settings, pendingSha256Key);
    remove(*settings, pendingPathKey);
    remove(*settings, applyAttemptsKey);
    co_return;
}

QCoro::Task<void> UpdateState::markGood() {
    const auto settings = openPreferences();
    write(*settings, lastGoodBuildKey, BuildInfo::currentBuild);
    co_return;
}

QCoro::Task<void> UpdateState::setSkip(int build, QString sha256) {
    const auto settings = openPreferences();
    // There is a single skip entry, so a second call replaces the build and digest of the first.
    write(*settings, skipBuildKey, build);
    write(*settings, skipSha256Key, sha256.toLower());
    co_return;
}

QCoro::Task<void> UpdateState::clearSkip() {
    const auto settings = openPreferences();
    remove(*settings, skipBuildKey);
    remove(*settings, skipSha256Key);
    co_return;
}

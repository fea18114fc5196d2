/*
 * Exposes build macros as constants and fixes the platform name at compile time where known.
 */
#include "build_info.h"

#include <QSysInfo>

namespace BuildInfo {
const char currentVersion[] = BREVANT_VERSION;
const int currentBuild = BREVANT_CURRENT_BUILD;
const char releaseChannel[] = BREVANT_RELEASE_CHANNEL;

QString platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    // Other systems report their kernel type at run time, lowercased.
    return QSysInfo::kernelType().toLower();
#endif
}
} // namespace BuildInfo

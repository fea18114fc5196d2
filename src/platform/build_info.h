#pragma once

#include <QString>

// The panel's identity for the self-update. The values come from the build (the top-level
// CMakeLists.txt sets them once); the update check, the update state and the settings screen use
// these names only.
namespace BuildInfo {
inline constexpr char currentVersion[] = BREVANT_VERSION;
inline constexpr int currentBuild = BREVANT_CURRENT_BUILD;
inline constexpr char releaseChannel[] = BREVANT_RELEASE_CHANNEL;
// "windows" on Windows, the running platform's name elsewhere.
QString platformName();
} // namespace BuildInfo

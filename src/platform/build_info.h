#pragma once

#include <QString>

// The panel's identity for the self-update. The values come from the build
// (cmake/build_constants.cmake sets them once, for build_info.cpp alone); the update check, the
// update state and the settings screen use these names only.
namespace BuildInfo {
extern const char currentVersion[];
extern const int currentBuild;
extern const char releaseChannel[];
// "windows" on Windows, the running platform's name elsewhere.
QString platformName();
} // namespace BuildInfo

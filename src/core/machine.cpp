/*
 * Pairs the host name with the build's platform and the system's name.
 */
#include "core/machine.h"

#include "core/build_info.h"

#include <QSysInfo>

MachineInfo MachineInfo::current() {
    return {QSysInfo::machineHostName(),
            BuildInfo::platformName() + QLatin1Char(' ') + QSysInfo::prettyProductName()};
}

/*
 * Builds the machine description from QSysInfo's values and BuildInfo's platform name.
 */
#include "machine.h"

#include "build_info.h"

#include <QSysInfo>

MachineInfo MachineInfo::current() {
    return {QSysInfo::machineHostName(),
            BuildInfo::platformName() + QLatin1Char(' ') + QSysInfo::prettyProductName()};
}

#include "device_commands.h"

#include <QStringList>

const std::vector<DeviceCommand> &deviceCommands() {
    static const std::vector<DeviceCommand> commands{
        {QStringLiteral("LOCK"), QStringLiteral("Lock")},
        {QStringLiteral("REBOOT"), QStringLiteral("Reboot")},
        {QStringLiteral("RESET_PASSWORD"), QStringLiteral("Reset passcode")},
        {QStringLiteral("START_LOST_MODE"), QStringLiteral("Start lost mode")},
        {QStringLiteral("STOP_LOST_MODE"), QStringLiteral("Stop lost mode")},
        {QStringLiteral("WIPE"), QStringLiteral("Wipe (kill switch)"), true},
    };
    return commands;
}

QStringList deviceCommandCodes() {
    QStringList codes;
    for (const DeviceCommand &command : deviceCommands())
        if (!command.wipe)
            codes << command.code;
    return codes;
}

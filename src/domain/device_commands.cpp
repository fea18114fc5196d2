#include "device_commands.h"

#include <QStringList>

const std::vector<DeviceCommand> &deviceCommands() {
    static const std::vector<DeviceCommand> commands{
        {QStringLiteral("LOCK"), QStringLiteral("Lock"), QStringLiteral("Locking")},
        {QStringLiteral("REBOOT"), QStringLiteral("Reboot"), QStringLiteral("Rebooting")},
        {QStringLiteral("RESET_PASSWORD"), QStringLiteral("Reset passcode"),
         QStringLiteral("Resetting passcodes")},
        {QStringLiteral("START_LOST_MODE"), QStringLiteral("Start lost mode"),
         QStringLiteral("Starting lost mode")},
        {QStringLiteral("STOP_LOST_MODE"), QStringLiteral("Stop lost mode"),
         QStringLiteral("Stopping lost mode")},
        {QStringLiteral("WIPE"), QStringLiteral("Wipe (kill switch)"), QStringLiteral("Wiping"),
         true},
    };
    return commands;
}

const DeviceCommand *deviceCommandOf(const QString &code) {
    for (const DeviceCommand &command : deviceCommands())
        if (command.code == code)
            return &command;
    return nullptr;
}

QStringList deviceCommandCodes() {
    QStringList codes;
    for (const DeviceCommand &command : deviceCommands())
        if (!command.wipe)
            codes << command.code;
    return codes;
}

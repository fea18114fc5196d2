/*
 * Holds one fixed table of device commands and answers three questions from it: the entry of a
 * code, the question before a bulk run, and the codes that are not the wipe. The functions read
 * the same table, so a command added there reaches them without further change.
 */
#include "device_commands.h"

#include <QStringList>

const std::vector<DeviceCommand> &deviceCommands() {
    // Built at the first call and kept until the program ends, so references and pointers into it
    // stay valid.
    static const std::vector<DeviceCommand> commands{
        {QStringLiteral("LOCK"), QStringLiteral("Lock"), QStringLiteral("Locking"), false,
         QStringLiteral("Lock %1?")},
        {QStringLiteral("REBOOT"), QStringLiteral("Reboot"), QStringLiteral("Rebooting"), false,
         QStringLiteral("Reboot %1?")},
        {QStringLiteral("RESET_PASSWORD"), QStringLiteral("Reset passcode"),
         QStringLiteral("Resetting passcodes"), false, QStringLiteral("Reset the passcode of %1?")},
        {QStringLiteral("START_LOST_MODE"), QStringLiteral("Start lost mode"),
         QStringLiteral("Starting lost mode"), false, QStringLiteral("Start lost mode on %1?")},
        {QStringLiteral("STOP_LOST_MODE"), QStringLiteral("Stop lost mode"),
         QStringLiteral("Stopping lost mode"), false, QStringLiteral("Stop lost mode on %1?")},
        {QStringLiteral("WIPE"), QStringLiteral("Wipe (kill switch)"), QStringLiteral("Wiping"),
         true, QStringLiteral("Wipe %1?")},
    };
    return commands;
}

// The match is exact and case-sensitive: "lock" finds nothing, and the caller must be ready for a
// null pointer.
const DeviceCommand *deviceCommandOf(const QString &code) {
    for (const DeviceCommand &command : deviceCommands())
        if (command.code == code)
            return &command;
    return nullptr;
}

// ("REBOOT", 1) gives "Reboot 1 device?"; an unknown "FOO" with 3 gives "FOO 3 devices?".
QString bulkQuestionText(const QString &code, int count) {
    const DeviceCommand *command = deviceCommandOf(code);
    const QString devices =
        count == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(count);
    return (command ? command->bulkQuestion : code + QStringLiteral(" %1?")).arg(devices);
}

QStringList deviceCommandCodes() {
    QStringList codes;
    for (const DeviceCommand &command : deviceCommands())
        if (!command.wipe)
            codes << command.code;
    return codes;
}

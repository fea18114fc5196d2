/*
 * Converts the device command table into lists of code and label maps for menus, in table order,
 * with one variant for single devices and one for many.
 */
#include "device_command_menu.h"

#include "device_commands.h"

#include <QVariantMap>

QVariantList DeviceCommandMenu::entries() {
    QVariantList list;
    for (const DeviceCommand &command : deviceCommands())
        list.append(QVariantMap{{QStringLiteral("code"), command.code},
                                {QStringLiteral("label"), command.label}});
    return list;
}

QVariantList DeviceCommandMenu::bulkEntries() {
    QVariantList list;
    for (const DeviceCommand &command : deviceCommands())
        list.append(QVariantMap{
            {QStringLiteral("code"), command.code},
            {QStringLiteral("label"), command.wipe ? QStringLiteral("Wipe…") : command.label}});
    // Only the wipe's label differs from entries(); its code stays the same.
    return list;
}

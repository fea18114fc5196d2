#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A command the panel can send to one device: the code Central takes, the label the fleet's
// action menu shows, the verb of a run over many devices ("Locking 37 of 120…"), whether it is
// the wipe (sent as its own request, after a confirmation), and the question that confirms a run
// over many devices, "%1" standing for "300 devices" ("Reboot 300 devices?").
struct DeviceCommand {
    QString code;
    QString label;
    QString progressVerb;
    bool wipe = false;
    QString bulkQuestion;
};

// Every device command, in the action menu's order; the wipe last. The menu and the command line
// both read this table.
const std::vector<DeviceCommand> &deviceCommands();

// The entry of a code, or none.
const DeviceCommand *deviceCommandOf(const QString &code);

// The question that confirms sending `code` to `count` devices: "Reboot 300 devices?", "Start
// lost mode on 1 device?". An unknown code is asked about as it is.
QString bulkQuestionText(const QString &code, int count);

// The codes of the commands sent as commands (every one but the wipe), in the same order.
QStringList deviceCommandCodes();

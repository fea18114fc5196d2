#pragma once

#include "dev_central.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <optional>

// What the command line and the environment ask of the development Central.
struct DevOptions {
    quint16 port = 8000;
    DevCentralConfig config;
};

// The outcome of reading the command line: options to run with, or a text to print (the help on
// standard output with exit code 0, a refusal on standard error with exit code 2).
struct DevOptionsOutcome {
    std::optional<DevOptions> options;
    QString message;
    int exitCode = 0;
};

// Reads the arguments (the first is the program name). The instance credentials come from
// --client-id and --client-secret-file, else from BREVANT_DEV_CLIENT_ID and
// BREVANT_DEV_CLIENT_SECRET in env. A secret on the command line is refused: every user of the
// machine can read a process's arguments.
DevOptionsOutcome parseDevOptions(const QStringList &arguments, const QProcessEnvironment &env);

#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QIODevice;
class ServiceRegistry;

// Where a command-line run reads and writes.
struct CommandLineIo {
    QIODevice *out = nullptr; // the document; written whole, and only when the command succeeds
    QIODevice *err = nullptr; // failures, usage and the wipe question
    QIODevice *in = nullptr;  // the answer to the wipe question
    bool interactive = false; // standard input is a terminal, so a question can be answered
    bool progress = false;    // standard error is a terminal: long runs show how far they are
};

// `brevant-panel COMMAND …`: what an administrator scripts, without a window. The commands use
// the panel's own services: Central through the gateway (the same --central-url option and
// BREVANT_CENTRAL_URL variable, the credentials from the secure store) and the local database
// for assignments. Exit codes: 0 done, 1 a failure of Central or of the store (its text, as the
// screens word it, on standard error), 2 a usage error (the usage on standard error).
namespace CommandLine {

// Whether the arguments name a command: a word that is neither an option nor an option's value.
bool isCommandRun(const QStringList &arguments);

// The list of commands, added to the panel's --help.
QString summary();

// Runs the command the arguments name (the first argument is the program). The registry is
// filled here, over a Central client for the configured address; a SecureStore already in it is
// kept (tests put an in-memory one there). Yields the exit code.
QCoro::Task<int> run(QStringList arguments, QProcessEnvironment environment,
                     ServiceRegistry *registry, CommandLineIo io);

// The whole run from main: a QCoreApplication (no display, no QML), the standard streams and a
// registry of its own. Yields the exit code.
int runApplication(int &argc, char **argv);

} // namespace CommandLine

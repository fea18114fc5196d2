/*
 * Turns a `brevant-panel COMMAND …` line into one handler call and an exit code, driven by a
 * single table of commands. split() parts the command words from everything else; run() looks the
 * words up, builds a parser from the table row, checks the arguments, fills the service registry
 * and awaits the handler. The handler yields a whole document, which is printed once it has
 * finished, and its exceptions become exit code 1 or 2. runApplication() puts this on an event
 * loop with the standard streams and Ctrl+C handling, for which the application object must exist
 * first.
 */
#include "command_line.h"

#include "central_client.h"
#include "cli_commands.h"
#include "failure.h"
#include "history_log.h"
#include "service_registry.h"
#include "startup.h"
#include "terminal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <functional>
#if defined(Q_OS_WIN)
// windows.h before the headers that need it.
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on
#else
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

const QString program = QStringLiteral("brevant-panel");
const QString centralUrlName = QStringLiteral("central-url");

using Handler = std::function<QCoro::Task<QByteArray>(Invocation)>;

// A positional argument. The order in a command's list is the order on the command line, and run()
// uses the name in its "Missing ID." message.
struct Argument {
    QString name;
    QString description;
};

// One command: the words that name it, what it does, its own options and arguments.
struct CommandEntry {
    // One or two words with a single space between them: split() collects at most two command
    // words and run() joins them with one space, so a longer path could not be matched.
    QString path; // "devices list"
    QString synopsis;
    QString description;
    // The names must differ from those commonOptions() adds (h, help, central-url), because
    // QCommandLineParser refuses a name it already has.
    QList<QCommandLineOption> options;
    QList<Argument> arguments;
    // Takes its Invocation by value: a handler that is a coroutine then keeps its own copy across
    // suspensions.
    Handler handler;
    // How many of the arguments may be given at least; -1: all of them. The handler checks
    // which combinations it takes.
    qsizetype minArguments = -1;
};

// The two ways to name many devices at once.
QCommandLineOption queryTargets() {
    return QCommandLineOption(
        QStringLiteral("query"),
        QStringLiteral("Every device this search text matches, as the fleet screen's search."),
        QStringLiteral("TEXT"));
}

QCommandLineOption idsFromTargets() {
    return QCommandLineOption(
        QStringLiteral("ids-from"),
        QStringLiteral("The devices whose IDs this file lists, one per line (- for standard "
                       "input; blank lines and lines starting with # are skipped)."),
        QStringLiteral("FILE"));
}

// With --query: a blank text matches the whole fleet, which needs saying so.
QCommandLineOption allTargets() {
    // A flag without a value name, so valueOptions() leaves it out and split() does not take the
    // word after it as its value.
    return QCommandLineOption(
        QStringLiteral("all"),
        QStringLiteral("With a blank --query: every device of the fleet (refused without it)."));
}

// The count a run over many devices must find, or nothing is sent.
QCommandLineOption expectCount(const QString &what) {
    return QCommandLineOption(QStringLiteral("expect-count"),
                              QStringLiteral("How many devices --query or --ids-from must name; "
                                             "any other count %1.")
                                  .arg(what),
                              QStringLiteral("N"));
}

// With the option left out, the parser's value("format") is still "table", so a handler need not
// treat that case apart.
QCommandLineOption formatOption(const QString &formats) {
    return QCommandLineOption(QStringLiteral("format"),
                              QStringLiteral("Output format: %1 (default table).").arg(formats),
                              QStringLiteral("FORMAT"), QStringLiteral("table"));
}

const QList<CommandEntry> &commands() {
    // Built at the first call and kept, so pointers to its entries stay valid while a command is
    // suspended. The order here is the order in the help. panelMain() asks isCommandRun() before
    // any application object exists, so nothing in the table may need one.
    static const QList<CommandEntry> table{
        {QStringLiteral("devices list"),
         QStringLiteral("[--query TEXT] [--format table|csv|json]"),
         QStringLiteral(
             "The fleet in Central's order with each device's assigned user: id, name, model, "
             "android, state, compliant, last seen (ISO 8601, UTC), stale, user, email. "
             "--query filters as the fleet screen's search does. CSV has a header row and CRLF "
             "line ends; a value beginning with =, +, - or @ is prefixed with ' so that a "
             "spreadsheet does not run it."),
         {QCommandLineOption(QStringLiteral("query"),
                             QStringLiteral("Only the devices this search text matches."),
                             QStringLiteral("TEXT")),
          formatOption(QStringLiteral("table, csv or json"))},
         {},
         CliCommands::devicesList},
        {QStringLiteral("devices show"),
         QStringLiteral("ID [--format table|json] [--raw]"),
         QStringLiteral(
             "What one device reports of itself, as the Details tab of its page shows it: "
             "identity, software, management, why it is non-compliant, hardware and its apps. "
             "JSON names every fact by a stable key (null when the device does not report it). "
             "--raw prints the device's resource exactly as Central sent it. Exit code 1 when "
             "the fleet holds no such device."),
         {formatOption(QStringLiteral("table or json")),
          QCommandLineOption(QStringLiteral("raw"),
                             QStringLiteral("Print the resource as Central sent it (JSON)."))},
         {{QStringLiteral("ID"), QStringLiteral("The device ID.")}},
         CliCommands::devicesShow},
        {QStringLiteral("devices command"),
         QStringLiteral("ID %1 | %1 (--query TEXT [--all] | --ids-from FILE|-) "
                        "[--expect-count N]")
             .arg(CliCommands::deviceCommandTypes().join(u'|')),
         QStringLiteral(
             "Sends a command to a device, or to many: every device --query matches or "
             "--ids-from lists, at most 6 requests at a time (progress on standard error when "
             "it is a terminal). A blank --query names the whole fleet and is refused unless "
             "--all is given; with --expect-count N nothing is sent unless the devices are N. "
             "Ctrl+C stops the sending, waits for the replies on the way and prints the "
             "summary. Prints \"LOCK sent to 118 of 120 devices.\" and, when any failed or "
             "was not sent, a table of the failed devices with their failures; exit code 1 "
             "then."),
         {queryTargets(), allTargets(), idsFromTargets(),
          expectCount(QStringLiteral("sends to none"))},
         {{QStringLiteral("ID"),
           QStringLiteral("The device ID (left out with --query or --ids-from).")},
          {QStringLiteral("COMMAND"),
           CliCommands::deviceCommandTypes().join(QStringLiteral(", "))}},
         CliCommands::devicesCommand,
         1},
        {QStringLiteral("devices wipe"),
         QStringLiteral(
             "ID [--yes] | (--query TEXT [--all] | --ids-from FILE|-) --yes --expect-count N"),
         QStringLiteral(
             "Wipes a device after asking on the terminal. Without a terminal it refuses unless "
             "--yes is given. Many devices (--query or --ids-from) are wiped only with --yes and "
             "--expect-count naming how many they are: when the count differs nothing is sent."),
         {QCommandLineOption(QStringLiteral("yes"),
                             QStringLiteral("Wipe without asking (for scripts).")),
          queryTargets(), allTargets(), idsFromTargets(),
          expectCount(QStringLiteral("wipes none"))},
         {{QStringLiteral("ID"),
           QStringLiteral("The device ID (left out with --query or --ids-from).")}},
         CliCommands::devicesWipe,
         0},
        {QStringLiteral("devices assign"),
         QStringLiteral("ID --name NAME [--email EMAIL] [--force]"),
         QStringLiteral("Assigns a user to a device, in the local database only (as the device "
                        "control page does). The device must be in the fleet Central lists, "
                        "unless --force is given."),
         {QCommandLineOption(QStringLiteral("name"), QStringLiteral("The user's name."),
                             QStringLiteral("NAME")),
          QCommandLineOption(QStringLiteral("email"),
                             QStringLiteral("The user's e-mail address (optional)."),
                             QStringLiteral("EMAIL")),
          QCommandLineOption(QStringLiteral("force"),
                             QStringLiteral("Store the assignment without looking the device up "
                                            "in the fleet (for a device not enrolled yet)."))},
         {{QStringLiteral("ID"), QStringLiteral("The device ID.")}},
         CliCommands::devicesAssign},
        {QStringLiteral("devices unassign"),
         QStringLiteral("ID"),
         QStringLiteral("Assigns a device to nobody, in the local database."),
         {},
         {{QStringLiteral("ID"), QStringLiteral("The device ID.")}},
         CliCommands::devicesUnassign},
        {QStringLiteral("enroll"),
         QStringLiteral("[--png FILE [--size PX]]"),
         QStringLiteral("Asks Central for a fresh enrollment token and prints its QR payload, or "
                        "writes its QR code to a PNG file (error correction L, black on white "
                        "with a quiet zone), for a new device to scan during its first-boot "
                        "setup."),
         {QCommandLineOption(QStringLiteral("png"),
                             QStringLiteral("Write the QR code to this PNG file instead."),
                             QStringLiteral("FILE")),
          QCommandLineOption(QStringLiteral("size"),
                             QStringLiteral("Side of the PNG in pixels, %1 to %2 (default %3).")
                                 .arg(CliCommands::minQrPixels)
                                 .arg(CliCommands::maxQrPixels)
                                 .arg(CliCommands::defaultQrPixels),
                             QStringLiteral("PX"))},
         {},
         CliCommands::enroll},
        {QStringLiteral("report"),
         QStringLiteral("[--format table|csv|json]"),
         QStringLiteral("The fleet report: total, seen within 24 hours, stale and non-compliant "
                        "devices, compliance and connectivity, the breakdowns by state, Android "
                        "version and model (largest first) and the devices that need attention, "
                        "with the reason."),
         {formatOption(QStringLiteral("table, csv or json"))},
         {},
         CliCommands::report},
        {QStringLiteral("history"),
         QStringLiteral("[--device ID] [--action ACTION] [--since DATE] [--limit N] "
                        "[--format table|csv|json]"),
         QStringLiteral(
             "What the panel sent, newest first, from its window and from the command line: "
             "commands, wipes, policies (with the settings that changed), enrollment tokens, "
             "assignments and update installs, each with its time (ISO 8601, UTC), the "
             "operating-system user and host, the origin (window or command line), the device, "
             "the action, its details and the outcome (\"sent\" or the failure's text). CSV "
             "follows the rules of devices list."),
         {QCommandLineOption(QStringLiteral("device"),
                             QStringLiteral("Only what was sent to this device."),
                             QStringLiteral("ID")),
          QCommandLineOption(QStringLiteral("action"),
                             QStringLiteral("Only this action: %1.")
                                 .arg(HistoryLog::actions().join(QStringLiteral(", "))),
                             QStringLiteral("ACTION")),
          QCommandLineOption(QStringLiteral("since"),
                             QStringLiteral("Only what was sent at or after DATE (2025-03-14, "
                                            "the day's start in UTC, or 2025-03-14T09:00:00Z)."),
                             QStringLiteral("DATE")),
          QCommandLineOption(QStringLiteral("limit"), QStringLiteral("At most the N newest rows."),
                             QStringLiteral("N")),
          formatOption(QStringLiteral("table, csv or json"))},
         {},
         CliCommands::history},
    };
    return table;
}

// The first word of every command path ("devices", "enroll", "report").
QStringList groups() {
    // Keeps the order of the table and drops repeats: the nine entries give devices, enroll,
    // report, history.
    QStringList names;
    for (const CommandEntry &entry : commands()) {
        const QString first = entry.path.section(u' ', 0, 0);
        if (!names.contains(first))
            names << first;
    }
    return names;
}

// Options of the panel and of every command that take a value, so that a value is never taken
// for a command word.
const QSet<QString> &valueOptions() {
    // One set for all commands, because split() meets options before it knows which command is
    // run. An option name must therefore take a value in every command or in none: were it a flag
    // in one of them, the word after it would be swallowed there.
    static const QSet<QString> names = [] {
        QSet<QString> set{QStringLiteral("--central-url"), QStringLiteral("--screenshot"),
                          QStringLiteral("--size")};
        // Every name of an option is added as it is typed, one dash before a single letter and two
        // before a longer name, since split() compares whole arguments.
        for (const CommandEntry &entry : commands())
            for (const QCommandLineOption &option : entry.options)
                if (!option.valueName().isEmpty())
                    for (const QString &name : option.names())
                        set << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                                   name;
        return set;
    }();
    return names;
}

// The arguments split into the words that name the command and everything else (the program
// first), which goes to the command's own parser.
struct Split {
    QStringList words;
    QStringList rest;
};

// Whether the first word names a group of commands ("devices list", "devices wipe", …).
bool hasSubcommands(const QString &first) {
    // The space added to the word makes it match whole words only: "devices" matches "devices
    // list", while "device" does not, and "enroll" has nothing below it.
    return std::any_of(commands().cbegin(), commands().cend(), [&](const CommandEntry &entry) {
        return entry.path.startsWith(first + u' ');
    });
}

// For example, `devices command 42 LOCK --expect-count 1` gives the words devices, command and the
// rest program, 42, LOCK, --expect-count, 1. Options may stand before, between or after the
// command words.
Split split(const QStringList &arguments) {
    Split out;
    // QCommandLineParser::parse() skips the first entry as the program's name, so one must be
    // there even when the argument list is empty.
    out.rest << arguments.value(0, program);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--")) {
            // The "--" itself goes along, so that the command's parser takes what follows as
            // positional: `devices show -- -42` asks for the device "-42". No command word is
            // looked for after it.
            out.rest << arguments.mid(i);
            break;
        }
        // A lone "-" is not an option here; it goes on as an ordinary word. After --ids-from it
        // has already been taken as that option's value.
        if (arg.startsWith(u'-') && arg.size() > 1) {
            out.rest << arg;
            // `--query=TEXT` is a single argument that equals no name in the set, so nothing after
            // it is taken. A value option at the very end goes on alone, and the parser reports
            // the missing value.
            if (valueOptions().contains(arg) && i + 1 < arguments.size())
                out.rest << arguments.at(++i);
            continue;
        }
        // A second word counts only below a group: in `enroll foo`, foo goes to the rest and is
        // later refused as an unexpected argument, while in `devices foo` it becomes part of an
        // unknown command.
        const bool commandWord =
            out.words.isEmpty() || (out.words.size() == 1 && hasSubcommands(out.words.first()));
        (commandWord ? out.words : out.rest) << arg;
    }
    return out;
}

// QCommandLineParser's help with a usage line that names the command.
QString helpOf(const QCommandLineParser &parser, const QString &usage) {
    // The parser must already hold its description, options and arguments, since the text is made
    // from them here. The first line, Qt's own usage line, is cut off; what remains begins with
    // its line break, which leaves a blank line below the new usage.
    const QString text = parser.helpText();
    const qsizetype end = text.indexOf(u'\n');
    return QStringLiteral("Usage: %1 %2\n").arg(program, usage) +
           (end < 0 ? QStringLiteral("\n") : text.mid(end));
}

const QString helpName = QStringLiteral("help");

// The options of every command; --central-url for those that reach Central.
void commonOptions(QCommandLineParser &parser, bool reachesCentral = true) {
    // Not addHelpOption(): it also offers Qt's own options, which a command does not take.
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), helpName}, QStringLiteral("Show this help.")));
    // Without the option the parser rejects --central-url as unknown, so `history --central-url
    // URL` is a usage error. split() still recognises its value, so the URL is not mistaken for a
    // command word.
    if (!reachesCentral)
        return;
    parser.addOption(
        QCommandLineOption(centralUrlName,
                           QStringLiteral("Central's address (default %1, or BREVANT_CENTRAL_URL).")
                               .arg(CentralClient::defaultBaseUrl()),
                           QStringLiteral("URL")));
}

void write(QIODevice *device, const QString &text) {
    device->write(text.toUtf8());
}

// Prints the document on standard output and makes sure it got there: a full disk or a closed
// pipe fails the run (exit 1), so that a nightly export never reports success over a truncated
// file.
int printDocument(const CommandLineIo &io, const QByteArray &document) {
    // A full count only shows that the bytes were accepted, perhaps into a buffer; for a file, the
    // flush below brings out a late write error. Other devices, such as a memory buffer, have no
    // flush to check. An empty document counts as written.
    bool written = io.out->write(document) == document.size();
    if (written)
        if (auto *file = qobject_cast<QFileDevice *>(io.out))
            written = file->flush();
    if (written)
        return 0;
    write(io.err, QStringLiteral("Could not write the output: %1\n").arg(io.out->errorString()));
    return 1;
}

// A usage error: the message, then the usage, on standard error.
int usageError(const CommandLineIo &io, const QString &message, const QString &usage) {
    write(io.err, message + QStringLiteral("\n\n") + usage);
    return 2;
}

QString groupHelp(const QString &group) {
    QCommandLineParser parser;
    QString lines;
    for (const CommandEntry &entry : commands())
        if (entry.path.startsWith(group + u' '))
            lines += QStringLiteral("  %1 %2 %3\n").arg(program, entry.path, entry.synopsis);
    // The arg() call applies to the last literal alone, so a percent sign in the collected
    // synopses is never taken for a placeholder.
    parser.setApplicationDescription(
        QStringLiteral("Commands:\n") + lines +
        QStringLiteral("\n'%1 %2 COMMAND --help' tells more.").arg(program, group));
    commonOptions(parser);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("What to do."));
    return helpOf(parser, group + QStringLiteral(" COMMAND [options]"));
}

} // namespace

namespace {

// Ctrl+C stops a run over many devices the way Cancel does in the window: nothing further is sent
// and the summary is printed once the replies on the way are in. Without such a run, or at a
// second Ctrl+C, the command ends at once (exit code 130, as a shell reports an interrupt).
void onInterrupt() {
    // The exit makes app.exec() in runApplication() return 130 while the command is still
    // unfinished, and that value becomes the status. Both platforms bring this call through the
    // event loop, so there is a running loop to end.
    if (!CliCommands::interruptRun())
        QCoreApplication::exit(130);
}

#if defined(Q_OS_WIN)
BOOL WINAPI onConsoleControl(DWORD event) {
    // Other events, such as the console being closed, are passed on to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // Called on a thread of its own: the work is handed to the event loop.
    QMetaObject::invokeMethod(qApp, &onInterrupt, Qt::QueuedConnection);
    // Marks the event as handled; otherwise the default handler would end the process before the
    // queued call could run.
    return TRUE;
}

void watchInterrupts() {
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}
#else
// The handler writes to [1] and the event loop reads from [0]. Both are -1 until watchInterrupts()
// has made the pair.
int g_interruptSocket[2] = {-1, -1};

// A signal can arrive in the middle of any code, so this does only what is allowed there: one
// write() that wakes the notifier. The `::` picks the system call over this file's own write().
void onInterruptSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_interruptSocket[1], &byte, 1);
}

void watchInterrupts() {
    // When the pair cannot be made, no handler is installed and Ctrl+C keeps its default effect of
    // ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_interruptSocket) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_interruptSocket[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        // Takes one byte for one signal. If two are waiting, the notifier fires again for the
        // second, so a second Ctrl+C is not lost in the first.
        [[maybe_unused]] const auto read = ::read(g_interruptSocket[0], &byte, 1);
        onInterrupt();
    });
    // Installed last, once the socket and its reader are in place, so the handler never writes to
    // an unopened descriptor.
    struct sigaction action = {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}
#endif

} // namespace

namespace CommandLine {

// An unknown word counts too: `brevant-panel foo` opens no window but ends in run() with "Unknown
// command: foo" and exit code 2.
bool isCommandRun(const QStringList &arguments) {
    return !split(arguments).words.isEmpty();
}

QString summary() {
    QString text =
        QStringLiteral("\nCommands (no window; '%1 COMMAND --help' tells more about each):\n")
            .arg(program);
    for (const CommandEntry &entry : commands())
        text += QStringLiteral("  %1 %2\n").arg(entry.path, entry.synopsis);
    text += QStringLiteral("Exit codes: 0 done, 1 a failure of Central or of the local store, "
                           "2 a usage error.\n");
    return text;
}

// A coroutine that takes its arguments by value, so they survive its suspensions. The registry is
// only pointed to and must outlive the task.
QCoro::Task<int> run(QStringList arguments, QProcessEnvironment environment,
                     ServiceRegistry *registry, CommandLineIo io) {
    const Split parts = split(arguments);
    const QString path = parts.words.join(u' ');
    const CommandEntry *entry = nullptr;
    for (const CommandEntry &candidate : commands())
        if (candidate.path == path)
            entry = &candidate;

    // Matters only when no entry was found; for a known command its own parser recognises the help
    // option.
    const bool helpAsked =
        parts.rest.contains(QLatin1String("--help")) || parts.rest.contains(QLatin1String("-h"));
    if (!entry) {
        const QString group = parts.words.value(0);
        // A group named alone: `devices --help` prints the list on standard output and ends with
        // 0, while plain `devices` gets the same list as a usage error with 2.
        if (groups().contains(group) && parts.words.size() == 1) {
            if (helpAsked)
                co_return printDocument(io, groupHelp(group).toUtf8());
            co_return usageError(io, QStringLiteral("%1: which command?").arg(group),
                                 groupHelp(group));
        }
        if (groups().contains(group))
            co_return usageError(io, QStringLiteral("Unknown command: %1").arg(path),
                                 groupHelp(group));
        co_return usageError(io, QStringLiteral("Unknown command: %1").arg(group),
                             QStringLiteral("Usage: %1 COMMAND [options]\n").arg(program) +
                                 summary());
    }

    auto parser = std::make_shared<QCommandLineParser>();
    parser->setApplicationDescription(entry->description);
    // The history is local: it takes no Central address.
    const bool local = entry->path == QLatin1String("history");
    commonOptions(*parser, !local);
    parser->addOptions(entry->options);
    for (const Argument &argument : entry->arguments)
        parser->addPositionalArgument(argument.name, argument.description);
    // Made after everything has been added to the parser, since the help text lists it, and before
    // parsing, since a parse error already needs it.
    const QString usage = helpOf(*parser, entry->path + u' ' + entry->synopsis);

    // parse() only reports an error, where process() would print and end the process itself, past
    // the exit codes and streams used here.
    if (!parser->parse(parts.rest))
        co_return usageError(io, parser->errorText(), usage);
    // Comes before the arguments are counted, so `devices show --help` works without an ID.
    if (parser->isSet(helpName))
        co_return printDocument(io, usage.toUtf8());
    const qsizetype given = parser->positionalArguments().size();
    // minArguments must not exceed the number of arguments, or the message below could index past
    // the end. For `devices command` (two arguments, at least one) no argument gives "Missing
    // ID.", one or two go to the handler, and a third is named as unexpected.
    const qsizetype least = entry->minArguments < 0 ? entry->arguments.size() : entry->minArguments;
    if (given < least || given > entry->arguments.size()) {
        const QString message =
            given < entry->arguments.size()
                ? QStringLiteral("Missing %1.").arg(entry->arguments.at(given).name)
                : QStringLiteral("Unexpected argument: %1")
                      .arg(parser->positionalArguments().at(entry->arguments.size()));
        co_return usageError(io, message, usage);
    }

    // Central's address as the panel takes it: the option, else the environment, else the
    // default.
    QStringList panelArguments{parts.rest.value(0)};
    if (!local && parser->isSet(centralUrlName))
        panelArguments << QStringLiteral("--central-url") << parser->value(centralUrlName);
    const QString centralUrl = parsePanelOptions(panelArguments, environment).centralUrl;
    // Done only after the arguments were accepted: a usage error found above leaves the registry
    // untouched.
    registerServices(*registry, std::make_shared<CentralClient>(centralUrl),
                     HistoryOrigin::CommandLine);

    Invocation call{parser, registry, io};
    QByteArray document;
    try {
        // An exception from the handler comes out of this co_await, also when it was thrown after
        // a suspension, and is sorted by the clauses below.
        document = co_await entry->handler(call);
    } catch (const UsageError &e) {
        co_return usageError(io, e.description(), usage);
    } catch (const PartialFailure &e) {
        // The document is printed before the message, so the results that exist are not lost. The
        // exit code is 1 whether or not printing succeeds; printDocument() reports its own
        // failure.
        const int printed = printDocument(io, e.document());
        write(io.err, e.description() + u'\n');
        Q_UNUSED(printed);
        co_return 1;
    } catch (...) {
        write(io.err, failureText(std::current_exception()) + u'\n');
        co_return 1;
    }
    co_return printDocument(io, document);
}

int runApplication(int &argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile out;
    QFile err;
    QFile in;
#if defined(Q_OS_WIN)
    // What the commands print is exact bytes (CSV ends its records with CRLF itself): the C
    // runtime's text mode would turn each of them into CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The handles belong to the C runtime, so the QFile objects leave them open when they are
    // destroyed. Only standard error is unbuffered, so that its messages appear at once.
    out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    in.open(stdin, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    const bool interactive = isTerminal(stdin);
    const CommandLineIo io{&out, &err, &in, interactive, isTerminal(stderr)};

    ServiceRegistry registry;
    ServiceRegistry::setCurrent(&registry);
    watchInterrupts();
    int status = 1;
    bool done = false;
    // The coroutine reaches its captures through this lambda object, so the lambda has to stay
    // alive, as a named local, until the task has ended.
    auto job = [&]() -> QCoro::Task<void> {
        status = co_await run(QCoreApplication::arguments(),
                              QProcessEnvironment::systemEnvironment(), &registry, io);
        done = true;
        QCoreApplication::exit(status);
    };
    auto running = job();
    // A QCoro task runs at once up to its first suspension, so it may be finished here. Its exit()
    // then had no loop to end and is not remembered, and a later exec() would wait for an end that
    // never comes.
    if (!done) { // a usage error finishes before the event loop would start
        const int ended = app.exec();
        if (!done) // interrupted
            status = ended;
    }
    out.flush();
    // The services are released while the application object still exists and the registry is
    // still the current one; the pointer is cleared before the registry goes out of scope.
    registry.releaseAll();
    ServiceRegistry::setCurrent(nullptr);
    return status;
}

} // namespace CommandLine

#pragma once

#include "command_line.h"
#include "failure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

class QCommandLineParser;
class ServiceRegistry;

// A command used the wrong way: its message is shown above the command's usage, exit code 2.
class UsageError : public Failure {
public:
    using Failure::Failure;
};

// A command that did part of its work: the document is printed on standard output, the message
// on standard error, exit code 1 (a run over many devices where some failed).
class PartialFailure : public Failure {
public:
    PartialFailure(QString message, QByteArray document)
        : Failure(std::move(message))
        , _document(std::move(document)) {}
    const QByteArray &document() const { return _document; }

private:
    QByteArray _document;
};

// One parsed command, handed to its handler.
struct Invocation {
    std::shared_ptr<const QCommandLineParser> parser;
    ServiceRegistry *registry = nullptr;
    CommandLineIo io;

    QString value(const QString &option) const;
    bool isSet(const QString &option) const;
    QStringList positional() const;
};

// The handlers. Each yields the document to print on standard output and raises on failure:
// UsageError for a misuse, anything else for a failure of Central or of a store.
namespace CliCommands {
QCoro::Task<QByteArray> devicesList(Invocation call);
QCoro::Task<QByteArray> devicesShow(Invocation call);
QCoro::Task<QByteArray> devicesCommand(Invocation call);
QCoro::Task<QByteArray> devicesWipe(Invocation call);
QCoro::Task<QByteArray> devicesAssign(Invocation call);
QCoro::Task<QByteArray> devicesUnassign(Invocation call);
QCoro::Task<QByteArray> enroll(Invocation call);
QCoro::Task<QByteArray> report(Invocation call);
QCoro::Task<QByteArray> history(Invocation call);

// Ctrl+C during a run over many devices: nothing further is sent, and the run ends (printing its
// summary) once the replies on the way are in. Yields whether a run was under way; the first
// interrupt only, a second one finds none.
bool interruptRun();

// The command types a device accepts, in the order of the fleet screen's menu.
const QStringList &deviceCommandTypes();

// The side of the enrollment PNG when --size is not given, and the sizes --size accepts.
inline constexpr int defaultQrPixels = 600;
inline constexpr int minQrPixels = 64;
inline constexpr int maxQrPixels = 8192;
} // namespace CliCommands

#include "app/cli/cli_commands.h"

#include "app/cli/cli_format.h"
#include "core/local_database.h"
#include "core/service_registry.h"
#include "features/devices/devices_controller.h"
#include "services/assignment_store.h"
#include "services/device_service.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString Invocation::value(const QString &option) const {
    return parser->value(option);
}

bool Invocation::isSet(const QString &option) const {
    return parser->isSet(option);
}

QStringList Invocation::positional() const {
    return parser->positionalArguments();
}

namespace {

OutputFormat formatOf(const Invocation &call) {
    const QString name = call.value(QStringLiteral("format"));
    const auto format = outputFormatNamed(name);
    if (!format)
        throw UsageError(QStringLiteral("Unknown format “%1”: use table, csv or json.").arg(name));
    return *format;
}

// The device ID argument; a blank one names no device.
QString deviceIdOf(const Invocation &call) {
    const QString id = call.positional().value(0);
    if (id.trimmed().isEmpty())
        throw UsageError(QStringLiteral("The device ID is empty."));
    return id;
}

// Opens the local database as the panel does at start. A failure is left to the store, which
// then reports the database as not open, in the words the screens use.
QCoro::Task<void> openDatabase() {
    try {
        co_await LocalDatabase::initialize();
    } catch (...) {
    }
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Last report time as ISO 8601 in UTC with milliseconds; empty when the device never reported.
QString lastSeenText(const Device &device) {
    const auto &time = device.lastStatusReportTime();
    return time ? time->toUTC().toString(Qt::ISODateWithMs) : QString();
}

QJsonValue optionalJson(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QByteArray fleetDocument(const std::vector<Device> &devices, const DevicesController &fleet,
                         OutputFormat format) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (format == OutputFormat::Json) {
        QJsonArray array;
        for (const Device &device : devices) {
            const Assignment &assignment = fleet.assignmentFor(device.id());
            const auto &seen = device.lastStatusReportTime();
            array.append(QJsonObject{
                {QStringLiteral("id"), device.id()},
                {QStringLiteral("name"), device.friendlyName()},
                {QStringLiteral("model"), device.model()},
                {QStringLiteral("android"), device.androidVersion()},
                {QStringLiteral("state"), device.state()},
                {QStringLiteral("compliant"), device.policyCompliant()},
                {QStringLiteral("last_seen"),
                 seen ? QJsonValue(lastSeenText(device)) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("stale"), device.isStale(now)},
                {QStringLiteral("user"), optionalJson(assignment.userName())},
                {QStringLiteral("email"), optionalJson(assignment.userEmail())},
            });
        }
        return QJsonDocument(QJsonObject{{QStringLiteral("devices"), array}})
            .toJson(QJsonDocument::Indented);
    }

    TextRows rows;
    if (format == OutputFormat::Csv)
        rows.header = QStringList{"id",        "name",      "model", "android", "state",
                                  "compliant", "last_seen", "stale", "user",    "email"};
    else
        rows.header = QStringList{"ID",        "NAME",      "MODEL", "ANDROID", "STATE",
                                  "COMPLIANT", "LAST SEEN", "STALE", "USER",    "EMAIL"};
    rows.rows.reserve(static_cast<qsizetype>(devices.size()));
    for (const Device &device : devices) {
        const Assignment &assignment = fleet.assignmentFor(device.id());
        rows.rows.append(
            QStringList{device.id(), device.friendlyName(), device.model(), device.androidVersion(),
                        device.state(), yesNo(device.policyCompliant()), lastSeenText(device),
                        yesNo(device.isStale(now)), assignment.userName().value_or(QString()),
                        assignment.userEmail().value_or(QString())});
    }
    return format == OutputFormat::Csv ? toCsv(rows) : toTable(rows);
}

QByteArray line(const QString &text) {
    return (text + u'\n').toUtf8();
}

} // namespace

namespace CliCommands {

const QStringList &deviceCommandTypes() {
    static const QStringList types{
        QStringLiteral("LOCK"), QStringLiteral("REBOOT"), QStringLiteral("RESET_PASSWORD"),
        QStringLiteral("START_LOST_MODE"), QStringLiteral("STOP_LOST_MODE")};
    return types;
}

QCoro::Task<QByteArray> devicesList(Invocation call) {
    const OutputFormat format = formatOf(call);
    co_await openDatabase();
    // The fleet screen's own controller: the same load (fleet joined with the assignments) and
    // the same search.
    DevicesController fleet(call.registry->get<DeviceService>(),
                            call.registry->get<AssignmentStore>());
    co_await fleet.load();
    if (fleet.status() == ViewStatus::Error)
        throw Failure(fleet.error());
    fleet.setQuery(call.value(QStringLiteral("query")));
    co_return fleetDocument(fleet.visibleDevices(), fleet, format);
}

QCoro::Task<QByteArray> devicesCommand(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    const QString type = call.positional().value(1).toUpper();
    if (!deviceCommandTypes().contains(type))
        throw UsageError(
            QStringLiteral("Unknown device command “%1”: use %2.")
                .arg(call.positional().value(1), deviceCommandTypes().join(QStringLiteral(", "))));
    const auto service = call.registry->get<DeviceService>();
    co_await service->command(deviceId, type);
    co_return line(QStringLiteral("%1 sent to device.").arg(type));
}

QCoro::Task<QByteArray> devicesWipe(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    if (!call.isSet(QStringLiteral("yes"))) {
        // A wipe erases the device: without someone at a terminal to say yes, only --yes will do.
        if (!call.io.interactive)
            throw UsageError(
                QStringLiteral(
                    "Not wiped: standard input is not a terminal, so nobody can confirm. "
                    "Add --yes to wipe device %1 without asking.")
                    .arg(deviceId));
        call.io.err->write(
            QStringLiteral("Wipe device %1? This cannot be undone. [y/N] ").arg(deviceId).toUtf8());
        const QString answer = QString::fromUtf8(call.io.in->readLine()).trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
            throw Failure(QStringLiteral("Not wiped; nothing was sent."));
    }
    const auto service = call.registry->get<DeviceService>();
    co_await service->wipe(deviceId);
    co_return line(QStringLiteral("WIPE sent to device."));
}

QCoro::Task<QByteArray> devicesAssign(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    // As the assign dialog stores it: name and email trimmed, a blank email stored as none.
    const QString name = call.value(QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        throw UsageError(QStringLiteral("--name is required and must not be blank."));
    const QString email = call.value(QStringLiteral("email")).trimmed();
    const std::optional<QString> userEmail =
        email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    co_await openDatabase();
    const auto store = call.registry->get<AssignmentStore>();
    co_await store->set(deviceId, name, userEmail);
    co_return line(
        userEmail ? QStringLiteral("Device %1 assigned to %2 <%3>.").arg(deviceId, name, *userEmail)
                  : QStringLiteral("Device %1 assigned to %2.").arg(deviceId, name));
}

QCoro::Task<QByteArray> devicesUnassign(Invocation call) {
    const QString deviceId = deviceIdOf(call);
    co_await openDatabase();
    const auto store = call.registry->get<AssignmentStore>();
    co_await store->remove(deviceId);
    co_return line(QStringLiteral("Device %1 is assigned to nobody.").arg(deviceId));
}

} // namespace CliCommands

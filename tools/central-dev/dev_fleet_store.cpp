/*
 * Holds the server's changeable state and the handlers that act on it: devices, policies,
 * enrollment tokens and the log. Handlers check the request first, then change the fleet or the
 * policy table, then record an entry, so a request refused as malformed or unknown leaves no trace
 * in the log. Commands take effect at once, before the reply is built. Policies are kept as the
 * bytes received, so that they can be handed back unaltered. Resetting rebuilds all of this from
 * the configuration.
 */
#include "dev_central.h"

#include "dev_request_text.h"
#include "json_writer.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

// Matched exactly, so "lock" is refused. Wiping is not in the list because it has its own handler.
const QStringList commandTypes{QStringLiteral("LOCK"), QStringLiteral("REBOOT"),
                               QStringLiteral("RESET_PASSWORD"), QStringLiteral("START_LOST_MODE"),
                               QStringLiteral("STOP_LOST_MODE")};

// The refusal of a device that the fail_commands fault picks.
const QString unreachableText = QStringLiteral("Device unreachable (development fault)");

} // namespace

// The operation counter is deliberately absent here: it runs on, so operation names from before
// and after a reset do not collide.
void DevCentral::reset() {
    _fleet = SampleFleet::generate(_config.deviceCount, _config.seed, _config.reference,
                                   _config.variety);
    _fleet.setAppReports(_config.appReports);
    _fleet.replyText(); // built now, so that the first fleet request does not wait for it
    _policies.clear();
    // Sample policies start at version 1 with an empty request text, which tells them from saved
    // ones. The first save of such a policy answers version 2.
    for (const auto &[id, body] : _fleet.policies())
        _policies.insert(id, StoredPolicy{body, {}, 1});
    _log = QJsonArray();
    _logSequence = 0;
    _commandRequests = 0;
    // Requests still open across the reset go on counting, so the maximum restarts from them: with
    // three open it becomes 3, not 0.
    _commandsInFlightMax = _commandsInFlight;
}

QByteArray DevCentral::policyRequestText(const QString &policyId) const {
    return _policies.value(policyId).request;
}

// A sample policy gives its generated body here even before any save; an unknown ID gives empty
// bytes.
QByteArray DevCentral::policyBodyText(const QString &policyId) const {
    return _policies.value(policyId).body;
}

void DevCentral::_record(const QString &kind, QJsonObject entry) {
    entry.insert(QStringLiteral("seq"), ++_logSequence);
    entry.insert(QStringLiteral("kind"), kind);
    entry.insert(QStringLiteral("time"),
                 QString::fromLatin1(rfc3339(QDateTime::currentDateTimeUtc())));
    _log.append(entry);
    // Drops the oldest entries, while the sequence goes on. After 10001 records the first entry
    // left has seq 2, which shows a reader that something was dropped.
    while (_log.size() > maxLogEntries)
        _log.removeFirst();
}

// Checks run in a fixed order: malformed body 400, unknown device 404, unknown type 400, injected
// refusal 503. All come before the first change to the device, so a refused command leaves it as
// it was.
DevCentral::Reply DevCentral::_command(const QString &deviceId, const QByteArray &body) {
    const auto request = jsonObject(body);
    // A body that is not a JSON object yields a null value here, so the one test for text below
    // covers both a bad body and a missing or mistyped member.
    const QJsonValue type = request ? request->value(QStringLiteral("type")) : QJsonValue();
    if (!type.isString())
        return {400,
                "application/json",
                detailJson(QStringLiteral("Expected a JSON object with a text \"type\".")),
                {},
                false};
    SampleDevice *device = _fleet.find(deviceId.toUtf8());
    if (!device)
        return {404, "application/json", detailJson(QStringLiteral("Device not found")), {}, false};
    const QString code = type.toString();
    if (!commandTypes.contains(code))
        return {400,
                "application/json",
                detailJson(QStringLiteral("Unknown command type: %1").arg(code)),
                {},
                false};
    // Tested last, so that the log's "refused" entries stand only for commands that would
    // otherwise have succeeded.
    if (_faultsApply && _faults.commandFails(deviceId)) {
        _record(QStringLiteral("refused"),
                {{QStringLiteral("device_id"), deviceId}, {QStringLiteral("type"), code}});
        return {503, "application/json", detailJson(unreachableText), {}, false};
    }

    // The device picks the command up, carries it out and reports in.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Every accepted command counts as a sign of life, but only the two lost-mode commands alter
    // the state. Wanted and applied state move together, since the command is treated as already
    // carried out.
    device->lastStatusReportTime = rfc3339(now);
    if (code == QLatin1String("START_LOST_MODE"))
        device->state = device->appliedState = "LOST";
    else if (code == QLatin1String("STOP_LOST_MODE"))
        device->state = device->appliedState = "ACTIVE";
    // The edits above went through a pointer into the fleet, so the fleet has to be told of them.
    _fleet.changed();
    _record(QStringLiteral("command"),
            {{QStringLiteral("device_id"), deviceId}, {QStringLiteral("type"), code}});

    QByteArray out;
    JsonWriter w(out);
    w.beginObject();
    w.key("name").value(_fleet.enterpriseName() + "/devices/" + device->id + "/operations/" +
                        QByteArray::number(++_operationSequence));
    w.key("metadata")
        .beginObject()
        .key("type")
        .value(code.toUtf8())
        .key("createTime")
        .value(rfc3339(now))
        .endObject();
    // The work is finished by now, so the caller has no pending operation to poll.
    w.key("done").value(true);
    w.endObject();
    return {200, "application/json", out, {}, false};
}

DevCentral::Reply DevCentral::_wipe(const QString &deviceId) {
    // The lookup keeps an unknown device out of this branch: it falls through to the 404 below and
    // is not logged as a refusal.
    if (_faultsApply && _faults.commandFails(deviceId) && _fleet.find(deviceId.toUtf8())) {
        _record(QStringLiteral("refused"), {{QStringLiteral("device_id"), deviceId},
                                            {QStringLiteral("type"), QStringLiteral("WIPE")}});
        return {503, "application/json", detailJson(unreachableText), {}, false};
    }
    // Removal doubles as the existence test, so a second wipe of the same device gets 404.
    if (!_fleet.remove(deviceId.toUtf8()))
        return {404, "application/json", detailJson(QStringLiteral("Device not found")), {}, false};
    _record(QStringLiteral("wipe"), {{QStringLiteral("device_id"), deviceId}});
    return {200, "application/json", "{}", {}, false};
}

DevCentral::Reply DevCentral::_assignPolicy(const QString &deviceId, const QByteArray &body) {
    const auto request = jsonObject(body);
    const QJsonValue policyId =
        request ? request->value(QStringLiteral("policy_id")) : QJsonValue();
    if (!policyId.isString() || policyId.toString().isEmpty())
        return {400,
                "application/json",
                detailJson(QStringLiteral("Expected a JSON object with a text \"policy_id\".")),
                {},
                false};
    SampleDevice *device = _fleet.find(deviceId.toUtf8());
    if (!device)
        return {404, "application/json", detailJson(QStringLiteral("Device not found")), {}, false};
    // Checked before the assignment, so this endpoint cannot point a device at a policy the server
    // does not hold. Both sample and saved policies count.
    if (!_policies.contains(policyId.toString()))
        return {404, "application/json", detailJson(QStringLiteral("Policy not found")), {}, false};
    device->policyName = _fleet.enterpriseName() + "/policies/" + policyId.toString().toUtf8();
    _fleet.changed();
    _record(QStringLiteral("set_policy"),
            {{QStringLiteral("device_id"), deviceId}, {QStringLiteral("policy_id"), policyId}});
    // Built after the change, so the reply already carries the new policy name.
    return {200, "application/json", _fleet.deviceText(*device), {}, false};
}

DevCentral::Reply DevCentral::_savePolicy(const QByteArray &body) {
    const auto request = jsonObject(body);
    const QJsonValue policyId =
        request ? request->value(QStringLiteral("policy_id")) : QJsonValue();
    const QJsonValue policy = request ? request->value(QStringLiteral("body")) : QJsonValue();
    if (!policyId.isString() || policyId.toString().isEmpty() || !policy.isObject())
        return {400,
                "application/json",
                detailJson(QStringLiteral("Expected a JSON object with a text \"policy_id\" and "
                                          "an object \"body\".")),
                {},
                false};
    const QString id = policyId.toString();
    // Creates the entry when the ID is new, with version 0, so that the increment below makes the
    // first save version 1.
    StoredPolicy &stored = _policies[id];
    // Takes the member's text from the raw request instead of writing out the parsed object, since
    // QJsonObject does not keep member order or spacing.
    stored.body = rawMember(body, QStringLiteral("body")).value_or(QByteArray("{}"));
    stored.request = body;
    ++stored.version;
    _record(QStringLiteral("save_policy"), {{QStringLiteral("policy_id"), id}});

    QByteArray out;
    JsonWriter(out)
        .beginObject()
        .key("name")
        .value(_fleet.enterpriseName() + "/policies/" + id.toUtf8())
        .key("version")
        .value(QByteArray::number(stored.version))
        .endObject();
    return {200, "application/json", out, {}, false};
}

DevCentral::Reply DevCentral::_getPolicy(const QString &policyId) const {
    const auto at = _policies.constFind(policyId);
    // An unknown policy is not an error: the reply is 200 with {"policy":null}. A stored body is
    // spliced in as bytes, without parsing it again.
    const QByteArray policy = at == _policies.cend() ? QByteArray("null") : at->body;
    return {200, "application/json", "{\"policy\":" + policy + "}", {}, false};
}

// The count is only validated and logged; zero is accepted. The token is not stored, so each call
// gives an independent one.
DevCentral::Reply DevCentral::_enrollmentToken(const QByteArray &body) {
    const auto request = jsonObject(body);
    const auto count =
        request ? integral(request->value(QStringLiteral("device_count"))) : std::nullopt;
    if (!count || *count < 0)
        return {400,
                "application/json",
                detailJson(QStringLiteral("Expected a JSON object with a non-negative integer "
                                          "\"device_count\".")),
                {},
                false};

    // The bytes start uninitialized because the loop sets every one; bounded(26) gives 0 to 25,
    // hence A to Z.
    QByteArray token(20, Qt::Uninitialized);
    for (auto &c : token)
        c = char('A' + QRandomGenerator::global()->bounded(26));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // The provisioning payload a device reads from the QR code during its first-boot setup.
    QByteArray payload;
    JsonWriter(payload)
        .beginObject()
        .key("android.app.extra.PROVISIONING_DEVICE_ADMIN_COMPONENT_NAME")
        .value("com.google.android.apps.work.clouddpc/.receivers.CloudDeviceAdminReceiver")
        .key("android.app.extra.PROVISIONING_DEVICE_ADMIN_SIGNATURE_CHECKSUM")
        .value("I5YvS0O5hXY46mb01BlRjq4oJJGs2kuUcHvVkAPEXlg")
        .key("android.app.extra.PROVISIONING_DEVICE_ADMIN_PACKAGE_DOWNLOAD_LOCATION")
        .value("https://play.google.com/managed/downloadManagingApp?identifier=setup")
        .key("android.app.extra.PROVISIONING_ADMIN_EXTRAS_BUNDLE")
        .beginObject()
        .key("com.google.android.apps.work.clouddpc.EXTRA_ENROLLMENT_TOKEN")
        .value(token)
        .endObject()
        .endObject();

    // The payload goes into this reply as a text member, JSON within a JSON string, so a client
    // must parse it separately. The stated expiry is one hour ahead.
    QByteArray out;
    JsonWriter reply(out);
    reply.beginObject()
        .key("name")
        .value(_fleet.enterpriseName() + "/enrollmentTokens/" + token.toLower())
        .key("token_value")
        .value(token)
        .key("expires")
        .value(rfc3339(now.addSecs(3600)));
    // The qr_code fault stands for a Central that sends no payload, or a bare number.
    if (_faults.qrCode == QLatin1String("numeric"))
        reply.key("qr_code").value(
            qint64(QRandomGenerator::global()->bounded(Q_INT64_C(1000000000000))));
    else if (_faults.qrCode != QLatin1String("none"))
        reply.key("qr_code").value(payload);
    reply.endObject();
    // Records the requested count but not the token itself.
    _record(QStringLiteral("enrollment"), {{QStringLiteral("device_count"), *count}});
    return {200, "application/json", out, {}, false};
}

// Entries run from oldest to newest. The two counters are kept apart from them, so trimming the
// log does not lower them.
DevCentral::Reply DevCentral::_logReply() const {
    return {
        200,
        "application/json",
        QJsonDocument(QJsonObject{{QStringLiteral("entries"), _log},
                                  {QStringLiteral("command_requests"), _commandRequests},
                                  {QStringLiteral("commands_in_flight_max"), _commandsInFlightMax}})
            .toJson(QJsonDocument::Compact),
        {},
        false};
}

/*
 * Turns the JSON form of the faults into a checked DevFaults and back, decides which devices
 * refuse commands, and answers the endpoint that reads and changes the faults at run time. A
 * change is built on a copy of the current faults and stored only once every member has passed, so
 * a refused request leaves the running faults as they were. The mode lists serve both as the check
 * for the text modes and as the wording of the error messages. Device refusal is a pure function
 * of ID and fraction, with no stored state.
 */
#include "dev_central.h"

#include "dev_request_text.h"

#include <QHttpServerRequest>
#include <QJsonDocument>

// --- Faults and offer ------------------------------------------------------------------------

const QStringList &DevFaults::qrCodeModes() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QStringList modes{QStringLiteral("normal"), QStringLiteral("none"),
                                   QStringLiteral("numeric")};
    return modes;
}

const QStringList &DevFaults::downloadModes() {
    static const QStringList modes{QStringLiteral("normal"), QStringLiteral("stall"),
                                   QStringLiteral("truncated"), QStringLiteral("oversize")};
    return modes;
}

std::optional<DevFaults> DevFaults::fromJson(const QJsonObject &json, QString *error) {
    return fromJson(json, error, DevFaults());
}

// Works on a copy of base and stops at the first problem, so a caller gets a complete set of
// faults or nullopt, never a half-applied one. error must not be null: it is written on failure
// and left alone on success.
std::optional<DevFaults> DevFaults::fromJson(const QJsonObject &json, QString *error,
                                             const DevFaults &base) {
    static const QStringList known{
        QStringLiteral("latency_ms"),   QStringLiteral("status"),
        QStringLiteral("body"),         QStringLiteral("truncate_json"),
        QStringLiteral("non_json"),     QStringLiteral("corrupt_download"),
        QStringLiteral("wrong_digest"), QStringLiteral("no_size"),
        QStringLiteral("download_ms"),  QStringLiteral("download"),
        QStringLiteral("path_prefix"),  QStringLiteral("qr_code"),
        QStringLiteral("wrong_types"),  QStringLiteral("fail_commands")};
    const auto fail = [error](const QString &message) {
        *error = message;
        return std::optional<DevFaults>();
    };
    // Names are checked before any value, so a misspelt member is reported instead of being
    // silently ignored.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!known.contains(it.key()))
            return fail(QStringLiteral("Unknown fault \"%1\"; known: %2.")
                            .arg(it.key(), known.join(QStringLiteral(", "))));
    }
    DevFaults faults = base;
    if (json.contains(QStringLiteral("latency_ms"))) {
        const auto latency = integral(json.value(QStringLiteral("latency_ms")));
        if (!latency || *latency < 0 || *latency > maxLatencyMs)
            return fail(
                QStringLiteral("latency_ms must be an integer from 0 to %1.").arg(maxLatencyMs));
        faults.latencyMs = int(*latency);
    }
    if (json.contains(QStringLiteral("download_ms"))) {
        const auto pace = integral(json.value(QStringLiteral("download_ms")));
        if (!pace || *pace < 0 || *pace > maxLatencyMs)
            return fail(
                QStringLiteral("download_ms must be an integer from 0 to %1.").arg(maxLatencyMs));
        faults.downloadMs = int(*pace);
    }
    if (json.contains(QStringLiteral("status"))) {
        const auto status = integral(json.value(QStringLiteral("status")));
        // Zero lies outside the HTTP range but has to pass, because it is how a caller switches
        // the status fault off: 0 and 100 are accepted, 99 and 600 refused.
        if (!status || (*status != 0 && (*status < 100 || *status > 599)))
            return fail(QStringLiteral("status must be 0 (none) or an integer from 100 to 599."));
        faults.status = int(*status);
    }
    if (json.contains(QStringLiteral("fail_commands"))) {
        const QJsonValue fraction = json.value(QStringLiteral("fail_commands"));
        // Both ends are allowed: 0 picks no device and 1 picks all of them. A JSON null or a
        // quoted number is not a double and is refused.
        if (!fraction.isDouble() || fraction.toDouble() < 0 || fraction.toDouble() > 1)
            return fail(QStringLiteral("fail_commands must be a number from 0 to 1."));
        faults.failCommands = fraction.toDouble();
    }
    // True means absent or assigned, false means present with the wrong type. An absent member
    // never calls assign, so the value from base stays. A JSON null is not undefined, so it counts
    // as a wrong type.
    const auto text = [&](const char *key, auto assign) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isString())
            return false;
        assign(value.toString());
        return true;
    };
    if (!text("body", [&](const QString &s) { faults.body = s.toUtf8(); }))
        return fail(QStringLiteral("body must be a text."));
    if (!text("path_prefix", [&](const QString &s) { faults.pathPrefix = s; }))
        return fail(QStringLiteral("path_prefix must be a text."));
    // The mode is assigned before it is looked up in the list. An unknown one reaches only the
    // local copy, which is dropped on failure.
    if (!text("qr_code", [&](const QString &s) { faults.qrCode = s; }) ||
        !qrCodeModes().contains(faults.qrCode))
        return fail(QStringLiteral("qr_code must be one of: %1.")
                        .arg(qrCodeModes().join(QStringLiteral(", "))));
    if (!text("download", [&](const QString &s) { faults.download = s; }) ||
        !downloadModes().contains(faults.download))
        return fail(QStringLiteral("download must be one of: %1.")
                        .arg(downloadModes().join(QStringLiteral(", "))));
    // Same contract as the text helper. Only true and false pass; 1 or "true" is refused rather
    // than converted.
    const auto flag = [&](const char *key, bool *target) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isUndefined())
            return true;
        if (!value.isBool())
            return false;
        *target = value.toBool();
        return true;
    };
    if (!flag("truncate_json", &faults.truncateJson) || !flag("non_json", &faults.nonJson) ||
        !flag("corrupt_download", &faults.corruptDownload) ||
        !flag("wrong_digest", &faults.wrongDigest) || !flag("no_size", &faults.noSize) ||
        !flag("wrong_types", &faults.wrongTypes))
        return fail(QStringLiteral("truncate_json, non_json, corrupt_download, wrong_digest, "
                                   "no_size and wrong_types must be true or false."));
    return faults;
}

// Writes every member that fromJson knows, under the same names, so the output can be posted back
// as it is.
QJsonObject DevFaults::toJson() const {
    return QJsonObject{{QStringLiteral("latency_ms"), latencyMs},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("body"), QString::fromUtf8(body)},
                       {QStringLiteral("truncate_json"), truncateJson},
                       {QStringLiteral("non_json"), nonJson},
                       {QStringLiteral("corrupt_download"), corruptDownload},
                       {QStringLiteral("wrong_digest"), wrongDigest},
                       {QStringLiteral("no_size"), noSize},
                       {QStringLiteral("download_ms"), downloadMs},
                       {QStringLiteral("download"), download},
                       {QStringLiteral("path_prefix"), pathPrefix},
                       {QStringLiteral("qr_code"), qrCode},
                       {QStringLiteral("wrong_types"), wrongTypes},
                       {QStringLiteral("fail_commands"), failCommands}};
}

bool DevFaults::commandFails(const QString &deviceId) const {
    if (failCommands <= 0)
        return false;
    // FNV-1a over the ID's UTF-8 bytes: the same devices in every run and on every machine.
    quint32 hash = 2166136261u;
    // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended and
    // flip the upper 24 bits too, giving other devices on other platforms. The multiplication
    // wraps modulo 2^32, as unsigned arithmetic does.
    for (const char byte : deviceId.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    // Dividing by 2^32 gives a value from 0 to just below 1, so a fraction of 1 picks every
    // device. Raising the fraction only adds devices. An empty ID keeps the start value,
    // 2166136261 / 4294967296 = about 0.504: refused at 0.6, accepted at 0.5.
    return double(hash) / 4294967296.0 < failCommands;
}

DevCentral::Reply DevCentral::_faultsReply(const QHttpServerRequest &request) {
    // Reads the faults when called, not when defined, so after a POST or DELETE the reply shows
    // the new state.
    const auto current = [this] {
        return Reply{200,
                     "application/json",
                     QJsonDocument(_faults.toJson()).toJson(QJsonDocument::Compact),
                     {},
                     false};
    };
    if (request.method() == QHttpServerRequest::Method::Get)
        return current();
    if (request.method() == QHttpServerRequest::Method::Delete) {
        // Goes to the built-in defaults, not to the faults the server was configured with.
        _faults = DevFaults();
        return current();
    }
    if (request.method() != QHttpServerRequest::Method::Post)
        return {
            405, "application/json", detailJson(QStringLiteral("Method not allowed")), {}, false};
    const auto json = jsonObject(request.body());
    if (!json)
        return {400,
                "application/json",
                detailJson(QStringLiteral("Request body must be a JSON object.")),
                {},
                false};
    QString error;
    // A change of some faults keeps the others, so that they can be set one at a time.
    const auto faults = DevFaults::fromJson(*json, &error, _faults);
    if (!faults)
        return {400, "application/json", detailJson(error), {}, false};
    _faults = *faults;
    return current();
}

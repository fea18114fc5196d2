#pragma once

#include "dev_signing.h"
#include "sample_fleet.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

class QTcpSocket;

// Faults the development Central puts on its replies, so that the panel's error paths can be
// tried: set at start from the command line and replaced at run time by POST /dev/faults.
// They touch /api/* and the installer download only; /dev/* always answers normally.
struct DevFaults {
    static constexpr int maxLatencyMs = 60000;

    int latencyMs = 0;         // delay before every affected reply, 0..maxLatencyMs
    int status = 0;            // when not 0: every /api/* request gets this status (100..599) ...
    QByteArray body;           // ... with this body (an HTML error page when empty)
    bool truncateJson = false; // JSON replies lose their second half
    bool nonJson = false;      // replies carry an HTML page instead of JSON, status unchanged
    bool corruptDownload = false; // the installer is served with its first byte flipped
    bool wrongDigest = false;     // the update offer carries a digest the installer does not have
    bool noSize = false; // the installer comes without Content-Length (the offer keeps its size)
    int downloadMs = 0;  // the installer's bytes are spread evenly over this long, 0..maxLatencyMs
    // How the installer's transfer goes wrong: "normal"; "stall" (half the bytes, then the
    // connection stays open with nothing more); "truncated" (a complete reply of half the bytes,
    // declared as such); "oversize" (no declared length, the file followed by oversizeExtra more
    // bytes).
    QString download = QStringLiteral("normal");
    static constexpr qint64 oversizeExtra = qint64(64) << 20;
    QString pathPrefix; // when not empty: only paths (as sent, percent-encoded) starting with it
    // The "qr_code" of enrollment-token replies: "normal" (the provisioning payload), "none"
    // (the member left out) or "numeric" (a JSON number). Not limited by pathPrefix.
    QString qrCode = QStringLiteral("normal");
    // The fleet reply gives the devices' report members values of the wrong JSON type.
    bool wrongTypes = false;
    // This fraction (0..1) of the devices refuse commands and wipes with 503, always the same
    // devices for the same fraction: those whose ID hashes below it (commandFails).
    double failCommands = 0;

    // Whether failCommands picks this device: a hash of its ID taken as a fraction of one.
    bool commandFails(const QString &deviceId) const;

    // Reads the JSON form ("latency_ms", "status", "body", "truncate_json", "non_json",
    // "corrupt_download", "wrong_digest", "no_size", "download_ms", "download", "path_prefix",
    // "qr_code", "wrong_types", "fail_commands";
    // absent members keep their defaults). Unknown members and out-of-range values are refused
    // with a message in error.
    static std::optional<DevFaults> fromJson(const QJsonObject &json, QString *error);
    // The same over `base`: members left out keep their values there.
    static std::optional<DevFaults> fromJson(const QJsonObject &json, QString *error,
                                             const DevFaults &base);
    // The values of qrCode.
    static const QStringList &qrCodeModes();
    // The values of download.
    static const QStringList &downloadModes();
    QJsonObject toJson() const;
};

// The panel update that the development Central offers, and the installer file it serves.
struct DevUpdateOffer {
    QString filePath;
    QString fileName; // the final component of filePath; the download path is /downloads/<name>
    qint64 build = 0;
    QString version;
    QString notes;
    bool mandatory = false;
    QByteArray sha256; // lower-case hexadecimal digest of the file
    qint64 size = 0;

    // Reads the file once to compute its digest. Nullopt, with a message in error, when the file
    // cannot be read, build is not positive or version is empty.
    static std::optional<DevUpdateOffer> load(const QString &filePath, qint64 build,
                                              const QString &version, QString *error);
};

struct DevCentralConfig {
    QString clientId;
    QByteArray clientSecret; // never printed or logged
    int deviceCount = 200;   // 0..SampleFleet::maxDevices
    quint64 seed = 1;
    QDateTime reference; // the sample's "now"; invalid means the moment the server is built
    DevFaults faults;
    std::optional<DevUpdateOffer> offer;
    bool offerToAnyBuild = false; // offer even to a panel that is already on the offered build
    DevSigning signing;           // how offers are signed (unsigned without a key)
    bool logRequests = false;     // one line per request on standard error (no header values)
    bool appReports = true;       // the devices carry "applicationReports"
    SampleVariety variety;        // distinct models and versions, for benchmarks
};

// A development Central: every endpoint the panel calls, over a deterministic sample fleet, so
// the panel can be run and tested end to end without an enterprise. It listens on the loopback
// interface only and wants the configured instance credentials on every request.
//
// Besides the panel's endpoints it answers:
//   GET  /dev/faults, POST /dev/faults   read or change the faults (DevFaults' JSON form; the
//                                        members left out keep their values)
//   DELETE /dev/faults                   lifts every fault
//   POST /dev/reset                      restore the initial fleet, policies and log
//   GET  /dev/log                        {"entries":[…], "command_requests": N,
//                                        "commands_in_flight_max": M}: commands, wipes, policy
//                                        saves and assignments, enrollment tokens, downloads,
//                                        refused commands; then how many command and wipe
//                                        requests came and the most that were open at once
//                                        (from arrival to the reply's sending, latency included)
//   GET  /dev/policies/{policyId}        the exact request body of the last policy save
class DevCentral : public QAbstractHttpServer {
    Q_OBJECT

public:
    static constexpr int maxLogEntries = 10000;

    explicit DevCentral(DevCentralConfig config, QObject *parent = nullptr);
    ~DevCentral() override;

    // Listens on 127.0.0.1 (never on other interfaces); port 0 picks a free port. Returns the
    // bound port, or 0 with a message in error.
    quint16 listenLoopback(quint16 port, QString *error);

    SampleFleet &fleet() { return _fleet; }
    const DevFaults &faults() const { return _faults; }
    void setFaults(const DevFaults &faults) { _faults = faults; }
    // The exact bytes of the last POST /api/policies for this policy, and of its "body" member;
    // empty when the policy was never saved through the endpoint.
    QByteArray policyRequestText(const QString &policyId) const;
    QByteArray policyBodyText(const QString &policyId) const;
    QJsonArray log() const { return _log; }
    // Command and wipe requests received, and the most that were open at the same time.
    qint64 commandRequests() const { return _commandRequests; }
    int commandsInFlightMax() const { return _commandsInFlightMax; }
    // Back to the fleet, policies and log of the start (the faults stay as they are).
    void reset();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QString filePath; // when set, the body is this file, streamed
        bool corrupt = false;
        bool unsized = false;       // no Content-Length: the body ends when the connection closes
        int paceMs = 0;             // a streamed file's bytes spread evenly over this long
        QString downloadFault = {}; // DevFaults::download, for the installer
    };
    struct StoredPolicy {
        QByteArray body;    // the "body" member exactly as received
        QByteArray request; // the whole request body exactly as received
        int version = 0;
    };

    Reply _route(const QHttpServerRequest &request, const QStringList &segments);
    Reply _command(const QString &deviceId, const QByteArray &body);
    Reply _wipe(const QString &deviceId);
    Reply _assignPolicy(const QString &deviceId, const QByteArray &body);
    Reply _savePolicy(const QByteArray &body);
    Reply _getPolicy(const QString &policyId) const;
    Reply _enrollmentToken(const QByteArray &body);
    Reply _panelUpdate(const QHttpServerRequest &request, bool faulted) const;
    Reply _download(const QString &fileName);
    Reply _faultsReply(const QHttpServerRequest &request);
    Reply _logReply() const;
    bool _authorized(const QHttpServerRequest &request, Reply *refusal) const;
    void _record(const QString &kind, QJsonObject entry);
    void _send(QTcpSocket *socket, const Reply &reply, bool closeAfter) const;

    DevCentralConfig _config;
    QByteArray _secretDigest;
    SampleFleet _fleet;
    QHash<QString, StoredPolicy> _policies;
    DevFaults _faults;
    bool _faultsApply = false; // the request being routed is one the faults touch
    QJsonArray _log;
    qint64 _logSequence = 0;
    qint64 _operationSequence = 0;
    qint64 _commandRequests = 0;
    int _commandsInFlight = 0;
    int _commandsInFlightMax = 0;
};

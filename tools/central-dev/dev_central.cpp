#include "dev_central.h"

#include "json_writer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <memory>

namespace {

constexpr qint64 chunkSize = 1 << 20; // bytes written to the socket at a time
constexpr qint64 highWater = 4 << 20; // socket buffer filled up to this before waiting
constexpr qsizetype inlineLimit = chunkSize;

const QStringList commandTypes{QStringLiteral("LOCK"), QStringLiteral("REBOOT"),
                               QStringLiteral("RESET_PASSWORD"), QStringLiteral("START_LOST_MODE"),
                               QStringLiteral("STOP_LOST_MODE")};

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return status < 300   ? "OK"
               : status < 400 ? "Redirect"
               : status < 500 ? "Client Error"
                              : "Server Error";
    }
}

QByteArray sha256(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Compares two byte strings of equal length in time that does not depend on where they differ.
bool sameBytes(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Writes a reply body that is too large to copy into the socket at once (the fleet of tens of
// thousands of devices, an installer file): a chunk whenever the socket's buffer runs low.
// It belongs to the socket, so a client that goes away takes it along.
class BodyPump : public QObject {
public:
    BodyPump(QTcpSocket *socket, QByteArray data, std::unique_ptr<QFile> file, qint64 size,
             bool corrupt, bool closeAfter, int paceMs = 0)
        : QObject(socket)
        , _socket(socket)
        , _data(std::move(data))
        , _file(std::move(file))
        , _remaining(size)
        , _corrupt(corrupt)
        , _closeAfter(closeAfter)
        , _pieceSize(paceMs > 0 ? std::max<qint64>(1, (size + pacedPieces - 1) / pacedPieces)
                                : chunkSize)
        , _intervalMs(paceMs > 0 ? std::max(1, paceMs / pacedPieces) : 0) {}

    void start() {
        if (_intervalMs > 0) {
            _timer = new QTimer(this);
            _timer->setInterval(_intervalMs);
            connect(_timer, &QTimer::timeout, this, [this] { _pump(); });
            _timer->start();
        } else {
            connect(_socket, &QIODevice::bytesWritten, this, [this] { _pump(); });
        }
        _pump();
    }

private:
    // A paced body goes out in this many even pieces.
    static constexpr int pacedPieces = 50;

    void _pump() {
        // Paced: one piece per tick of the timer; otherwise as fast as the socket takes it.
        bool pieceSent = false;
        while (!_done && _socket->bytesToWrite() < highWater && !(_timer && pieceSent)) {
            if (_remaining <= 0) {
                _finish();
                return;
            }
            pieceSent = true;
            const qint64 n = std::min(_pieceSize, _remaining);
            if (_file) {
                QByteArray chunk = _file->read(n);
                if (chunk.isEmpty()) {
                    // The file shrank or failed: the promised length cannot be kept.
                    _socket->abort();
                    _done = true;
                    if (_timer)
                        _timer->stop();
                    deleteLater();
                    return;
                }
                if (_corrupt && _sent == 0)
                    chunk[0] = char(chunk[0] ^ 0xff);
                _socket->write(chunk);
                _sent += chunk.size();
                _remaining -= chunk.size();
            } else {
                // Copied into the socket's buffer: the text may be rebuilt in place once this
                // pump is gone, while the socket is still sending.
                _socket->write(_data.constData() + _sent, n);
                _sent += n;
                _remaining -= n;
            }
        }
    }

    void _finish() {
        _done = true;
        if (_timer)
            _timer->stop();
        disconnect(_socket, nullptr, this, nullptr);
        if (_closeAfter)
            _socket->disconnectFromHost();
        deleteLater();
    }

    QTcpSocket *_socket;
    QByteArray _data;
    std::unique_ptr<QFile> _file;
    qint64 _remaining;
    qint64 _sent = 0;
    bool _corrupt;
    bool _closeAfter;
    qint64 _pieceSize;
    int _intervalMs;
    QTimer *_timer = nullptr;
    bool _done = false;
};

// --- Reading request bodies ------------------------------------------------------------------

qsizetype skipSpace(QByteArrayView s, qsizetype i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    return i;
}

qsizetype skipString(QByteArrayView s, qsizetype i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return s.size();
}

qsizetype skipValue(QByteArrayView s, qsizetype i) {
    if (i >= s.size())
        return i;
    if (s[i] == '"')
        return skipString(s, i);
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = skipString(s, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    while (i < s.size() && !QByteArrayView(",}] \t\r\n").contains(s[i]))
        ++i;
    return i;
}

// The exact text of a top-level member of a JSON object text that is known to be well formed
// (the last one when the key repeats), or nullopt when the object has no such member.
std::optional<QByteArray> rawMember(QByteArrayView json, const QString &key) {
    std::optional<QByteArray> found;
    qsizetype i = skipSpace(json, 0);
    if (i >= json.size() || json[i] != '{')
        return found;
    ++i;
    while (true) {
        i = skipSpace(json, i);
        if (i >= json.size() || json[i] != '"')
            break;
        const qsizetype keyStart = i;
        i = skipString(json, i);
        const QByteArrayView keyText = json.sliced(keyStart, i - keyStart);
        i = skipSpace(json, i) + 1; // the colon
        i = skipSpace(json, i);
        const qsizetype valueStart = i;
        i = skipValue(json, i);
        const QString name =
            QJsonDocument::fromJson("[" + keyText.toByteArray() + "]").array().at(0).toString();
        if (name == key)
            found = json.sliced(valueStart, i - valueStart).toByteArray();
        i = skipSpace(json, i);
        if (i < json.size() && json[i] == ',')
            ++i;
    }
    return found;
}

std::optional<QJsonObject> jsonObject(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> integral(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

QByteArray detailJson(const QString &detail) {
    QByteArray out;
    JsonWriter(out).beginObject().key("detail").value(detail.toUtf8()).endObject();
    return out;
}

QByteArray defaultErrorPage(int status) {
    const QByteArray title = QByteArray::number(status) + " " + reasonPhrase(status);
    return "<html><head><title>" + title + "</title></head><body><center><h1>" + title +
           "</h1></center><hr><center>nginx</center></body></html>\n";
}

const QByteArray nonJsonPage = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>"
                               "<p>This network requires you to sign in.</p></body></html>\n";

} // namespace

// --- Faults and offer ------------------------------------------------------------------------

const QStringList &DevFaults::qrCodeModes() {
    static const QStringList modes{QStringLiteral("normal"), QStringLiteral("none"),
                                   QStringLiteral("numeric")};
    return modes;
}

std::optional<DevFaults> DevFaults::fromJson(const QJsonObject &json, QString *error) {
    static const QStringList known{
        QStringLiteral("latency_ms"),   QStringLiteral("status"),
        QStringLiteral("body"),         QStringLiteral("truncate_json"),
        QStringLiteral("non_json"),     QStringLiteral("corrupt_download"),
        QStringLiteral("wrong_digest"), QStringLiteral("no_size"),
        QStringLiteral("download_ms"),  QStringLiteral("path_prefix"),
        QStringLiteral("qr_code")};
    const auto fail = [error](const QString &message) {
        *error = message;
        return std::optional<DevFaults>();
    };
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!known.contains(it.key()))
            return fail(QStringLiteral("Unknown fault \"%1\"; known: %2.")
                            .arg(it.key(), known.join(QStringLiteral(", "))));
    }
    DevFaults faults;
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
        if (!status || (*status != 0 && (*status < 100 || *status > 599)))
            return fail(QStringLiteral("status must be 0 (none) or an integer from 100 to 599."));
        faults.status = int(*status);
    }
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
    if (!text("qr_code", [&](const QString &s) { faults.qrCode = s; }) ||
        !qrCodeModes().contains(faults.qrCode))
        return fail(QStringLiteral("qr_code must be one of: %1.")
                        .arg(qrCodeModes().join(QStringLiteral(", "))));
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
        !flag("wrong_digest", &faults.wrongDigest) || !flag("no_size", &faults.noSize))
        return fail(QStringLiteral("truncate_json, non_json, corrupt_download, wrong_digest and "
                                   "no_size must be true or false."));
    return faults;
}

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
                       {QStringLiteral("path_prefix"), pathPrefix},
                       {QStringLiteral("qr_code"), qrCode}};
}

std::optional<DevUpdateOffer> DevUpdateOffer::load(const QString &filePath, qint64 build,
                                                   const QString &version, QString *error) {
    if (build <= 0) {
        *error = QStringLiteral("The offered build must be a positive integer.");
        return std::nullopt;
    }
    if (version.trimmed().isEmpty()) {
        *error = QStringLiteral("The offered version must not be empty.");
        return std::nullopt;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("Cannot read the offer file %1: %2").arg(filePath, file.errorString());
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        *error =
            QStringLiteral("Cannot read the offer file %1: %2").arg(filePath, file.errorString());
        return std::nullopt;
    }
    DevUpdateOffer offer;
    offer.filePath = QFileInfo(filePath).absoluteFilePath();
    offer.fileName = QFileInfo(filePath).fileName();
    offer.build = build;
    offer.version = version.trimmed();
    offer.sha256 = hash.result().toHex();
    offer.size = file.size();
    return offer;
}

// --- Server ----------------------------------------------------------------------------------

DevCentral::DevCentral(DevCentralConfig config, QObject *parent)
    : QAbstractHttpServer(parent)
    , _config(std::move(config)) {
    if (!_config.reference.isValid())
        _config.reference = QDateTime::currentDateTimeUtc();
    _secretDigest = sha256(_config.clientSecret);
    _faults = _config.faults;
    reset();
}

DevCentral::~DevCentral() = default;

quint16 DevCentral::listenLoopback(quint16 port, QString *error) {
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("Cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(server->errorString());
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

void DevCentral::reset() {
    _fleet = SampleFleet::generate(_config.deviceCount, _config.seed, _config.reference);
    _fleet.replyText(); // built now, so that the first fleet request does not wait for it
    _policies.clear();
    for (const auto &[id, body] : _fleet.policies())
        _policies.insert(id, StoredPolicy{body, {}, 1});
    _log = QJsonArray();
    _logSequence = 0;
}

QByteArray DevCentral::policyRequestText(const QString &policyId) const {
    return _policies.value(policyId).request;
}

QByteArray DevCentral::policyBodyText(const QString &policyId) const {
    return _policies.value(policyId).body;
}

void DevCentral::_record(const QString &kind, QJsonObject entry) {
    entry.insert(QStringLiteral("seq"), ++_logSequence);
    entry.insert(QStringLiteral("kind"), kind);
    entry.insert(QStringLiteral("time"),
                 QString::fromLatin1(rfc3339(QDateTime::currentDateTimeUtc())));
    _log.append(entry);
    while (_log.size() > maxLogEntries)
        _log.removeFirst();
}

bool DevCentral::_authorized(const QHttpServerRequest &request, Reply *refusal) const {
    const QByteArray id = request.value("X-Instance-Client-Id");
    const QByteArray secret = request.value("X-Instance-Client-Secret");
    if (id.isEmpty() || secret.isEmpty()) {
        *refusal = {401,
                    "application/json",
                    detailJson(QStringLiteral("Missing instance credentials: send the "
                                              "X-Instance-Client-Id and "
                                              "X-Instance-Client-Secret headers.")),
                    {},
                    false};
        return false;
    }
    // Digests first, so that the comparison takes the same time whatever the secret's length.
    const bool idMatches = sameBytes(sha256(id), sha256(_config.clientId.toUtf8()));
    const bool secretMatches = sameBytes(sha256(secret), _secretDigest);
    if (!(idMatches & secretMatches) || _config.clientSecret.isEmpty()) {
        *refusal = {401,
                    "application/json",
                    detailJson(QStringLiteral("Invalid instance credentials.")),
                    {},
                    false};
        return false;
    }
    return true;
}

bool DevCentral::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    QElapsedTimer timer;
    timer.start();
    const QString path = request.url().path(QUrl::FullyEncoded);
    QStringList segments;
    // Split before decoding, so that an encoded "/" (%2F) stays inside its segment.
    for (const QString &part : path.mid(1).split(QLatin1Char('/')))
        segments << QUrl::fromPercentEncoding(part.toLatin1());

    const QString area = segments.value(0);
    const bool api = area == QLatin1String("api");
    const bool download = area == QLatin1String("downloads");
    const bool faulted =
        (api || download) && (_faults.pathPrefix.isEmpty() || path.startsWith(_faults.pathPrefix));

    Reply reply;
    if (faulted && api && _faults.status != 0) {
        // As if a proxy in front of Central answered: no credentials are looked at.
        reply = {_faults.status,
                 "text/html; charset=utf-8",
                 _faults.body.isEmpty() ? defaultErrorPage(_faults.status) : _faults.body,
                 {},
                 false};
    } else if (_authorized(request, &reply)) {
        try {
            _faultsApply = faulted;
            reply = _route(request, segments);
        } catch (const std::exception &e) {
            reply = {
                500, "application/json", detailJson(QString::fromLocal8Bit(e.what())), {}, false};
        }
    }
    if (faulted && api) {
        if (_faults.nonJson) {
            reply.contentType = "text/html; charset=utf-8";
            reply.body = nonJsonPage;
        } else if (_faults.truncateJson && reply.contentType == "application/json") {
            reply.body.truncate(reply.body.size() / 2);
        }
    }
    if (faulted && download && !reply.filePath.isEmpty()) {
        reply.corrupt = _faults.corruptDownload;
        reply.unsized = _faults.noSize;
        reply.paceMs = _faults.downloadMs;
    }

    const bool closeAfter = request.value("Connection").compare("close", Qt::CaseInsensitive) == 0;
    if (_config.logRequests) {
        const QByteArray method =
            QByteArray(
                QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method())))
                .toUpper();
        qInfo().noquote() << QStringLiteral("%1 %2 -> %3 (%4 bytes, %5 ms%6)")
                                 .arg(QString::fromLatin1(method), path)
                                 .arg(reply.status)
                                 .arg(reply.filePath.isEmpty() ? reply.body.size()
                                                               : QFileInfo(reply.filePath).size())
                                 .arg(timer.elapsed())
                                 .arg(faulted && _faults.latencyMs
                                          ? QStringLiteral(" + %1 ms delay").arg(_faults.latencyMs)
                                          : QString());
    }

    const int delay = faulted ? _faults.latencyMs : 0;
    if (delay > 0) {
        // The client may give up during the delay; its socket is then gone or closing.
        QTimer::singleShot(delay, this,
                           [this, socket = QPointer<QTcpSocket>(socket), reply, closeAfter] {
                               if (socket && socket->state() == QAbstractSocket::ConnectedState)
                                   _send(socket, reply, closeAfter);
                           });
    } else {
        _send(socket, reply, closeAfter);
    }
    return true;
}

void DevCentral::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    _send(socket, {404, "application/json", detailJson(QStringLiteral("Not found")), {}, false},
          false);
}

void DevCentral::_send(QTcpSocket *socket, const Reply &reply, bool closeAfter) const {
    std::unique_ptr<QFile> file;
    qint64 size = reply.body.size();
    if (!reply.filePath.isEmpty()) {
        file = std::make_unique<QFile>(reply.filePath);
        if (!file->open(QIODevice::ReadOnly)) {
            _send(socket,
                  {500,
                   "application/json",
                   detailJson(QStringLiteral("Cannot read the offered installer.")),
                   {},
                   false},
                  closeAfter);
            return;
        }
        size = file->size();
    }
    // Without a declared length the body ends where the connection does.
    if (reply.unsized)
        closeAfter = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " +
                      reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                      (reply.unsized ? QByteArray("\r\nConnection: close")
                                     : "\r\nContent-Length: " + QByteArray::number(size)) +
                      "\r\nCache-Control: no-store\r\n\r\n";
    if (!file && size <= inlineLimit) {
        socket->write(head + reply.body);
        if (closeAfter)
            socket->disconnectFromHost(); // after the buffered reply has gone out
        return;
    }
    socket->write(head);
    auto *pump = new BodyPump(socket, reply.body, std::move(file), size, reply.corrupt, closeAfter,
                              reply.paceMs);
    pump->start();
}

// --- Endpoints -------------------------------------------------------------------------------

namespace {

using Method = QHttpServerRequest::Method;

} // namespace

DevCentral::Reply DevCentral::_route(const QHttpServerRequest &request,
                                     const QStringList &segments) {
    const Method method = request.method();
    const auto json = [](int status, QByteArray body) {
        return Reply{status, "application/json", std::move(body), {}, false};
    };
    const Reply notFound = json(404, detailJson(QStringLiteral("Not found")));
    const Reply wrongMethod = json(405, detailJson(QStringLiteral("Method not allowed")));
    const auto only = [&](Method wanted, auto handler) {
        return method == wanted ? handler() : wrongMethod;
    };
    const qsizetype n = segments.size();
    const QString area = segments.value(0);
    const QString what = segments.value(1);

    if (area == QLatin1String("api")) {
        if (n == 2 && what == QLatin1String("devices"))
            return only(Method::Get, [&] { return json(200, _fleet.replyText()); });
        if (n == 4 && what == QLatin1String("devices")) {
            const QString &id = segments[2];
            const QString &action = segments[3];
            if (action == QLatin1String("command"))
                return only(Method::Post, [&] { return _command(id, request.body()); });
            if (action == QLatin1String("wipe"))
                return only(Method::Post, [&] { return _wipe(id); });
            if (action == QLatin1String("policy"))
                return only(Method::Post, [&] { return _assignPolicy(id, request.body()); });
            return notFound;
        }
        if (n == 2 && what == QLatin1String("policies"))
            return only(Method::Post, [&] { return _savePolicy(request.body()); });
        if (n == 3 && what == QLatin1String("policies"))
            return only(Method::Get, [&] { return _getPolicy(segments[2]); });
        if (n == 2 && what == QLatin1String("enrollment-token"))
            return only(Method::Post, [&] { return _enrollmentToken(request.body()); });
        if (n == 3 && what == QLatin1String("panel") && segments[2] == QLatin1String("update"))
            return only(Method::Get, [&] { return _panelUpdate(request, _faultsApply); });
        return notFound;
    }
    if (area == QLatin1String("downloads") && n == 2)
        return only(Method::Get, [&] { return _download(what); });
    if (area == QLatin1String("dev")) {
        if (n == 2 && what == QLatin1String("faults"))
            return _faultsReply(request);
        if (n == 2 && what == QLatin1String("reset"))
            return only(Method::Post, [&] {
                reset();
                QByteArray out;
                JsonWriter(out).beginObject().key("devices").value(_fleet.size()).endObject();
                return json(200, out);
            });
        if (n == 2 && what == QLatin1String("log"))
            return only(Method::Get, [&] { return _logReply(); });
        if (n == 3 && what == QLatin1String("policies"))
            return only(Method::Get, [&] {
                const auto at = _policies.constFind(segments[2]);
                if (at == _policies.cend() || at->request.isEmpty())
                    return json(404, detailJson(QStringLiteral("Policy not saved")));
                return json(200, at->request);
            });
    }
    return notFound;
}

DevCentral::Reply DevCentral::_command(const QString &deviceId, const QByteArray &body) {
    const auto request = jsonObject(body);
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

    // The device picks the command up, carries it out and reports in.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    device->lastStatusReportTime = rfc3339(now);
    if (code == QLatin1String("START_LOST_MODE"))
        device->state = device->appliedState = "LOST";
    else if (code == QLatin1String("STOP_LOST_MODE"))
        device->state = device->appliedState = "ACTIVE";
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
    w.key("done").value(true);
    w.endObject();
    return {200, "application/json", out, {}, false};
}

DevCentral::Reply DevCentral::_wipe(const QString &deviceId) {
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
    if (!_policies.contains(policyId.toString()))
        return {404, "application/json", detailJson(QStringLiteral("Policy not found")), {}, false};
    device->policyName = _fleet.enterpriseName() + "/policies/" + policyId.toString().toUtf8();
    _fleet.changed();
    _record(QStringLiteral("set_policy"),
            {{QStringLiteral("device_id"), deviceId}, {QStringLiteral("policy_id"), policyId}});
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
    StoredPolicy &stored = _policies[id];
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
    const QByteArray policy = at == _policies.cend() ? QByteArray("null") : at->body;
    return {200, "application/json", "{\"policy\":" + policy + "}", {}, false};
}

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
    _record(QStringLiteral("enrollment"), {{QStringLiteral("device_count"), *count}});
    return {200, "application/json", out, {}, false};
}

DevCentral::Reply DevCentral::_panelUpdate(const QHttpServerRequest &request, bool faulted) const {
    bool ok = false;
    const qint64 build = request.query().queryItemValue(QStringLiteral("build")).toLongLong(&ok);
    if (!ok)
        return {400,
                "application/json",
                detailJson(QStringLiteral("Query parameter \"build\" must be an integer.")),
                {},
                false};
    if (!_config.offer || (!_config.offerToAnyBuild && build >= _config.offer->build))
        return {200, "application/json", "{\"available\":false}", {}, false};
    const DevUpdateOffer &offer = *_config.offer;
    // A wrong digest is a well-formed one of other bytes.
    const QByteArray digest =
        faulted && _faults.wrongDigest ? sha256("not " + offer.sha256).toHex() : offer.sha256;
    QByteArray out;
    JsonWriter writer(out);
    writer.beginObject()
        .key("available")
        .value(true)
        .key("version")
        .value(offer.version.toUtf8())
        .key("build")
        .value(offer.build)
        .key("mandatory")
        .value(offer.mandatory)
        .key("sha256")
        .value(digest)
        .key("download_url")
        .value("/downloads/" + QUrl::toPercentEncoding(offer.fileName))
        .key("file_name")
        .value(offer.fileName.toUtf8());
    if (!(faulted && _faults.noSize))
        writer.key("size").value(offer.size);
    const QByteArray signature = _config.signing.offerSignature(
        request.query().queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded),
        request.query().queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded), offer.build,
        offer.version, digest);
    if (!signature.isEmpty())
        writer.key("signature").value(signature);
    writer.key("notes").value(offer.notes.toUtf8()).endObject();
    return {200, "application/json", out, {}, false};
}

DevCentral::Reply DevCentral::_download(const QString &fileName) {
    if (!_config.offer || fileName != _config.offer->fileName)
        return {404, "application/json", detailJson(QStringLiteral("Not found")), {}, false};
    _record(QStringLiteral("download"), {{QStringLiteral("file_name"), fileName}});
    return {200, "application/octet-stream", {}, _config.offer->filePath, false};
}

DevCentral::Reply DevCentral::_faultsReply(const QHttpServerRequest &request) {
    const auto current = [this] {
        return Reply{200,
                     "application/json",
                     QJsonDocument(_faults.toJson()).toJson(QJsonDocument::Compact),
                     {},
                     false};
    };
    if (request.method() == Method::Get)
        return current();
    if (request.method() != Method::Post)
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
    const auto faults = DevFaults::fromJson(*json, &error);
    if (!faults)
        return {400, "application/json", detailJson(error), {}, false};
    _faults = *faults;
    return current();
}

DevCentral::Reply DevCentral::_logReply() const {
    return {200,
            "application/json",
            QJsonDocument(QJsonObject{{QStringLiteral("entries"), _log}})
                .toJson(QJsonDocument::Compact),
            {},
            false};
}

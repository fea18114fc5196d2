#include "dev_central.h"

#include "dev_request_text.h"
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
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr qint64 chunkSize = 1 << 20; // bytes written to the socket at a time
constexpr qint64 highWater = 4 << 20; // socket buffer filled up to this before waiting
constexpr qsizetype inlineLimit = chunkSize;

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
    // After `size` bytes of the body come `filler` bytes of zeros; with `hold` the connection is
    // then left open with nothing more sent (a stalled transfer).
    BodyPump(QTcpSocket *socket, QByteArray data, std::unique_ptr<QFile> file, qint64 size,
             bool corrupt, bool closeAfter, int paceMs = 0, qint64 filler = 0, bool hold = false)
        : QObject(socket)
        , _socket(socket)
        , _data(std::move(data))
        , _file(std::move(file))
        , _remaining(size)
        , _corrupt(corrupt)
        , _closeAfter(closeAfter)
        , _pieceSize(paceMs > 0 ? std::max<qint64>(1, (size + pacedPieces - 1) / pacedPieces)
                                : chunkSize)
        , _intervalMs(paceMs > 0 ? std::max(1, paceMs / pacedPieces) : 0)
        , _filler(filler)
        , _hold(hold) {}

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
            if (_remaining <= 0 && _filler > 0) {
                const qint64 n = std::min(chunkSize, _filler);
                _socket->write(QByteArray(qsizetype(n), '\0'));
                _filler -= n;
                pieceSent = true;
                continue;
            }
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
        if (_hold)
            return; // the client waits for the rest until it gives up; the socket takes us along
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
    qint64 _filler;
    bool _hold;
    QTimer *_timer = nullptr;
    bool _done = false;
};

const QByteArray nonJsonPage = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>"
                               "<p>This network requires you to sign in.</p></body></html>\n";

} // namespace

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
        reply.downloadFault = _faults.download;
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

    // Command and wipe requests are open from here until their reply goes out, so that the log
    // can tell how many a client had on the way at once.
    const bool command =
        request.method() == QHttpServerRequest::Method::Post && api && segments.size() == 4 &&
        segments[1] == QLatin1String("devices") &&
        (segments[3] == QLatin1String("command") || segments[3] == QLatin1String("wipe"));
    if (command) {
        ++_commandRequests;
        _commandsInFlightMax = std::max(_commandsInFlightMax, ++_commandsInFlight);
    }
    const int delay = faulted ? _faults.latencyMs : 0;
    if (delay > 0) {
        // The client may give up during the delay; its socket is then gone or closing.
        QTimer::singleShot(
            delay, this, [this, socket = QPointer<QTcpSocket>(socket), reply, closeAfter, command] {
                if (command)
                    --_commandsInFlight;
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    _send(socket, reply, closeAfter);
            });
    } else {
        if (command)
            --_commandsInFlight;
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
    // The download faults: the declared length is the file's (stall), half of it (truncated) or
    // none (oversize); the body is half the file (stall, truncated) or the file followed by more
    // than it (oversize).
    qint64 sent = size;
    qint64 declared = size;
    qint64 filler = 0;
    bool hold = false;
    bool unsized = reply.unsized;
    if (file && reply.downloadFault == QLatin1String("stall")) {
        sent = size / 2;
        hold = true;
    } else if (file && reply.downloadFault == QLatin1String("truncated")) {
        sent = declared = size / 2;
    } else if (file && reply.downloadFault == QLatin1String("oversize")) {
        filler = DevFaults::oversizeExtra;
        unsized = true;
    }
    // Without a declared length the body ends where the connection does.
    if (unsized)
        closeAfter = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " " +
                      reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                      (unsized ? QByteArray("\r\nConnection: close")
                               : "\r\nContent-Length: " + QByteArray::number(declared)) +
                      "\r\nCache-Control: no-store\r\n\r\n";
    if (!file && size <= inlineLimit) {
        socket->write(head + reply.body);
        if (closeAfter)
            socket->disconnectFromHost(); // after the buffered reply has gone out
        return;
    }
    socket->write(head);
    auto *pump = new BodyPump(socket, reply.body, std::move(file), sent, reply.corrupt, closeAfter,
                              reply.paceMs, filler, hold);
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
            return only(Method::Get, [&] {
                _fleet.setWrongTypes(_faultsApply && _faults.wrongTypes);
                return json(200, _fleet.replyText());
            });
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

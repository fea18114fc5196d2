#include "test_central.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

#if defined(Q_OS_WIN)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

QString loopbackUrl(quint16 port) {
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Upper-cases the enumerator's name, so Get becomes "GET" and matches the keys built by setReply.
// valueToKey returns null for a value without an enumerator, hence the fallback.
QByteArray methodName(QHttpServerRequest::Method method) {
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArrayLiteral("UNKNOWN");
}

void writeReply(const TestCentral::Reply &reply, QHttpServerResponder &&responder) {
    QHttpServerResponse response(reply.contentType, reply.body,
                                 static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto &[name, value] : reply.headers)
        response.addHeader(name, value);
    response.write(std::move(responder));
}

} // namespace

// The first match in arrival order wins when a header is repeated. A header sent with an empty
// value looks the same as an absent one here; hasHeader tells them apart.
QByteArray TestCentral::Request::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool TestCentral::Request::hasHeader(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct TestCentral::Private {
    QHttpServer server;
    quint16 port = 0;
    // One reply per key: setting it again replaces the earlier one, and using it does not remove
    // it.
    QHash<QByteArray, Reply> replies; // key: "METHOD path"
    QList<Request> requests;
};

TestCentral::TestCentral()
    : _d(std::make_unique<Private>()) {
    // No route is registered, so this handler sees the requests for all paths. It captures the raw
    // Private pointer, which stays valid because Private lives on the heap and owns the server.
    _d->server.setMissingHandler([d = _d.get()](const QHttpServerRequest &request,
                                                QHttpServerResponder &&responder) {
        Request seen;
        seen.method = methodName(request.method());
        // Full encoding keeps "a%2Fb" distinct from "a/b" in both the record and the lookup. The
        // query is recorded separately and plays no part in choosing a reply.
        seen.path = request.url().path(QUrl::FullyEncoded).toLatin1();
        seen.query = request.url().query(QUrl::FullyEncoded).toLatin1();
        for (const auto &header : request.headers())
            seen.headers.append({header.first, header.second});
        seen.body = request.body();
        // Recorded before the reply is chosen, so a test also sees requests that end in 404 or
        // whose client leaves during a delay.
        d->requests.append(seen);

        // A copy, so a delayed answer keeps the reply that was set when its request arrived, even
        // if clearReplies runs meanwhile.
        const Reply reply = d->replies.value(
            seen.method + ' ' + seen.path,
            Reply{404, QByteArrayLiteral(R"({"detail":"Not Found"})"), "application/json", {}, 0});
        if (reply.delayMs <= 0) {
            writeReply(reply, std::move(responder));
            return;
        }
        // Answer later; the connection may be gone by then (the client gave up).
        auto pending = std::make_shared<QHttpServerResponder>(std::move(responder));
        // QPointer becomes null when the socket is deleted, so the timer can check it without
        // touching freed memory.
        QPointer<QTcpSocket> socket = pending->socket();
        // The server is the timer's context object: if it is destroyed first, the callback never
        // runs.
        QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, &d->server, [pending, socket, reply] {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                writeReply(reply, std::move(*pending));
        });
    });
    // Port 0 lets the system choose a free port; listen returns the chosen one, or 0 on failure.
    _d->port = _d->server.listen(QHostAddress::LocalHost, 0);
    if (_d->port == 0)
        throw std::runtime_error("TestCentral: cannot listen on 127.0.0.1");
}

// Defined here because unique_ptr needs the complete Private type to delete it.
TestCentral::~TestCentral() = default;

quint16 TestCentral::port() const {
    return _d->port;
}

QString TestCentral::baseUrl() const {
    return loopbackUrl(_d->port);
}

QString TestCentral::url(const QString &path) const {
    return baseUrl() + path;
}

void TestCentral::setReply(const QByteArray &method, const QByteArray &path, Reply reply) {
    _d->replies.insert(method + ' ' + path, std::move(reply));
}

void TestCentral::setReply(const QByteArray &method, const QByteArray &path, int status,
                           const QByteArray &body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    setReply(method, path, std::move(reply));
}

void TestCentral::clearReplies() {
    _d->replies.clear();
}

QList<TestCentral::Request> TestCentral::requests() const {
    return _d->requests;
}

TestCentral::Request TestCentral::lastRequest() const {
    if (_d->requests.isEmpty())
        throw std::runtime_error("TestCentral: no request arrived");
    return _d->requests.last();
}

void TestCentral::clearRequests() {
    _d->requests.clear();
}

ScriptedHttpServer::ScriptedHttpServer()
    : _server(new QTcpServer(this)) {
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("ScriptedHttpServer: cannot listen on 127.0.0.1");
    connect(_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Each connection has its own buffer, kept alive by the lambda that captures it.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                if (head->endsWith("\r\n\r\n"))
                    return; // already answered; a request body is ignored
                head->append(socket->readAll());
                // Searches everything gathered so far, because the blank line may be split between
                // two reads.
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Keeps the blank line and drops body bytes after it: with "A\r\n\r\nxyz", end is
                // 1 and 5 bytes remain. The check at the top of this lambda relies on that ending.
                head->truncate(end + 4);
                _heads.append(*head);
                socket->write(_response);
                // Closes only after the pending bytes are written; the close also marks the end of
                // a body without a declared length.
                socket->disconnectFromHost();
            });
        }
    });
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

quint16 ScriptedHttpServer::port() const {
    return _server->serverPort();
}

QString ScriptedHttpServer::baseUrl() const {
    return loopbackUrl(port());
}

void ScriptedHttpServer::setResponse(QByteArray response) {
    _response = std::move(response);
}

namespace {

#if defined(Q_OS_WIN)
using NativeSocket = SOCKET;
constexpr NativeSocket noSocket = INVALID_SOCKET;
void closeSocket(NativeSocket fd) {
    ::closesocket(fd);
}
// Must be called right after connect, before another socket call can replace the error code.
bool connectInProgress() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
void setNonBlocking(NativeSocket fd) {
    u_long on = 1;
    ::ioctlsocket(fd, FIONBIO, &on);
}
int pollSockets(WSAPOLLFD *entry, int waitMs) {
    return ::WSAPoll(entry, 1, waitMs);
}
using PollEntry = WSAPOLLFD;
using AddressLength = int;
#else
using NativeSocket = int;
constexpr NativeSocket noSocket = -1;
void closeSocket(NativeSocket fd) {
    ::close(fd);
}
bool connectInProgress() {
    return errno == EINPROGRESS;
}
void setNonBlocking(NativeSocket fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
int pollSockets(pollfd *entry, int waitMs) {
    return ::poll(entry, 1, waitMs);
}
using PollEntry = pollfd;
using AddressLength = socklen_t;
#endif

// Pending means that no outcome was seen within the wait; Refused covers every failed connect,
// whatever its error.
enum class ConnectOutcome { Connected, Pending, Refused };

// Starts a non-blocking connect to 127.0.0.1:port and waits up to waitMs for its outcome.
ConnectOutcome connectLoopback(NativeSocket fd, quint16 port, int waitMs) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Must precede connect, which would otherwise block for the system's own time-out instead of
    // waitMs.
    setNonBlocking(fd);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return ConnectOutcome::Connected;
    if (!connectInProgress())
        return ConnectOutcome::Refused;
    PollEntry entry{};
    entry.fd = fd;
    entry.events = POLLOUT;
    if (pollSockets(&entry, waitMs) != 1)
        return ConnectOutcome::Pending;
    // A socket becomes writable when the connect ends, even in failure, so SO_ERROR has to tell
    // which it was.
    int error = 0;
    AddressLength length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    return error == 0 ? ConnectOutcome::Connected : ConnectOutcome::Refused;
}

} // namespace

StalledPort::StalledPort() {
#if defined(Q_OS_WIN)
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("StalledPort: Winsock does not start");
#endif
    const NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    _listener = qintptr(listener);
    sockaddr_in address{};
    // sin_port stays 0, so bind picks a free port and getsockname reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    AddressLength length = sizeof address;
    if (listener == noSocket ||
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("StalledPort: cannot listen on 127.0.0.1");
    _port = ntohs(address.sin_port);
    // Fill the accept queue until a further connect no longer completes (bounded).
    for (int attempt = 0; attempt < 4; ++attempt) {
        const NativeSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd == noSocket)
            break;
        // Kept open until the destructor, since closing a filler could free its place in the
        // queue. If the queue holds one connection, attempt 0 connects and stays, and attempt 1 is
        // still pending after 300 ms, which ends the constructor.
        _fillers.append(qintptr(fd));
        switch (connectLoopback(fd, _port, 300)) {
        case ConnectOutcome::Connected:
            continue;
        case ConnectOutcome::Pending:
            return; // this attempt hangs: the port is stalled
        case ConnectOutcome::Refused:
            throw std::runtime_error("StalledPort: a full accept queue refuses connections here "
                                     "instead of stalling them");
        }
    }
    // Reached when all four attempts connected or no further socket could be created.
    throw std::runtime_error("StalledPort: the accept queue does not fill");
}

StalledPort::~StalledPort() {
    for (qintptr fd : std::as_const(_fillers))
        closeSocket(NativeSocket(fd));
    if (_listener != qintptr(noSocket))
        closeSocket(NativeSocket(_listener));
#if defined(Q_OS_WIN)
    ::WSACleanup();
#endif
}

QString StalledPort::baseUrl() const {
    return loopbackUrl(_port);
}

// Listens briefly to learn a port that is free, then releases it. Nothing reserves the number
// afterwards, so ask for it just before use.
quint16 closedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("closedLoopbackPort: cannot listen on 127.0.0.1");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

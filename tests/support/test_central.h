#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <utility>

class QHttpServer;
class QTcpServer;

// A stand-in Central for tests: a real HTTP server on 127.0.0.1 (ephemeral port). Tests set the
// reply for a method and path; every request that arrives is recorded. A path without a reply
// is answered 404 {"detail":"Not Found"}.
//
//     TestCentral central;
//     central.setReply("GET", "/api/devices", 200, R"({"devices":[]})");
//     CentralClient client(central.baseUrl());
//     ... central.lastRequest().header("X-Instance-Client-Id") ...
class TestCentral {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method; // "GET", "POST", …
        QByteArray path;   // as sent, percent-encoding kept: "/api/devices/a%2Fb%20c/command"
        QByteArray query;  // as sent, without "?": "platform=linux&channel=stable&build=1"
        Headers headers;   // in arrival order
        QByteArray body;
        // The value of a header (name compared case-insensitively); empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        Headers headers; // further headers, e.g. {"Location", "http://127.0.0.1:…/x"}
        int delayMs = 0; // answer only after this long
    };

    TestCentral(); // throws std::runtime_error when it cannot listen
    ~TestCentral();
    TestCentral(const TestCentral &) = delete;
    TestCentral &operator=(const TestCentral &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:{port}" (no trailing "/").
    QString baseUrl() const;
    // baseUrl() + path.
    QString url(const QString &path) const;

    // The reply to every later request with this method and path (path as sent, encoded).
    void setReply(const QByteArray &method, const QByteArray &path, Reply reply);
    void setReply(const QByteArray &method, const QByteArray &path, int status,
                  const QByteArray &body);
    void clearReplies();

    QList<Request> requests() const;
    // The most recent request; throws std::runtime_error when none arrived.
    Request lastRequest() const;
    void clearRequests();

private:
    struct Private;
    std::unique_ptr<Private> _d;
};

// A bare HTTP/1.1 responder on 127.0.0.1 for replies QHttpServer cannot produce (a body without
// a declared length, chunked bodies, hand-made headers): for each connection it reads the request
// head, writes the scripted bytes verbatim and closes the connection.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    ScriptedHttpServer(); // throws std::runtime_error when it cannot listen
    ~ScriptedHttpServer() override;

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:{port}"

    // Bytes written as the whole response (status line, headers, body) to every later request.
    void setResponse(QByteArray response);
    // The request heads received (request line and headers, up to the blank line).
    QList<QByteArray> requestHeads() const { return _heads; }

private:
    QTcpServer *_server;
    QByteArray _response;
    QList<QByteArray> _heads;
};

// A loopback port where a TCP connect hangs: the socket listens with a backlog of zero and its
// accept queue is filled by a connection that is never accepted, so further connection attempts
// are dropped by the kernel and stay unanswered. For connect time-out tests. Windows' own stack
// refuses such connections instead, so there the constructor throws; Wine's, which is the host's,
// stalls them like Linux.
class StalledPort {
public:
    StalledPort(); // throws std::runtime_error when the port cannot be made to stall
    ~StalledPort();
    StalledPort(const StalledPort &) = delete;
    StalledPort &operator=(const StalledPort &) = delete;

    quint16 port() const { return _port; }
    QString baseUrl() const; // "http://127.0.0.1:{port}"

private:
    qintptr _listener = -1; // a file descriptor, or a SOCKET on Windows
    QList<qintptr> _fillers;
    quint16 _port = 0;
};

// A loopback port with nothing listening on it (connections are refused).
quint16 closedLoopbackPort();

#include "central_client.h"

#include "failure.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace {

// Only the connection is bounded: once the request is on its way, Central may take as long as
// it needs to answer.
constexpr int connectTimeoutMs = 5000;
// Hops a download may take before it gives up.
constexpr int maxRedirects = 5;

struct Origin {
    QString scheme;
    QString host;
    int port = -1;
    bool operator==(const Origin &) const = default;
};

Origin originOf(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1;
    return {scheme, url.host().toLower(), url.port(defaultPort)};
}

bool isHttpAddress(const QString &address) {
    return address.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

// One path segment taken from an argument: every reserved character is encoded, so an ID such
// as "a/b c" stays one segment.
QString segment(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// A path segment taken from an argument. "." and ".." are left alone by percent-encoding and would
// be resolved by the server (or a proxy) into another endpoint, so they are refused outright.
QString pathSegment(const QString &value) {
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw Failure(QStringLiteral("“%1” is not a valid identifier for Central.").arg(value));
    return segment(value);
}

QString queryText(const QList<std::pair<QString, QString>> &items) {
    QString text;
    for (const auto &[key, value] : items) {
        text += text.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        text += segment(key) + QLatin1Char('=') + segment(value);
    }
    return text;
}

void setCredentials(QNetworkRequest &request, const QString &clientId,
                    const QString &clientSecret) {
    request.setRawHeader(QByteArrayLiteral("X-Instance-Client-Id"), clientId.toUtf8());
    request.setRawHeader(QByteArrayLiteral("X-Instance-Client-Secret"), clientSecret.toUtf8());
}

int statusOf(const QNetworkReply *reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : -1;
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Arms the connect time-out of one request: the clock runs from the moment a socket starts
// connecting until the request has been sent (or the TLS handshake is through), and aborts the
// reply when it runs out. A reused connection never starts the clock.
void watchConnect(QNetworkReply *reply, std::shared_ptr<bool> timedOut) {
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    timer->setInterval(connectTimeoutMs);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, timer, [timer] {
        if (!timer->isActive())
            timer->start();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
#if QT_CONFIG(ssl)
    QObject::connect(reply, &QNetworkReply::encrypted, timer, &QTimer::stop);
#endif
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
}

struct DecodedDevices {
    QJsonArray devices;
    std::exception_ptr failure;
};

// How much of a download's body the reply holds before the network layer waits for it to be
// taken: whatever the server sends, the panel's memory does not grow with it.
constexpr qint64 downloadReadBuffer = qint64(256) << 10;

// Where a download's body goes while it arrives.
struct DownloadSink {
    QSaveFile *file = nullptr;
    std::function<void(double)> progress;
    qint64 written = 0;
    qint64 total = -1;                                 // -1: not yet known or not available
    qint64 limit = DownloadLimits::maxUnsizedDownload; // the most bytes the body may have
    qint64 expected = -1;                              // the size the offer states, if any
    bool sized = false;
    std::exception_ptr failure;

    static IoError tooLarge(qint64 expected) {
        return expected >= 0
                   ? IoError(QStringLiteral("The download is larger than the offered %1 bytes.")
                                 .arg(expected))
                   : IoError(QStringLiteral("The download is larger than %1 bytes.")
                                 .arg(DownloadLimits::maxUnsizedDownload));
    }

    // The declared length counts only when the body arrives as declared: a compressed body is
    // decoded on the way and no longer matches it.
    void size(QNetworkReply *reply) {
        if (sized)
            return;
        sized = true;
        const QByteArray encoding = reply->rawHeader(QByteArrayLiteral("Content-Encoding"));
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && (encoding.isEmpty() || encoding.trimmed().toLower() == "identity"))
            total = length.toLongLong();
        // A body announced larger than it may be is not waited for.
        if (total > limit)
            fail(reply, std::make_exception_ptr(tooLarge(expected)));
    }

    void take(QNetworkReply *reply) {
        if (failure || !isSuccess(statusOf(reply)))
            return; // a redirect's or an error page's body stays out of the file
        size(reply);
        if (failure)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // Not one byte beyond the bound is written.
        if (chunk.size() > limit - written) {
            fail(reply, std::make_exception_ptr(tooLarge(expected)));
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            fail(reply, std::make_exception_ptr(IoError(file->errorString())));
            return;
        }
        written += chunk.size();
        if (total > 0 && progress) {
            try {
                progress(qMin(1.0, static_cast<double>(written) / static_cast<double>(total)));
            } catch (...) {
                fail(reply, std::current_exception());
            }
        }
    }

    // Called from the reply's own signal: abort later, so that the awaiting coroutine does not
    // resume (and end) while this handler is still running.
    void fail(QNetworkReply *reply, std::exception_ptr error) {
        if (failure)
            return;
        failure = std::move(error);
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
};

QString downloadFailureText(const QNetworkReply *reply, int status) {
    if (reply->error() != QNetworkReply::NoError && !reply->errorString().isEmpty())
        return reply->errorString();
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    return QStringLiteral("Error transferring %1 - server replied: %2")
        .arg(reply->url().toDisplayString(QUrl::RemoveUserInfo),
             reason.isEmpty() ? QString::number(status) : reason);
}

} // namespace

struct CentralClient::Private {
    explicit Private(const QString &baseUrl)
        : root(baseUrl) {
        // The base URL may be written with a trailing "/"; paths are appended with their own.
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        centralOrigin = originOf(QUrl(root));
    }

    // Replies still in flight may hold suspended coroutines: finish them before the manager
    // (their parent) goes, so that they resume with a failure instead of never.
    ~Private() { abortAll(); }

    // Base URL + path (already percent-encoded, query included).
    QUrl address(const QString &path) const { return QUrl(root + path); }

    bool isCentral(const QUrl &url) const { return originOf(url) == centralOrigin; }

    QNetworkReply *send(const QNetworkRequest &request, const QByteArray &verb,
                        const QByteArray &body, std::shared_ptr<bool> timedOut) {
        QNetworkReply *reply = verb == "GET"    ? manager.get(request)
                               : verb == "POST" ? manager.post(request, body)
                                                : manager.sendCustomRequest(request, verb, body);
        inFlight.removeIf([](const QPointer<QNetworkReply> &r) { return !r || r->isFinished(); });
        inFlight.append(reply);
        watchConnect(reply, std::move(timedOut));
        return reply;
    }

    QCoro::Task<HttpReply> exchange(QByteArray verb, QString path, QByteArray body,
                                    QString clientId, QString clientSecret) {
        QNetworkRequest request(address(path));
        // Credentials go to Central's own origin only; a redirect is answered like any other
        // status (and turned into a failure by the status rules).
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        CentralClient::_authHeaders(request, clientId, clientSecret);
        auto timedOut = std::make_shared<bool>(false);
        const QString timeoutText =
            QStringLiteral("Connection to Central (%1) timed out after %2 seconds")
                .arg(baseUrl)
                .arg(connectTimeoutMs / 1000);
        std::function<QNetworkReply *()> start = [this, request, verb, body, timedOut] {
            return send(request, verb, body, timedOut);
        };
        try {
            co_return co_await guardedSend(std::move(start));
        } catch (const ApiException &) {
            if (!*timedOut)
                throw;
        }
        throw ApiException(-1, timeoutText);
    }

    void abortAll() {
        const auto replies = std::exchange(inFlight, {});
        for (const QPointer<QNetworkReply> &reply : replies) {
            if (reply && !reply->isFinished())
                reply->abort();
        }
    }

    QNetworkAccessManager manager;
    QString baseUrl; // as configured, for messages
    QString root;    // without trailing "/"
    Origin centralOrigin;
    QList<QPointer<QNetworkReply>> inFlight;
};

QJsonArray fleetDevicesMember(const QJsonObject &reply, const QString &baseUrl) {
    const QJsonValue devices = reply.value(QLatin1String("devices"));
    if (devices.isUndefined() || devices.isNull())
        return {};
    if (!devices.isArray())
        throw TypeError(
            QStringLiteral("Central (%1) returned \"devices\" that is not a list.").arg(baseUrl));
    return devices.toArray();
}

void DownloadCancel::cancel() {
    _cancelled = true;
    if (_abort)
        _abort();
}

DownloadCancelled::DownloadCancelled()
    : Failure(QStringLiteral("The download was cancelled.")) {}

QString CentralClient::defaultBaseUrl() {
    return QStringLiteral("http://127.0.0.1:8000");
}

CentralClient::CentralClient(QString baseUrl)
    : _baseUrl(std::move(baseUrl))
    , _d(std::make_unique<Private>(_baseUrl)) {
    _d->baseUrl = _baseUrl;
}

CentralClient::~CentralClient() = default;

void CentralClient::_authHeaders(QNetworkRequest &request, const QString &clientId,
                                 const QString &clientSecret) {
    setCredentials(request, clientId, clientSecret);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
}

QJsonObject CentralClient::_parse(const HttpReply &reply) const {
    return decodeJsonOrThrow(reply, _baseUrl);
}

QCoro::Task<HttpReply> CentralClient::listDevicesReply(QString clientId, QString clientSecret) {
    return _d->exchange(QByteArrayLiteral("GET"), QStringLiteral("/api/devices"), {},
                        std::move(clientId), std::move(clientSecret));
}

QCoro::Task<QJsonArray> CentralClient::listDevices(QString clientId, QString clientSecret) {
    HttpReply reply = co_await listDevicesReply(std::move(clientId), std::move(clientSecret));
    // The fleet reply can be tens of megabytes: parse it on a worker, not on the UI thread.
    auto job = [reply = std::move(reply), baseUrl = _baseUrl]() -> DecodedDevices {
        try {
            return {fleetDevicesMember(decodeJsonOrThrow(reply, baseUrl), baseUrl), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    };
    DecodedDevices decoded = co_await QtConcurrent::run(job);
    if (decoded.failure)
        std::rethrow_exception(decoded.failure);
    co_return decoded.devices;
}

QCoro::Task<QJsonObject> CentralClient::command(QString clientId, QString clientSecret,
                                                QString deviceId, QString type) {
    const QString path = QStringLiteral("/api/devices/%1/command").arg(pathSegment(deviceId));
    const QByteArray body = JsonText().add(QStringLiteral("type"), type).toJson();
    const HttpReply reply =
        co_await _d->exchange(QByteArrayLiteral("POST"), path, body, clientId, clientSecret);
    co_return _parse(reply);
}

QCoro::Task<void> CentralClient::wipeDevice(QString clientId, QString clientSecret,
                                            QString deviceId) {
    const QString path = QStringLiteral("/api/devices/%1/wipe").arg(pathSegment(deviceId));
    const HttpReply reply =
        co_await _d->exchange(QByteArrayLiteral("POST"), path, {}, clientId, clientSecret);
    _parse(reply);
}

QCoro::Task<QJsonObject> CentralClient::createEnrollment(QString clientId, QString clientSecret,
                                                         int deviceCount) {
    const QByteArray body = JsonText().add(QStringLiteral("device_count"), deviceCount).toJson();
    const HttpReply reply =
        co_await _d->exchange(QByteArrayLiteral("POST"), QStringLiteral("/api/enrollment-token"),
                              body, clientId, clientSecret);
    co_return _parse(reply);
}

QCoro::Task<QJsonObject> CentralClient::getPolicy(QString clientId, QString clientSecret,
                                                  QString policyId) {
    const QString path = QStringLiteral("/api/policies/%1").arg(pathSegment(policyId));
    const HttpReply reply =
        co_await _d->exchange(QByteArrayLiteral("GET"), path, {}, clientId, clientSecret);
    co_return _parse(reply);
}

QCoro::Task<void> CentralClient::setDevicePolicy(QString clientId, QString clientSecret,
                                                 QString deviceId, QString policyId) {
    const QString path = QStringLiteral("/api/devices/%1/policy").arg(pathSegment(deviceId));
    const QByteArray body = JsonText().add(QStringLiteral("policy_id"), policyId).toJson();
    const HttpReply reply =
        co_await _d->exchange(QByteArrayLiteral("POST"), path, body, clientId, clientSecret);
    _parse(reply);
}

QCoro::Task<void> CentralClient::patchPolicy(QString clientId, QString clientSecret,
                                             QString policyId, QByteArray policyBody) {
    const QByteArray body = JsonText()
                                .add(QStringLiteral("policy_id"), policyId)
                                .addRaw(QStringLiteral("body"), policyBody)
                                .toJson();
    const HttpReply reply = co_await _d->exchange(
        QByteArrayLiteral("POST"), QStringLiteral("/api/policies"), body, clientId, clientSecret);
    _parse(reply);
}

QCoro::Task<QJsonObject> CentralClient::checkPanelUpdate(QString clientId, QString clientSecret) {
    const QString path =
        QStringLiteral("/api/panel/update") +
        queryText({{QStringLiteral("platform"), BuildInfo::platformName()},
                   {QStringLiteral("channel"), QString::fromLatin1(BuildInfo::releaseChannel)},
                   {QStringLiteral("build"), QString::number(BuildInfo::currentBuild)}});
    const HttpReply reply =
        co_await _d->exchange(QByteArrayLiteral("GET"), path, {}, clientId, clientSecret);
    co_return _parse(reply);
}

QCoro::Task<void> CentralClient::downloadPanelUpdate(QString clientId, QString clientSecret,
                                                     std::function<void(double)> progress,
                                                     QString savePath, QString address,
                                                     DownloadLimits limits) {
    QUrl url = isHttpAddress(address)
                   ? QUrl(address)
                   : _d->address(address.startsWith(QLatin1Char('/')) ? address
                                                                      : QLatin1Char('/') + address);
    const QString folder = QFileInfo(savePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("Cannot create the folder %1").arg(folder));
    if (limits.cancel && limits.cancel->isCancelled())
        throw DownloadCancelled();
    // Written next to the target and moved over it once complete: a failed download leaves no
    // partial file behind. The file is its owner's alone from the moment it exists, whatever the
    // umask, and keeps that mode when it is moved into place.
    QSaveFile file(savePath);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(file.errorString());
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw IoError(QStringLiteral("Cannot restrict the download file %1: %2")
                          .arg(savePath, file.errorString()));

    Private *const d = _d.get();
    const std::chrono::milliseconds stallLimit = _stallLimit;
    const std::shared_ptr<DownloadCancel> cancel = limits.cancel;
    const auto detach = qScopeGuard([cancel] {
        if (cancel)
            cancel->_setAbort({});
    });
    for (int hops = 0;; ++hops) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // The credentials are Central's: another origin (a mirror, or wherever a redirect
        // points) never sees them.
        if (d->isCentral(url))
            setCredentials(request, clientId, clientSecret);
        auto timedOut = std::make_shared<bool>(false);
        QPointer<QNetworkReply> reply = d->send(request, QByteArrayLiteral("GET"), {}, timedOut);
        reply->setReadBufferSize(downloadReadBuffer);
        DownloadSink sink;
        sink.file = &file;
        sink.progress = progress;
        sink.expected = limits.expectedSize;
        if (limits.expectedSize >= 0)
            sink.limit = limits.expectedSize;
        const QMetaObject::Connection sinkConnection =
            QObject::connect(reply, &QNetworkReply::readyRead, reply,
                             [&sink, raw = reply.get()] { sink.take(raw); });
        // A transfer that moves nothing for the stall limit is given up; every byte that
        // arrives (of a redirect or an error page too) starts the wait again.
        auto *const stallTimer = new QTimer(reply);
        const QPointer<QTimer> stall = stallTimer;
        stallTimer->setSingleShot(true);
        stallTimer->setInterval(stallLimit);
        QObject::connect(reply, &QNetworkReply::downloadProgress, stallTimer,
                         qOverload<>(&QTimer::start));
        QObject::connect(reply, &QNetworkReply::metaDataChanged, stallTimer,
                         qOverload<>(&QTimer::start));
        QObject::connect(reply, &QNetworkReply::finished, stallTimer, &QTimer::stop);
        QObject::connect(
            stallTimer, &QTimer::timeout, reply, [&sink, raw = reply.get(), stallLimit] {
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stallLimit);
                sink.fail(raw, std::make_exception_ptr(
                                   IoError(QStringLiteral("The download stalled: nothing arrived "
                                                          "for %1 seconds.")
                                               .arg(std::max<qint64>(1, seconds.count())))));
            });
        stallTimer->start();
        if (cancel)
            cancel->_setAbort([&sink, raw = reply.get()] {
                sink.fail(raw, std::make_exception_ptr(DownloadCancelled()));
            });
        const auto release = qScopeGuard([reply, sinkConnection, cancel, stall] {
            if (cancel)
                cancel->_setAbort({});
            delete stall.get();
            QObject::disconnect(sinkConnection);
            if (reply)
                reply->deleteLater();
        });
        if (cancel && cancel->isCancelled())
            sink.fail(reply, std::make_exception_ptr(DownloadCancelled()));
        co_await reply.get();

        if (sink.failure)
            std::rethrow_exception(sink.failure);
        if (*timedOut)
            throw IoError(QStringLiteral("Connection to %1:%2 timed out after %3 seconds")
                              .arg(url.host())
                              .arg(originOf(url).port)
                              .arg(connectTimeoutMs / 1000));
        if (isTransportFailure(reply->error(), statusOf(reply)))
            throw IoError(reply->errorString());
        const int status = statusOf(reply);
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (status >= 300 && status <= 399 && target.isValid()) {
            if (hops >= maxRedirects)
                throw IoError(QStringLiteral("Too many redirects"));
            const QUrl next = url.resolved(target);
            const QString scheme = next.scheme().toLower();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
                (url.scheme().toLower() == QLatin1String("https") &&
                 scheme == QLatin1String("http")))
                throw IoError(QStringLiteral("Insecure redirect"));
            url = next;
            continue;
        }
        if (!isSuccess(status) || reply->error() != QNetworkReply::NoError)
            throw IoError(downloadFailureText(reply, status));
        sink.take(reply); // whatever arrived with the end of the reply
        if (sink.failure)
            std::rethrow_exception(sink.failure);
        if (limits.expectedSize >= 0 && sink.written != limits.expectedSize)
            throw IoError(QStringLiteral("The download ended after %1 of the offered %2 bytes.")
                              .arg(sink.written)
                              .arg(limits.expectedSize));
        if (!file.commit())
            throw IoError(file.errorString());
        co_return;
    }
}

void CentralClient::abortAll() {
    _d->abortAll();
}

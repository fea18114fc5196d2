#pragma once

#include "build_info.h"
#include "failure.h"
#include "http_json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QNetworkRequest;

// Lets whoever started a download end it early ("Cancel" in the update overlay). A cancel
// before the transfer starts ends it as soon as it does.
class DownloadCancel {
public:
    void cancel();
    bool isCancelled() const { return _cancelled; }
    // The client's side: how to end the transfer in flight (empty once it is over).
    void _setAbort(std::function<void()> abort) { _abort = std::move(abort); }

private:
    bool _cancelled = false;
    std::function<void()> _abort;
};

// A download ended through its DownloadCancel.
class DownloadCancelled : public Failure {
public:
    DownloadCancelled();
};

// What bounds one download: the size the offer states (-1 when it states none; the body may
// then hold up to maxUnsizedDownload bytes), and whoever may cancel it.
struct DownloadLimits {
    static constexpr qint64 maxUnsizedDownload = qint64(2) << 30;
    qint64 expectedSize = -1;
    std::shared_ptr<DownloadCancel> cancel;
};

// The member "devices" of a decoded fleet reply: absent or null give an empty list, a list is
// yielded as it stands, anything else raises TypeError. The one rule for every reader of it.
QJsonArray fleetDevicesMember(const QJsonObject &reply, const QString &baseUrl);

// The one HTTP client of the run, configured for Central. It does not know the instance
// credentials: every operation takes the client ID and secret first. Credentials are sent only
// to Central's own origin (scheme, host and port of the base URL), never across a redirect to
// another origin and never with a download from another host.
class CentralClient {
public:
    // Central's address when nothing else is configured.
    static QString defaultBaseUrl(); // "http://127.0.0.1:8000"

    explicit CentralClient(QString baseUrl = defaultBaseUrl());
    ~CentralClient();
    CentralClient(const CentralClient &) = delete;
    CentralClient &operator=(const CentralClient &) = delete;

    // The base URL exactly as configured (used verbatim in failure messages).
    const QString &baseUrl() const { return _baseUrl; }

    QCoro::Task<QJsonArray> listDevices(QString clientId, QString clientSecret);
    // The fleet reply before decoding, for readers that parse the (large) body off the UI thread.
    // Transport failures are already ApiExceptions; the status rules are left to the caller.
    QCoro::Task<HttpReply> listDevicesReply(QString clientId, QString clientSecret);
    QCoro::Task<QJsonObject> command(QString clientId, QString clientSecret, QString deviceId,
                                     QString type);
    QCoro::Task<void> wipeDevice(QString clientId, QString clientSecret, QString deviceId);
    QCoro::Task<QJsonObject> createEnrollment(QString clientId, QString clientSecret,
                                              int deviceCount);
    QCoro::Task<QJsonObject> getPolicy(QString clientId, QString clientSecret, QString policyId);
    QCoro::Task<void> setDevicePolicy(QString clientId, QString clientSecret, QString deviceId,
                                      QString policyId);
    // policyBody: compact JSON text of the AMAPI policy object, members in their written order.
    QCoro::Task<void> patchPolicy(QString clientId, QString clientSecret, QString policyId,
                                  QByteArray policyBody);
    QCoro::Task<QJsonObject> checkPanelUpdate(QString clientId, QString clientSecret);
    // Streams the reply into savePath (created with missing folders, or overwritten), a file
    // for its owner alone (read and write, whatever the umask). Only 2xx succeeds; other statuses
    // and transport failures raise IoError with the client's own text. The transfer is bounded:
    // it ends in IoError as soon as more bytes arrive than `limits` allow, when it ends short of
    // the expected size, and when nothing arrives for stallLimit(); its cancel ends it in
    // DownloadCancelled. The reply holds at most 256 KB at a time.
    QCoro::Task<void> downloadPanelUpdate(QString clientId, QString clientSecret,
                                          std::function<void(double)> progress, QString savePath,
                                          QString address, DownloadLimits limits = {});

    // How long a download may move nothing before it is given up: 30 seconds.
    std::chrono::milliseconds stallLimit() const { return _stallLimit; }
    // Test seam: a shorter wait.
    void _setStallLimit(std::chrono::milliseconds limit) { _stallLimit = limit; }

    // Aborts every exchange still in flight (end of the run).
    void abortAll();

private:
    struct Private;
    // The headers of every JSON exchange: the two credential headers and the JSON content type.
    static void _authHeaders(QNetworkRequest &request, const QString &clientId,
                             const QString &clientSecret);
    // decodeJsonOrThrow against this client's base URL.
    QJsonObject _parse(const HttpReply &reply) const;

    QString _baseUrl;
    std::unique_ptr<Private> _d;
    std::chrono::milliseconds _stallLimit{30000};
};

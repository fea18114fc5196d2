#pragma once

#include "build_info.h"
#include "http_json.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

class QNetworkRequest;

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
    // Streams the reply into savePath (created with missing folders, or overwritten). Only 2xx
    // succeeds; other statuses and transport failures raise IoError with the client's own text.
    QCoro::Task<void> downloadPanelUpdate(QString clientId, QString clientSecret,
                                          std::function<void(double)> progress, QString savePath,
                                          QString address);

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
};

#pragma once

#include "central_client.h"
#include "http_json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

class CredentialSource;

// Adds the instance credentials to every call of the Central client. The credentials are read
// from the secure store afresh for every call (so credentials stored while the panel runs take
// effect at the next call); nothing is cached. When either is missing, every operation fails
// with a StateError before any request is made. Failures of the store and of the client reach
// the caller unchanged.
class CentralGateway {
public:
    CentralGateway(std::shared_ptr<CentralClient> client,
                   std::shared_ptr<CredentialSource> credentials);

    // Central's base URL as configured (for messages and readers of raw replies).
    const QString &baseUrl() const;

    // The fleet reply before decoding, for the fleet reader that parses it off the UI thread.
    QCoro::Task<HttpReply> listDevicesReply();
    // Central's reply to a command is dropped.
    QCoro::Task<void> command(QString deviceId, QString type);
    QCoro::Task<void> wipeDevice(QString deviceId);
    QCoro::Task<QJsonObject> createEnrollment(int deviceCount);
    QCoro::Task<QJsonObject> getPolicy(QString policyId);
    QCoro::Task<void> setDevicePolicy(QString deviceId, QString policyId);
    // policyBody: compact JSON text of the AMAPI policy object, members in their written order.
    QCoro::Task<void> patchPolicy(QString policyId, QByteArray policyBody);
    QCoro::Task<QJsonObject> checkPanelUpdate();
    QCoro::Task<void> downloadPanelUpdate(std::function<void(double)> progress, QString savePath,
                                          QString address, DownloadLimits limits = {});

private:
    struct Credentials {
        QString clientId;
        QString clientSecret;
    };
    // Reads the client ID, then the client secret. Either missing: StateError. An empty text
    // counts as stored.
    QCoro::Task<Credentials> _creds();

    std::shared_ptr<CentralClient> _client;
    std::shared_ptr<CredentialSource> _credentials;
};

/*
 * Puts the stored client ID and secret in front of each request to Central. An operation takes its
 * reference to the client, awaits _creds(), and then forwards its arguments to the client method
 * of the same name. After that first wait it uses only its locals and parameters, not the
 * gateway's members. New operations need the same order.
 */
#include "central_gateway.h"

#include "central_client.h"
#include "failure.h"
#include "secure_store.h"

// Each operation keeps its own reference to the client, so that a call in flight never depends
// on the gateway object itself.

CentralGateway::CentralGateway(std::shared_ptr<CentralClient> client,
                               std::shared_ptr<CredentialSource> credentials)
    : _client(std::move(client))
    , _credentials(std::move(credentials)) {}

const QString &CentralGateway::baseUrl() const {
    return _client->baseUrl();
}

QCoro::Task<CentralGateway::Credentials> CentralGateway::_creds() {
    // Copied before the first co_await, because the gateway and its _credentials member may be
    // gone when the coroutine resumes.
    const auto source = _credentials;
    const std::optional<QString> clientId =
        co_await source->read(QString::fromLatin1(InstanceCredentials::clientIdKey));
    // Starts only after the first read has ended; if that one throws, the secret is not read.
    const std::optional<QString> clientSecret =
        co_await source->read(QString::fromLatin1(InstanceCredentials::clientSecretKey));
    // Both reads have ended by now, so the same message covers one missing entry or two.
    if (!clientId || !clientSecret)
        throw StateError(QStringLiteral("No Central credentials are stored. Run "
                                        "“brevant-panel --set-credentials” and enter the client "
                                        "ID and secret."));
    co_return Credentials{*clientId, *clientSecret};
}

QCoro::Task<HttpReply> CentralGateway::listDevicesReply() {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_return co_await client->listDevicesReply(creds.clientId, creds.clientSecret);
}

// The texts are taken by value so that they live in the coroutine frame while the credentials are
// read. References could dangle before the client call.
QCoro::Task<void> CentralGateway::command(QString deviceId, QString type) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_await client->command(creds.clientId, creds.clientSecret, std::move(deviceId),
                             std::move(type));
}

// A wipe is a separate client call, not a type given to command().
QCoro::Task<void> CentralGateway::wipeDevice(QString deviceId) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_await client->wipeDevice(creds.clientId, creds.clientSecret, std::move(deviceId));
}

QCoro::Task<QJsonObject> CentralGateway::createEnrollment(int deviceCount) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_return co_await client->createEnrollment(creds.clientId, creds.clientSecret, deviceCount);
}

QCoro::Task<QJsonObject> CentralGateway::getPolicy(QString policyId) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_return co_await client->getPolicy(creds.clientId, creds.clientSecret, std::move(policyId));
}

// Both IDs are plain QStrings, so the compiler cannot notice swapped arguments: the device comes
// first.
QCoro::Task<void> CentralGateway::setDevicePolicy(QString deviceId, QString policyId) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_await client->setDevicePolicy(creds.clientId, creds.clientSecret, std::move(deviceId),
                                     std::move(policyId));
}

// The body is passed on as bytes without being parsed here, since a trip through QJsonObject would
// lose the written member order.
QCoro::Task<void> CentralGateway::patchPolicy(QString policyId, QByteArray policyBody) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_await client->patchPolicy(creds.clientId, creds.clientSecret, std::move(policyId),
                                 std::move(policyBody));
}

QCoro::Task<QJsonObject> CentralGateway::checkPanelUpdate() {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_return co_await client->checkPanelUpdate(creds.clientId, creds.clientSecret);
}

// Whatever progress captures must stay alive until the task has ended, because the callback is
// moved into the download.
QCoro::Task<void> CentralGateway::downloadPanelUpdate(std::function<void(double)> progress,
                                                      QString savePath, QString address,
                                                      DownloadLimits limits) {
    const auto client = _client;
    const Credentials creds = co_await _creds();
    co_await client->downloadPanelUpdate(creds.clientId, creds.clientSecret, std::move(progress),
                                         std::move(savePath), std::move(address),
                                         std::move(limits));
}

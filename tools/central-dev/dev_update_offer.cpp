/*
 * Offers one installer from disk as a panel update: it answers the panel's query and hands out the
 * file the answer points at. load checks the build and version and hashes the installer once; the
 * resulting offer then supplies name, digest, size and path to both replies. The digest and size
 * describe the file as it was at load, so an installer changed afterwards needs a new load.
 */
#include "dev_central.h"

#include "dev_request_text.h"
#include "json_writer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QUrlQuery>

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
    // Reads the file to its end piece by piece, so a large installer is not held in memory whole.
    // A read that fails midway yields no offer rather than the digest of a part.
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
    // toHex writes lower-case digits, the form the signed statement requires.
    offer.sha256 = hash.result().toHex();
    offer.size = file.size();
    return offer;
}

DevCentral::Reply DevCentral::_panelUpdate(const QHttpServerRequest &request, bool faulted) const {
    bool ok = false;
    // A missing parameter reads as an empty string, which toLongLong rejects, so it gets the same
    // 400 as text such as "12a".
    const qint64 build = request.query().queryItemValue(QStringLiteral("build")).toLongLong(&ok);
    if (!ok)
        return {400,
                "application/json",
                detailJson(QStringLiteral("Query parameter \"build\" must be an integer.")),
                {},
                false};
    // With an offer of build 12, a panel at 11 gets it, while one at 12 or 13 is told nothing is
    // available; offerToAnyBuild skips that comparison.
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
    writer.key("size").value(offer.size);
    // Signs the digest written above, so a wrong digest is still covered by the signature.
    // Platform and channel come from the query, fully decoded so that no percent escapes enter the
    // statement; the reply itself does not repeat them.
    const QByteArray signature = _config.signing.offerSignature(
        request.query().queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded),
        request.query().queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded), offer.build,
        offer.version, digest, offer.size, offer.fileName);
    if (!signature.isEmpty())
        writer.key("signature").value(signature);
    writer.key("notes").value(offer.notes.toUtf8()).endObject();
    return {200, "application/json", out, {}, false};
}

DevCentral::Reply DevCentral::_download(const QString &fileName) {
    // The requested name is only compared; the path sent is the offer's own. Requests for other
    // names are not recorded.
    if (!_config.offer || fileName != _config.offer->fileName)
        return {404, "application/json", detailJson(QStringLiteral("Not found")), {}, false};
    _record(QStringLiteral("download"), {{QStringLiteral("file_name"), fileName}});
    return {200, "application/octet-stream", {}, _config.offer->filePath, false};
}

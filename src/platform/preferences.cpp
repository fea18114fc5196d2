/*
 * Opens and flushes the QSettings store, turning the status codes QSettings only records into
 * IoError with the file name and a readable cause.
 */
#include "preferences.h"

#include "failure.h"

#include <QSettings>

namespace {
QString statusText(QSettings::Status status) {
    // Every status but FormatError reads as an access failure, so callers rule out NoError first.
    return status == QSettings::FormatError ? QStringLiteral("the file is not in a readable format")
                                            : QStringLiteral("the file could not be accessed");
}
} // namespace

std::unique_ptr<QSettings> openPreferences() {
    // QSettings reads its small file on construction; there is nothing to wait for beyond that.
    auto settings = std::make_unique<QSettings>();
    if (settings->status() != QSettings::NoError)
        throw IoError(QStringLiteral("Could not read the preferences at %1: %2.")
                          .arg(settings->fileName(), statusText(settings->status())));
    return settings;
}

void savePreferences(QSettings &settings) {
    // setValue() may only cache a change, so the status is checked after sync() has tried the
    // disk.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw IoError(QStringLiteral("Could not save the preferences at %1: %2.")
                          .arg(settings.fileName(), statusText(settings.status())));
}

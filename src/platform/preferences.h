#pragma once

#include <QString>
#include <memory>

class QSettings;

// The panel's persistent preferences store (QSettings under the application's organisation and
// name): first-run flags, the appearance and the update keys live there.

// Opens the store. Raises IoError when it cannot be read.
std::unique_ptr<QSettings> openPreferences();

// Flushes the writes made so far to disk. Raises IoError when the store reports that they failed.
void savePreferences(QSettings &settings);

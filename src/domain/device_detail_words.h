#pragma once

#include <QHash>
#include <QString>
#include <optional>

// AMAPI's codes in words, for the device's details. A code not in a table is shown as it stands.

namespace detail_words {

QString wordsFor(const QHash<QString, QString> &table, const std::optional<QString> &code);

const QHash<QString, QString> &managementModes();
const QHash<QString, QString> &ownerships();
const QHash<QString, QString> &updateStatuses();
const QHash<QString, QString> &postures();
const QHash<QString, QString> &appStates();
const QHash<QString, QString> &appSources();

} // namespace detail_words

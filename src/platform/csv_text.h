#pragma once

#include <QString>
#include <QStringView>

// The CSV the panel writes, wherever it writes it (the command line's exports, the history's
// export from the window), so that every file follows the same rules.

// One CSV field: a value beginning with "=", "+", "-" or "@" gets a leading "'" so that a
// spreadsheet shows it instead of running it as a formula (names come from outside); then it is
// quoted when it holds a comma, a double quote, a CR or an LF, inner quotes doubled.
QString csvField(QStringView value);
void appendCsvField(QString &out, QStringView value);
// Appends one record: the fields as above, separated by commas, ended by CRLF.
void appendCsvRecord(QString &out, const QString *fields, qsizetype count);

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The documents the command line prints: a table for a terminal, CSV for spreadsheets and JSON
// for scripts. Each is built whole in memory, so that a command that fails half-way has printed
// nothing.
enum class OutputFormat { Table, Csv, Json };

// "table", "csv" or "json" (any case); none for anything else.
std::optional<OutputFormat> outputFormatNamed(const QString &name);

// Rows of text cells under a header, in order. Every row has as many cells as the header.
struct TextRows {
    QStringList header;
    QList<QStringList> rows;
};

// One CSV field: a value beginning with "=", "+", "-" or "@" gets a leading "'" so that a
// spreadsheet shows it instead of running it as a formula (names come from outside); then it is
// quoted when it holds a comma, a double quote, a CR or an LF, inner quotes doubled.
QString csvField(QStringView value);
void appendCsvField(QString &out, QStringView value);
// Appends one record: the fields as above, separated by commas, ended by CRLF.
void appendCsvRecord(QString &out, const QString *fields, qsizetype count);
// The rows as CSV (RFC 4180): the header row first, every line ended by CRLF, UTF-8.
QByteArray toCsv(const TextRows &rows);
// A point in time (milliseconds since the epoch) as ISO 8601 in UTC with milliseconds:
// "2025-03-14T09:26:53.589Z". Tens of thousands are written per export, so without QDateTime.
QString isoUtcText(qint64 msecsSinceEpoch);

// The rows as a table for a terminal: the header, then one line per row, columns left-aligned and
// two spaces apart, no trailing spaces. Control characters in a cell (a line break in a name)
// are shown as spaces.
QByteArray toTable(const TextRows &rows);

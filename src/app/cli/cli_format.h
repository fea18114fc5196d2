#pragma once

#include "csv_text.h"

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

// The rows as CSV (RFC 4180): the header row first, every line ended by CRLF, UTF-8.
QByteArray toCsv(const TextRows &rows);
// A point in time (milliseconds since the epoch) as ISO 8601 in UTC with milliseconds:
// "2025-03-14T09:26:53.589Z". Tens of thousands are written per export, so without QDateTime.
QString isoUtcText(qint64 msecsSinceEpoch);

// The columns a text takes on a terminal: East Asian wide and fullwidth characters take two,
// combining marks and zero-width characters none, everything else one.
qsizetype displayWidth(QStringView text);

// The rows as a table for a terminal: the header, then one line per row, columns left-aligned by
// display width and two spaces apart, no trailing spaces. Control characters in a cell (C0, DEL
// and C1: a line break in a name, a terminal escape) are shown as spaces.
QByteArray toTable(const TextRows &rows);

// Writes a JSON document as it goes, members in the order they are written (QJsonObject sorts
// its keys, which would scramble the columns), indented by four spaces per level, ending with a
// line break. Strings are escaped as RFC 8259 requires and written as UTF-8.
class OrderedJsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the open object.
    void key(QStringView name);
    void value(QStringView text);
    void value(const QString &text) { value(QStringView(text)); }
    void value(const char *) = delete; // a string literal would otherwise pick value(bool)
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(bool flag);
    void null();
    // A text, or null when there is none.
    void value(const std::optional<QString> &text);

    // The document; the writer is empty afterwards.
    QByteArray take();

private:
    void _beforeValue();
    void _open(char bracket);
    void _close(char bracket);
    void _newLine();

    QByteArray _out; // UTF-8
    int _depth = 0;
    bool _first = true;     // nothing written yet in the open object or array
    bool _afterKey = false; // a key was written; its value comes next
};

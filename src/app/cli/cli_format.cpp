/*
 * Builds the documents and time texts the command line prints, as strings in memory with no output
 * of its own. A table takes two passes: the cells are cleaned and measured first, then each line
 * is padded to its column's widest cell, since no line can be laid out before all are known. The
 * JSON writer is a small state machine instead: commas and indentation are decided just before
 * each value from the depth, a first-in-container flag and an after-key flag. Nothing checks the
 * call order, so begin and end calls must be balanced and each key followed by one value.
 */
#include "cli_format.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <utility>

// The name is lower-cased but not trimmed, so "CSV" matches while " csv" and an empty name yield
// none.
std::optional<OutputFormat> outputFormatNamed(const QString &name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("table"))
        return OutputFormat::Table;
    if (lower == QLatin1String("csv"))
        return OutputFormat::Csv;
    if (lower == QLatin1String("json"))
        return OutputFormat::Json;
    return std::nullopt;
}

// Splits the time into whole days, which QDate turns into a calendar date, and milliseconds within
// the day, which plain division turns into the clock time: 34013589 ms gives 09:26:53.589.
QString isoUtcText(qint64 msecsSinceEpoch) {
    constexpr qint64 msPerDay = 86400000;
    qint64 days = msecsSinceEpoch / msPerDay;
    qint64 ms = msecsSinceEpoch % msPerDay;
    // C++ division rounds towards zero, so a time before 1970 leaves a negative remainder.
    // Borrowing a day fixes both parts: -1 becomes day -1 and 86399999 ms, which is
    // 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += msPerDay;
        --days;
    }
    const QDate date = QDate(1970, 1, 1).addDays(days);
    // The fixed format has room for four year digits; dates outside that are left to QDateTime.
    if (!date.isValid() || date.year() < 0 || date.year() > 9999)
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(),
                  date.month(), date.day(), int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000));
    return QString::fromLatin1(text);
}

namespace {

// Both ends belong to the range. The table must stay sorted and free of overlaps, because isWide
// searches it by halves.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// Characters that East Asian Width calls wide or fullwidth (Unicode 14, unassigned code points
// of the blocks merged into their neighbours): a terminal gives each two columns.
constexpr CodeRange wideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4C6},   {0xA960, 0xA97C},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6B},
    {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x1B2FB}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAF6},
    {0x20000, 0x3FFFD}};

// Finds the first range that starts after c, so only the range before it can hold c. For U+231C
// that is 231A to 231B, which ends too early, hence not wide. Below U+1100 there is no range
// before, which the begin() test catches.
bool isWide(char32_t c) {
    const auto *end = std::end(wideRanges);
    const auto *it = std::upper_bound(std::begin(wideRanges), end, c,
                                      [](char32_t v, const CodeRange &r) { return v < r.first; });
    return it != std::begin(wideRanges) && c <= (it - 1)->last;
}

// Marks that combine with the character before them and invisible zero-width characters take no
// column of their own.
bool isZeroWidth(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return (c >= 0x200b && c <= 0x200f) || (c >= 0x2060 && c <= 0x2064) || c == 0xfeff ||
               (c >= 0x1160 && c <= 0x11ff); // Hangul vowels and finals join the syllable
    }
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// A table cell on one line: line breaks, tabs and other control characters (which would break
// the columns or drive the terminal; C1 ones such as U+009B start escape sequences too) become
// spaces.
QString tableCell(const QString &value) {
    QString cell = value;
    for (QChar &c : cell)
        if (isControl(c.unicode()))
            c = u' ';
    return cell;
}

// Pads by display width, not by character count: a cell of two wide characters (4 columns) in a
// column of 6 gets two spaces, then the two-space gap. Each cell but the last needs an entry in
// widths at least as large as its own width.
void appendTableLine(QString &out, const QStringList &cells, const QList<qsizetype> &cellWidths,
                     const QList<qsizetype> &widths) {
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1String("  ");
        line += cells.at(i);
        if (i + 1 < cells.size())
            line += QString(widths.at(i) - cellWidths.at(i), u' ');
    }
    // An empty last cell would leave the padding of the one before it.
    while (line.endsWith(u' '))
        line.chop(1);
    // The trimming also removes spaces the last cell itself ended with, and a row of blank cells
    // becomes an empty line.
    out += line;
    out += u'\n';
}
} // namespace

qsizetype displayWidth(QStringView text) {
    qsizetype width = 0;
    // Counted by code point, as a character beyond U+FFFF is two QChars but one glyph.
    for (const char32_t c : text.toUcs4()) {
        // Tested before isWide because some combining marks lie inside the wide ranges: U+3099, a
        // Japanese voicing mark, must add nothing rather than two.
        if (isZeroWidth(c))
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

QByteArray toCsv(const TextRows &rows) {
    QString out;
    // Only a capacity estimate to save reallocations; longer rows still fit.
    out.reserve((rows.rows.size() + 1) * 96);
    appendCsvRecord(out, rows.header.constData(), rows.header.size());
    for (const QStringList &row : rows.rows)
        appendCsvRecord(out, row.constData(), row.size());
    return out.toUtf8();
}

QByteArray toTable(const TextRows &rows) {
    QList<QStringList> cells;
    cells.reserve(rows.rows.size() + 1);
    cells << rows.header;
    for (const QStringList &row : rows.rows) {
        QStringList line;
        line.reserve(row.size());
        for (const QString &value : row)
            line << tableCell(value);
        cells << line;
    }
    // Kept from the measuring pass so that the writing pass needn't scan every cell again.
    QList<QList<qsizetype>> cellWidths;
    cellWidths.reserve(cells.size());
    QList<qsizetype> widths(rows.header.size(), 0);
    for (const QStringList &line : cells) {
        QList<qsizetype> lineWidths;
        lineWidths.reserve(line.size());
        for (qsizetype i = 0; i < line.size(); ++i) {
            lineWidths << displayWidth(line.at(i));
            if (i < widths.size())
                widths[i] = std::max(widths[i], lineWidths.last());
        }
        cellWidths << lineWidths;
    }
    QString out;
    for (qsizetype i = 0; i < cells.size(); ++i)
        appendTableLine(out, cells.at(i), cellWidths.at(i), widths);
    return out.toUtf8();
}

// Indents by the current depth, so callers must change _depth before or after this call as the
// line requires.
void OrderedJsonWriter::_newLine() {
    _out += '\n';
    _out.append(qsizetype(_depth) * 4, ' ');
}

void OrderedJsonWriter::_beforeValue() {
    // The key has already placed the comma and the line break, so its value follows on the same
    // line.
    if (_afterKey) {
        _afterKey = false;
        return;
    }
    if (_depth == 0)
        return;
    if (!_first)
        _out += ',';
    _first = false;
    _newLine();
}

// The bracket is itself a value of the enclosing level, so its comma and indentation are settled
// before the depth grows.
void OrderedJsonWriter::_open(char bracket) {
    _beforeValue();
    _out += bracket;
    ++_depth;
    _first = true;
}

// The depth drops first so that the bracket lines up with the line that opened it. An empty
// container skips the line break and stays as {} or [].
void OrderedJsonWriter::_close(char bracket) {
    --_depth;
    if (!_first)
        _newLine();
    _out += bracket;
    // The enclosing level now holds at least this container, so its flag is known to be false and
    // no stack of flags is needed.
    _first = false;
    if (_depth == 0)
        _out += '\n';
}

void OrderedJsonWriter::beginObject() {
    _open('{');
}

void OrderedJsonWriter::endObject() {
    _close('}');
}

void OrderedJsonWriter::beginArray() {
    _open('[');
}

void OrderedJsonWriter::endArray() {
    _close(']');
}

// Written as a string value to get the same comma, indentation and escaping. _afterKey is set
// last, since that call would otherwise consume it.
void OrderedJsonWriter::key(QStringView name) {
    value(name);
    _out += ": ";
    _afterKey = true;
}

void OrderedJsonWriter::value(QStringView text) {
    _beforeValue();
    _out += '"';
    // Straight into the UTF-8 document: ASCII a character at a time, other text a run at a time
    // (so that a surrogate pair stays whole).
    qsizetype run = -1; // start of a run of non-ASCII characters
    // Converts the pending run up to, but not including, at; does nothing when no run is open.
    const auto endRun = [&](qsizetype at) {
        if (run >= 0)
            _out += text.sliced(run, at - run).toUtf8();
        run = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            if (run < 0)
                run = i;
            continue;
        }
        endRun(i);
        switch (c) {
        case u'"':
            _out += "\\\"";
            break;
        case u'\\':
            _out += "\\\\";
            break;
        case u'\b':
            _out += "\\b";
            break;
        case u'\f':
            _out += "\\f";
            break;
        case u'\n':
            _out += "\\n";
            break;
        case u'\r':
            _out += "\\r";
            break;
        case u'\t':
            _out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                _out += "\\u00";
                _out += hex[c >> 4];
                _out += hex[c & 0xF];
            } else {
                _out += char(c);
            }
        }
    }
    // A text ending in non-ASCII characters still has its last run pending here.
    endRun(text.size());
    _out += '"';
}

void OrderedJsonWriter::value(qint64 number) {
    _beforeValue();
    _out += QByteArray::number(number);
}

void OrderedJsonWriter::value(bool flag) {
    _beforeValue();
    _out += flag ? "true" : "false";
}

void OrderedJsonWriter::null() {
    _beforeValue();
    _out += "null";
}

// Only a missing text becomes null; an empty one is written as "".
void OrderedJsonWriter::value(const std::optional<QString> &text) {
    if (text)
        value(QStringView(*text));
    else
        null();
}

// Resets the state along with the text, so the same writer can start a new document even after one
// left unclosed.
QByteArray OrderedJsonWriter::take() {
    QByteArray document = std::exchange(_out, QByteArray());
    _depth = 0;
    _first = true;
    _afterKey = false;
    return document;
}

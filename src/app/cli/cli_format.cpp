#include "cli_format.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cstdio>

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

void appendCsvField(QString &out, QStringView value) {
    bool quoted = false;
    for (const QChar c : value)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quoted = true;
            break;
        }
    if (quoted)
        out += u'"';
    if (!value.isEmpty()) {
        const QChar first = value.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@')
            out += u'\'';
    }
    if (!quoted) {
        out += value;
        return;
    }
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

QString csvField(QStringView value) {
    QString field;
    appendCsvField(field, value);
    return field;
}

void appendCsvRecord(QString &out, const QString *fields, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += u',';
        appendCsvField(out, fields[i]);
    }
    out += QLatin1String("\r\n");
}

QString isoUtcText(qint64 msecsSinceEpoch) {
    constexpr qint64 msPerDay = 86400000;
    qint64 days = msecsSinceEpoch / msPerDay;
    qint64 ms = msecsSinceEpoch % msPerDay;
    if (ms < 0) {
        ms += msPerDay;
        --days;
    }
    const QDate date = QDate(1970, 1, 1).addDays(days);
    if (!date.isValid() || date.year() < 0 || date.year() > 9999)
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(),
                  date.month(), date.day(), int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000));
    return QString::fromLatin1(text);
}

namespace {
// A table cell on one line: line breaks, tabs and other control characters (which would break
// the columns or drive the terminal) become spaces.
QString tableCell(const QString &value) {
    QString cell = value;
    for (QChar &c : cell)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return cell;
}

void appendTableLine(QString &out, const QStringList &cells, const QList<qsizetype> &widths) {
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1String("  ");
        line += cells.at(i);
        if (i + 1 < cells.size())
            line += QString(widths.at(i) - cells.at(i).size(), u' ');
    }
    // An empty last cell would leave the padding of the one before it.
    while (line.endsWith(u' '))
        line.chop(1);
    out += line;
    out += u'\n';
}
} // namespace

QByteArray toCsv(const TextRows &rows) {
    QString out;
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
    QList<qsizetype> widths(rows.header.size(), 0);
    for (const QStringList &line : cells)
        for (qsizetype i = 0; i < line.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], line.at(i).size());
    QString out;
    for (const QStringList &line : cells)
        appendTableLine(out, line, widths);
    return out.toUtf8();
}

#include "app/cli/cli_format.h"

#include <algorithm>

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

QString csvField(const QString &value) {
    QString field = value;
    if (!field.isEmpty()) {
        const QChar first = field.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@')
            field.prepend(u'\'');
    }
    const bool quoted = field.contains(u',') || field.contains(u'"') || field.contains(u'\r') ||
                        field.contains(u'\n');
    if (!quoted)
        return field;
    field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

namespace {
void appendCsvLine(QString &out, const QStringList &cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += u',';
        out += csvField(cells.at(i));
    }
    out += QLatin1String("\r\n");
}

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
    appendCsvLine(out, rows.header);
    for (const QStringList &row : rows.rows)
        appendCsvLine(out, row);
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

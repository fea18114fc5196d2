/*
 * Builds CSV by appending to the caller's string, which is never cleared; records and single
 * values share one field routine.
 */
#include "csv_text.h"

void appendCsvField(QString &out, QStringView value) {
    bool quoted = false;
    for (const QChar c : value)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quoted = true;
            break;
        }
    // Opened before the apostrophe is added, so =1,2 becomes "'=1,2" with the apostrophe inside
    // the quotes.
    if (quoted)
        out += u'"';
    // front() needs a non-empty view; an empty value appends nothing.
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
    // A count of zero still ends in CRLF, giving a blank line.
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += u',';
        appendCsvField(out, fields[i]);
    }
    out += QLatin1String("\r\n");
}

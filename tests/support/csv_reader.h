#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Reads RFC 4180 CSV strictly: every record ends with CRLF, a quoted field doubles its inner
// quotes, and a bare CR or LF outside quotes is an error. For tests that parse the panel's CSV
// back instead of comparing it as text.
inline QList<QStringList> readCsv(const QByteArray &bytes) {
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;    // inside a quoted field
    bool wasQuoted = false; // the current field was quoted (only a separator may follow)
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == u'"') {
            if (!field.isEmpty() || wasQuoted)
                throw std::runtime_error("a quote inside an unquoted field");
            quoted = wasQuoted = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text.at(i + 1) != u'\n')
                throw std::runtime_error("a CR without LF");
            ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            wasQuoted = false;
        } else if (c == u'\n') {
            throw std::runtime_error("an LF without CR");
        } else {
            if (wasQuoted)
                throw std::runtime_error("text after a closing quote");
            field += c;
        }
    }
    if (quoted)
        throw std::runtime_error("an unterminated quoted field");
    if (!field.isEmpty() || !record.isEmpty())
        throw std::runtime_error("the last record does not end with CRLF");
    return records;
}

#pragma once

#include <QChar>
#include <QString>
#include <string_view>

// UTF-8 bytes as text, every character kept. QString::fromUtf8 drops one byte order mark at the
// start, as at the start of a file; inside a stored column or a decoded JSON string it is a
// character like any other, so it is put back.
inline QString utf8Text(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (bytes.starts_with("\xEF\xBB\xBF"))
        text.prepend(QChar(0xFEFF));
    return text;
}

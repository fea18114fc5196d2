/*
 * Turns JSON values into plain text and builds JSON objects as bytes. JsonText appends each member
 * to one buffer, so members keep the order in which they were added, and toJson() only puts the
 * braces around them.
 */
#include "core/http_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QByteArray compact(const QJsonValue &value) {
    // QJsonDocument only writes arrays and objects, so wrap a scalar in an array and strip it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the array's own brackets: ["a"] becomes "a" with its quotes kept.
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

QString jsonText(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)) && qAbs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::fromUtf8(compact(value));
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8(compact(value));
    }
}

JsonText &JsonText::add(const QString &key, const QJsonValue &value) {
    return addRaw(key, compact(value));
}

// json goes in unchecked, so it must already be valid JSON text. The key is quoted and escaped
// here, and a repeated key is written twice.
JsonText &JsonText::addRaw(const QString &key, const QByteArray &json) {
    if (!_members.isEmpty())
        _members += ',';
    _members += compact(QJsonValue(key));
    _members += ':';
    _members += json;
    return *this;
}

QByteArray JsonText::toJson() const {
    return '{' + _members + '}';
}

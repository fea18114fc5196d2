#include "http_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {
QByteArray compact(const QJsonValue &value) {
    // QJsonDocument only writes arrays and objects, so wrap a scalar in an array and strip it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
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
        // Whole numbers that a double holds exactly are written without exponent. The range is
        // checked before the conversion: converting a double outside qint64 is undefined.
        if (std::abs(d) < 9.0e15 && d == std::trunc(d))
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

JsonText &JsonText::add(const QString &key, const JsonText &object) {
    return addRaw(key, object.toJson());
}

JsonText &JsonText::add(const QString &key, const JsonArrayText &array) {
    return addRaw(key, array.toJson());
}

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

JsonArrayText &JsonArrayText::append(const QJsonValue &value) {
    return appendRaw(compact(value));
}

JsonArrayText &JsonArrayText::append(const JsonText &object) {
    return appendRaw(object.toJson());
}

JsonArrayText &JsonArrayText::appendRaw(const QByteArray &json) {
    if (!_elements.isEmpty())
        _elements += ',';
    _elements += json;
    return *this;
}

QByteArray JsonArrayText::toJson() const {
    return '[' + _elements + ']';
}

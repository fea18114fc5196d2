#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// Appends compact JSON text to a byte buffer, members in the order they are written. The sample
// fleet is written this way rather than through QJsonDocument: it keeps AMAPI's member order and
// builds tens of megabytes of text without a tree of values in between.
class JsonWriter {
public:
    explicit JsonWriter(QByteArray &out)
        : _out(out) {}

    JsonWriter &beginObject() {
        _separate();
        _out.append('{');
        _first.push_back(true);
        return *this;
    }
    JsonWriter &endObject() {
        _first.pop_back();
        _out.append('}');
        return *this;
    }
    JsonWriter &beginArray() {
        _separate();
        _out.append('[');
        _first.push_back(true);
        return *this;
    }
    JsonWriter &endArray() {
        _first.pop_back();
        _out.append(']');
        return *this;
    }
    // The next value written is this member's value.
    JsonWriter &key(QByteArrayView name) {
        _separate();
        appendString(_out, name);
        _out.append(':');
        _afterKey = true;
        return *this;
    }
    JsonWriter &value(QByteArrayView text) {
        _separate();
        appendString(_out, text);
        return *this;
    }
    JsonWriter &value(const char *text) { return value(QByteArrayView(text)); }
    JsonWriter &value(const QByteArray &text) { return value(QByteArrayView(text)); }
    JsonWriter &value(qint64 number) {
        _separate();
        _out.append(QByteArray::number(number));
        return *this;
    }
    JsonWriter &value(int number) { return value(qint64(number)); }
    JsonWriter &value(bool flag) {
        _separate();
        _out.append(flag ? "true" : "false");
        return *this;
    }
    JsonWriter &null() {
        _separate();
        _out.append("null");
        return *this;
    }
    // A value that is already compact JSON text.
    JsonWriter &raw(QByteArrayView json) {
        _separate();
        _out.append(json);
        return *this;
    }
    // Members that are already compact JSON text ("a":1,"b":2), appended inside the open object.
    JsonWriter &rawMembers(QByteArrayView members) {
        if (members.isEmpty())
            return *this;
        _separate();
        _out.append(members);
        return *this;
    }

    // A JSON string literal for text (UTF-8): quotes, backslashes and control characters escaped.
    static void appendString(QByteArray &out, QByteArrayView text) {
        static constexpr char hex[] = "0123456789abcdef";
        out.append('"');
        qsizetype plainFrom = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            out.append(text.sliced(plainFrom, i - plainFrom));
            plainFrom = i + 1;
            switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xf]);
            }
        }
        out.append(text.sliced(plainFrom));
        out.append('"');
    }

private:
    void _separate() {
        if (_afterKey) {
            _afterKey = false;
            return;
        }
        if (_first.empty())
            return;
        if (_first.back())
            _first.back() = false;
        else
            _out.append(',');
    }

    QByteArray &_out;
    std::vector<bool> _first;
    bool _afterKey = false;
};

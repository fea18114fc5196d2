/*
 * Builds small reply texts and reads values out of request bodies, with no state shared between
 * calls. JSON is handled in two ways: jsonObject parses a body into Qt values, while rawMember
 * walks the text itself to return a member exactly as it was sent. The skip helpers serve that
 * walk; each takes an index and returns the one just past what it skipped. The walk checks no
 * syntax, so a body should pass jsonObject first.
 */
#include "dev_request_text.h"

#include "json_writer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Any other status still gets a phrase for its class: 302 gives "Redirect", 418 "Client
        // Error" and 599 "Server Error".
        return status < 300   ? "OK"
               : status < 400 ? "Redirect"
               : status < 500 ? "Client Error"
                              : "Server Error";
    }
}

QByteArray sha256(QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

namespace {

qsizetype skipSpace(QByteArrayView s, qsizetype i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    return i;
}

// Expects i on the opening quote. A backslash skips the character after it, so an escaped quote
// does not end the string. An unclosed string yields the end of the text, never an index beyond
// it.
qsizetype skipString(QByteArrayView s, qsizetype i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return s.size();
}

qsizetype skipValue(QByteArrayView s, qsizetype i) {
    if (i >= s.size())
        return i;
    if (s[i] == '"')
        return skipString(s, i);
    if (s[i] == '{' || s[i] == '[') {
        // Braces and brackets share one counter, which is enough because well-formed text nests
        // them properly. Strings are skipped whole, so the brace inside {"a":"}"} is not counted.
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                i = skipString(s, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    // Numbers, true, false and null have no closing mark, so they end at a comma, a closing
    // bracket or white space.
    while (i < s.size() && !QByteArrayView(",}] \t\r\n").contains(s[i]))
        ++i;
    return i;
}

} // namespace

// The exact text of a top-level member of a JSON object text that is known to be well formed
// (the last one when the key repeats), or nullopt when the object has no such member.
std::optional<QByteArray> rawMember(QByteArrayView json, const QString &key) {
    // For {"a": 1.50} and key a, the key spans 1 to 4, the value starts at 6 and ends at 10, and
    // the result is "1.50", where a parsed number would lose the final zero. A repeated key
    // overwrites this, so the last one wins.
    std::optional<QByteArray> found;
    qsizetype i = skipSpace(json, 0);
    if (i >= json.size() || json[i] != '{')
        return found;
    ++i;
    while (true) {
        i = skipSpace(json, i);
        if (i >= json.size() || json[i] != '"')
            break;
        const qsizetype keyStart = i;
        i = skipString(json, i);
        const QByteArrayView keyText = json.sliced(keyStart, i - keyStart);
        i = skipSpace(json, i) + 1; // the colon
        i = skipSpace(json, i);
        const qsizetype valueStart = i;
        i = skipValue(json, i);
        const QString name =
            QJsonDocument::fromJson("[" + keyText.toByteArray() + "]").array().at(0).toString();
        if (name == key)
            found = json.sliced(valueStart, i - valueStart).toByteArray();
        i = skipSpace(json, i);
        if (i < json.size() && json[i] == ',')
            ++i;
    }
    return found;
}

std::optional<QJsonObject> jsonObject(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> integral(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    // The limit lies below 2^53 (9007199254740992), up to which a double holds every whole number
    // exactly, so the cast loses nothing. 2.0 is accepted, 2.5 is not.
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

QByteArray detailJson(const QString &detail) {
    QByteArray out;
    JsonWriter(out).beginObject().key("detail").value(detail.toUtf8()).endObject();
    return out;
}

QByteArray defaultErrorPage(int status) {
    const QByteArray title = QByteArray::number(status) + " " + reasonPhrase(status);
    return "<html><head><title>" + title + "</title></head><body><center><h1>" + title +
           "</h1></center><hr><center>nginx</center></body></html>\n";
}

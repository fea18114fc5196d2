/*
 * Builds each failure's what() bytes once, at construction, and words a caught failure by its
 * dynamic type, falling back to what() for exceptions of other types.
 */
#include "failure.h"

// _what is built by toString(), which reads the other two members, so it must stay declared after
// them.
ApiException::ApiException(int statusCode, QString message)
    : _statusCode(statusCode)
    , _message(std::move(message))
    , _what(toString().toUtf8()) {}

QString ApiException::toString() const {
    return QStringLiteral("ApiException(%1): %2").arg(_statusCode).arg(_message);
}

Failure::Failure(QString description)
    : _description(std::move(description))
    , _what(_description.toUtf8()) {}

QString StateError::toString() const {
    return QStringLiteral("Bad state: ") + description();
}

QString failureText(const std::exception &failure) {
    if (auto *api = dynamic_cast<const ApiException *>(&failure))
        return api->toString();
    // what() lacks a StateError's prefix: for "not open" it gives just that, toString() gives "Bad
    // state: not open".
    if (auto *own = dynamic_cast<const Failure *>(&failure))
        return own->toString();
    return QString::fromUtf8(failure.what());
}

QString failureText(const std::exception_ptr &failure) {
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

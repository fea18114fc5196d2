#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Failures raised by services, the gateway and the client. Only controllers catch them, and they
// show them through failureText(), so every screen words a failure the same way.

// A failed exchange with Central: the HTTP status (-1 when no reply arrived) and a message.
class ApiException : public std::exception {
public:
    ApiException(int statusCode, QString message);
    int statusCode() const { return _statusCode; }
    const QString &message() const { return _message; }
    // "ApiException({statusCode}): {message}"
    QString toString() const;
    const char *what() const noexcept override { return _what.constData(); }

private:
    int _statusCode;
    QString _message;
    QByteArray _what;
};

// An exchange the panel cut off itself (it is ending) after its request may have left: whether
// Central acted on it is not known.
class NoReplyError : public ApiException {
public:
    using ApiException::ApiException;
};

// Base of the other failures: a description that is shown as it stands.
class Failure : public std::exception {
public:
    explicit Failure(QString description);
    const QString &description() const { return _description; }
    virtual QString toString() const { return _description; }
    const char *what() const noexcept override { return _what.constData(); }

private:
    QString _description;
    QByteArray _what;
};

// An operation used in the wrong state, e.g. the database before it is open.
// Shown as "Bad state: {message}".
class StateError : public Failure {
public:
    using Failure::Failure;
    QString toString() const override;
};

// A value of the wrong JSON type where a particular type was required.
class TypeError : public Failure {
public:
    using Failure::Failure;
};

// A file, database or device failure.
class IoError : public Failure {
public:
    using Failure::Failure;
};

// The text every view shows for a failure.
QString failureText(const std::exception_ptr &failure);
QString failureText(const std::exception &failure);

#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Failures are exceptions that carry a message text, as the callers show it.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text of the exception being handled (call it only inside a catch block):
// ours as written, any other's what() read as UTF-8, `unknown` for one that is
// no std::exception.
QString CurrentExceptionMessage(const QString& unknown = QString());

// A text that is not a number where one is needed.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A dataset used against its rules (closed, no records, wrong state).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list: "List index out of bounds (%d)".
class EListError : public Exception {
public:
    using Exception::Exception;
};

// A file that could not be created or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

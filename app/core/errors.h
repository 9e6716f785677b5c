#pragma once
// The two error types of the network layer and the cancel flag of a transfer.
// Callers catch them per operation and show the text form, which is the user text alone.

#include <QString>

#include <exception>
#include <memory>

// The text of a failure the server gave no words for (no reply, or one that cannot be read).
QString genericErrorText();

class ApiException : public std::exception {
public:
    ApiException(int status, QString code, QString message)
        : status(status), code(std::move(code)), message(std::move(message)), _utf8(this->message.toUtf8())
    {}

    // HTTP status of the reply; 0 when no reply arrived.
    int status = 0;
    // The server's "code", else "http_" + status; "network" without a reply.
    QString code;
    // Text for the user.
    QString message;

    QString text() const { return message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QByteArray _utf8;
};

// No reply, or a gateway that failed without a code of the server's own: the server may
// have acted on the request all the same.
inline bool answerLost(const ApiException &e)
{
    if (e.status == 0)
        return true;
    if (e.status >= 502 && e.status <= 504)
        return e.code == QStringLiteral("http_") + QString::number(e.status);
    return false;
}

class CancelledException : public std::exception {
public:
    static QString cancelledText() { return QStringLiteral("Отменено"); }
    QString text() const { return cancelledText(); }
    const char *what() const noexcept override
    {
        return "\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xBE";
    }
};

// Set once, never reset: a new transfer gets a new token. Shared between the
// transfer and whoever may cancel it, so it is passed around as CancelTokenPtr.
class CancelToken {
public:
    bool cancelled() const { return _cancelled; }
    void cancel() { _cancelled = true; }

private:
    bool _cancelled = false;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

inline CancelTokenPtr makeCancelToken() { return std::make_shared<CancelToken>(); }

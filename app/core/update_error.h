#pragma once

#include <QByteArray>

#include <exception>
#include <utility>

// An update that cannot be applied: a required key is missing or of the wrong kind.
class UpdateError : public std::exception {
public:
    explicit UpdateError(QByteArray what) : _what(std::move(what)) {}
    const char *what() const noexcept override { return _what.constData(); }

private:
    QByteArray _what;
};

#pragma once
// Small observable values shared by the client's state holders.

#include <QObject>

// An observable integer that only ever rises by one; views re-read what they show.
class VersionCounter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return value_; }
    void raise()
    {
        ++value_;
        Q_EMIT changed(value_);
    }

Q_SIGNALS:
    void changed(int value);

private:
    int value_ = 0;
};

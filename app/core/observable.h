#pragma once
// Small observable values shared by the client's state holders.

#include <QObject>

// An observable integer that only ever rises by one; views re-read what they show.
class VersionCounter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return _value; }
    void raise()
    {
        ++_value;
        Q_EMIT changed(_value);
    }

Q_SIGNALS:
    void changed(int value);

private:
    int _value = 0;
};

#pragma once
// Shared by the fuzz targets: turning raw bytes into the texts the readers take, and a
// check that stops the run with the failing input saved by libFuzzer.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken promise of the code under test: report it and abort, which libFuzzer
// records as a crash with its input.
#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) { \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort(); \
        } \
    } while (0)

namespace fuzz {

// Text as the readers meet it. Even first bytes: the rest as UTF-8 (what the server
// and the disk give; broken sequences become U+FFFD). Odd: the rest as raw UTF-16 code
// units, so that lone surrogates and every code unit reach the code (what a text field
// or a clipboard can hold).
inline QString text(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const bool utf16 = data[0] & 1;
    ++data;
    --size;
    if (!utf16)
        return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString s(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(s.data(), data, (size / 2) * 2);
    return s;
}

inline QByteArrayView bytes(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Whether `s` holds a surrogate that is not half of a pair.
inline bool hasLoneSurrogate(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace fuzz

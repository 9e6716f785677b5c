#include "thumbnails.h"

#include <QHash>

namespace common {

namespace {

QHash<QString, QByteArray> &thumbCache()
{
    static QHash<QString, QByteArray> cache;
    return cache;
}
int g_thumbDecodes = 0;

} // namespace

std::optional<QByteArray> tinyThumb(const QString &base64)
{
    if (base64.isEmpty())
        return std::nullopt;
    auto &cache = thumbCache();
    auto it = cache.constFind(base64);
    if (it != cache.constEnd())
        return *it;
    ++g_thumbDecodes;
    // Strict decoding: text with anything but the standard alphabet gives empty bytes,
    // which are cached like any other result.
    auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray bytes = decoded ? *decoded : QByteArray();
    cache.insert(base64, bytes);
    return bytes;
}

namespace detail {
int tinyThumbDecodeCount() { return g_thumbDecodes; }
} // namespace detail

} // namespace common

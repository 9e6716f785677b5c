#pragma once
// The inline tiny thumbnails of media: decoded once per distinct text for the whole run,
// so rows and bubbles that show the same preview on every rebuild share the bytes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace common {

// Nothing for an empty text, else the strict base64 decoding (empty bytes when it does
// not decode).
std::optional<QByteArray> tinyThumb(const QString &base64);

namespace detail {
int tinyThumbDecodeCount();
}

} // namespace common

#pragma once
// File names and ids from the server become one path segment before they touch the disk.

#include <QString>

namespace safename {

// The longest segment kept, in UTF-16 code units (the end is kept, so the
// extension survives) and in UTF-8 bytes (file systems count bytes; room is
// left for the ".part" suffix of partial downloads).
constexpr int kMaxUnits = 120;
constexpr int kMaxBytes = 200;

// One safe path segment: no separators, no characters that Windows refuses
// (\ / : * ? " < > |), no control, bidi or other invisible format characters,
// no "." or "..", no trailing dots or blanks, no reserved device name (CON,
// NUL, COM1, LPT1... with any extension), bounded length; `fallback` when
// nothing is left.
QString segment(const QString &name, const QString &fallback = QStringLiteral("file"));

// Whether `name` is a Windows device name once its extension is dropped.
bool isReservedDeviceName(const QString &name);

} // namespace safename

#pragma once
// The non-negative remainder the colour tables are indexed by (avatar seeds, name
// colours): C++'s % keeps the sign of a negative id.

#include <QtGlobal>

namespace common {

// The non-negative remainder of `v` modulo `m` (m > 0).
inline int floorMod(qint64 v, int m) { return int(((v % m) + m) % m); }

} // namespace common

#include "timings.h"

namespace common {

namespace {
bool g_animations = true;
} // namespace

Timings &timings()
{
    static Timings t;
    return t;
}

void setAnimationsEnabled(bool on) { g_animations = on; }
bool animationsEnabled() { return g_animations; }

} // namespace common

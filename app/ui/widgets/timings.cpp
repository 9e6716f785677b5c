/*
 * Keeps one process-wide animation switch and hands out the timings of the root view around a
 * widget, or shared defaults when there is none.
 */
#include "timings.h"

#include "ui/widgets/routes.h"

namespace common {

namespace {
bool g_animations = true;
} // namespace

const Timings &defaultTimings()
{
    static const Timings t;
    return t;
}

const Timings &timingsFor(const QWidget *context)
{
    if (const RootView *root = RootView::of(context))
        return root->timings();
    return defaultTimings();
}

void setAnimationsEnabled(bool on) { g_animations = on; }
bool animationsEnabled() { return g_animations; }

} // namespace common

#pragma once
// The timings of the UI foundation that a test would otherwise wait for, and the switch
// that turns its animations off (tests check end states). The root view holds the
// timings its toasts and route stacks use; without them the defaults apply.

class QWidget;

namespace common {

struct Timings {
    int toastMs = 3000;         // how long a toast stays
    int toastFadeMs = 250;      // its enter and exit animation
    int pageTransitionMs = 220; // fade-in while the page rises slightly
    int routeFadeMs = 150;      // barrier and modal content fade-in
};
// The defaults, for whatever runs without a root view's timings.
const Timings &defaultTimings();
// The timings of the root view that holds `context`, else the defaults.
const Timings &timingsFor(const QWidget *context);

void setAnimationsEnabled(bool on);
bool animationsEnabled();

} // namespace common

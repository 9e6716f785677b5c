#pragma once
// The timings of the UI foundation that a test would otherwise wait for, and the switch
// that turns its animations off (tests check end states).

namespace common {

struct Timings {
    int toastMs = 3000;         // how long a toast stays
    int toastFadeMs = 250;      // its enter and exit animation
    int pageTransitionMs = 220; // fade-in while the page rises slightly
    int routeFadeMs = 150;      // barrier and modal content fade-in
};
Timings &timings();

void setAnimationsEnabled(bool on);
bool animationsEnabled();

} // namespace common

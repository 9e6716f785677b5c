// The notifier of the Windows build: toasts of the notification centre, falling back to
// tray messages where those cannot be set up.
#include "toast_notifier_win.h"

namespace desktop {

std::unique_ptr<Notifier> systemNotifier() { return std::make_unique<ToastNotifier>(); }

} // namespace desktop

// The notifier of the Windows build: tray messages. (Toasts of the notification centre,
// with an identity per chat, would take their place here.)
#include "desktop.h"

namespace desktop {

std::unique_ptr<Notifier> systemNotifier() { return std::make_unique<TrayNotifier>(); }

} // namespace desktop

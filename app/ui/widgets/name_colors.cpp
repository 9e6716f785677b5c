// The eight name colours of each palette.
#include "name_colors.h"

#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/floor_mod.h"

#include <array>

namespace common {

namespace {

// Both palettes share one index, so an entry moved here must move in the dark table too.
const std::array<QRgb, 8> kNameLight
        = {0xFFD9480F, 0xFFB7791F, 0xFF2F9E44, 0xFF0C8599, 0xFF1C7ED6, 0xFF6741D9, 0xFFC2255C, 0xFF5C6370};
const std::array<QRgb, 8> kNameDark
        = {0xFFFF9466, 0xFFFFC56E, 0xFF8FD46B, 0xFF6ED3C9, 0xFF7FBCFF, 0xFFB3A4FF, 0xFFFF9CC2, 0xFFB9C0CF};

} // namespace

QColor nameColorFor(bool dark, qint64 userId, std::optional<qint64> knownColor)
{
    // floorMod keeps the index in 0..7 for negative input: -1 gives 7, where plain % would give -1
    // and size_t would turn that into a huge index.
    const int index = floorMod(knownColor ? *knownColor : userId, 8);
    return QColor::fromRgba((dark ? kNameDark : kNameLight)[size_t(index)]);
}

QColor nameColor(const UiContext &ui, const QWidget *context, qint64 userId)
{
    std::optional<qint64> known;
    // Left empty for an unknown user, so the id picks the colour.
    if (const std::optional<User> u = ui.user(userId))
        known = u->color;
    return nameColorFor(QColors::of(context).dark, userId, known);
}

} // namespace common

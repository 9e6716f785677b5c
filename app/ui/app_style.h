#pragma once
// The application's widget style: Fusion underneath, with the tooltip delay of the theme
// and the controls that style sheets cannot draw as the theme says (check boxes: a
// 1.6-wide border, a mark in the accent's text colour).

#include <QRectF>
#include <Qt>

class QPainter;
struct QColors;

namespace theme {

inline constexpr qreal kCheckBoxSide = 18;
inline constexpr qreal kCheckBoxBorder = 1.6;
inline constexpr qreal kCheckBoxRadius = 5;

// Paints a check box of side kCheckBoxSide centred in `rect`: filled with the accent and
// marked in onAccent when on (a dash when partly on), else an empty box with a
// hint-coloured border.
void paintCheckBox(QPainter &p, const QRectF &rect, Qt::CheckState state, const QColors &c, bool enabled = true);

// Sets the application style on qApp, once.
void installApplicationStyle();

} // namespace theme

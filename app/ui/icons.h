#pragma once
// Icons by the names of the common open icon set ("done_all", "bookmark", "person_off"),
// drawn from the bundled icon font so every name maps to exactly one glyph.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringView>

class QPainter;

namespace icons {

// Where the application's "assets" directory is; the font is looked up under
// "fonts/" there first. Call before the first icon is drawn.
void setAssetDir(const QString &dir);
// Loads the font once; false when no copy could be found (icons then draw nothing).
bool ensureLoaded();
QString family();

// The icon font at `px` logical pixels (the glyphs fill the em square).
QFont font(qreal px);
// The glyph of a named icon, or an empty text for a name the set does not have.
QString glyph(QStringView name);
bool has(QStringView name);

// Draws the icon `size` × `size`, centred in `box`.
void paint(QPainter &p, const QRectF &box, QStringView name, const QColor &color, qreal size);
QPixmap pixmap(QStringView name, qreal size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon icon(QStringView name, qreal size, const QColor &color);

} // namespace icons

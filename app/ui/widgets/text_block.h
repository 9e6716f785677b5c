#pragma once
// Wrapped plain text with a line height and a line limit, which QLabel cannot do: the
// shared views measure and paint their texts with it.

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QColor;
class QPainter;

namespace shared {

// Wrapped plain text with baselines `lineHeight` × the font size apart (0: the font's
// own spacing); at most `maxLines` lines (0: any), the last one elided.
struct TextBlock {
    QString text;
    QFont font;
    qreal lineHeight = 0;
    int maxLines = 0;
    Qt::Alignment align = Qt::AlignLeft;
};
QSizeF measureText(const TextBlock &block, qreal width);
void drawText(QPainter &p, const QRectF &rect, const TextBlock &block, const QColor &color);

} // namespace shared

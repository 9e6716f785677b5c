#pragma once
// Colour emoji in text drawn outside the bubble (chat rows, lists): the text font has
// monochrome glyphs or none for many pictographs, so their runs are drawn with the colour
// emoji families first, the same rule as the message text. Letters keep the text font,
// whose digits and blanks the emoji font would otherwise take over.

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace emoji_text {

// Pictographs and their joiners, selectors and tags.
bool isPictograph(char32_t cp);
// Whether text[start, end) holds a pictograph.
bool hasPictograph(const QString &text, int start, int end);
inline bool hasPictograph(const QString &text) { return hasPictograph(text, 0, int(text.size())); }
// `base` with the colour emoji families in front, for a run of pictographs.
QFont runFont(const QFont &base);
// The ranges of `text` whose pictographs take runFont of `base`.
QList<QTextLayout::FormatRange> ranges(const QString &text, const QFont &base);

// The width of one line of `text`.
qreal advance(const QString &text, const QFont &font);
// `text` cut with an ellipsis to `width`, never inside a character or an emoji sequence.
QString elided(const QString &text, const QFont &font, qreal width);
// Draws one line with its baseline at `baseline` in `color`, cut to `width`; gives the
// width drawn.
qreal drawElided(QPainter &p, const QPointF &baseline, qreal width, const QString &text, const QFont &font,
                 const QColor &color);

} // namespace emoji_text

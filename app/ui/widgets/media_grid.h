#pragma once
// Where the pictures of one message go: the size of a single picture and the album
// layouts, from the stored media sizes and the width alone (never from decoded pixels,
// so a bubble keeps its size while pictures load).

#include "core/models.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace media_grid {

inline constexpr qreal kGap = 2;
inline constexpr qreal kInnerRadius = 3;

struct Corners {
    qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
    bool operator==(const Corners &) const = default;
};

struct Tile {
    QRectF rect;
    Corners radius;
};

struct Album {
    QSizeF size;
    QList<Tile> tiles;
};

// The shown size of one picture for a maximum width. Below 120 the width is the maximum.
QSizeF singleSize(const Media &media, qreal maxWidth);
// How many pictures each row of an album of n ≥ 4 holds: 3 or 2, never 1.
QList<int> rowSplit(int n);
// The album of `visuals` at `width`, its outer corners `outer`, inner corners 3.
Album layout(const QList<Media> &visuals, qreal width, const Corners &outer);

} // namespace media_grid

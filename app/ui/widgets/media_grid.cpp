/*
 * Computes tile rectangles and corner radii by pure arithmetic, with no widget or image involved.
 * One picture is sized from its own ratio, two and three have fixed arrangements, and four or more
 * go through the row split and are stacked from the top. In each album a tile starts with inner
 * radii and takes an outer radius just where it touches a corner of the whole.
 */
#include "media_grid.h"

#include <algorithm>

namespace media_grid {
namespace {

constexpr qreal kMinRatio = 0.6, kMaxRatio = 2.4;
constexpr qreal kSmallFloor = 200;
constexpr qreal kPortraitShare = 0.62, kPortraitFloor = 190;
constexpr qreal kMaxHeight = 380, kMinWidthAtMaxHeight = 160, kMinWidth = 120;
constexpr qreal kPairHeight = 1.1, kTrioHeight = 0.72, kRowOfTwoHeight = 0.9;

Corners inner() { return {kInnerRadius, kInnerRadius, kInnerRadius, kInnerRadius}; }

} // namespace

QSizeF singleSize(const Media &media, qreal maxWidth)
{
    qreal m = maxWidth;
    // Without a stored size the picture is laid out as 4:3.
    qreal r = media.w >= 1 && media.h >= 1 ? qreal(media.w) / qreal(media.h) : 4.0 / 3.0;
    r = std::clamp(r, kMinRatio, kMaxRatio);
    // A small picture is not stretched to the full room: one 100 px wide gets at most 200 in a
    // room of 400. Videos skip this limit.
    if (media.w > 0 && media.kind != MediaKind::video)
        m = std::min(m, std::max<qreal>(qreal(media.w), kSmallFloor));
    // Portrait pictures take 62 % of the room but at least 190 where it fits: 248 of 400.
    qreal w = r >= 1 ? m : std::min(m, std::max(kPortraitShare * m, kPortraitFloor));
    qreal h = w / r;
    // At ratio 0.6 a width of 248 would be 413 high, so the height becomes 380 and the width 228.
    if (h > kMaxHeight) {
        w = std::max(r * kMaxHeight, kMinWidthAtMaxHeight);
        h = kMaxHeight;
    }
    // A maximum below the floor leaves the maximum: never wider than the room.
    w = std::clamp(w, std::min(kMinWidth, m), m);
    return {w, h};
}

QList<int> rowSplit(int n)
{
    QList<int> rows;
    for (int left = n; left > 0;) {
        // A remainder of four is split 2 + 2, since taking three would leave a single picture: 5
        // gives 3, 2 and 7 gives 3, 2, 2.
        const int k = (left == 3 || left >= 5) ? 3 : std::min(2, left);
        rows.append(k);
        left -= k;
    }
    return rows;
}

Album layout(const QList<Media> &visuals, qreal width, const Corners &outer)
{
    Album a;
    const int n = int(visuals.size());
    const qreal w = width;
    if (n == 0)
        return a;
    if (n == 1) {
        a.size = singleSize(visuals.first(), w);
        a.tiles.append({QRectF(QPointF(0, 0), a.size), outer});
        return a;
    }
    if (n == 2) {
        const qreal tw = (w - kGap) / 2;
        const qreal h = tw * kPairHeight;
        Corners left = inner(), right = inner();
        left.topLeft = outer.topLeft;
        left.bottomLeft = outer.bottomLeft;
        right.topRight = outer.topRight;
        right.bottomRight = outer.bottomRight;
        a.size = {w, h};
        a.tiles.append({QRectF(0, 0, tw, h), left});
        a.tiles.append({QRectF(tw + kGap, 0, tw, h), right});
        return a;
    }
    if (n == 3) {
        const qreal h = kTrioHeight * w;
        const qreal lw = (w - kGap) * 3 / 5;
        // The right column takes what is left, so both columns and the gap add up to the width:
        // 302 gives 180 + 2 + 120.
        const qreal rw = (w - kGap) - lw;
        const qreal rh = (h - kGap) / 2;
        Corners first = inner(), second = inner(), third = inner();
        first.topLeft = outer.topLeft;
        first.bottomLeft = outer.bottomLeft;
        second.topRight = outer.topRight;
        third.bottomRight = outer.bottomRight;
        a.size = {w, h};
        a.tiles.append({QRectF(0, 0, lw, h), first});
        a.tiles.append({QRectF(lw + kGap, 0, rw, rh), second});
        a.tiles.append({QRectF(lw + kGap, rh + kGap, rw, rh), third});
        return a;
    }
    const QList<int> rows = rowSplit(n);
    qreal y = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const int k = rows[r];
        const qreal tw = (w - (k - 1) * kGap) / k;
        // Rows of three are square and rows of two slightly flat: at width 302 a pair is 150 wide
        // and 135 high.
        const qreal h = k == 2 ? tw * kRowOfTwoHeight : tw;
        for (int i = 0; i < k; ++i) {
            Corners c = inner();
            if (r == 0 && i == 0)
                c.topLeft = outer.topLeft;
            if (r == 0 && i == k - 1)
                c.topRight = outer.topRight;
            if (r == rows.size() - 1 && i == 0)
                c.bottomLeft = outer.bottomLeft;
            if (r == rows.size() - 1 && i == k - 1)
                c.bottomRight = outer.bottomRight;
            a.tiles.append({QRectF(i * (tw + kGap), y, tw, h), c});
        }
        // No gap follows the last row, so `y` ends as the album's exact height.
        y += h + (r + 1 < rows.size() ? kGap : 0);
    }
    a.size = {w, y};
    return a;
}

} // namespace media_grid

/*
 * Computes what the media viewer shows and allows from the arguments alone, keeping no state
 * between calls. A drag is turned into opacity and a decision to close. Zooming ends in
 * clampTransform, which keeps the page covered, while doubleTapTarget and lerp return their result
 * unclamped. For videos, sliderValue and seekTarget convert between position and share in opposite
 * directions, and videoLayers tells VideoPage which parts to paint.
 */
#include "viewer_rules.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace media {

// A drag of 150 either way gives 0.5; from 300 on the background is fully clear.
double backgroundOpacity(double drag) { return std::clamp(1 - std::abs(drag) / kFadeDistance, 0.0, 1.0); }

bool shouldDismiss(double drag, double velocity)
{
    // Either limit is enough, in both directions; a drag of exactly 110 at rest does not close.
    return std::abs(drag) > kDismissDistance || std::abs(velocity) > kDismissSpeed;
}

ViewTransform clampTransform(ViewTransform t, QSizeF page)
{
    // The scale comes first, since the offset's limits depend on it: a page 400 wide at scale 2
    // allows offsets from -400 to 0.
    t.scale = std::clamp(t.scale, kMinScale, kMaxScale);
    // The scaled page must cover the page: its left edge at most 0, its right edge at least the width.
    const double minX = page.width() - page.width() * t.scale;
    const double minY = page.height() - page.height() * t.scale;
    // std::clamp needs a lower bound that is not above the upper one; the min keeps that true even
    // after rounding.
    t.offset.setX(std::clamp(t.offset.x(), std::min(minX, 0.0), 0.0));
    t.offset.setY(std::clamp(t.offset.y(), std::min(minY, 0.0), 0.0));
    return t;
}

ViewTransform zoomAbout(const ViewTransform &t, double factor, QPointF point, QSizeF page)
{
    const double scale = std::clamp(t.scale * factor, kMinScale, kMaxScale);
    // The offset must follow the factor really applied: at scale 4 a factor of 2 stops at 6, so
    // this is 1.5. With the requested factor the point would drift.
    const double applied = scale / t.scale;
    ViewTransform out;
    out.scale = scale;
    out.offset = point - (point - t.offset) * applied;
    return clampTransform(out, page);
}

bool isZoomed(const ViewTransform &t) { return t.scale > kZoomedAbove; }

ViewTransform doubleTapTarget(const ViewTransform &current, QPointF point)
{
    if (isZoomed(current))
        return {};
    // The point stays in place: 100 * 2.5 - 150 = 100. For a point inside the page the offset is
    // already within clampTransform's limits.
    return {kDoubleTapScale, -point * (kDoubleTapScale - 1)};
}

ViewTransform lerp(const ViewTransform &a, const ViewTransform &b, double t)
{
    return {a.scale + (b.scale - a.scale) * t, a.offset + (b.offset - a.offset) * t};
}

QString subtitle(const QString &date, int index, int count)
{
    if (count < 2)
        return date;
    // The index counts from 0, so index 2 of 5 reads as 3.
    return date + QStringLiteral("  ·  ") + QString::number(index + 1) + u' '
            + format::tr(QStringLiteral("из"), QStringLiteral("of")) + u' ' + QString::number(count);
}

QList<ViewerEntry> viewerMenu(qint64 messageId, bool onForward, bool onShowInChat, bool onDelete)
{
    QList<ViewerEntry> out{ViewerEntry::SaveAs};
    // Message id 0 leaves only saving, whichever callbacks exist.
    if (messageId != 0 && onForward)
        out.append(ViewerEntry::Forward);
    if (messageId != 0 && onShowInChat)
        out.append(ViewerEntry::ShowInChat);
    if (messageId != 0 && onDelete)
        out.append(ViewerEntry::Delete);
    return out;
}

QString viewerEntryLabel(ViewerEntry entry)
{
    switch (entry) {
    case ViewerEntry::SaveAs:
        return format::tr(QStringLiteral("Сохранить как…"), QStringLiteral("Save as…"));
    case ViewerEntry::Forward:
        return format::tr(QStringLiteral("Переслать"), QStringLiteral("Forward"));
    case ViewerEntry::ShowInChat:
        return format::tr(QStringLiteral("Показать в чате"), QStringLiteral("Show in chat"));
    case ViewerEntry::Delete:
        return format::tr(QStringLiteral("Удалить"), QStringLiteral("Delete"));
    }
    return {};
}

QSize decodeSize(QSize full, int maxSide)
{
    if (!full.isValid() || std::max(full.width(), full.height()) <= maxSide)
        return full;
    // A picture of 20000 by 1 would scale to a height of 0; expandedTo keeps it at 1.
    return full.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

double sliderValue(qint64 positionMs, qint64 durationMs)
{
    // A player that does not know its duration yet reports 0, which must not become a divisor.
    if (durationMs <= 0)
        return 0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

qint64 seekTarget(qint64 durationMs, double value) { return std::llround(double(durationMs) * value); }

double videoAspect(double reported) { return reported > 0 ? reported : 16.0 / 9.0; }

QString pageKey(const Message &message, const Media &media)
{
    return (isVideoPage(media) ? QStringLiteral("v") : QStringLiteral("p")) + media.fileId + message.key();
}

bool isVideoPage(const Media &media)
{
    // A GIF sent as a silent clip plays as a video; a picture GIF animates on a photo page.
    return media.kind == MediaKind::video || (media.kind == MediaKind::gif && media.mime.startsWith(u"video/"));
}

VideoLayers videoLayers(bool hasPlayer, bool hasFrame, bool failed)
{
    if (failed)
        return {};
    const bool frame = hasPlayer && hasFrame;
    // In the struct's order: poster, download, frame. Without a player the poster and the download
    // box show together; a player without a frame leaves the poster alone.
    return {!frame, !hasPlayer, frame};
}

} // namespace media

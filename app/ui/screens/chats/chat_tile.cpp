/*
 * Builds the values a chat row shows and paints them, along with the archive entry. buildTileView
 * reads the client once, through rowFacts and the chat rules, into a ChatTileView; paintChatTile
 * then draws from that view, the style and the palette without touching the client. Geometry runs
 * from tileBackgroundRect through contentRect to linesFor, and tileHeight adds up the same
 * constants, so a change to a size or padding must keep these in step. Both painters draw the
 * background first and then place items inward from the right edge.
 */
#include "chat_tile.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/emoji_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace chats {

namespace {

constexpr qreal kAvatar = 54, kAvatarCompact = 46;
constexpr qreal kPadX = 12, kPadXWide = 8, kPadY = 9, kPadYCompact = 7;
constexpr qreal kInsetX = 6, kInsetY = 1, kRadiusWide = 12;
constexpr qreal kAvatarGap = 12, kLineGap = 3;
constexpr qreal kTitlePx = 16.5, kTimePx = 12.5, kPreviewPx = 14.5;
constexpr qreal kTicks = 17, kMuteIcon = 15, kPinIcon = 16, kThumb = 20, kThumbRadius = 4, kThumbGap = 6;

// The metrics are built from the fonts above them, and members initialise in declaration order, so
// the fonts must stay first.
struct Fonts {
    QFont title = theme::font(kTitlePx, 600, -0.1);
    QFont time = theme::font(kTimePx);
    QFont preview = theme::font(kPreviewPx);
    QFontMetricsF titleM{title}, timeM{time}, previewM{preview};
};
const Fonts &fonts()
{
    // Built on the first call, not at program start, because fonts need the application object.
    // After that all rows share one set.
    static const Fonts f;
    return f;
}

qreal avatarSize(const TileStyle &s) { return s.compact ? kAvatarCompact : kAvatar; }

// The content box of the row: inside the inset and the padding.
QRectF contentRect(const QRectF &row, const TileStyle &s)
{
    // The padding counts from the background, not the row: a wide row loses 6 + 8 = 14 pixels on
    // each side, a narrow one 12.
    const QRectF bg = tileBackgroundRect(row, s);
    const qreal px = s.wide ? kPadXWide : kPadX;
    const qreal py = s.compact ? kPadYCompact : kPadY;
    return bg.adjusted(px, py, -px, -py);
}

// Draws `text` elided into `width` at the baseline; gives the width used.
// Titles and previews are outside text and may hold emoji: drawn in colour.
qreal drawElided(QPainter &p, const QPointF &baseline, qreal width, const QString &text, const QFont &font,
                 const QFontMetricsF &, const QColor &color)
{
    return emoji_text::drawElided(p, baseline, width, text, font, color);
}

// The two lines of text beside the avatar, centred on it.
struct Lines {
    qreal top1, base1, top2, base2, height1, height2;
};
Lines linesFor(const QRectF &content, const TileStyle &s)
{
    const Fonts &f = fonts();
    const qreal h1 = f.titleM.height(), h2 = f.previewM.height();
    const qreal total = h1 + kLineGap + h2;
    // With line heights 20 and 17 the block is 20 + 3 + 17 = 40 high, so beside a 54 pixel avatar
    // it starts 7 below the content's top and the second line starts at 30.
    const qreal top = content.top() + (avatarSize(s) - total) / 2;
    return {top, top + f.titleM.ascent(), top + h1 + kLineGap, top + h1 + kLineGap + f.previewM.ascent(), h1, h2};
}

} // namespace

RowFacts rowFacts(const QClient &client, const Chat &chat)
{
    RowFacts f;
    const QList<MessagePtr> pending = client.pendingIn(chat.id);
    f.hasPending = !pending.isEmpty();
    // The newest pending message stands in for the chat's last one. If its pointer is null the
    // chat's own is used, yet hasPending stays true and still hides the draft.
    if (f.hasPending && pending.last())
        f.last = *pending.last();
    else
        f.last = chat.lastMessage;
    f.typers = client.typersIn(chat.id);
    f.meId = client.me() ? client.me()->id : 0;
    f.isOpen = client.openChatId() && *client.openChatId() == chat.id;
    return f;
}

ChatTileView buildTileView(const UiContext &ui, const Chat &chat, qint64 nowSecs)
{
    // The client is dereferenced at once, so callers must have one.
    const QClient &client = *ui.client;
    ChatTileView v;
    v.chatId = chat.id;
    v.title = client.chatTitle(chat);
    // The size is provisional: paintChatTile replaces it with the one for its style, so one view
    // serves compact and normal rows.
    v.avatar = shared::AvatarSpec::forChat(ui, chat, kAvatar, true);
    if (chat.isChannel())
        v.typeIcon = QStringLiteral("campaign");
    else if (chat.isGroup())
        v.typeIcon = QStringLiteral("group");
    v.muted = chat.mutedAt(nowSecs);
    const RowFacts facts = rowFacts(client, chat);
    // showTicks is true only when there is a last message, which makes the dereference valid.
    if (showTicks(facts))
        v.ticks = shared::ticksKind(*facts.last, chat);
    if (facts.last)
        v.time = format::formatListDate(facts.last->time());
    v.timeAccent = timeIsAccent(chat, v.muted);
    auto userName = [&client](qint64 id) { return client.userName(id); };
    auto actorName = [&client](qint64 id) { return client.actorName(id); };
    v.preview = chatPreview(chat, facts, userName, actorName);
    // Decoded here so that painting only has to scale the image.
    if (!v.preview.thumb.isEmpty())
        v.thumb = QImage::fromData(v.preview.thumb);
    v.trailing = rowTrailing(chat);
    // The last value is true when there is no count to show; if the badge is painted then, it
    // stands for the unread mark alone.
    v.badge = {chat.unread, v.muted, chat.unread == 0};
    return v;
}

qreal tileHeight(const TileStyle &s)
{
    // Gives 54 + 18 = 72 for a normal narrow row and 46 + 14 = 60 for a compact one; the wide
    // layout adds 2 for its inset.
    const qreal inner = avatarSize(s) + 2 * (s.compact ? kPadYCompact : kPadY);
    return s.wide ? inner + 2 * kInsetY : inner;
}

QRectF tileBackgroundRect(const QRectF &row, const TileStyle &s)
{
    if (s.wide)
        return row.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    return row;
}

void paintTileBackground(QPainter &p, const QRectF &row, const TileStyle &s, const QColors &c)
{
    QColor fill;
    if (s.pressed)
        fill = theme::blend(c.hover, c.text, 0.06);
    else if (s.hovered)
        fill = c.hover;
    // A negative amount means no animation is running, and the plain selected flag decides. An
    // amount of 0 is a real animation value and paints no selection even on a selected row.
    const qreal selection = s.selection >= 0 ? s.selection : (s.selected ? 1.0 : 0.0);
    if (selection > 0) {
        // The selection blends over the hover or press fill when there is one. Otherwise it starts
        // from the accent colour at zero opacity, because an unset QColor would bring black into
        // the blend.
        const QColor under = fill.isValid() ? fill : theme::withOpacity(c.accentSoft, 0);
        fill = selection >= 1 ? c.accentSoft : theme::blend(under, c.accentSoft, selection);
        // If the blend comes out invisible, the fill falls back to the accent colour at the
        // animated opacity.
        if (!fill.isValid() || fill.alpha() == 0)
            fill = theme::withOpacity(c.accentSoft, selection);
    }
    if (!fill.isValid())
        return;
    const QRectF bg = tileBackgroundRect(row, s);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (s.wide) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawRoundedRect(bg, kRadiusWide, kRadiusWide);
    } else {
        p.drawRect(bg);
    }
    p.restore();
}

void paintChatTile(QPainter &p, const QRectF &row, const ChatTileView &v, const TileStyle &s, const QColors &c,
                   const QImage *photo)
{
    const Fonts &f = fonts();
    paintTileBackground(p, row, s, c);
    const QRectF content = contentRect(row, s);
    const qreal av = avatarSize(s);
    // The view is const and may be painted in several styles, so the size is set on a copy.
    shared::AvatarSpec avatar = v.avatar;
    avatar.size = av;
    shared::paintAvatar(p, QRectF(content.left(), content.top(), av, av), avatar, c, photo);

    const Lines l = linesFor(content, s);
    const qreal left = content.left() + av + kAvatarGap;
    // The free right edge: each item placed there moves it left, and the title gets what remains.
    // From 308, a time 30 wide leaves 278, ticks 17 wide plus their gap of 4 leave 257, and the
    // final gap leaves 249.
    qreal right = content.right();

    // First line, from the right: time, ticks; then from the left: type mark, title, mute.
    const qreal timeW = v.time.isEmpty() ? 0 : f.timeM.horizontalAdvance(v.time);
    if (timeW > 0) {
        p.setFont(f.time);
        p.setPen(v.timeAccent ? c.accent : c.textHint);
        // drawText takes a baseline, so the smaller font's box is centred in the title line first
        // and its ascent added after.
        const qreal timeBase = l.top1 + (l.height1 - f.timeM.height()) / 2 + f.timeM.ascent();
        p.drawText(QPointF(right - timeW, timeBase), v.time);
        right -= timeW;
    }
    if (v.ticks != shared::TickKind::None) {
        const QSizeF ts = shared::ticksSize(v.ticks, kTicks);
        right -= 4 + ts.width();
        shared::paintTicks(p, QPointF(right, l.top1 + (l.height1 - ts.height()) / 2), v.ticks, c.textHint, kTicks, c);
    }
    right -= 8;
    qreal x = left;
    if (!v.typeIcon.isEmpty()) {
        const qreal is = v.typeIcon == u"campaign" ? 17 : 16;
        icons::paint(p, QRectF(x, l.top1 + (l.height1 - is) / 2, is, is), v.typeIcon, c.text, is);
        x += is + 4;
    }
    // The icon follows directly after the drawn title, so its room is taken off before eliding;
    // otherwise a long title would push it into the time.
    const qreal muteW = v.muted ? 4 + kMuteIcon : 0;
    const qreal titleW = drawElided(p, QPointF(x, l.base1), right - x - muteW, v.title, f.title, f.titleM, c.text);
    if (v.muted)
        icons::paint(p, QRectF(x + titleW + 4, l.top1 + (l.height1 - kMuteIcon) / 2, kMuteIcon, kMuteIcon),
                     u"volume_off", c.textHint, kMuteIcon);

    // Second line: the preview, then the badge or the pin.
    right = content.right();
    if (v.trailing == RowTrailing::Badge) {
        const QSizeF bs = shared::badgeSize(v.badge);
        right -= bs.width();
        shared::paintBadge(p, QPointF(right, l.top2 + (l.height2 - bs.height()) / 2), v.badge, c);
        right -= 8;
    } else if (v.trailing == RowTrailing::Pin) {
        right -= kPinIcon;
        icons::paint(p, QRectF(right, l.top2 + (l.height2 - kPinIcon) / 2, kPinIcon, kPinIcon), u"push_pin", c.textHint,
                     kPinIcon);
        right -= 8;
    }
    x = left;
    const ChatPreview &pv = v.preview;
    // In a narrow row the picture is dropped unless more than 26 pixels are free, which leaves the
    // space to the text.
    if (!v.thumb.isNull() && right - x > kThumb + kThumbGap) {
        const QRectF box(x, l.top2 + (l.height2 - kThumb) / 2, kThumb, kThumb);
        // The clip and the render hints must not reach the preview text drawn next.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(box, kThumbRadius, kThumbRadius);
        p.setClipPath(clip);
        // Scales to device pixels so the picture stays sharp, covering the box and then cropping
        // to its middle. At ratio 2 the 20 pixel box needs 40 x 40: a 40 x 30 image becomes 53 x
        // 40, and the source rectangle starts at x = 6.5.
        const QImage scaled = v.thumb.scaled(box.size().toSize() * p.device()->devicePixelRatioF(),
                                             Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRectF src((scaled.width() - box.width() * p.device()->devicePixelRatioF()) / 2,
                         (scaled.height() - box.height() * p.device()->devicePixelRatioF()) / 2,
                         box.width() * p.device()->devicePixelRatioF(), box.height() * p.device()->devicePixelRatioF());
        p.drawImage(box, scaled, src);
        p.restore();
        x += kThumb + kThumbGap;
    }
    QColor prefixColor = c.text, textColor = c.textSecondary;
    switch (pv.kind) {
    case ChatPreview::Kind::Typing:
        textColor = c.accent;
        break;
    case ChatPreview::Kind::Draft:
        prefixColor = c.danger;
        break;
    case ChatPreview::Kind::Empty:
    case ChatPreview::Kind::Message:
        break;
    }
    // The width used by the prefix moves x, so the text continues right behind it in its own
    // colour.
    x += drawElided(p, QPointF(x, l.base2), right - x, pv.prefix, f.preview, f.previewM, prefixColor);
    drawElided(p, QPointF(x, l.base2), right - x, pv.text, f.preview, f.previewM, textColor);
}

void paintArchiveRow(QPainter &p, const QRectF &row, const ArchiveRowView &v, const TileStyle &s, const QColors &c)
{
    const Fonts &f = fonts();
    paintTileBackground(p, row, s, c);
    const QRectF content = contentRect(row, s);
    const qreal av = avatarSize(s);
    const QRectF circle(content.left(), content.top(), av, av);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.raised);
    p.drawEllipse(circle);
    p.restore();
    icons::paint(p, circle, u"archive", c.textSecondary, av * 0.44);

    const Lines l = linesFor(content, s);
    const qreal left = content.left() + av + kAvatarGap;
    qreal right = content.right();
    if (v.badge > 0) {
        // The second value is the one chat rows fill with their muted state; it is fixed to true
        // here, so this badge takes the muted form whatever the archived chats are.
        const shared::BadgeSpec b{v.badge, true, false};
        const QSizeF bs = shared::badgeSize(b);
        right -= bs.width();
        // Centred on the avatar's height rather than on the second line, so both lines of text
        // give up the badge's width.
        shared::paintBadge(p, QPointF(right, content.top() + (av - bs.height()) / 2), b, c);
        right -= 8;
    }
    drawElided(p, QPointF(left, l.base1), right - left, format::tr(QStringLiteral("Архив"), QStringLiteral("Archive")),
               f.title, f.titleM, c.text);
    drawElided(p, QPointF(left, l.base2), right - left, v.subtitle, f.preview, f.previewM, c.textSecondary);
}

} // namespace chats

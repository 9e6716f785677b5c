/*
 * Turns one message, its neighbours and a RowEnv into the rectangles of a row. layoutRow picks one
 * of four shapes: a service pill, one to three large emoji, a box around a media grid, or a plain
 * box. The helpers measure and place the parts in the box's own coordinates, and layoutRow then
 * finds the box's place in the row and shifts everything there once. RowLayoutCache compares a
 * hash of the inputs with the stored one and calls layoutRow only when they differ. The static
 * tables for text widths, times, days and the font are shared by all rows and take no lock, so
 * calls belong on one thread.
 */
#include "message_layout.h"

#include "core/format.h"
#include "core/message_kinds.h"
#include "ui/theme.h"
#include "ui/widgets/emoji_data.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/message_spans.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/reaction_chips.h"
#include "ui/widgets/reply_quote.h"
#include "ui/widgets/text_block.h"
#include "ui/widgets/voice_tile.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace bubble {

namespace {

// Five minutes. groupedWith tests with >, so messages exactly 300000 ms apart still group.
constexpr qint64 kGroupMs = 300000;
// The bubble cap takes effect from a row width of 774, as (774 - 24) * 0.72 = 540, or from 820
// with the avatar column.
constexpr qreal kMaxBubble = 540, kMaxGrid = 420;
constexpr qreal kLineHeight = 1.32;
constexpr qreal kEmojiLineHeight = 1.15;
constexpr qreal kFailMark = 20;

// Behind a function so that _measure and _textWidthsSize reach the same table.
QHash<QString, qreal> &textWidths()
{
    static QHash<QString, qreal> widths;
    return widths;
}

bool isService(const Message &m) { return m.type == MessageType::service; }

// The local day of a time: converting to local time reads the zone each time, so the
// last few days seen are kept as [start, end) intervals of epoch milliseconds.
qint64 localDay(qint64 ms)
{
    // The zero defaults make [0, 0), an interval that holds no time, so an unused slot can't
    // match.
    struct Day {
        qint64 start = 0, end = 0, julian = 0;
    };
    static Day days[8];
    static int next = 0;
    for (const Day &d : days)
        if (ms >= d.start && ms < d.end)
            return d.julian;
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    // Slots are refilled in turn, so the ninth distinct day replaces the one stored first.
    Day &d = days[next];
    next = (next + 1) % 8;
    d.start = QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
    d.end = QDateTime(date.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    d.julian = date.toJulianDay();
    if (ms < d.start || ms >= d.end) // a day that starts without a midnight: not kept
        d = Day{};
    // Taken from `date` and not from the slot, which may just have been emptied.
    return date.toJulianDay();
}

QString nameOf(const RowEnv &env, qint64 id) { return env.nameOf ? env.nameOf(id) : QString(); }

// The origin's name of a forward: the user, else the chat's title, else the stored name.
QString forwardName(const Forward &f, const RowEnv &env)
{
    // A non-zero user id decides alone: if nameOf has no name for it the result is empty, and the
    // title and stored name are not tried.
    if (f.userId != 0)
        return nameOf(env, f.userId);
    return f.chatTitle.isEmpty() ? f.name : f.chatTitle;
}

// Outgoing rows are at least 16 px high here, the same 16 that metaDrawnWidth adds across for the
// ticks.
qreal metaHeight(bool out) { return std::max<qreal>(theme::lineHeight(theme::font(kMetaSize), 1.2), out ? 16 : 0); }

// The time line as drawn: views group, "edited", time, ticks.
qreal metaDrawnWidth(const Message &m, bool out, const QString &chatType)
{
    // Keep in step with metaWidth, which reserves the same parts plus some air: 6 px more than
    // this, or 4 px more when views are shown. If this grew past the reserve, the time would run
    // into the last line of text.
    qreal w = _measure(timeText(m));
    if (chatType == u"channel" && m.views > 0)
        w += 13 + 3 + _measure(format::formatCount(m.views)) + 6;
    if (m.edited != 0)
        w += _measure(editedText()) + 5;
    if (out)
        w += 3 + 16;
    return w;
}

QFont nameFont() { return theme::font(14, 600); }

QString serviceText(const Message &m, const RowEnv &env)
{
    // The lambda holds `env` by reference, which is fine only because it is used within this call.
    const std::function<QString(qint64)> names
            = [&env](qint64 id) { return env.actorOf ? env.actorOf(id) : nameOf(env, id); };
    return format::serviceText(m, names);
}

} // namespace

bool groupedWith(const Message &upper, const Message &lower)
{
    if (isService(upper) || isService(lower))
        return false;
    if (upper.senderId != lower.senderId)
        return false;
    // The absolute difference lets neighbours with dates out of order still group.
    if (std::abs(upper.date - lower.date) > kGroupMs)
        return false;
    // Closeness is not enough: 23:59 and 00:01 are two minutes apart but fall on different days,
    // so they start separate groups. The day lookup costs the most and therefore comes last.
    return localDay(upper.date) == localDay(lower.date);
}

qreal _measure(const QString &text)
{
    static const QString prefix = QString::number(kMetaSize) + u'|';
    // The font size is part of the key, so a width is tied to the size it was measured at.
    const QString key = prefix + text;
    auto &widths = textWidths();
    const auto it = widths.constFind(key);
    if (it != widths.constEnd())
        return *it;
    QTextLayout layout(text, theme::font(kMetaSize));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal w = 0;
    if (line.isValid()) {
        // Asking for as many columns as the text has characters keeps it all on one line, whatever
        // its width.
        line.setNumColumns(int(text.size()));
        w = line.naturalTextWidth();
    }
    layout.endLayout();
    widths.insert(key, w);
    return w;
}

// format::formatTime of the message, formatted once per local minute and language.
QString timeText(const Message &m)
{
    static QHash<qint64, QString> texts;
    static QString lang;
    // The texts depend on the language, so a switch drops them all. The size test bounds the
    // table: once it holds more than 4096 minutes it starts afresh.
    if (lang != L::lang() || texts.size() > 4096) {
        texts.clear();
        lang = L::lang();
    }
    // Rounds down for times before 1970 too. Plain division would send -1 ms to minute 0, together
    // with the minute after it; (-1 - 59999) / 60000 gives -1.
    const qint64 minute = m.date >= 0 ? m.date / 60000 : (m.date - 59999) / 60000;
    auto it = texts.constFind(minute);
    if (it == texts.constEnd())
        it = texts.insert(minute, format::formatTime(m.time()));
    return *it;
}

int _textWidthsSize() { return int(textWidths().size()); }

QString editedText() { return format::tr(QStringLiteral("изм."), QStringLiteral("edited")); }

qreal widthLimit(qreal rowWidth, bool avatarColumn)
{
    const qreal a = avatarColumn ? kAvatarColumn : 0;
    // A 400 px row gives (400 - 24) * 0.72 = 270.72, or 237.6 with the avatar column. There is no
    // lower bound, so a very narrow row gives a negative limit and layoutPlain clamps its inner
    // width to 1.
    return std::min(kMaxBubble, (rowWidth - a - 24) * 0.72);
}

Corners cornerRadii(bool out, bool first, bool last)
{
    Corners c;
    // Only the corners on the bubble's own side change, the other two stay at 18. An incoming
    // message alone in its group gets 18 and 4 on the left; one in the middle of a group gets 6
    // and 6.
    const qreal top = first ? 18 : 6, bottom = last ? 4 : 6;
    if (out) {
        c.topRight = top;
        c.bottomRight = bottom;
    } else {
        c.topLeft = top;
        c.bottomLeft = bottom;
    }
    return c;
}

qreal metaWidth(const Message &m, bool out, const QString &chatType)
{
    // This is the room kept free, not the drawn width: text, tiles or reaction chips take it as a
    // trailing gap, and the time is then placed there with metaDrawnWidth.
    qreal w = _measure(timeText(m)) + 6;
    if (m.edited != 0)
        w += _measure(editedText()) + 5;
    if (out)
        w += 19;
    if (chatType == u"channel" && m.views > 0)
        w += _measure(format::formatCount(m.views)) + 20;
    return w;
}

std::shared_ptr<QTextLayout> forwardLayout(const QString &name, qreal width)
{
    const QString prefix = format::tr(QStringLiteral("Переслано от "), QStringLiteral("Forwarded from "));
    const QFont regular = theme::font(13.5);
    QFont bold = theme::font(13.5, 600);
    const qreal step = theme::lineHeight(regular, 1.25);
    // Builds the whole line for one candidate name, so the search below measures just what would
    // be painted. The bold range starts after the prefix, whose length depends on the language.
    const auto build = [&](const QString &shownName) {
        auto layout = std::make_shared<QTextLayout>(prefix + shownName, regular);
        QTextCharFormat f;
        f.setFont(bold);
        layout->setFormats({QTextLayout::FormatRange{int(prefix.size()), int(shownName.size()), f}});
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(opt);
        layout->beginLayout();
        qreal y = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max<qreal>(1, width));
            // Centres each line in a fixed step, so the height is the line count times the step,
            // as forwardSize computes it.
            line.setPosition(QPointF(0, y + (step - line.height()) / 2));
            y += step;
        }
        layout->endLayout();
        return layout;
    };
    auto layout = build(name);
    if (layout->lineCount() <= 2)
        return layout;
    // Two lines at most: the longest cut of the name that still fits, with an ellipsis.
    int lo = 0, hi = int(name.size());
    // Binary search: `lo` is the longest cut taken to fit. The middle is rounded up because with
    // lo = 3 and hi = 4 a rounded-down middle would stay 3 and the loop would not end.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (build(name.left(mid) + QChar(0x2026))->lineCount() <= 2)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Built again, since the last candidate tried may have been one that did not fit.
    return build(name.left(lo) + QChar(0x2026));
}

QSizeF forwardSize(const QTextLayout &layout)
{
    qreal w = 0;
    // The natural width is used because each line was given the full available width; a short name
    // would otherwise stretch the bubble to its limit.
    for (int i = 0; i < layout.lineCount(); ++i)
        w = std::max(w, layout.lineAt(i).naturalTextWidth());
    return QSizeF(std::ceil(w), layout.lineCount() * theme::lineHeight(theme::font(13.5), 1.25));
}

// One font object per text size: copies share its engine lookups, a fresh QFont per
// message would repeat them.
QFont textFont(qreal size)
{
    static QFont font;
    // No real size is -1, so the first call builds the font. The family is compared as well, so a
    // changed application font is picked up.
    static qreal fontSize = -1;
    static QString family;
    const QString appFamily = QGuiApplication::font().family();
    if (size != fontSize || appFamily != family) {
        font = theme::font(size);
        fontSize = size;
        family = appFamily;
    }
    return font;
}

message_text::Content textContent(const Message &m, qreal textSize, qreal trailingGap)
{
    message_text::Content content;
    content.text = m.text;
    content.entities = m.entities;
    content.style.font = textFont(textSize);
    content.style.lineHeight = kLineHeight;
    content.trailingGap = trailingGap;
    return content;
}

namespace {

std::shared_ptr<const message_text::Layout> layoutText(const Message &m, qreal textSize, qreal gap, qreal width)
{
    const message_text::Content content = textContent(m, textSize, gap);
    return std::make_shared<const message_text::Layout>(content, message_text::buildSpans(m.text, m.entities), width);
}

// The headers of a bubble, from the top of the content at `x`, `y`, no wider than
// `width`; returns the widest natural width and moves `y` below them.
qreal placeHeaders(RowLayout &l, const Message &m, const RowEnv &env, qreal x, qreal &y, qreal width)
{
    qreal widest = 0;
    // Order and gaps are fixed: name, 2 px, forward line, 3 px, quote. Each part moves `y` by its
    // own height, so an absent one leaves no space.
    if (l.showName) {
        l.nameText = nameOf(env, m.senderId);
        const QFontMetricsF fm(nameFont());
        const qreal w = std::min(width, std::ceil(fm.horizontalAdvance(l.nameText)));
        l.name = QRectF(x, y, w, std::ceil(fm.height()));
        y += l.name.height() + 2;
        widest = std::max(widest, w);
    }
    if (m.fwd) {
        l.forwardName = forwardName(*m.fwd, env);
        l.forwardLayout = forwardLayout(l.forwardName, width);
        const QSizeF s = forwardSize(*l.forwardLayout);
        l.forward = QRectF(QPointF(x, y), s);
        y += s.height() + 3;
        widest = std::max(widest, s.width());
    }
    if (m.reply) {
        const QSizeF s = reply_quote::size(*m.reply, nameOf(env, m.reply->senderId), !m.reply->thumb.isEmpty());
        // A short quote is widened to the minimum of its tile, but `width` wins when even that
        // does not fit.
        const qreal w
                = std::min(width, std::max(std::ceil(s.width()), reply_quote::minimumWidth(!m.reply->thumb.isEmpty())));
        l.quote = QRectF(x, y, w, std::ceil(s.height()));
        y += l.quote.height();
        widest = std::max(widest, w);
    }
    return widest;
}

// Media layout: the grid with headers above and files, text and reactions below, in a
// box with 3 px of inner space.
qreal layoutMedia(RowLayout &l, const Message &m, const RowEnv &env, const QList<Media> &visuals,
                  const QList<int> &others)
{
    const bool headers = l.showName || m.fwd || m.reply;
    const bool follows = !m.text.isEmpty() || !others.isEmpty() || !m.reactions.isEmpty();
    const qreal gridW = std::min(l.limit - 6, kMaxGrid);
    // A single picture may be narrower than the grid allows, and the captions, files and chips
    // then keep to its width. Albums take the full grid width.
    const qreal contentW = visuals.size() == 1 ? media_grid::singleSize(visuals.first(), gridW).width() : gridW;
    const Corners &o = l.radii;
    // A grid corner lying in a bubble corner is 3 px inside it, so its radius is 3 less to stay
    // concentric: 18 gives 15, 6 gives 3, 4 gives 1. Corners facing headers or content below get a
    // plain 6.
    l.gridRadii.topLeft = headers ? 6 : o.topLeft - 3;
    l.gridRadii.topRight = headers ? 6 : o.topRight - 3;
    l.gridRadii.bottomLeft = follows ? 6 : o.bottomLeft - 3;
    l.gridRadii.bottomRight = follows ? 6 : o.bottomRight - 3;

    qreal y = 3;
    if (headers) {
        y += 4;
        // The returned width is not needed, as the media sets the width of the box; only the moved
        // `y` matters.
        placeHeaders(l, m, env, 3 + 8, y, contentW - 16);
        y += 4;
    }
    l.gridWidth = gridW;
    const media_grid::Album album = media_grid::layout(visuals, gridW, l.gridRadii);
    l.grid = QRectF(QPointF(3, y), album.size);
    // The album's tiles are relative to its own corner; they become box coordinates here and row
    // coordinates in layoutRow.
    for (const media_grid::Tile &t : album.tiles)
        l.gridTiles.append(t.rect.translated(l.grid.topLeft()));
    y += album.size.height();
    for (int index : others) {
        y += 6;
        const qreal w = contentW - 16;
        // `voice` is false for every medium here: beside pictures a voice note is laid out as a
        // file tile too.
        TileBox tile{index, false, 0, QRectF(3 + 8, y, w, std::ceil(media_tiles::fileTileHeight(m.media[index], w)))};
        l.tiles.append(tile);
        y += tile.rect.height();
    }
    if (!m.text.isEmpty()) {
        // The time shares the last line of the text only when no reactions follow; otherwise the
        // chips below keep the gap for it.
        l.textTrailingGap = m.reactions.isEmpty() ? l.metaWidth : 0;
        l.textLayout = layoutText(m, env.textSize, l.textTrailingGap, contentW - 16);
        y += 5;
        l.text = QRectF(QPointF(3 + 8, y), l.textLayout->size());
        y += l.text.height() + 3;
    }
    if (!m.reactions.isEmpty()) {
        l.reactionsGap = l.metaWidth;
        const auto flow = reaction_chips::flow(reaction_chips::chipSizes(m.reactions), contentW - 16, l.reactionsGap);
        y += 5;
        l.reactions = QRectF(3 + 8, y, contentW - 16, flow.size.height());
        y += flow.size.height() + 4;
    }
    const qreal metaW = metaDrawnWidth(m, l.out, env.chatType);
    const qreal metaH = metaHeight(l.out);
    // With nothing under the media the time is laid over its lower right corner, 6 px from both
    // edges, in a pill with 7 px of space at the sides and 3 above and below.
    if (!follows) {
        l.metaOverlay = true;
        const QSizeF pill(metaW + 14, metaH + 6);
        l.meta = QRectF(l.grid.right() - 6 - pill.width(), l.grid.bottom() - 6 - pill.height(), pill.width(),
                        pill.height());
    } else {
        // `y` already includes the margin under the last part, so it is taken back to set the time
        // near that part's bottom.
        l.meta = QRectF(3 + contentW - 8 - metaW, y - 4 - metaH, metaW, metaH);
    }
    return y + 3;
}

// Plain layout: headers, voice notes, files, text, reactions in a box with 11 px of inner
// space on the sides, 6 above and 7 below.
qreal layoutPlain(RowLayout &l, const Message &m, const RowEnv &env, const QList<int> &others, qreal &boxW)
{
    constexpr qreal padX = 11, padTop = 6, padBottom = 7;
    const qreal inner = std::max<qreal>(1, l.limit - 2 * padX);
    qreal y = padTop;
    qreal widest = placeHeaders(l, m, env, padX, y, inner);

    QList<int> voices, files;
    // Voice notes go above files whatever their order in the message; mediaIndex still points to
    // the original medium.
    for (int index : others)
        (message_kinds::facts(m.media[index].kind).tile == message_kinds::Tile::voice ? voices : files).append(index);
    // True when no text or reactions follow, so the last tile must keep the room for the time.
    const bool tilesEnd = m.text.isEmpty() && m.reactions.isEmpty();
    const QSizeF voiceSize = media_tiles::voiceTileSize();
    for (int i = 0; i < voices.size(); ++i) {
        const bool lastVoice = i == voices.size() - 1 && files.isEmpty();
        y += 2;
        TileBox tile{voices[i], true, lastVoice && tilesEnd ? l.metaWidth - 30 : 0,
                     QRectF(padX, y, std::min(inner, voiceSize.width()), std::ceil(voiceSize.height()))};
        l.tiles.append(tile);
        widest = std::max(widest, tile.rect.width());
        y += tile.rect.height() + (lastVoice ? 0 : 6);
    }
    for (int i = 0; i < files.size(); ++i) {
        const bool lastFile = i == files.size() - 1;
        const Media &media = m.media[files[i]];
        const qreal gap = lastFile && tilesEnd ? l.metaWidth : 0;
        y += 2;
        const qreal w = std::min(inner, std::ceil(media_tiles::fileTileWidth(media, gap)));
        TileBox tile{files[i], false, gap, QRectF(padX, y, w, std::ceil(media_tiles::fileTileHeight(media, w)))};
        l.tiles.append(tile);
        widest = std::max(widest, w);
        // 6 px between files; after the last one 5 px if text follows, else nothing.
        y += tile.rect.height() + (lastFile ? (m.text.isEmpty() ? 0 : 5) : 6);
    }
    if (!m.text.isEmpty()) {
        l.textTrailingGap = m.reactions.isEmpty() ? l.metaWidth : 0;
        l.textLayout = layoutText(m, env.textSize, l.textTrailingGap, inner);
        l.text = QRectF(QPointF(padX, y), l.textLayout->size());
        widest = std::max(widest, l.text.width());
        y += l.text.height();
    }
    // The bottom edge the time stands on: that of the text or last tile, of the chips when there
    // are reactions, or of a line of its own.
    qreal metaBottom = y;
    if (!m.reactions.isEmpty()) {
        l.reactionsGap = l.metaWidth;
        const auto flow = reaction_chips::flow(reaction_chips::chipSizes(m.reactions), inner, l.reactionsGap);
        y += 5;
        l.reactions = QRectF(padX, y, flow.size.width(), flow.size.height());
        widest = std::max(widest, flow.size.width());
        y += flow.size.height();
        // Taken before the extra pixel is added, so the time lines up with the chips.
        metaBottom = y;
        y += 1;
    }
    const qreal metaH = metaHeight(l.out);
    if (tilesEnd && l.tiles.isEmpty()) {
        // Nothing below the headers keeps room for the time: it gets a line of its own.
        y += metaH;
        metaBottom = y;
        widest = std::max(widest, l.metaWidth);
    }
    // The box is as wide as its widest part, up to the inner width; the time is then set against
    // the right edge of that content.
    const qreal content = std::min(inner, widest);
    const qreal metaW = metaDrawnWidth(m, l.out, env.chatType);
    l.meta = QRectF(padX + content - metaW, metaBottom - metaH, metaW, metaH);
    boxW = content + 2 * padX;
    return y + padBottom;
}

} // namespace

RowLayout layoutRow(const Message &m, const Message *prev, const Message *next, const RowEnv &env)
{
    RowLayout l;
    l.width = env.width;
    if (isService(m)) {
        l.kind = RowKind::service;
        l.first = l.last = true;
        l.pillText = serviceText(m, env);
        const shared::TextBlock block{l.pillText, theme::font(13, 500), 1.25, 0, Qt::AlignHCenter};
        // The text gets 48 px less than the row for margins and 22 for the pill's sides. In a 400
        // px row it wraps at 330, so the pill is at most 352 wide with 24 left on each side.
        const QSizeF s = shared::measureText(block, std::max<qreal>(1, env.width - 48 - 22));
        const QSizeF pill(std::ceil(s.width()) + 22, std::ceil(s.height()) + 9);
        l.pill = QRectF((env.width - pill.width()) / 2, 5, pill.width(), pill.height());
        l.height = pill.height() + 10;
        return l;
    }

    // Channel posts count as incoming even when the user wrote them. The lines below build on this
    // one in order: side, avatar column, name, limit, then radii.
    l.out = m.senderId == env.me && env.chatType != u"channel";
    l.first = !prev || !groupedWith(*prev, m);
    l.last = !next || !groupedWith(m, *next);
    l.avatarColumn = env.chatType == u"group" && !l.out;
    l.showName = l.avatarColumn && l.first;
    l.limit = widthLimit(env.width, l.avatarColumn);
    l.metaWidth = metaWidth(m, l.out, env.chatType);
    l.radii = cornerRadii(l.out, l.first, l.last);

    QList<Media> visuals;
    QList<int> others;
    for (int i = 0; i < m.media.size(); ++i) {
        if (m.media[i].isVisual()) {
            visuals.append(m.media[i]);
            // Filled in the same order as `visuals`, so a grid tile's position leads back to its
            // medium in the message.
            l.visualIndexes.append(i);
        } else {
            others.append(i);
        }
    }

    // Media, a reply or a forward needs a framed box, so the count is left at 0 for those and the
    // emoji stay ordinary text. Four or more emoji go the plain way as well.
    const int emoji = m.media.isEmpty() && !m.reply && !m.fwd ? format::emojiOnlyCount(m.text) : 0;
    qreal boxW = 0, boxH = 0; // the bubble, or the large-emoji column
    if (emoji >= 1 && emoji <= 3) {
        l.kind = RowKind::emoji;
        l.showName = false;
        l.emojiSize = emoji == 1 ? 52 : emoji == 2 ? 42 : 34;
        l.emojiText = m.text.trimmed();
        const QFontMetricsF fm(theme::emojiFont(l.emojiSize));
        const QSizeF e(std::ceil(fm.horizontalAdvance(emoji::forLayout(l.emojiText))),
                       std::ceil(l.emojiSize * kEmojiLineHeight));
        const QSizeF pill(metaDrawnWidth(m, l.out, env.chatType) + 14, metaHeight(l.out) + 6);
        l.metaPill = true;
        l.text = QRectF(QPointF(6, 0), e);
        l.meta = QRectF(QPointF(6, e.height() + 2), pill);
        boxW = std::ceil(std::max(e.width(), pill.width()) + 12);
        boxH = l.meta.bottom();
        if (!m.reactions.isEmpty()) {
            // No trailing gap for the chips, as the time has its own pill above them.
            const auto flow
                    = reaction_chips::flow(reaction_chips::chipSizes(m.reactions), std::max<qreal>(1, l.limit - 12), 0);
            l.reactions = QRectF(6, boxH + 4, flow.size.width(), flow.size.height());
            boxW = std::max(boxW, std::ceil(flow.size.width() + 12));
            boxH = l.reactions.bottom();
        }
        // Rectangles of absent parts are left alone so that they stay empty.
        if (l.out) { // the column's items stand at its right edge
            for (QRectF *r : {&l.text, &l.meta, &l.reactions})
                if (!r->isEmpty())
                    r->moveRight(boxW - 6);
        }
    } else if (!visuals.isEmpty()) {
        boxH = layoutMedia(l, m, env, visuals, others);
        boxW = l.grid.width() + 6;
    } else {
        boxH = layoutPlain(l, m, env, others, boxW);
    }
    // Rounding up could pass a fractional limit: 270.2 becomes 271 and is cut back to 270.72. The
    // emoji column is not held to the limit.
    boxW = l.kind == RowKind::emoji ? boxW : std::min(std::ceil(boxW), l.limit);
    boxH = std::ceil(boxH);

    // The horizontal line of the message area: avatar column, failure mark, bubble; the
    // tail takes 6 px beside the box.
    const bool failed = m.state == SendState::failed;
    const qreal top = l.first ? 5 : 1.5;
    const bool framed = l.kind == RowKind::bubble;
    // The line is at least 35 px high when an avatar is shown and 26 with a failure mark. A lower
    // box stands at its bottom, level with both.
    qreal lineH = boxH;
    if (l.avatarColumn && l.last)
        lineH = std::max(lineH, kAvatarSize + 1);
    if (failed)
        lineH = std::max(lineH, kFailMark + 6);
    const qreal bottom = top + lineH;
    const qreal tail = framed ? kTailSpace : 0;
    qreal boxX = 0;
    if (l.out) {
        // A 100 px box in a 400 px row starts at 400 - 6 - 6 - 100 = 288, and a failure mark left
        // of it at 264.
        boxX = env.width - 6 - tail - boxW;
        if (failed)
            l.failMark = QRectF(boxX - 4 - kFailMark, bottom - 6 - kFailMark, kFailMark, kFailMark);
    } else {
        qreal x = l.avatarColumn ? 0 : 6;
        if (l.avatarColumn) {
            if (l.last)
                l.avatar = QRectF(x + 8, bottom - 1 - kAvatarSize, kAvatarSize, kAvatarSize);
            // The column is passed even when no avatar is drawn, so all incoming bubbles of a
            // group chat start at the same x.
            x += kAvatarColumn;
        }
        if (failed) {
            // On this side the mark stands before the box and pushes it 24 px to the right.
            l.failMark = QRectF(x, bottom - 6 - kFailMark, kFailMark, kFailMark);
            x += kFailMark + 4;
        }
        boxX = x + tail;
    }
    const QPointF origin(boxX, bottom - boxH);
    if (framed)
        l.bubble = QRectF(origin, QSizeF(boxW, boxH));
    // Up to here these were relative to the box. The bubble, avatar and failure mark are missing
    // from the list because they were made in row coordinates; shifting them too would move them
    // twice.
    for (QRectF *r : {&l.name, &l.forward, &l.quote, &l.grid, &l.text, &l.reactions, &l.meta})
        if (!r->isEmpty())
            r->translate(origin);
    for (QRectF &r : l.gridTiles)
        r.translate(origin);
    for (TileBox &t : l.tiles)
        t.rect.translate(origin);
    l.height = bottom + (l.last ? 1 : 0);
    return l;
}

QString RowLayout::partAt(const QPointF &pos) const
{
    if (kind == RowKind::service)
        return QString();
    // The first match wins, so the inner parts are tested before the bubble that encloses them.
    const std::pair<const QRectF *, const char *> parts[]
            = {{&avatar, "avatar"}, {&name, "name"}, {&forward, "forward"},    {&quote, "quote"},
               {&grid, "grid"},     {&text, "text"}, {&reactions, "reactions"}};
    for (const auto &[rect, part] : parts)
        if (rect->contains(pos))
            return QString::fromLatin1(part);
    for (const TileBox &t : tiles)
        if (t.rect.contains(pos))
            return QStringLiteral("tile");
    // `meta` is tested for large emoji, which have no bubble. A time laid over media is inside the
    // grid and has already been answered as "grid".
    if (bubble.contains(pos) || meta.contains(pos))
        return QStringLiteral("bubble");
    return QString();
}

quint64 signature(const Message &m, const Message *prev, const Message *next, const RowEnv &env)
{
    // Neighbours count only through these two flags, so a change in one that leaves the grouping
    // as it was does not lay this row out again. Anything new that layoutRow reads must be hashed
    // in this function, or the cache will hand out an outdated row.
    const bool first = !prev || !groupedWith(*prev, m);
    const bool last = !next || !groupedWith(m, *next);
    // Only whether the message was edited is hashed, since the time of the edit is not shown.
    size_t h
            = qHashMulti(0, int(m.type), m.text, m.senderId, m.date, m.edited != 0, m.views, int(m.state), first, last);
    // The layout itself doesn't read env.lang: times follow L::lang(). It is hashed so that a
    // language switch changes the signature, which needs the caller to keep the two equal.
    h = qHashMulti(h, env.chatType, env.me, env.width, env.textSize, env.lang);
    for (const Entity &e : m.entities)
        h = qHashMulti(h, e.type, e.offset, e.length, e.url);
    for (const Reaction &r : m.reactions)
        h = qHashMulti(h, r.emoji, r.count, r.me);
    for (const Media &x : m.media)
        h = qHashMulti(h, int(x.kind), x.name, x.size, x.mime, x.w, x.h);
    // For the thumbnail only its presence is hashed, as that is all the quote's size depends on.
    if (m.reply)
        h = qHashMulti(h, m.reply->id, m.reply->senderId, int(m.reply->type), m.reply->text, m.reply->thumb.isEmpty(),
                       m.reply->deleted, nameOf(env, m.reply->senderId));
    if (m.fwd)
        h = qHashMulti(h, forwardName(*m.fwd, env));
    if (isService(m)) // rare, and names in it may arrive late
        h = qHashMulti(h, serviceText(m, env));
    // The sender's name is shown on the first row of a group, so a name that becomes known later
    // changes the hash and the row is measured again.
    if (env.chatType == u"group" && first)
        h = qHashMulti(h, nameOf(env, m.senderId));
    return quint64(h);
}

const RowLayout &RowLayoutCache::layout(const Message &message, const Message *prev, const Message *next,
                                        const RowEnv &env)
{
    const quint64 sig = signature(message, prev, next, env);
    Entry &e = entry(message);
    // A new entry has signature 0, which a real hash could equal; its height of 0 shows that
    // nothing was laid out yet.
    if (e.signature != sig || e.layout.height <= 0) {
        e.layout = layoutRow(message, prev, next, env);
        e.layout.signature = sig;
        e.signature = sig;
        ++_layouts;
    }
    return e.layout;
}

RowLayoutCache::Entry &RowLayoutCache::entry(const Message &message)
{
    // operator[] adds an empty entry for an unknown message, which may move the others: this is
    // what ends the life of references returned earlier.
    return message.clientId.isEmpty() ? _byId[message.id] : _byClientId[message.clientId];
}

const RowLayout *RowLayoutCache::find(const QString &key) const
{
    // The first character tells the table, 'c' for a client id, and the rest is the id itself.
    // Unlike entry(), a lookup here adds nothing.
    if (key.startsWith(u'c')) {
        const auto it = _byClientId.constFind(key.mid(1));
        return it == _byClientId.constEnd() ? nullptr : &it->layout;
    }
    const auto it = _byId.constFind(key.mid(1).toLongLong());
    return it == _byId.constEnd() ? nullptr : &it->layout;
}

void RowLayoutCache::remove(const QString &key)
{
    // Must read the key the same way as find().
    if (key.startsWith(u'c'))
        _byClientId.remove(key.mid(1));
    else
        _byId.remove(key.mid(1).toLongLong());
}

} // namespace bubble

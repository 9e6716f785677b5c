// The conversation's own plain rows: enough to read and answer a chat (day pills, the
// unread divider, bubbles with sender, reply line, pictures, text, time and ticks). The
// full bubble with its entities, tiles and reactions replaces them through RowSource.

#include "message_rows.h"

#include "chat_screen_rules.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/media_grid.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/name_colors.h"
#include "ui/widgets/reply_quote.h"
#include "ui/widgets/ticks.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace conversation {
namespace {

constexpr qreal kPillHeight = 30;   // 6 around a 18-px pill
// The painted band is 24 px high with 4 px free above and below. rowLayout() and paintEvent() both
// start from these heights and must change together.
constexpr qreal kDividerHeight = 32;
constexpr qreal kTextSize = 15;
constexpr qreal kPadX = 10, kPadTop = 6, kPadBottom = 5;
constexpr qreal kMetaSize = 12;
constexpr qreal kNameGap = 2;
constexpr qreal kReplyHeight = 40;
constexpr qreal kMediaPad = 3;

// Posts in a channel stay on the incoming side even when the signed-in user wrote them.
bool isOut(const Message &m, qint64 me, const Chat *chat)
{
    return m.senderId == me && !(chat && chat->isChannel());
}

// The same sender within five minutes on the same day joins a group.
bool grouped(const MessagePtr &upper, const MessagePtr &lower)
{
    // A missing neighbour or a service message breaks the group. Dates are in milliseconds:
    // messages exactly 300000 apart still join, one more millisecond parts them.
    return upper && lower && upper->type != u"service" && lower->type != u"service" && upper->senderId == lower->senderId
            && std::abs(lower->date - upper->date) <= 300000 && localDay(upper->date) == localDay(lower->date);
}

// The result of rowLayout(). The bubble and meta are in row coordinates; name, reply, media and
// text are relative to the bubble's top left corner and must be moved by it before painting or hit
// testing.
struct Geometry {
    qreal height = 0;
    qreal top = 0; // where the message part starts
    QRectF bubble;
    QRectF name;
    QRectF reply;
    QRectF media;
    QRectF text;
    QRectF meta;
    bool out = false;
    bool service = false;
    bool first = true, last = true;
    bool showName = false;
};

QFont textFont() { return theme::font(kTextSize); }

// Both measure() and the row widget go through this function, which is what keeps the height told
// to the list equal to the one painted. It needs a message in `in`; the client and the chat may be
// null.
Geometry rowLayout(const RowInput &in, const UiContext &ctx)
{
    Geometry g;
    const Message &m = *in.message;
    const qint64 me = ctx.meId();
    qreal y = 0;
    if (in.newDay)
        y += kPillHeight;
    if (in.unreadDivider)
        y += kDividerHeight;
    g.top = y;
    // A service row is 30 px high with its pill 4 px down. It returns before the rest is filled
    // in, so users of the geometry test `service` first.
    if (m.type == u"service") {
        g.service = true;
        g.bubble = QRectF(0, y + 4, in.width, 22);
        g.height = y + 30;
        return g;
    }
    g.out = isOut(m, me, in.chat);
    g.first = !grouped(in.prev, in.message);
    g.last = !grouped(in.message, in.next);
    const bool avatarColumn = in.chat && in.chat->isGroup() && !g.out;
    const qreal a = avatarColumn ? 46 : 0;
    // A bubble takes 72 % of the free width, held between 120 and 540. An incoming group row 400
    // wide gives (400 − 46 − 24) · 0.72 = 237.6.
    const qreal limit = std::max<qreal>(120, std::min<qreal>(540, (in.width - a - 24) * 0.72));
    g.showName = avatarColumn && g.first;
    // The first row of a group stands 5 px clear of what is above it; the following ones keep 1.5
    // px and read as one block.
    const qreal insetTop = g.first ? 5 : 1.5;
    const qreal insetBottom = g.last ? 1 : 0;
    // From here on `inner` is the running height inside the bubble, and each part is placed at its
    // current value.
    qreal inner = kPadTop;
    qreal contentW = 0;
    QFontMetricsF nameFm(theme::font(14, 600));
    if (g.showName) {
        const QString name = ctx.client ? ctx.client->userName(m.senderId) : QString();
        const qreal w = std::min(limit - 2 * kPadX, nameFm.horizontalAdvance(name));
        g.name = QRectF(kPadX, inner, w, nameFm.height());
        inner += nameFm.height() + kNameGap;
        contentW = std::max(contentW, w);
    }
    if (m.reply) {
        g.reply = QRectF(kPadX, inner, std::min<qreal>(limit - 2 * kPadX, 220), kReplyHeight);
        inner += kReplyHeight + 4;
        contentW = std::max(contentW, g.reply.width());
    }
    QList<Media> visuals;
    for (const Media &md : m.media)
        if (md.isVisual())
            visuals.append(md);
    qreal bubbleW = 0;
    if (!visuals.isEmpty()) {
        // The 6 px are kMediaPad on both sides, so the album and its padding together stay within
        // the limit.
        const qreal gridW = std::min<qreal>(limit - 6, 420);
        const media_grid::Album album = media_grid::layout(visuals, gridW, {});
        // Pictures start 3 px from the bubble's edge, but below the name or the reply line when
        // there is one.
        const qreal top = (g.showName || m.reply) ? inner : kMediaPad;
        g.media = QRectF(kMediaPad, top, album.size.width(), album.size.height());
        inner = top + album.size.height() + kMediaPad;
        bubbleW = album.size.width() + 2 * kMediaPad;
    }
    // Attachments that are not visual become lines of text with their names. paintEvent() puts the
    // same string together again, and the two must match or the text will not fit the space
    // measured here.
    QString text = m.text;
    for (const Media &md : m.media)
        if (!md.isVisual())
            text = (text.isEmpty() ? QString() : text + u'\n') + QStringLiteral("📎 ") + md.name;
    QFontMetricsF fm(textFont());
    QFontMetricsF metaFm(theme::font(kMetaSize));
    // The time with 6 px of space, and 20 px more on own messages for the ticks.
    const qreal metaW = metaFm.horizontalAdvance(format::formatTime(m.time())) + (g.out ? 20 : 0) + 6;
    const qreal maxText = limit - 2 * kPadX;
    if (!text.isEmpty()) {
        const QRectF br = fm.boundingRect(QRectF(0, 0, maxText, 1e6), Qt::TextWordWrap, text);
        const qreal lineH = fm.height();
        // One and a half line heights tell one line from two without comparing fractional heights
        // for equality.
        const bool oneLine = br.height() <= lineH * 1.5;
        qreal textH = br.height();
        qreal w = br.width();
        // The time goes beside a short text and otherwise gets a line below. With 217 px for text
        // and a time of 50, a text of 150 shares its line and widens the content to 200, while one
        // of 190 would need 240 and the bubble grows taller instead.
        if (oneLine && w + metaW <= maxText)
            w += metaW;
        else if (!oneLine || w + metaW > maxText)
            textH += metaFm.height();
        if (!visuals.isEmpty())
            inner += 2;
        // The extra pixel, and two more in paintEvent(), give slack so that rounding does not wrap
        // the last word onto a line nobody measured.
        g.text = QRectF(kPadX, inner, br.width() + 1, br.height());
        inner += textH;
        contentW = std::max(contentW, w);
        inner += kPadBottom;
    } else if (visuals.isEmpty()) {
        // With neither text nor pictures the bubble still needs room for the time.
        inner += metaFm.height() + kPadBottom;
        contentW = std::max(contentW, metaW);
    }
    bubbleW = std::max(bubbleW, contentW + 2 * kPadX);
    bubbleW = std::min(bubbleW, limit);
    // Own bubbles end 6 px from the right edge; others start 6 px from the left, or 52 px in where
    // the 46 px avatar column is kept.
    const qreal x = g.out ? in.width - 6 - bubbleW : a + 6;
    g.bubble = QRectF(x, y + insetTop, bubbleW, inner);
    g.meta = QRectF(g.bubble.right() - kPadX - metaW + 6, g.bubble.bottom() - metaFm.height() - 4, metaW, metaFm.height());
    // Rounded up because measure() casts to int: a sum of 42.4 must give 43, or the bottom of the
    // row would be cut.
    g.height = std::ceil(y + insetTop + inner + insetBottom);
    return g;
}

// Paints a whole row itself, apart from the pictures, which live in a MediaGrid child. It keeps
// only a pointer to the actions, so the source that owns them has to outlive the row.
class StandInRow : public QWidget {
public:
    StandInRow(UiContext ctx, RowActions *actions, const RowInput &in, QWidget *parent)
        : QWidget(parent), _ctx(ctx), _actions(actions)
    {
        setObjectName(QStringLiteral("messageRow"));
        setAttribute(Qt::WA_NoSystemBackground);
        set(in);
    }

    // Used for the first content and for each refresh. The geometry is always worked out again,
    // while the picture grid is rebuilt only when it has to be.
    void set(const RowInput &in)
    {
        // Compared before _in is overwritten below. On the first call the old message is null and
        // the test stops there. A new message object counts as a change even with equal media,
        // because the grid's callback holds the message it was built for.
        const bool mediaChanged = !_in.message || _in.message->media != in.message->media || _in.width != in.width
                || _in.message.get() != in.message.get();
        _in = in;
        _g = rowLayout(in, _ctx);
        setProperty("messageId", in.message->id);
        setProperty("messageKey", in.message->key());
        if (mediaChanged) {
            // Deleted at once, so the old grid cannot show on top of the new one; on the first
            // call the pointer is null and this does nothing.
            delete _grid;
            _grid = nullptr;
            QList<Media> visuals;
            for (const Media &md : in.message->media)
                if (md.isVisual())
                    visuals.append(md);
            if (!visuals.isEmpty()) {
                MessagePtr msg = in.message;
                RowActions *acts = _actions;
                // The callback captures the actions and the message rather than the row, so it
                // does not depend on what the row shows later.
                _grid = new MediaGrid(_ctx, msg, visuals, _g.media.width(),
                                      [acts, msg](int i) {
                                          if (acts->onOpenMedia)
                                              acts->onOpenMedia(msg, i);
                                      },
                                      {8, 8, 8, 8}, {}, this);
                // A child added to a parent that is already visible stays hidden until it is
                // shown.
                _grid->show();
            }
        }
        // A grid that was kept may still have to move, for example when a day pill or a name now
        // stands above it.
        if (_grid)
            _grid->setGeometry(_g.media.translated(_g.bubble.topLeft()).toRect());
        update();
    }
    const RowInput &input() const { return _in; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        const Message &m = *_in.message;
        // Painted first so that everything else lies on top, and from g.top down, so the day pill
        // and the divider stay untinted. A row both selected and highlighted gets the selection's
        // tint.
        if (_in.highlighted || _in.selected)
            p.fillRect(QRectF(0, _g.top, width(), height() - _g.top),
                       theme::withOpacity(c.accent, _in.selected ? (c.dark ? 0.22 : 0.14) : (c.dark ? 0.25 : 0.16)));
        if (_in.newDay)
            pill(p, c, QRectF(0, 6, width(), 18), format::formatDay(m.time()));
        if (_in.unreadDivider) {
            // Follows the order in rowLayout(): the divider comes under the day pill, or at the
            // top without one.
            const qreal y = _in.newDay ? kPillHeight : 0;
            p.fillRect(QRectF(0, y + 4, width(), kDividerHeight - 8), theme::withOpacity(c.surface, 0.85));
            p.setPen(c.accent);
            p.setFont(theme::font(13.5, 500));
            p.drawText(QRectF(0, y + 4, width(), kDividerHeight - 8), Qt::AlignCenter,
                       format::tr(QStringLiteral("Непрочитанные сообщения"), QStringLiteral("Unread messages")));
        }
        if (_g.service) {
            const QString text = format::serviceText(m, [this](qint64 id) {
                return _ctx.client ? _ctx.client->actorName(id) : QString();
            });
            pill(p, c, _g.bubble, text);
            return;
        }
        const QColor fill = _g.out ? c.bubbleOut : c.bubbleIn;
        const QColor fg = _g.out ? c.bubbleOutText : c.text;
        const QColor meta = _g.out ? c.metaOut : c.metaIn;
        QPainterPath path;
        path.addRoundedRect(_g.bubble, 16, 16);
        p.setPen(Qt::NoPen);
        // A faint copy one pixel lower; the bubble painted over it leaves only a thin shadow along
        // the bottom.
        p.setBrush(QColor(0, 0, 0, 18));
        p.drawPath(path.translated(0, 1));
        p.setBrush(fill);
        p.drawPath(path);
        const QPointF o = _g.bubble.topLeft();
        if (_g.showName) {
            p.setPen(common::nameColor(_ctx, this, m.senderId));
            p.setFont(theme::font(14, 600));
            p.drawText(_g.name.translated(o), Qt::AlignLeft | Qt::AlignVCenter,
                       _ctx.client ? _ctx.client->userName(m.senderId) : QString());
        }
        if (m.reply) {
            const QRectF r = _g.reply.translated(o);
            p.fillRect(QRectF(r.left(), r.top() + 2, 2.5, r.height() - 4), _g.out ? c.accentOut : c.accent);
            p.setPen(_g.out ? c.accentOut : c.accent);
            p.setFont(theme::font(13.5, 600));
            const QString who = _ctx.client ? _ctx.client->userName(m.reply->senderId) : QString();
            // The sender and the quoted text are two lines of 18 px from 2 px down, ending at 38
            // of the 40 px reserved.
            p.drawText(QRectF(r.left() + 8, r.top() + 2, r.width() - 8, 18), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(who, Qt::ElideRight, r.width() - 8));
            p.setPen(fg);
            p.setFont(theme::font(13.5));
            p.drawText(QRectF(r.left() + 8, r.top() + 20, r.width() - 8, 18), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(reply_quote::label(*m.reply), Qt::ElideRight, r.width() - 8));
        }
        QString text = m.text;
        for (const Media &md : m.media)
            if (!md.isVisual())
                text = (text.isEmpty() ? QString() : text + u'\n') + QStringLiteral("📎 ") + md.name;
        if (!text.isEmpty()) {
            p.setPen(fg);
            p.setFont(textFont());
            p.drawText(_g.text.translated(o).adjusted(0, 0, 2, 0), Qt::TextWordWrap | Qt::AlignLeft, text);
        }
        p.setFont(theme::font(kMetaSize));
        p.setPen(meta);
        const QString time = format::formatTime(m.time());
        QRectF mr = _g.meta.translated(0, 0);
        // Own messages have 20 px set aside for 16 px ticks at the right end, and the time is
        // moved left by that much. Without a chat there are no marks to compare with, so only the
        // time is drawn.
        if (_g.out && _in.chat) {
            const shared::TickKind kind = shared::ticksKind(m, *_in.chat);
            const QSizeF ts = shared::ticksSize(kind, 16);
            shared::paintTicks(p, QPointF(mr.right() - ts.width(), mr.center().y() - ts.height() / 2), kind, meta, 16, c);
            mr.setRight(mr.right() - 20);
        }
        p.setPen(meta);
        p.drawText(mr, Qt::AlignRight | Qt::AlignVCenter, time);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The copy keeps hold of the clicked message even if a callback gives this row another
        // one.
        const MessagePtr m = _in.message;
        if (_g.service)
            return;
        if (e->button() == Qt::RightButton) {
            if (_actions->onContext)
                _actions->onContext(m, e->globalPosition().toPoint());
            return;
        }
        if (e->button() != Qt::LeftButton)
            return;
        // While messages are being selected a click on the reply line counts as a tap on the row.
        // The stored rectangle is relative to the bubble and is moved before the test.
        if (!_in.selecting && m->reply && _g.reply.translated(_g.bubble.topLeft()).contains(e->position())) {
            if (_actions->onJumpTo)
                _actions->onJumpTo(m->reply->id);
            return;
        }
        // Not limited to the bubble: a left click anywhere in the row counts, so the empty side
        // works for selecting too.
        if (_actions->onTap)
            _actions->onTap(m);
    }
    // Only a double click on the bubble itself replies. The first click's release has already gone
    // through mouseReleaseEvent() by then.
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (!_g.service && e->button() == Qt::LeftButton && _actions->onReply
                && _g.bubble.contains(e->position()))
            _actions->onReply(_in.message);
    }

private:
    static void pill(QPainter &p, const QColors &c, const QRectF &band, const QString &text)
    {
        p.setFont(theme::font(13.5, 500));
        QFontMetricsF fm(p.font());
        const qreal w = std::min(band.width() - 24, fm.horizontalAdvance(text) + 20);
        // The pill is 4 px taller than its band: the day pill covers 6 to 28 of its 30 px, and a
        // service pill ends exactly at the row's bottom.
        const QRectF r(band.center().x() - w / 2, band.top(), w, band.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(c.pill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(c.pillText);
        // Text too long for the capped pill is cut at the end, with 6 px kept free on each side.
        p.drawText(r, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, w - 12));
    }

    UiContext _ctx;
    RowActions *_actions;
    RowInput _in;
    Geometry _g;
    MediaGrid *_grid = nullptr;
};

// Owns the actions that its rows point to, so it must stay alive as long as they do. It leaves
// kind() at −1, and its rows are therefore never reused for another message.
class StandInSource : public RowSource {
public:
    StandInSource(UiContext ctx, RowActions actions) : _ctx(ctx), _actions(std::move(actions)) {}
    int measure(const RowInput &in) override { return int(rowLayout(in, _ctx).height); }
    QWidget *create(const RowInput &in, QWidget *parent) override { return new StandInRow(_ctx, &_actions, in, parent); }
    // The cast is unchecked: the widget must be one that create() of this class returned.
    void update(QWidget *row, const RowInput &in) override { static_cast<StandInRow *>(row)->set(in); }

private:
    UiContext _ctx;
    RowActions _actions;
};

} // namespace

std::unique_ptr<RowSource> standInRows(UiContext ctx, RowActions actions)
{
    return std::make_unique<StandInSource>(ctx, std::move(actions));
}

} // namespace conversation

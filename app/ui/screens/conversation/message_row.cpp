/*
 * Draws one row of a chat and handles its input: a message in its bubble, a large emoji, or a
 * service pill; the free functions also paint the unread divider. MessageRow takes a message and a
 * measured layout in setMessage(), brings its child widgets in line with them in rebuild(), and
 * puts them in place in placeParts(). The bubble, name, forward line, emoji and selection circle
 * are no widgets: paintEvent() draws them from the same layout, so both halves must agree on the
 * shift by the selection slot. Three animations drive _slot, _fill and _tint, which painting and
 * placing read. A row that is reused goes through resetState() first and setMessage() after it.
 */
#include "message_row.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/emoji_data.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/name_colors.h"
#include "ui/widgets/reaction_chips.h"
#include "ui/widgets/reply_quote.h"
#include "ui/widgets/text_block.h"
#include "ui/widgets/ticks.h"
#include "ui/widgets/timings.h"
#include "ui/widgets/voice_tile.h"

#include <QCursor>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <vector>

namespace bubble {

namespace {

// Measuring and painting a pill both take this font; were they to differ, the text would wrap
// otherwise than its pill was sized for.
QFont pillFont() { return theme::font(13, 500); }
QFont dividerFont() { return theme::font(13, 600); }
QFont metaFont() { return theme::font(kMetaSize); }

// Walks the outline clockwise from the top left. Qt counts angles anticlockwise, so each corner
// turns by −90, and its arc rectangle is two radii wide. A radius of 0 makes that rectangle null,
// which arcTo() skips, leaving a square corner.
QPainterPath roundedPath(const QRectF &r, const Corners &c)
{
    QPainterPath path;
    path.moveTo(r.left() + c.topLeft, r.top());
    path.lineTo(r.right() - c.topRight, r.top());
    path.arcTo(QRectF(r.right() - 2 * c.topRight, r.top(), 2 * c.topRight, 2 * c.topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - c.bottomRight);
    path.arcTo(
            QRectF(r.right() - 2 * c.bottomRight, r.bottom() - 2 * c.bottomRight, 2 * c.bottomRight, 2 * c.bottomRight),
            0, -90);
    path.lineTo(r.left() + c.bottomLeft, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + c.topLeft);
    path.arcTo(QRectF(r.left(), r.top(), 2 * c.topLeft, 2 * c.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// The text may take the row's width less 48 for the margins and 22 for the padding: a row 400 px
// wide wraps at 330, so a full pill of 352 keeps 24 px free on each side. The upper bound of 1
// keeps the wrap width positive in a very narrow row.
QRectF pillRect(const QString &text, const QRectF &row)
{
    const shared::TextBlock block{text, pillFont(), 1.25, 0, Qt::AlignHCenter};
    const QSizeF s = shared::measureText(block, std::max<qreal>(1, row.width() - 48 - 22));
    const QSizeF pill(std::ceil(s.width()) + 22, std::ceil(s.height()) + 9);
    return QRectF(row.left() + (row.width() - pill.width()) / 2, row.top() + 5, pill.width(), pill.height());
}

// The insets of 11 and 4.5 are half of the 22 and 9 that pillRect() adds, and the text block has
// the same font, line height and alignment, so the lines break here as they did when measured.
void paintPill(QPainter &p, const QRectF &pill, const QString &text, const QColors &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c.pill);
    p.drawRoundedRect(pill, 13, 13);
    const shared::TextBlock block{text, pillFont(), 1.25, 0, Qt::AlignHCenter};
    shared::drawText(p, pill.adjusted(11, 4.5, -11, -4.5), block, c.pillText);
}

} // namespace

RowEnv rowEnv(const UiContext &ui, const QString &chatType, qreal width)
{
    RowEnv e;
    e.chatType = chatType;
    e.me = ui.meId();
    e.width = width;
    e.textSize = ui.theme ? ui.theme->textSize() : 15;
    e.lang = L::lang();
    if (ui.client) {
        // The closures may be kept longer than the client lives, so they hold a guarded pointer
        // and give an empty name once it is gone.
        const QPointer<QClient> client = ui.client;
        e.nameOf = [client](qint64 id) { return client ? client->userName(id) : QString(); };
        e.actorOf = [client](qint64 id) { return client ? client->actorName(id) : QString(); };
    }
    return e;
}

// Selection wins over highlight: a row that is both has the selected tint, 0.14 in a light theme
// and 0.22 in a dark one.
double tintOpacity(bool selected, bool highlighted, bool dark)
{
    if (selected)
        return dark ? 0.22 : 0.14;
    if (highlighted)
        return dark ? 0.25 : 0.16;
    return 0;
}

// The points are given for a tail on the left and mirrored for an outgoing bubble: with w = 200,
// the tip at −7 becomes 207. The shape also reaches 6 px into the body, so the two overlap and
// unite without a seam.
QPainterPath tailPath(qreal w, qreal h, bool out)
{
    const auto x = [&](qreal v) { return out ? w - v : v; };
    QPainterPath path;
    path.moveTo(x(0), h - 13);
    path.cubicTo(x(0), h - 6, x(-2.5), h - 1.5, x(-7), h);
    path.cubicTo(x(-3), h + 0.3, x(2), h, x(6), h);
    path.lineTo(x(6), h - 13);
    path.closeSubpath();
    return path;
}

namespace {

// The body united with its tail: the union is the dearest step of a bubble's paint and
// depends on the size alone, which rows in view and the same message in later frames
// share. Painting happens on the GUI thread only.
const QPainterPath &bubblePath(const QSizeF &size, const Corners &radius, bool out, bool tail)
{
    struct Key {
        QSizeF size;
        Corners radius;
        bool out = false, tail = false;
        bool operator==(const Key &) const = default;
    };
    struct Entry {
        Key key;
        QPainterPath path;
    };
    static constexpr int kCached = 128;
    static std::vector<Entry> cache; // oldest first
    const Key key{size, radius, out, tail};
    // Searched from the newest entry back, since sizes painted lately are the likeliest to be
    // asked for again.
    for (auto it = cache.rbegin(); it != cache.rend(); ++it)
        if (it->key == key)
            return it->path;
    QPainterPath body = roundedPath(QRectF(QPointF(0, 0), size), radius);
    if (tail)
        body = body.united(tailPath(size.width(), size.height(), out));
    // The entry added first goes, whether or not it was used since: a hit does not move an entry.
    if (int(cache.size()) >= kCached)
        cache.erase(cache.begin());
    // The returned reference points into the vector, and the next call that misses may move or
    // erase its entries. Callers must be done with it before they ask for another path.
    cache.push_back({key, std::move(body)});
    return cache.back().path;
}

} // namespace

void paintBubble(QPainter &p, const QRectF &box, const QColor &color, const Corners &radius, bool out, bool tail,
                 bool shadow)
{
    const QPainterPath &body = bubblePath(box.size(), radius, out, tail);
    p.save();
    // The shared path has its corner at the origin, so the bubble's position goes into the painter
    // and never into the cache key.
    p.translate(box.topLeft());
    if (shadow) {
        // A blur of sigma 1.2 drawn as a soft rim and a fill, 0.8 px down: no offscreen pass.
        const QPainterPath moved = body.translated(0, 0.8);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 10), 2.4));
        p.drawPath(moved);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 24));
        p.drawPath(moved);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
    p.restore();
}

// Keeps the painted bubble as an image in the caller's cache, so that repainting an unchanged row
// is one image copy. This holds only while the painter does no more than translate; under scaling
// or rotation, or without a device, the bubble is drawn directly.
void paintBubble(QPainter &p, const QRectF &box, const QColor &color, const Corners &radius, bool out, bool tail,
                 bool shadow, BubbleCache &cache)
{
    const QTransform world = p.worldTransform();
    if (world.type() > QTransform::TxTranslate || !p.device()) {
        paintBubble(p, box, color, radius, out, tail, shadow);
        return;
    }
    const qreal dpr = p.device()->devicePixelRatio();
    // The body, the tail and the shadow's rim (2.4 px wide, 0.8 px down).
    const QRectF bounds = bubblePath(box.size(), radius, out, tail).boundingRect().adjusted(-2, -2, 2, 3);
    // The corner in device pixels is split into a whole part, where the image goes, and a fraction
    // drawn into the image. A corner at 9 px with a pixel ratio of 1.25 lies at 11.25: whole 11,
    // fraction 0.25. Rounding down keeps the fraction between 0 and 1 for negative positions too.
    const QPointF at = world.map(box.topLeft() + bounds.topLeft()) * dpr;
    const QPointF whole(std::floor(at.x()), std::floor(at.y()));
    const QPointF frac = at - whole;
    // Everything the image depends on must be in this key, or a stale bubble stays on screen. The
    // fraction counts in steps of 1/64 of a pixel (0.25 gives 16), so tiny rounding noise seldom
    // forces a new image.
    size_t key = qHashMulti(0, box.width(), box.height(), radius.topLeft, radius.topRight, radius.bottomRight,
                            radius.bottomLeft, out, tail, shadow, color.rgba(), dpr, int(std::lround(frac.x() * 64)),
                            int(std::lround(frac.y() * 64)));
    if (cache.image.isNull() || cache.key != key) {
        // The extra pixel each way makes room for the fraction by which the drawing is moved
        // inside the image.
        QImage image(int(std::ceil(bounds.width() * dpr)) + 1, int(std::ceil(bounds.height() * dpr)) + 1,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        // Brings the corner of the bounds, which is negative because of the tail and the rim, to
        // the fraction's place inside the image.
        ip.translate(frac / dpr - bounds.topLeft());
        // This is the overload without a cache, so the call does not come back here.
        paintBubble(ip, QRectF(QPointF(0, 0), box.size()), color, radius, out, tail, shadow);
        // The painter has to let go of the image before the image is moved into the cache.
        ip.end();
        cache.image = std::move(image);
        cache.key = key;
    }
    p.save();
    // The translation is already contained in `whole`, so it must not apply a second time.
    // Dividing by the pixel ratio turns device pixels back into the painter's units.
    p.resetTransform();
    p.drawImage(whole / dpr, cache.image);
    p.restore();
}

void paintServicePill(QPainter &p, const QRectF &rowRect, const QString &text, const QColors &c)
{
    paintPill(p, pillRect(text, rowRect), text, c);
}

// The pill's height does not depend on the row's, so a row of height 0 will do for measuring. The
// 10 are the 5 px that pillRect() leaves above the pill and the same below it.
qreal servicePillHeight(const QString &text, qreal width)
{
    return pillRect(text, QRectF(0, 0, width, 0)).height() + 10;
}

QString unreadText() { return format::tr(QStringLiteral("Новые сообщения"), QStringLiteral("New messages")); }

qreal unreadDividerHeight() { return 6 + 5 + std::ceil(QFontMetricsF(dividerFont()).height()) + 5 + 6; }

void paintUnreadDivider(QPainter &p, const QRectF &rowRect, const QColors &c)
{
    const QRectF band = rowRect.adjusted(0, 6, 0, -6);
    p.fillRect(band, c.dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 15));
    p.setFont(dividerFont());
    p.setPen(c.textSecondary);
    p.drawText(band, Qt::AlignCenter, unreadText());
}

} // namespace bubble

namespace {

// The time line: views, "edited", time and ticks, in a pill over media and under large
// emoji. A child of its own so it stays above the album it may cover.
class TimeLine : public QWidget {
public:
    // Holds no data of its own: each paint reads the row's current message and layout. The row is
    // also its parent, so the pointer stays good for as long as the line exists.
    TimeLine(MessageRow *row, QWidget *parent) : QWidget(parent), _row(row)
    {
        setObjectName(QStringLiteral("timeLine"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Message *m = _row->message().get();
        if (!m)
            return;
        const bubble::RowLayout &l = _row->layout();
        const QColors &c = QColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF inner = rect();
        QColor color = l.out ? c.metaOut : c.metaIn;
        // Both forms have the same rounded pill and differ in colours only; over media wins if
        // both are set. The insets of 7 and 3 keep the text off the pill's edge.
        if (l.metaOverlay || l.metaPill) {
            p.setPen(Qt::NoPen);
            p.setBrush(l.metaOverlay ? QColor(0, 0, 0, 115) : c.pill);
            p.drawRoundedRect(QRectF(rect()), 11, 11);
            inner = inner.adjusted(7, 3, -7, -3);
            color = l.metaOverlay ? QColor(Qt::white) : c.pillText;
        }
        const qreal mid = inner.center().y();
        const qreal line = theme::lineHeight(bubble::metaFont(), 1.2);
        qreal x = inner.left();
        p.setFont(bubble::metaFont());
        p.setPen(color);
        // Draws at the running x and moves it past the text and the gap, so the order of the calls
        // below is the order on screen. The gaps and widths have to fit the size the layout gave
        // the line.
        const auto text = [&](const QString &t, qreal after) {
            p.drawText(QRectF(x, mid - line / 2, bubble::_measure(t) + 1, line), Qt::AlignLeft | Qt::AlignVCenter, t);
            x += bubble::_measure(t) + after;
        };
        const QString &type = _row->chatType();
        // Views are shown in channels alone, and a count of zero is left out together with its
        // icon.
        if (type == u"channel" && m->views > 0) {
            icons::paint(p, QRectF(x, mid - 6.5, 13, 13), u"visibility", color, 13);
            x += 13 + 3;
            text(format::formatCount(m->views), 6);
        }
        if (m->edited != 0)
            text(bubble::editedText(), 5);
        text(bubble::timeText(*m), 0);
        if (l.out) {
            const shared::TickKind kind = shared::ticksKind(*m, _row->chat());
            if (l.metaPill) {
                // Under large emoji the whole line is recoloured, read ticks included.
                const qreal size = shared::tickIconSize(kind, 16);
                icons::paint(p, QRectF(QPointF(x + 3, mid - 8), QSizeF(size, size)), shared::tickIcon(kind), color,
                             size);
            } else {
                shared::paintTicks(p, QPointF(x + 3, mid - 8), kind, color, 16, c);
            }
        }
    }

private:
    MessageRow *_row;
};

} // namespace

ServicePill::ServicePill(QString text, QWidget *parent) : QWidget(parent), _text(std::move(text))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// A new text may wrap into another number of lines, so the parent layout has to ask for the height
// again; a repaint alone would keep the old one.
void ServicePill::setText(const QString &text)
{
    _text = text;
    updateGeometry();
    update();
}

int ServicePill::heightForWidth(int w) const { return int(std::ceil(bubble::servicePillHeight(_text, w))); }

// The height belongs to the nominal width of 400; a layout that knows the real width asks
// heightForWidth() instead.
QSize ServicePill::sizeHint() const { return QSize(400, heightForWidth(400)); }

void ServicePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    bubble::paintServicePill(p, QRectF(rect()), _text, QColors::of(this));
}

UnreadDivider::UnreadDivider(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize UnreadDivider::sizeHint() const { return QSize(400, int(std::ceil(bubble::unreadDividerHeight()))); }

void UnreadDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    bubble::paintUnreadDivider(p, QRectF(rect()), QColors::of(this));
}

MessageRow::MessageRow(UiContext ui, QWidget *parent) : QWidget(parent), _ui(ui)
{
    setMouseTracking(true); // the hand over the parts the row itself handles
    _slotAnim.setDuration(bubble::kSlotMs);
    _slotAnim.setEasingCurve(QEasingCurve::OutCubic);
    // Unlike the other two animations, this one moves child widgets, so each step has to place
    // them as well as repaint. The tint's duration is not set here, as it depends on the direction
    // and is chosen in animateTint().
    connect(&_slotAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _slot = v.toReal();
        placeParts();
        update();
    });
    _fillAnim.setDuration(bubble::kFillMs);
    connect(&_fillAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _fill = v.toReal();
        update();
    });
    connect(&_tintAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _tint = v.toReal();
        update();
    });
}

const QString &MessageRow::chatType() const { return _chat.type; }

// Measures the row itself, for callers without a finished layout. The message is read for the
// layout and the signature before it is moved on, so it must not be null.
void MessageRow::setMessage(MessagePtr message, const Chat &chat, const Message *prev, const Message *next,
                            qreal maxWidth)
{
    const bubble::RowEnv env = bubble::rowEnv(_ui, chat.type, maxWidth);
    bubble::RowLayout l = bubble::layoutRow(*message, prev, next, env);
    l.signature = bubble::signature(*message, prev, next, env);
    setMessage(std::move(message), chat, l);
}

void MessageRow::setMessage(MessagePtr message, const Chat &chat, const bubble::RowLayout &layout)
{
    // A copy, because `_message` is replaced below while rebuild() still needs the old content to
    // decide which parts can stay.
    const Message before = _message ? *_message : Message();
    const bool newPointer = _message != message;
    // A row taking another message (a reused one) shows none of the old one's reveals.
    if (_text && _message && message && _message->key() != message->key())
        _text->hideSpoilers();
    // The parts are left alone only for the same message object with an equal signature. A
    // signature of 0 stands for none and never counts as equal, so such a layout is applied each
    // time.
    const bool same = !newPointer && layout.signature != 0 && layout.signature == _layout.signature;
    _message = std::move(message);
    _chat = chat;
    if (!same) {
        // Another side or kind: every part is made again, in the new colours.
        const bool fresh = layout.out != _layout.out || layout.kind != _layout.kind;
        _layout = layout;
        rebuild(fresh ? Message() : before, newPointer || fresh);
    }
    refreshCursor();
    resize(int(std::ceil(_layout.width)), int(std::ceil(_layout.height)));
    updateGeometry();
    // Called even though resize() can lead here through resizeEvent(): a row whose size stays the
    // same gets no such event, yet its parts may have moved.
    placeParts();
    update();
    if (_meta)
        _meta->update();
}

// Goes through the parts one by one: a part the layout lacks is deleted, one whose fixed inputs
// changed is made again, and the rest are updated in place so that their state survives. `before`
// is the content the present parts were made from, or an empty message to force new ones;
// `newPointer` tells that the parts kept must be handed the new message object.
void MessageRow::rebuild(const Message &before, bool newPointer)
{
    const Message &m = *_message;
    const bubble::RowLayout &l = _layout;
    const bool service = l.kind == bubble::RowKind::service;
    // The callbacks given to the parts check this guarded pointer and look up the row's handler
    // when they fire, so a handler set or changed later still takes effect.
    const QPointer<MessageRow> self(this);
    const auto drop = [](auto *&w) {
        delete w;
        w = nullptr;
    };

    if (!service && !l.avatar.isEmpty()) {
        const shared::AvatarSpec spec = shared::AvatarSpec::forUser(_ui, _ui.user(m.senderId), bubble::kAvatarSize);
        if (!_avatar) {
            _avatar = new shared::Avatar(spec, this);
            _avatar->setFileManager(_ui.fileManager());
            _avatar->setAttribute(Qt::WA_TransparentForMouseEvents); // the row opens the profile
        } else {
            _avatar->setSpec(spec);
        }
    } else {
        drop(_avatar);
    }

    if (!service && m.reply) {
        // Replies are compared by value, so a new message object with the same reply keeps its
        // quote.
        if (!_quote || !before.reply || *before.reply != *m.reply) {
            drop(_quote);
            const qint64 id = m.reply->id;
            _quote = new ReplyQuote(
                    _ui, *m.reply, l.out,
                    [self, id] {
                        if (self && self->onJumpTo)
                            self->onJumpTo(id);
                    },
                    this);
        }
    } else {
        drop(_quote);
    }

    if (!service && !l.grid.isEmpty()) {
        QList<Media> visuals;
        for (int i : l.visualIndexes)
            visuals.append(m.media[i]);
        if (!_grid || before.media != m.media || before.state != m.state || _gridWidth != l.gridWidth
            || !(_gridRadii == l.gridRadii)) {
            drop(_grid);
            // The grid counts visuals only, while onOpenMedia expects an index into the message's
            // media. With visual indexes {0, 2}, a click on grid item 1 opens media 2. The list is
            // copied into the callback, so it does not hang on `_layout`.
            const QList<int> indexes = l.visualIndexes;
            _grid = new MediaGrid(
                    _ui, _message, visuals, l.gridWidth,
                    [self, indexes](int i) {
                        if (self && self->onOpenMedia && i >= 0 && i < indexes.size())
                            self->onOpenMedia(indexes[i]);
                    },
                    l.gridRadii, {}, this);
            _gridWidth = l.gridWidth;
            _gridRadii = l.gridRadii;
        } else if (newPointer) {
            _grid->setMedia(_message, visuals);
        }
    } else {
        drop(_grid);
    }

    // Tiles follow the media and their gaps; a changed send state rebuilds them too (the
    // upload ring comes and goes with it).
    const QList<bubble::TileBox> boxes = service ? QList<bubble::TileBox>() : l.tiles;
    // Another message object with the same media (a reaction, an edit, a reload) keeps
    // the tiles: a note loading or playing goes on.
    bool tilesSame = boxes.size() == _tileBoxes.size() && before.media == m.media && before.state == m.state;
    // The rectangles are not compared: a tile that merely moved is kept, and placeParts() takes
    // its place from the layout, not from `_tileBoxes`.
    for (int i = 0; tilesSame && i < boxes.size(); ++i)
        tilesSame = boxes[i].mediaIndex == _tileBoxes[i].mediaIndex && boxes[i].voice == _tileBoxes[i].voice
                && boxes[i].trailingGap == _tileBoxes[i].trailingGap;
    if (!tilesSame) {
        qDeleteAll(_tiles);
        _tiles.clear();
        _tileBoxes = boxes;
        // Created with the first tile the row ever needs and then shared by its later ones, so
        // rows without files do not pay for it.
        if (!boxes.isEmpty() && !_services.files)
            _services = media_tiles::defaultFileServices(_ui, this);
        for (const bubble::TileBox &b : boxes) {
            const Media &media = m.media[b.mediaIndex];
            QWidget *tile = nullptr;
            if (b.voice)
                tile = new VoiceTile(_ui, _message, media, l.out, b.trailingGap, _services, nullptr, {}, this);
            else
                tile = new FileTile(_ui, _message, media, l.out, b.trailingGap, _services, {}, this);
            _tiles.append(tile);
        }
    } else if (newPointer) {
        // `_tiles` runs parallel to `_tileBoxes`, whose mediaIndex finds each tile's media in the
        // new message.
        for (int i = 0; i < _tiles.size(); ++i) {
            const Media &media = m.media[_tileBoxes[i].mediaIndex];
            if (auto *voice = qobject_cast<VoiceTile *>(_tiles[i]))
                voice->setMedia(_message, media);
            else if (auto *file = qobject_cast<FileTile *>(_tiles[i]))
                file->setMedia(_message, media);
        }
    }

    // Large emoji also have a text rectangle, but paintEvent() draws them, so only the bubble kind
    // gets a text widget.
    if (!service && l.kind == bubble::RowKind::bubble && !l.text.isEmpty()) {
        if (!_text)
            _text = new message_text::MessageText(this);
        const auto onLink = [self](const QString &target) {
            if (self && self->onLink)
                self->onLink(target);
        };
        // The text layout made while measuring is used again when there is one; otherwise the
        // content is built from the message with the same trailing gap.
        if (l.textLayout)
            _text->setContent(l.textLayout, onLink);
        else
            _text->setContent(bubble::textContent(m, _ui.theme ? _ui.theme->textSize() : 15, l.textTrailingGap),
                              onLink);
        _text->setMaxWidth(int(std::ceil(l.text.width())));
        _applied.reset(); // the text takes its colours at the next paint
    } else {
        drop(_text);
    }

    if (!service && !m.reactions.isEmpty()) {
        // Large emoji have no bubble behind them, so their chips take the incoming look even on
        // one's own message.
        const bool chipsOut = l.kind == bubble::RowKind::emoji ? false : l.out;
        if (!_chips || _chipsOut != chipsOut || _chipsGap != l.reactionsGap) {
            drop(_chips);
            _chips = new ReactionChips(
                    m.reactions, chipsOut,
                    [self](const QString &emoji) {
                        if (self && self->onReact)
                            self->onReact(emoji);
                    },
                    l.reactionsGap, this);
            _chipsOut = chipsOut;
            _chipsGap = l.reactionsGap;
        } else {
            _chips->setReactions(m.reactions);
        }
    } else {
        drop(_chips);
    }

    if (!service) {
        if (!_meta)
            _meta = new TimeLine(this, this);
        // Parts made above are stacked over older siblings; without this a new grid would cover
        // the time line.
        _meta->raise();
    } else {
        drop(_meta);
    }
    // A child added to a parent already on screen stays hidden until it is shown.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->show();
}

// Runs from paintEvent() when the theme's colours differ from those applied last, or when
// rebuild() has cleared `_applied` after giving the text new content.
void MessageRow::applyColors(const QColors &c)
{
    _applied = c;
    if (_text)
        _text->setColors(_layout.out ? c.bubbleOutText : c.text, _layout.out ? c.linkOut : c.linkIn);
}

// The selection circle opens at the left edge, so only incoming messages make way for it.
// Painting, placing and hit tests all go through this value.
qreal MessageRow::contentShift() const { return _layout.out ? 0 : _slot; }

void MessageRow::placeParts()
{
    // The parts are the row's own children, shifted with the selection slot: a widget
    // between them and the row would be one more per row the list keeps.
    const int shift = int(std::round(contentShift()));
    // In selection mode a tap anywhere toggles the row; the avatar and the time line
    // never take the pointer.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w != _avatar && w != _meta)
            w->setAttribute(Qt::WA_TransparentForMouseEvents, _selecting);
    const auto place = [shift](QWidget *w, const QRectF &r) {
        if (w)
            w->setGeometry(QRect(int(std::floor(r.left())) + shift, int(std::floor(r.top())), int(std::ceil(r.width())),
                                 int(std::ceil(r.height()))));
    };
    const bubble::RowLayout &l = _layout;
    place(_avatar, l.avatar);
    place(_quote, l.quote);
    place(_grid, l.grid);
    // Bounded by both lists, as the widgets and the layout's boxes are separate and may differ in
    // number.
    for (int i = 0; i < _tiles.size() && i < l.tiles.size(); ++i)
        place(_tiles[i], l.tiles[i].rect);
    place(_text, l.text);
    place(_chips, l.reactions);
    place(_meta, l.meta);
}

void MessageRow::setSelecting(bool on)
{
    if (on == _selecting)
        return;
    _selecting = on;
    refreshCursor();
    // Service rows cannot be selected, so their slot stays closed.
    const qreal target = on && _layout.kind != bubble::RowKind::service ? bubble::kSlotWidth : 0;
    if (!common::animationsEnabled()) {
        _slot = target;
        placeParts();
        update();
        return;
    }
    _slotAnim.stop();
    // Starting from the present value lets a switch in mid-animation turn round without a jump.
    _slotAnim.setStartValue(_slot);
    _slotAnim.setEndValue(target);
    _slotAnim.start();
    // The parts must stop or start taking the pointer at once, not at the first animation step
    // that changes the slot.
    placeParts();
}

void MessageRow::setSelected(bool on)
{
    if (on == _selected)
        return;
    _selected = on;
    if (!common::animationsEnabled()) {
        _fill = on ? 1 : 0;
    } else {
        _fillAnim.stop();
        _fillAnim.setStartValue(_fill);
        _fillAnim.setEndValue(on ? 1.0 : 0.0);
        _fillAnim.start();
    }
    animateTint();
}

void MessageRow::setHighlighted(bool on)
{
    if (on == _highlighted)
        return;
    _highlighted = on;
    animateTint();
}

// Clears selection and highlight without animating, for a row about to show another message. The
// animations stop first, or their next step would write over the zeros. Nothing is placed or
// repainted here; the setMessage() that follows does both.
void MessageRow::resetState()
{
    _slotAnim.stop();
    _fillAnim.stop();
    _tintAnim.stop();
    _selecting = _selected = _highlighted = false;
    _slot = _tint = _fill = 0;
}

void MessageRow::animateTint()
{
    if (_layout.kind == bubble::RowKind::service)
        return;
    // The target comes from both flags together: in a light theme, a highlighted row that is
    // deselected goes from 0.14 to 0.16 and not to nothing.
    const double target = bubble::tintOpacity(_selected, _highlighted, QColors::of(this).dark);
    if (!common::animationsEnabled()) {
        _tint = target;
        update();
        return;
    }
    _tintAnim.stop();
    _tintAnim.setDuration(_selected || _highlighted ? bubble::kTintInMs : bubble::kTintOutMs);
    _tintAnim.setStartValue(_tint);
    _tintAnim.setEndValue(target);
    _tintAnim.start();
}

QSize MessageRow::sizeHint() const { return QSize(int(std::ceil(_layout.width)), int(std::ceil(_layout.height))); }

void MessageRow::resizeEvent(QResizeEvent *) { placeParts(); }

void MessageRow::paintEvent(QPaintEvent *)
{
    if (!_message)
        return;
    const QColors &c = QColors::of(this);
    if (!_applied || *_applied != c)
        applyColors(c);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bubble::RowLayout &l = _layout;
    if (l.kind == bubble::RowKind::service) {
        bubble::paintPill(p, l.pill, l.pillText, c);
        return;
    }
    // Drawn before the painter is shifted, so the tint covers the whole row and the circle below
    // stays at the left edge while the content slides.
    if (_tint > 0)
        p.fillRect(rect(), theme::withOpacity(c.accent, _tint));
    if (_slot > 0.5) {
        p.save();
        p.setOpacity(std::min<qreal>(1, _slot / bubble::kSlotWidth));
        // 22 px across and centred in the height: a row 60 px high puts its top at 19.
        const QRectF circle(12, (height() - 22) / 2.0, 22, 22);
        const QColor border = theme::blend(c.textHint, c.accent, _fill);
        p.setPen(QPen(border, 1.8));
        p.setBrush(theme::withOpacity(c.accent, _fill));
        // Half of the 1.8 px pen lies outside the shape it draws, so an inset of 0.9 keeps the
        // outline within the 22 px.
        p.drawEllipse(circle.adjusted(0.9, 0.9, -0.9, -0.9));
        if (_fill > 0)
            icons::paint(p, circle, u"check", theme::withOpacity(c.onAccent, _fill), 15);
        p.restore();
    }
    // From here on, coordinates are those of the layout, shifted just as placeParts() shifts the
    // widgets.
    p.translate(contentShift(), 0);
    // Only the layout's last row of a run has the tail, and only incoming bubbles in a light theme
    // cast a shadow.
    if (l.kind == bubble::RowKind::bubble)
        bubble::paintBubble(p, l.bubble, l.out ? c.bubbleOut : c.bubbleIn, l.radii, l.out, l.last, !c.dark && !l.out,
                            _bubbleCache);
    if (!l.name.isEmpty()) {
        p.setFont(theme::font(14, 600));
        p.setPen(common::nameColor(_ui, this, _message->senderId));
        const QString shown = QFontMetricsF(p.font()).elidedText(l.nameText, Qt::ElideRight, l.name.width());
        p.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    if (!l.forward.isEmpty() && l.forwardLayout) {
        p.setPen(l.out ? c.linkOut : c.linkIn);
        l.forwardLayout->draw(&p, l.forward.topLeft());
    }
    if (l.kind == bubble::RowKind::emoji) {
        p.setFont(theme::emojiFont(l.emojiSize));
        p.setPen(c.text);
        p.drawText(l.text, Qt::AlignCenter, emoji::forLayout(l.emojiText));
    }
    if (!l.failMark.isEmpty())
        icons::paint(p, l.failMark, u"error", c.danger, 20);
}

void MessageRow::updateCursor(const QPointF &pos)
{
    // The hand shows over what reacts: in selection mode the whole row (a tap toggles);
    // otherwise only the avatar, the name and a forward line from a user. Links, the
    // quote, media and the tiles' buttons set their own.
    bool reacts = false;
    if (_message && _layout.kind != bubble::RowKind::service) {
        if (_selecting) {
            reacts = true;
        } else {
            // The shift is taken off to get layout coordinates. It matters outside selection mode
            // as well: while the slot is closing, `_selecting` is already false but the content is
            // still displaced.
            const QString part = _layout.partAt(pos - QPointF(contentShift(), 0));
            reacts = part == u"avatar" || part == u"name"
                    || (part == u"forward" && _message->fwd && _message->fwd->userId != 0);
        }
    }
    if (reacts)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void MessageRow::refreshCursor()
{
    // Asking where the pointer is costs a round trip on some platforms: only a row under
    // it asks.
    if (underMouse())
        updateCursor(mapFromGlobal(QCursor::pos()));
    else if (_selecting && _layout.kind != bubble::RowKind::service)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void MessageRow::mouseMoveEvent(QMouseEvent *e)
{
    updateCursor(e->position());
    QWidget::mouseMoveEvent(e);
}

// Accepting the press makes this row receive the matching release, where the clicks are handled. A
// service row passes the press on to its parent instead.
void MessageRow::mousePressEvent(QMouseEvent *e)
{
    if (_layout.kind == bubble::RowKind::service)
        return QWidget::mousePressEvent(e);
    e->accept();
}

// The right button asks for the context menu in either mode, and buttons other than left and right
// do nothing. A left click in selection mode goes straight to onTap; otherwise the avatar, the
// name and a forward line from a user come first.
void MessageRow::mouseReleaseEvent(QMouseEvent *e)
{
    if (!_message || _layout.kind == bubble::RowKind::service)
        return QWidget::mouseReleaseEvent(e);
    e->accept();
    if (e->button() == Qt::RightButton) {
        if (onContext)
            onContext(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    if (!_selecting) {
        const QString part = _layout.partAt(e->position() - QPointF(contentShift(), 0));
        if ((part == u"avatar" || part == u"name") && onOpenUser)
            return onOpenUser(_message->senderId);
        // A forward line from a user ends the click here even with no handler set, whereas an
        // avatar or name without one falls through to onTap.
        if (part == u"forward" && _message->fwd && _message->fwd->userId != 0) {
            if (onOpenUser)
                onOpenUser(_message->fwd->userId);
            return;
        }
    }
    if (onTap)
        onTap();
}

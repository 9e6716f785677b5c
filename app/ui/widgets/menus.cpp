/*
 * Builds two kinds of menu on top of modal routes: a popup card of actions with an optional
 * reaction bar, and a list of choices in a dialog or sheet. The popup measures its content, places
 * it near a window point, and uses the same rectangles for painting and hit testing. A tap closes
 * the route with the chosen callback as its result, and the completion handler runs it before
 * reporting that the menu has closed. The choice list closes with a row index instead. One
 * progress value drives the popup's fade, scale and barrier.
 */
#include "menus.h"

#include "ui/icons.h"
#include "ui/widgets/controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace menus {

namespace {

// The action card.
constexpr qreal kCardMinWidth = 200;
constexpr qreal kCardMaxWidth = 280;
constexpr qreal kCardPadV = 6;
constexpr qreal kCardRadius = 14;
constexpr qreal kRowPadH = 16;
constexpr qreal kRowPadV = 10.5;
constexpr qreal kRowIcon = 21;
constexpr qreal kRowGap = 14;
constexpr qreal kLabelSize = 15.5;
// The reaction bar.
constexpr qreal kBarPadH = 6;
constexpr qreal kBarPadV = 5;
constexpr qreal kBarRadius = 26;
constexpr qreal kEmojiBox = 40;
constexpr qreal kEmojiFont = 25;
constexpr qreal kEmojiHoverScale = 1.22;
constexpr qreal kMoreGap = 2;
constexpr qreal kMoreBox = 36;
constexpr qreal kBarToCard = 8;
// Shadow of elevation 10 in black at 35 %.
constexpr int kShadowLayers = 8;

const QColor kBarrier(0, 0, 0, 31); // black at 12 %

// Stacks eight translucent rounded rectangles, largest first, all shifted down by 4. The outermost
// grows by 10 with alpha 1, the innermost by 1.25 with alpha 14; because they overlap, the shadow
// is darkest near the edge and fades outwards.
void paintShadow(QPainter &p, const QRectF &r, qreal radius)
{
    p.save();
    p.setPen(Qt::NoPen);
    for (int k = kShadowLayers; k >= 1; --k) {
        const qreal grow = k * 1.25;
        QColor c(0, 0, 0, int(255 * 0.35 * 0.18 * (1.0 - qreal(k) / (kShadowLayers + 1))));
        p.setBrush(c);
        p.drawRoundedRect(r.adjusted(-grow, -grow + 4, grow, grow + 4), radius + grow, radius + grow);
    }
    p.restore();
}

// Starts slowly and speeds up; used for closing, while opening uses the opposite shape.
QEasingCurve easeIn()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(1, 1), QPointF(1, 1));
    return c;
}

} // namespace

// The position in this list is the emoji index used for rectangles, hover scales and taps. The
// index one past the end stands for the more button in the hover state.
const QStringList &quickReactions()
{
    static const QStringList list = {
            QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"),
            QStringLiteral("😂"), QStringLiteral("😮"),
            QStringLiteral("😢"), QStringLiteral("🙏"),
            QStringLiteral("🔥"),
    };
    return list;
}

// Returns the one shared object by reference, so a changed duration applies to animations started
// afterwards.
MenuTimings &menuTimings()
{
    static MenuTimings t;
    return t;
}

// Leaves 8 pixels on both sides of each axis: a 400 by 800 window without insets allows 384 by
// 784. The height never drops below 120, even when the keyboard leaves less room.
QSizeF maxMenuSize(QSizeF window, qreal top, qreal bottom, qreal keyboard)
{
    return {window.width() - 16, std::max(window.height() - top - bottom - keyboard - 16, 120.0)};
}

// Works in window coordinates with an 8-pixel margin. In a 400 by 800 window, a 200 by 300 menu
// asked for at (300, 700) would end at 500 and 1000, past the limits 392 and 792, so it flips both
// ways to (100, 400). Asked for at y = 5 it lies above the limit of 8 and moves to 792 - 300 =
// 492.
QPointF placeMenu(QPointF pos, QSizeF size, QSizeF window, qreal top, qreal bottom, qreal keyboard)
{
    const qreal W = window.width(), H = window.height();
    const qreal w = size.width(), h = size.height();
    qreal x = pos.x();
    if (x + w > W - 8) {
        x = std::max(x - w, 8.0); // open to the left of the point
        if (x + w > W - 8)
            x = W - 8 - w;
    }
    qreal y = pos.y();
    const qreal L = H - bottom - keyboard - 8;
    if (y + h > L)
        y = y - h; // open upwards
    const qreal U = top + 8;
    // Too close to the top (also after opening upwards): placed as low as it fits, which
    // moves a menu opened near the top edge down to the bottom limit.
    if (y < U)
        y = std::max(L - h, U);
    // The left margin is applied last, so a menu too wide for both margins keeps the left one.
    x = std::max(x, 8.0);
    return {x, y};
}

// ---- the context menu ----

MenuRoute::MenuRoute(QPointF position, QList<MenuAction> actions, ReactionOptions reactions, QWidget *parent)
    : common::Route(Kind::Popup, parent),
      _position(position),
      _actions(std::move(actions)),
      _reactions(std::move(reactions))
{
    setObjectName(QStringLiteral("qvContextMenu"));
    setAccessibleName(QStringLiteral("menu"));
    setBarrier(kBarrier, true);
    setMouseTracking(true);
    // One scale per quick reaction; the more button has none and only changes colour on hover.
    for (int i = 0; i < quickReactions().size(); ++i)
        _emojiScale << 1.0;
    // Opening must start from 0 or the first frame would show the full menu; without animations
    // the initial progress is left as it is.
    if (common::animationsEnabled()) {
        _progress = 0;
        animateTo(1, menuTimings().openMs, false);
    }
}

// Sizes are found in a fixed order: card width from the widest label, then row heights from labels
// wrapped at that width, then the bar and the total. A row takes 67 pixels besides its label, so a
// card at its maximum of 280 wraps labels at 213.
void MenuRoute::measure()
{
    const QFont f = theme::font(kLabelSize);
    const QFontMetricsF fm(f);
    qreal widest = 0;
    for (const MenuAction &a : std::as_const(_actions))
        widest = std::max(widest, kRowPadH + kRowIcon + kRowGap + fm.horizontalAdvance(a.label) + kRowPadH);
    const QSizeF limit = maxMenuSize(QSizeF(size()));
    _cardWidth = std::clamp(widest, kCardMinWidth, kCardMaxWidth);
    // Applied after the clamp so a narrow window can push the card below its usual minimum of 200.
    _cardWidth = std::min(_cardWidth, std::max(0.0, limit.width()));
    const qreal labelWidth = std::max(1.0, _cardWidth - (kRowPadH + kRowIcon + kRowGap + kRowPadH));
    _rowHeights.clear();
    _cardHeight = 2 * kCardPadV;
    for (const MenuAction &a : std::as_const(_actions)) {
        const QRectF r = fm.boundingRect(QRectF(0, 0, labelWidth, 1e6), Qt::TextWordWrap, a.label);
        // A label no taller than the icon gives 21 + 21 = 42; a wrapped label makes its own row
        // taller, so the heights are kept per row.
        const qreal h = 2 * kRowPadV + std::max(kRowIcon, std::ceil(r.height()));
        _rowHeights << h;
        _cardHeight += h;
    }
    _barSize = QSizeF();
    if (hasBar()) {
        // Seven emojis give 12 + 280 = 292, and the more button adds 38 for 330, which is wider
        // than the widest card.
        qreal w = 2 * kBarPadH + quickReactions().size() * kEmojiBox;
        if (hasMore())
            w += kMoreGap + kMoreBox;
        _barSize = QSizeF(w, 2 * kBarPadV + kEmojiBox);
    }
    qreal w = std::max(_cardWidth, _barSize.width());
    qreal h = _cardHeight + (hasBar() ? _barSize.height() + kBarToCard : 0);
    _size = QSizeF(std::min(w, std::max(0.0, limit.width())), std::min(h, limit.height()));
}

// Measuring must come first, since placement needs the size. The requested point is in window
// coordinates while painting and hit tests are local, so it is converted unless this widget is the
// window itself.
void MenuRoute::relayout()
{
    measure();
    QPointF local = _position;
    // The mapping takes whole pixels, so the rounding remainder is added back: 100.6 maps as 101
    // and then gets -0.4.
    if (window() && window() != this)
        local = mapFrom(window(), _position.toPoint()) + (_position - _position.toPoint());
    _origin = placeMenu(local, _size, QSizeF(size()));
    update();
}

QStringList MenuRoute::labels() const
{
    QStringList out;
    for (const MenuAction &a : _actions)
        out << a.label;
    return out;
}

QRect MenuRoute::contentRect() const { return QRectF(_origin, _size).toAlignedRect(); }

QRectF MenuRoute::barRect() const
{
    if (!hasBar())
        return {};
    return QRectF(_origin, _barSize);
}

// Shares its left edge with the bar and starts 8 pixels below it, or at the origin when there is
// no bar.
QRectF MenuRoute::cardRect() const
{
    const qreal top = hasBar() ? _barSize.height() + kBarToCard : 0;
    return QRectF(_origin.x(), _origin.y() + top, _cardWidth, _cardHeight);
}

// Adds up the rows above because wrapped labels make heights differ. A bad index gives an empty
// rectangle, which contains no point, so hit tests simply miss.
QRectF MenuRoute::rowRect(int index) const
{
    if (index < 0 || index >= _rowHeights.size())
        return {};
    const QRectF card = cardRect();
    qreal y = card.y() + kCardPadV;
    for (int i = 0; i < index; ++i)
        y += _rowHeights[i];
    return QRectF(card.x(), y, card.width(), _rowHeights[index]);
}

QRectF MenuRoute::emojiRect(int index) const
{
    if (!hasBar() || index < 0 || index >= quickReactions().size())
        return {};
    const QRectF bar = barRect();
    return QRectF(bar.x() + kBarPadH + index * kEmojiBox, bar.y() + kBarPadV, kEmojiBox, kEmojiBox);
}

QRectF MenuRoute::moreRect() const
{
    if (!hasMore())
        return {};
    const QRectF bar = barRect();
    const qreal x = bar.x() + kBarPadH + quickReactions().size() * kEmojiBox + kMoreGap;
    // The button is 4 pixels smaller than an emoji box, so it is moved down by 2 to share its
    // centre line.
    return QRectF(x, bar.y() + kBarPadV + (kEmojiBox - kMoreBox) / 2, kMoreBox, kMoreBox);
}

void MenuRoute::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QColor barrier = barrierColor();
    // The barrier is filled before the transform below, so it fades over the whole widget without
    // scaling with the menu.
    barrier.setAlphaF(barrier.alphaF() * _progress);
    p.fillRect(rect(), barrier);

    // Fades in and grows from 0.9 about the menu's centre.
    const QRectF menu(_origin, _size);
    const qreal scale = 0.9 + 0.1 * _progress;
    p.setOpacity(_progress);
    // Moving the centre to the origin, scaling and moving back keeps the centre fixed; at half
    // progress the scale is 0.95.
    p.translate(menu.center());
    p.scale(scale, scale);
    p.translate(-menu.center());
    // The margin of 24 leaves room for the shadow, which reaches at most 14 pixels below the
    // content.
    p.setClipRect(menu.adjusted(-24, -24, 24, 24));

    if (hasBar()) {
        const QRectF bar = barRect();
        paintShadow(p, bar, kBarRadius);
        p.setPen(Qt::NoPen);
        p.setBrush(c.raised);
        p.drawRoundedRect(bar, kBarRadius, kBarRadius);
        QFont ef = theme::emojiFont(kEmojiFont);
        for (int i = 0; i < quickReactions().size(); ++i) {
            const QRectF r = emojiRect(i);
            p.save();
            p.translate(r.center());
            p.scale(_emojiScale[i], _emojiScale[i]);
            p.translate(-r.center());
            // Drawn inside the scaled state, so the circle behind the current reaction grows
            // together with its emoji.
            if (quickReactions()[i] == _reactions.currentReaction) {
                p.setPen(Qt::NoPen);
                p.setBrush(c.accentSoft);
                p.drawEllipse(r);
            }
            p.setFont(ef);
            p.setPen(c.text);
            p.drawText(r, Qt::AlignCenter, quickReactions()[i]);
            p.restore();
        }
        if (hasMore()) {
            const QRectF r = moreRect();
            p.setPen(Qt::NoPen);
            p.setBrush(_hoverEmoji == int(quickReactions().size()) ? c.divider : c.hover);
            p.drawEllipse(r);
            icons::paint(p, r, u"expand_more", c.textSecondary, 24);
        }
    }

    const QRectF card = cardRect();
    paintShadow(p, card, kCardRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(c.raised);
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
    QPainterPath clip;
    clip.addRoundedRect(card, kCardRadius, kCardRadius);
    p.save();
    // Keeps the highlight of the first and last rows inside the rounded corners; intersecting
    // retains the outer clip as well.
    p.setClipPath(clip, Qt::IntersectClip);
    const QFont lf = theme::font(kLabelSize);
    for (int i = 0; i < _actions.size(); ++i) {
        const MenuAction &a = _actions[i];
        const QRectF r = rowRect(i);
        if (i == _hoverRow || i == _pressRow)
            p.fillRect(r, theme::withOpacity(c.text, i == _pressRow ? 0.10 : 0.05));
        const QColor iconColor = a.danger ? c.danger : c.textSecondary;
        const QColor labelColor = a.danger ? c.danger : c.text;
        const qreal labelLeft = r.x() + kRowPadH + kRowIcon + kRowGap;
        icons::paint(p, QRectF(r.x() + kRowPadH, r.y() + (r.height() - kRowIcon) / 2, kRowIcon, kRowIcon), a.icon,
                     iconColor, kRowIcon);
        p.setFont(lf);
        p.setPen(labelColor);
        // This width equals the card width minus 67, the same as in measuring. Both must change
        // together or labels would wrap differently from the reserved row height.
        p.drawText(QRectF(labelLeft, r.y() + kRowPadV, r.right() - kRowPadH - labelLeft, r.height() - 2 * kRowPadV),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, a.label);
    }
    p.restore();
}

// Takes -1 for nothing hovered. A change of emoji shrinks the old one and enlarges the new one;
// the index of the more button falls outside the scale list, so for it just the repaint happens.
void MenuRoute::setHover(int row, int emoji)
{
    if (row != _hoverRow) {
        _hoverRow = row;
        update();
    }
    if (emoji == _hoverEmoji)
        return;
    const int old = _hoverEmoji;
    _hoverEmoji = emoji;
    auto animateScale = [this](int i, qreal to) {
        if (i < 0 || i >= _emojiScale.size())
            return;
        if (!common::animationsEnabled()) {
            _emojiScale[i] = to;
            return;
        }
        auto *a = new QVariantAnimation(this);
        a->setDuration(menuTimings().hoverMs);
        // Starts from the scale on screen, so an emoji left halfway through growing does not jump.
        a->setStartValue(_emojiScale[i]);
        a->setEndValue(to);
        connect(a, &QVariantAnimation::valueChanged, this, [this, i](const QVariant &v) {
            _emojiScale[i] = v.toReal();
            update();
        });
        a->start(QAbstractAnimation::DeleteWhenStopped);
    };
    animateScale(old, 1.0);
    animateScale(emoji, kEmojiHoverScale);
    update();
}

void MenuRoute::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    int row = -1, emoji = -1;
    for (int i = 0; i < _actions.size(); ++i)
        if (rowRect(i).contains(pos))
            row = i;
    for (int i = 0; i < quickReactions().size() && hasBar(); ++i)
        if (emojiRect(i).contains(pos))
            emoji = i;
    if (hasMore() && moreRect().contains(pos))
        emoji = int(quickReactions().size());
    setHover(row, emoji);
}

void MenuRoute::leaveEvent(QEvent *) { setHover(-1, -1); }

void MenuRoute::mousePressEvent(QMouseEvent *e)
{
    // Remembers the row under the press so that the release can require the same row.
    _pressRow = -1;
    for (int i = 0; i < _actions.size(); ++i)
        if (rowRect(i).contains(e->position()))
            _pressRow = i;
    update();
    common::Route::mousePressEvent(e);
}

void MenuRoute::mouseReleaseEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    // Cleared before any return below, so the pressed highlight ends whatever the release hits.
    const int pressed = std::exchange(_pressRow, -1);
    update();
    // A release outside the content belongs to the base route; one inside is accepted here, even
    // on a gap between the items.
    if (!contentRect().contains(pos.toPoint())) {
        common::Route::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    // Pressing one row and releasing on another runs neither action.
    if (pressed >= 0 && rowRect(pressed).contains(pos)) {
        tapRow(pressed);
        return;
    }
    for (int i = 0; i < quickReactions().size() && hasBar(); ++i) {
        if (emojiRect(i).contains(pos)) {
            tapEmoji(i);
            return;
        }
    }
    if (hasMore() && moreRect().contains(pos))
        tapMore();
}

void MenuRoute::tapRow(int index)
{
    if (index < 0 || index >= _actions.size())
        return;
    choose(_actions[index].onTap);
}

void MenuRoute::tapEmoji(int index)
{
    if (!hasBar() || index < 0 || index >= quickReactions().size())
        return;
    const QString emoji = quickReactions()[index];
    // The handler and emoji are copied into the callback because it runs after the menu has gone
    // and must not reach back into it.
    auto on = _reactions.onReaction;
    choose([on, emoji] { on(emoji); });
}

void MenuRoute::tapMore()
{
    if (!hasMore())
        return;
    choose(_reactions.onMoreReactions);
}

// Passes the callback as the route's result. It has to stay a std::function<void()>, since the
// completion handler looks for exactly that type. Once the menu is leaving or closed, further
// choices are ignored, so a second tap cannot run another action.
void MenuRoute::choose(std::function<void()> then)
{
    if (_leaving || isClosed())
        return;
    // The menu leaves its stack first; the action runs once the route has gone.
    close(std::move(then));
}

void MenuRoute::animateTo(qreal to, int ms, bool closing)
{
    auto *a = new QVariantAnimation(this);
    a->setDuration(ms);
    a->setStartValue(_progress);
    a->setEndValue(to);
    a->setEasingCurve(closing ? easeIn() : QEasingCurve(QEasingCurve::OutCubic));
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _progress = v.toReal();
        update();
    });
    if (closing) {
        // Ending a closing animation hides the route and frees it through the event loop; an
        // opening animation leaves it in place.
        connect(a, &QVariantAnimation::finished, this, [this] {
            hide();
            deleteLater();
        });
    }
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void MenuRoute::leave()
{
    _leaving = true;
    // Clicks during the fade go to what lies beneath instead of the disappearing menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!common::animationsEnabled()) {
        common::Route::leave();
        return;
    }
    animateTo(0, menuTimings().closeMs, true);
}

// The action, if one was chosen, runs before `closed`. A result without a callback, or with an
// empty one, leads straight to `closed`, which may itself be empty.
void showContextMenuThen(QWidget *context, QPointF windowPos, const QList<MenuAction> &actions,
                         const ReactionOptions &reactions, std::function<void()> closed)
{
    auto *route = new MenuRoute(windowPos, actions, reactions);
    common::showModal(context, route, [closed = std::move(closed)](std::any v) {
        if (auto *f = std::any_cast<std::function<void()>>(&v); f && *f)
            (*f)();
        if (closed)
            closed();
    });
}

// Turns the callback form into an awaitable one: the closing callback and the awaiter share one
// state, and the caller resumes after the menu closes. The actions and reactions are taken by
// value so the coroutine owns its copies.
QCoro::Task<> showContextMenu(QWidget *context, QPointF windowPos, QList<MenuAction> actions, ReactionOptions reactions)
{
    auto state = std::make_shared<common::detail::AnyState>();
    auto cb = common::detail::callbackFor(state);
    std::function<void()> closed = [cb] { cb({}); };
    showContextMenuThen(context, windowPos, actions, reactions, std::move(closed));
    common::detail::AnyAwaiter delivered{state};
    co_await delivered;
}

// ---- the choice list ----

namespace {

constexpr qreal kChoicePadH = 22;
constexpr qreal kChoicePadV = 13;
constexpr qreal kChoiceIcon = 24;
constexpr qreal kChoiceGap = 18;

// A choice row whose height follows its wrapped label. Icon, gap and padding take 86 pixels, and
// the current row gives up 36 more for its check mark. In a width of 380, labels therefore get
// 294, or 258 on the current row.
class ChoiceRowView : public QAbstractButton {
public:
    ChoiceRowView(const ChoiceRow &row, QWidget *parent = nullptr)
        : QAbstractButton(parent), _row(row), _font(theme::font(16))
    {
        setText(row.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    const ChoiceRow &row() const { return _row; }
    QSize sizeHint() const override
    {
        // Asks for enough width to keep the label on one line; a narrower layout wraps it and gets
        // the matching height from below.
        const QFontMetricsF fm(_font);
        const int w = int(std::ceil(2 * kChoicePadH + kChoiceIcon + kChoiceGap + fm.horizontalAdvance(_row.label)
                                    + (_row.current ? 12 + kChoiceIcon : 0)));
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const QFontMetricsF fm(_font);
        const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, labelWidth(w)), 1e6), Qt::TextWordWrap, _row.label);
        return int(std::ceil(2 * kChoicePadV + std::max(kChoiceIcon, r.height())));
    }

protected:
    // Used by both measuring and painting, so the text wraps where the height expected it to.
    qreal labelWidth(qreal w) const
    {
        return w - 2 * kChoicePadH - kChoiceIcon - kChoiceGap - (_row.current ? 12 + kChoiceIcon : 0);
    }
    void paintEvent(QPaintEvent *) override
    {
        const QColors &c = QColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown() || common::keyboardFocused(this))
            p.fillRect(rect(), theme::withOpacity(c.text, isDown() ? 0.10 : 0.05));
        const QRectF r(rect());
        icons::paint(p, QRectF(kChoicePadH, (r.height() - kChoiceIcon) / 2, kChoiceIcon, kChoiceIcon), _row.icon,
                     _row.current ? c.accent : c.textSecondary, kChoiceIcon);
        const qreal left = kChoicePadH + kChoiceIcon + kChoiceGap;
        p.setFont(_font);
        p.setPen(c.text);
        p.drawText(QRectF(left, kChoicePadV, labelWidth(r.width()), r.height() - 2 * kChoicePadV),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, _row.label);
        if (_row.current)
            icons::paint(p,
                         QRectF(r.width() - kChoicePadH - kChoiceIcon, (r.height() - kChoiceIcon) / 2, kChoiceIcon,
                                kChoiceIcon),
                         u"check", c.accent, kChoiceIcon);
    }

private:
    ChoiceRow _row;
    QFont _font;
};

} // namespace

// Reports the chosen position rather than the label, so rows with equal labels stay distinct.
// Closing without a choice reports nullopt.
void showChoiceSheetIndex(QWidget *context, const QList<ChoiceRow> &rows, const QString &title,
                          std::function<void(std::optional<int>)> done)
{
    const bool wide = ContextX::wide(context);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("qvChoiceList"));
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, wide ? 18 : 0, 0, 10);
    col->setSpacing(0);
    auto *t = new common::Label(title, theme::font(18, 600), [](const QColors &c) { return c.text; });
    t->setWordWrap(true);
    t->setContentsMargins(int(kChoicePadH), 4, int(kChoicePadH), 10);
    col->addWidget(t);
    for (int i = 0; i < rows.size(); ++i) {
        auto *r = new ChoiceRowView(rows[i]);
        r->setObjectName(QStringLiteral("qvChoice%1").arg(i));
        // The index is captured by value because the loop variable is gone by the time of the
        // click. It travels as an int, the type the completion handler checks for.
        QObject::connect(r, &QAbstractButton::clicked, r, [r, i] { common::closeRoute(r, i); });
        col->addWidget(r);
    }
    QScrollArea *scroll = common::fitScrollArea(list);
    // Wide windows get a dialog 380 wide and others a sheet. The casts give both branches the
    // common base type the conditional needs.
    common::Route *route = wide ? static_cast<common::Route *>(new common::DialogRoute(scroll, 380))
                                : static_cast<common::Route *>(new common::SheetRoute(scroll));
    common::showModal(context, route, [done = std::move(done)](std::any v) {
        if (!done)
            return;
        if (const int *i = std::any_cast<int>(&v))
            done(*i);
        else
            done(std::nullopt);
    });
}

} // namespace menus

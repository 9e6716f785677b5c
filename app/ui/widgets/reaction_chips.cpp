/*
 * Measures, lays out, paints and hit-tests a row of emoji and count chips, and animates it from
 * one set of reactions to the next. Font measurements give a size per chip, flow() breaks the
 * sizes into lines, and the size hints, painting and tap handling all read that same placement. A
 * new set first records the outgoing fill and width under each emoji; then _t runs from 0 to 1
 * while the widths and fills are interpolated from that record. Chip rectangles and reactions are
 * matched by index, so their lists must stay in the same order.
 */
#include "reaction_chips.h"

#include "core/format.h"
#include "ui/widgets/timings.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal kSpacing = 5;
constexpr qreal kPadLeft = 7, kPadRight = 9, kPadV = 3.5, kRadius = 14, kEmojiGap = 4;
constexpr double kIdleFill = 0.14;
constexpr int kAnimationMs = 150;

// The size 15 is repeated in the line height computed by chipSizes(), so the two must change
// together.
QFont emojiFont() { return theme::emojiInText(theme::font(15)); }
QFont countFont() { return theme::font(13, 600); }
} // namespace

namespace reaction_chips {

// An own chip has a solid fill with a white count, except in an outgoing bubble on a dark theme:
// there the fill is white, so the count takes the bubble's colour to stay readable. Other chips
// get a faint tint of the same base colour.
ChipColors colors(const QColors &c, bool out, bool me)
{
    const QColor base = !out ? c.accent : (c.dark ? QColor(Qt::white) : c.accentOut);
    if (me)
        return {base, out && c.dark ? c.bubbleOut : QColor(Qt::white)};
    return {theme::withOpacity(base, kIdleFill), out ? c.bubbleOutText : c.accent};
}

// Greedy line breaking. With a width of 100 and chips 40, 50 and 60 wide, the first two end at 40
// + 5 + 50 = 95, and the third would reach 160, so it opens a second line.
Flow flow(const QList<QSizeF> &sizes, qreal width, qreal trailingGap)
{
    QList<QSizeF> items = sizes;
    // The gap is an ordinary item only 1 high: beside chips it never raises the line, and when it
    // does not fit it wraps onto a line of its own.
    if (trailingGap > 0)
        items.append(QSizeF(trailingGap, 1));
    Flow out;
    QList<QList<int>> lines;
    qreal x = 0;
    for (int i = 0; i < items.size(); ++i) {
        const qreal w = items[i].width();
        // The test for x > 0 lets a chip wider than the limit stand alone and overflow, instead of
        // leaving an empty line before it.
        if (lines.isEmpty() || (x > 0 && x + kSpacing + w > width)) {
            lines.append(QList<int>());
            x = 0;
        } else if (x > 0) {
            x += kSpacing;
        }
        lines.last().append(i);
        x += w;
    }
    qreal y = 0, widest = 0;
    QList<QRectF> rects(items.size());
    for (const QList<int> &line : lines) {
        qreal h = 0;
        for (int i : line)
            h = std::max(h, items[i].height());
        qreal lx = 0;
        for (int i : line) {
            // Lower items are centred in the height of the tallest item on their line.
            rects[i] = QRectF(QPointF(lx, y + (h - items[i].height()) / 2), items[i]);
            lx += items[i].width() + kSpacing;
        }
        // The loop leaves one spacing after the last item, which is taken off here and, for the
        // lines, from y below.
        widest = std::max(widest, lx - kSpacing);
        y += h + kSpacing;
    }
    // The gap's own rectangle is dropped, while the total size still counts it.
    out.chips = rects.mid(0, sizes.size());
    out.size = QSizeF(widest, lines.isEmpty() ? 0 : y - kSpacing);
    return out;
}

QList<QSizeF> chipSizes(const QList<Reaction> &reactions)
{
    QList<QSizeF> sizes;
    if (reactions.isEmpty())
        return sizes;
    // Colour glyphs are costly to measure: each emoji and count text is measured once.
    static QHash<QString, qreal> advances;
    // The prefix keeps apart the widths of one text in the two fonts; without it, whichever was
    // measured first would serve both.
    const auto advance = [](const QString &text, bool emoji) {
        const QString key = (emoji ? u'e' : u'c') + text;
        auto it = advances.constFind(key);
        if (it == advances.constEnd())
            it = advances.insert(key, QFontMetricsF(emoji ? emojiFont() : countFont()).horizontalAdvance(text));
        return *it;
    };
    // The height comes from the fonts and not from the texts, so the chips of one call are equally
    // high.
    const qreal h = std::max(theme::lineHeight(theme::font(15), 1.2), theme::lineHeight(countFont(), 1.2)) + 2 * kPadV;
    for (const Reaction &r : reactions) {
        const qreal w = kPadLeft + advance(r.emoji, true) + kEmojiGap + advance(format::formatCount(r.count), false)
                + kPadRight;
        // Rounded up so that the texts keep their full room: 7 + 18.3 + 4 + 7.6 + 9 = 45.9 becomes
        // 46.
        sizes.append(QSizeF(std::ceil(w), std::ceil(h)));
    }
    return sizes;
}

} // namespace reaction_chips

ReactionChips::ReactionChips(QList<Reaction> reactions, bool out, std::function<void(const QString &)> onReact,
                             qreal trailingGap, QWidget *parent)
    : QWidget(parent), _reactions(std::move(reactions)), _out(out), _onReact(std::move(onReact)), _gap(trailingGap)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on how many lines the chips need at a given width, so layouts are told to
    // ask for it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

QList<QSizeF> ReactionChips::chipSizes() const
{
    QList<QSizeF> sizes = targetSizes();
    if (_t >= 1)
        return sizes;
    for (int i = 0; i < sizes.size(); ++i) {
        const auto before = _before.constFind(_reactions[i].emoji);
        if (before == _before.constEnd())
            continue;
        const QSizeF from = before->size;
        sizes[i] = QSizeF(std::ceil(from.width() + (sizes[i].width() - from.width()) * _t), sizes[i].height());
    }
    return sizes;
}

void ReactionChips::setReactions(QList<Reaction> reactions)
{
    // An unchanged list must not restart the animation.
    if (reactions == _reactions)
        return;
    _before.clear();
    const QColors &c = QColors::of(this);
    const QList<QSizeF> sizes = chipSizes();
    for (int i = 0; i < _reactions.size(); ++i)
        _before.insert(_reactions[i].emoji, {reaction_chips::colors(c, _out, _reactions[i].me).fill, sizes[i]});
    // Replaced only after the record above is complete, since that loop reads the old reactions.
    _reactions = std::move(reactions);
    if (!common::animationsEnabled()) {
        _t = 1;
    } else {
        if (!_anim) {
            _anim = new QVariantAnimation(this);
            _anim->setStartValue(0.0);
            _anim->setEndValue(1.0);
            _anim->setDuration(kAnimationMs);
            connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                _t = v.toDouble();
                // The widths change with each step, and with them perhaps the line breaks, so the
                // parent layout has to ask for the size again.
                updateGeometry();
                update();
            });
        }
        // A running animation ignores start(), so it is stopped first and then plays its full
        // length.
        _anim->stop();
        _t = 0;
        _anim->start();
    }
    updateGeometry();
    update();
}

QList<QSizeF> ReactionChips::targetSizes() const { return reaction_chips::chipSizes(_reactions); }

// The limit only enters sizeHint(); heightForWidth() and chipRects() break lines at the width they
// are given.
void ReactionChips::setMaxWidth(int w)
{
    _maxWidth = w;
    updateGeometry();
}

int ReactionChips::heightForWidth(int width) const
{
    return int(std::ceil(reaction_chips::flow(chipSizes(), width, _gap).size.height()));
}

QSize ReactionChips::sizeHint() const { return reaction_chips::flow(chipSizes(), _maxWidth, _gap).size.toSize(); }

QList<QRectF> ReactionChips::chipRects() const { return reaction_chips::flow(chipSizes(), width(), _gap).chips; }

void ReactionChips::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    const QList<QRectF> rects = chipRects();
    for (int i = 0; i < _reactions.size(); ++i) {
        const Reaction &r = _reactions[i];
        const auto colors = reaction_chips::colors(c, _out, r.me);
        const QRectF box = rects[i];
        QColor fill = colors.fill;
        if (_t < 1) {
            if (const auto before = _before.constFind(r.emoji); before != _before.constEnd()) {
                fill = theme::blend(before->fill, colors.fill, _t);
                // The alpha is interpolated on its own: from 1 to 0.14, halfway gives 0.57.
                fill.setAlphaF(before->fill.alphaF() + (colors.fill.alphaF() - before->fill.alphaF()) * _t);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, kRadius, kRadius);
        const qreal ew = QFontMetricsF(emojiFont()).horizontalAdvance(r.emoji);
        p.setFont(emojiFont());
        p.setPen(c.text);
        // drawText() clips to its rectangle, so one pixel beyond the measured advance is allowed
        // for the glyph.
        p.drawText(QRectF(box.left() + kPadLeft, box.top(), ew + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   r.emoji);
        p.setFont(countFont());
        p.setPen(colors.count);
        // This rectangle reaches past the chip's right edge, which does no harm to left-aligned
        // text and keeps the count from being clipped.
        p.drawText(QRectF(box.left() + kPadLeft + ew + kEmojiGap, box.top(), box.width(), box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, format::formatCount(r.count));
    }
}

void ReactionChips::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && _onReact) {
        const QList<QRectF> rects = chipRects();
        for (int i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(e->position())) {
                e->accept();
                // Copied because the callback may lead to setReactions(), which replaces the list
                // the string lives in.
                const QString emoji = _reactions[i].emoji;
                _onReact(emoji);
                return;
            }
        }
    }
    // Other buttons and releases between the chips go to the base class, which ignores them so
    // that the parent can have them.
    QWidget::mouseReleaseEvent(e);
}

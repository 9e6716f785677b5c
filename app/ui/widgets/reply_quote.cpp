/*
 * Measures and paints the quoted block of a reply and reports taps on it. The constructor decodes
 * the picture and looks up the sender's name once; size hints and painting then work from these
 * stored values. The measuring function and the paint handler use the same paddings, fonts and
 * line heights and must change together, or the texts are cut or leave a gap. A deleted message
 * loses its name line, its hand cursor and its tap, and keeps only a fainter label.
 */
#include "reply_quote.h"

#include "core/client.h"
#include "core/format.h"
#include "core/message_kinds.h"
#include "ui/theme.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/name_colors.h"
#include "ui/widgets/thumbnails.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// kAbove and kBelow are empty space outside the tinted box, though inside the widget's height.
constexpr qreal kBar = 3, kRadius = 7, kAbove = 2, kBelow = 5;
constexpr qreal kPadLeft = 8, kPadRight = 8, kPadTop = 4, kPadBottom = 5;
constexpr qreal kThumb = 34, kThumbRadius = 5, kThumbGap = 8;
constexpr double kFillOpacity = 0.11;

QFont nameFont() { return theme::font(13.5, 600); }
QFont labelFont() { return theme::font(14); }
} // namespace

namespace reply_quote {

QString label(const ReplyInfo &reply)
{
    // Checked first, so a deleted message shows this label even if its text is still present.
    if (reply.deleted)
        return format::tr(QStringLiteral("Сообщение удалено"), QStringLiteral("Deleted message"));
    if (!reply.text.isEmpty()) {
        QString t = reply.text;
        // The label gets a single line, so line breaks become spaces.
        return t.replace(u'\n', u' ');
    }
    return message_kinds::facts(reply.type).quoteLabel.text();
}

// With a picture, a text 100 wide and an inner height of 36, the width is 3 + 8 + 42 + 100 + 8 =
// 161 and the height 2 + 4 + 36 + 5 + 5 = 52.
QSizeF size(const ReplyInfo &reply, const QString &senderName, bool hasThumb)
{
    const qreal nameLine = theme::lineHeight(nameFont(), 1.25);
    const qreal labelLine = theme::lineHeight(labelFont(), 1.3);
    qreal textW = QFontMetricsF(labelFont()).horizontalAdvance(label(reply));
    qreal textH = labelLine;
    if (!reply.deleted && !senderName.isEmpty()) { // no blank line for a sender without a name
        textW = std::max(textW, QFontMetricsF(nameFont()).horizontalAdvance(senderName));
        textH += nameLine;
    }
    const qreal thumbW = hasThumb ? kThumb + kThumbGap : 0;
    // The picture sets the least inner height, so a lone label beside it does not shrink the box
    // below 34 plus padding.
    const qreal inner = std::max(textH, hasThumb ? kThumb : 0);
    return QSizeF(kBar + kPadLeft + thumbW + textW + kPadRight, kAbove + kPadTop + inner + kPadBottom + kBelow);
}

// Leaves 24 for the text: 43 in all without a picture, 85 with one.
qreal minimumWidth(bool hasThumb) { return kBar + kPadLeft + kPadRight + (hasThumb ? kThumb + kThumbGap : 0) + 24; }

} // namespace reply_quote

ReplyQuote::ReplyQuote(UiContext ui, ReplyInfo reply, bool out, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), _ui(ui), _reply(std::move(reply)), _out(out), _onTap(std::move(onTap))
{
    // Missing, empty or undecodable bytes leave the image null, and then neither measuring nor
    // painting reserves room for it.
    if (const auto bytes = common::tinyThumb(_reply.thumb); bytes && !bytes->isEmpty())
        _thumb = QImage::fromData(*bytes);
    if (!_reply.deleted) {
        // The client's name has its fallbacks for users it does not know yet.
        _name = _ui.client ? _ui.client->userName(_reply.senderId) : QString();
        setCursor(Qt::PointingHandCursor);
    }
}

// Colours the bar, the tint of the box and the sender's name alike. An outgoing bubble uses one
// accent for them, whoever is quoted.
QColor ReplyQuote::barColor() const
{
    const QColors &c = QColors::of(this);
    return _out ? c.accentOut : common::nameColor(_ui, this, _reply.senderId);
}

QSize ReplyQuote::sizeHint() const
{
    const QSizeF s = reply_quote::size(_reply, _name, !_thumb.isNull());
    // Rounded up, since a width even a fraction short would make paintEvent() elide a text that
    // was measured to fit.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

QSize ReplyQuote::minimumSizeHint() const
{
    // Both possible widths are whole numbers, so the cast loses nothing. The height stays that of
    // sizeHint() because narrow texts are elided, not wrapped.
    return QSize(int(reply_quote::minimumWidth(!_thumb.isNull())), sizeHint().height());
}

void ReplyQuote::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    const QColor bar = barColor();
    const QRectF box(0, kAbove, width(), height() - kAbove - kBelow);
    QPainterPath clip;
    clip.addRoundedRect(box, kRadius, kRadius);
    // The clip rounds the tint and the bar together; a bar 3 wide could not follow a corner radius
    // of 7 by itself.
    p.setClipPath(clip);
    p.fillRect(box, theme::withOpacity(bar, kFillOpacity));
    p.fillRect(QRectF(box.left(), box.top(), kBar, box.height()), bar);
    p.setClipping(false);

    qreal x = kBar + kPadLeft;
    const qreal top = box.top() + kPadTop;
    if (!_thumb.isNull()) {
        const QRectF r(x, top, kThumb, kThumb);
        QPainterPath round;
        round.addRoundedRect(r, kThumbRadius, kThumbRadius);
        // Saving and restoring confines the round clip to the picture; otherwise the texts would
        // be clipped away with it.
        p.save();
        p.setClipPath(round);
        media_tiles::drawCover(p, r, _thumb);
        p.restore();
        x += kThumb + kThumbGap;
    }
    // Kept at 0 or more for a widget squeezed below its minimum width.
    const qreal textW = std::max<qreal>(0, width() - x - kPadRight);
    const QColor textColor = _out ? c.bubbleOutText : c.text;
    qreal y = top;
    // Must be the same condition as in reply_quote::size(), which adds the height of this line.
    // Without a name, the label moves up to the top.
    if (!_reply.deleted && !_name.isEmpty()) {
        const qreal line = theme::lineHeight(nameFont(), 1.25);
        p.setFont(nameFont());
        p.setPen(bar);
        p.drawText(QRectF(x, y, textW, line), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont()).elidedText(_name, Qt::ElideRight, textW));
        y += line;
    }
    const qreal line = theme::lineHeight(labelFont(), 1.3);
    p.setFont(labelFont());
    p.setPen(theme::withOpacity(textColor,
                                _reply.deleted ? reply_quote::kDeletedLabelOpacity : reply_quote::kLabelOpacity));
    p.drawText(QRectF(x, y, textW, line), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(labelFont()).elidedText(reply_quote::label(_reply), Qt::ElideRight, textW));
}

void ReplyQuote::mouseReleaseEvent(QMouseEvent *e)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // letting go outside calls the tap off.
    if (e->button() == Qt::LeftButton && !_reply.deleted && _onTap && rect().contains(e->position().toPoint())) {
        e->accept();
        _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

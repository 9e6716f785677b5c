/*
 * Measures, lays out and paints the grid rows and the entry rows. listRowHeight() reserves a row's
 * height without a widget, using the same paddings, text blocks and entryHeight() by which ListRow
 * places and paints its content, so these have to change together. A ListRow holds a child tile
 * when its message yields media for the list, and otherwise paints the link and text itself.
 * Presses on the row and on its tile share one timer, which tells a tap from a long press.
 */
#include "shared_media_rows.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/text_block.h"
#include "ui/widgets/voice_tile.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace details {

namespace {

constexpr int kPadV = 10;
constexpr int kMetaGap = 4;
constexpr int kLinkTextGap = 2;

QFont linkFont() { return theme::font(15); }
QFont textFont() { return theme::font(13.5); }
QFont metaFont() { return theme::font(12.5); }

QString inChatText() { return format::tr(QStringLiteral("в чате"), QStringLiteral("in chat")); }

// Rounded up so that the reserved line is never lower than the font.
int metaHeight() { return int(std::ceil(QFontMetricsF(metaFont()).height())); }

// Measuring and painting both take their block from here and from textBlock(), which keeps the
// reserved height and the drawn text in agreement.
shared::TextBlock linkBlock(const QString &link) { return {link, linkFont(), 0, 2}; }
shared::TextBlock textBlock(const QString &text) { return {oneLine(text), textFont(), 0, 2}; }

// The entry's own part of the row (tile or texts), at the inner width.
int entryHeight(ListKind kind, const Message &message, int inner)
{
    // A files or voice entry without media falls through to the text height below, just as ListRow
    // then has no tile and paints the text.
    if (kind == ListKind::files)
        if (const std::optional<Media> m = fileRowMedia(message))
            return int(std::ceil(media_tiles::fileTileHeight(*m, inner)));
    if (kind == ListKind::voice)
        if (voiceRowMedia(message))
            return int(std::ceil(media_tiles::voiceTileSize().height()));
    int h = 0;
    if (kind == ListKind::links)
        if (const std::optional<QString> link = firstLink(message.text))
            h += int(std::ceil(shared::measureText(linkBlock(*link), inner).height())) + kLinkTextGap;
    if (!message.text.isEmpty())
        h += int(std::ceil(shared::measureText(textBlock(message.text), inner).height()));
    return h;
}

} // namespace

// ---- GridRow ----

GridRow::GridRow(const UiContext &ctx, const QList<pages::ViewerItem> &items, int first, const GridGeometry &g,
                 std::function<void(int)> onOpen, QWidget *parent)
    : QWidget(parent)
{
    // The last row may be short: with 10 items and 4 columns, the row from 8 holds only tiles 8
    // and 9.
    const int last = std::min<int>(int(items.size()), first + g.columns);
    for (int i = first; i < last; ++i) {
        // The tile reports its index in the whole `items` list, not its column.
        auto *tile = new VisualTile(
                ctx, items[i].message, items[i].media, [onOpen, i] { onOpen(i); }, media_grid::Corners{}, {}, this);
        tile->setObjectName(QStringLiteral("tile.%1").arg(i));
        const int col = i - first;
        // With a side of 117.5 and a gap of 2, the first tiles span 2 to 120 and 122 to 239: their
        // widths differ by a pixel while the gap stays 2.
        const qreal x = kTileGap + col * (g.side + kTileGap);
        // Whole pixels from the running edges, so the gaps stay even across a row.
        const int left = int(std::round(x)), right = int(std::round(x + g.side));
        tile->setGeometry(left, kTileGap, right - left, int(std::round(g.side)));
        _tiles.append(tile);
    }
}

// ---- ListRow ----

int listRowHeight(ListKind kind, const Message &message, int width, bool last)
{
    // Held to at least 1 so that a very narrow row never passes a zero or negative width to the
    // measuring.
    const int inner = std::max(1, width - 2 * kRowIndent);
    // From top to bottom: padding, entry, gap, meta line, padding, and one pixel for the divider,
    // which the last row lacks.
    return kPadV + entryHeight(kind, message, inner) + kMetaGap + metaHeight() + kPadV + (last ? 0 : 1);
}

// `message` must not be null, since its fields are read at once. The parameter is moved from in
// the initialiser list, so the body goes through `_message`.
ListRow::ListRow(ListKind kind, MessagePtr message, const RowServices &services, bool last, QWidget *parent)
    : QWidget(parent), _kind(kind), _message(std::move(message)), _services(services), _last(last)
{
    setObjectName(QStringLiteral("row.%1").arg(_message->id));
    const QClient *client = _services.ctx.client;
    _meta = (client ? client->userName(_message->senderId) : QString()) + QStringLiteral(" · ")
            + format::formatFullDate(_message->time());
    if (kind == ListKind::files)
        if (const std::optional<Media> m = fileRowMedia(*_message))
            _tile = new FileTile(_services.ctx, _message, *m, false, 0, _services.files, {}, this);
    if (kind == ListKind::voice)
        if (const std::optional<Media> m = voiceRowMedia(*_message))
            _tile = new VoiceTile(_services.ctx, _message, *m, false, 0, _services.files, nullptr, {}, this);
    if (kind == ListKind::links)
        _link = firstLink(_message->text);
    if (_tile) {
        _tile->setObjectName(QStringLiteral("tile"));
        // The tile covers part of the row and gets the mouse events there; the filter lets the row
        // time long presses on it as well.
        _tile->installEventFilter(this);
    }
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    // The flag is raised before the message is shown, so the release that follows is known to
    // belong to a spent press.
    connect(&_longPress, &QTimer::timeout, this, [this] {
        _longFired = true;
        if (_services.showInChat)
            _services.showInChat(_message->id);
    });
}

QRectF ListRow::inChatRect() const
{
    const QFontMetricsF fm(metaFont());
    const qreal w = fm.horizontalAdvance(inChatText());
    // Counted up from the bottom edge: in a row 80 high with a divider and a meta line of 15, it
    // is 80 - 1 - 10 - 15 = 54.
    const qreal y = height() - (_last ? 0 : 1) - kPadV - metaHeight();
    return QRectF(width() - kRowIndent - w, y, w, metaHeight());
}

QRectF ListRow::linkRect() const
{
    if (!_link)
        return {};
    const qreal inner = std::max(1, width() - 2 * kRowIndent);
    // Painting and hit testing both use this rectangle, so the area that reacts is the measured
    // link and not the full width of the row.
    return QRectF(QPointF(kRowIndent, kPadV), shared::measureText(linkBlock(*_link), inner));
}

void ListRow::resizeEvent(QResizeEvent *)
{
    if (!_tile)
        return;
    const int inner = std::max(1, width() - 2 * kRowIndent);
    const int h = entryHeight(_kind, *_message, inner);
    // A voice tile keeps its own width and only shrinks when the row is narrower; other tiles fill
    // the inner width.
    const int w
            = _kind == ListKind::voice ? std::min(inner, int(std::ceil(media_tiles::voiceTileSize().width()))) : inner;
    _tile->setGeometry(kRowIndent, kPadV, w, h);
}

void ListRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColors &c = QColors::of(this);
    const qreal inner = std::max(1, width() - 2 * kRowIndent);
    if (!_tile) {
        qreal y = kPadV;
        if (_link) {
            const QRectF r = linkRect();
            shared::drawText(p, r, linkBlock(*_link), c.accent);
            // The text follows below the link; without a link it starts at the top padding.
            y = r.bottom() + kLinkTextGap;
        }
        if (!_message->text.isEmpty()) {
            const shared::TextBlock block = textBlock(_message->text);
            shared::drawText(p, QRectF(QPointF(kRowIndent, y), shared::measureText(block, inner)), block,
                             c.textSecondary);
        }
    }
    const QRectF chat = inChatRect();
    const QFont meta = metaFont();
    p.setFont(meta);
    p.setPen(c.accent);
    p.drawText(chat, Qt::AlignRight | Qt::AlignVCenter, inChatText());
    // Sender and date get what is left of "in chat", less 8 pixels. In a very narrow row the width
    // stops at zero instead of turning negative.
    const QRectF line(kRowIndent, chat.top(), std::max<qreal>(0, chat.left() - 8 - kRowIndent), chat.height());
    p.setPen(c.textHint);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(meta).elidedText(_meta, Qt::ElideRight, line.width()));
    if (!_last)
        p.fillRect(QRectF(kRowIndent, height() - 1, width() - kRowIndent, 1), c.divider);
}

void ListRow::pressStarted()
{
    _longFired = false;
    _longPress.start();
}

bool ListRow::pressEnded()
{
    _longPress.stop();
    // Reading the flag also clears it, so one long press swallows one release.
    return std::exchange(_longFired, false);
}

void ListRow::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        pressStarted();
}

void ListRow::mouseReleaseEvent(QMouseEvent *e)
{
    // The order matters: releasing another button leaves the timer running, while a left release
    // stops it through pressEnded() even when the pointer has left the row.
    if (e->button() != Qt::LeftButton || pressEnded() || !rect().contains(e->position().toPoint()))
        return;
    const QPointF at = e->position();
    // The target is widened by 6 pixels on each side, and it is tested before the link, so it wins
    // where the two meet.
    if (inChatRect().adjusted(-6, -6, 6, 6).contains(at)) {
        if (_services.showInChat)
            _services.showInChat(_message->id);
        return;
    }
    if (_link && linkRect().contains(at) && _services.openLink)
        _services.openLink(linkTarget(*_link));
}

bool ListRow::eventFilter(QObject *watched, QEvent *e)
{
    // The tile takes its own taps; a long press on it still shows the message, and the
    // release that ends such a press must not also open the file or play the note.
    if (watched == _tile) {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            pressStarted();
        else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
            return pressEnded();
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace details

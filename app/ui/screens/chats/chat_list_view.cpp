/*
 * Shows the chat rows, turns mouse input into taps and menu requests, and paints tiles through a
 * cache of pixmaps. The view holds the state that is not in the model: hovered and pressed row,
 * wide layout and the running selection fade. For a chat row the delegate collects that state into
 * a TileStyle, asks the model for the row's version, and copies the kept pixmap if version, style
 * and size all match; otherwise it paints the tile and keeps the result. Rows in a selection fade
 * bypass the cache, and the archive entry is painted afresh each time.
 */
#include "chat_list_view.h"
#include "row_cache.h"

#include "ui/screens/chats/chat_list_model.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QMouseEvent>
#include <QVariantAnimation>
#include <QPainter>
#include <QScrollBar>

namespace chats {

namespace {
// Rows kept as pixmaps: the screen in view and one either way, so that scrolling back
// copies them; a row is 350 to 500 KiB at pixel ratio 2, and a fixed 64 rows kept six
// screens of a 740-pixel window. At least this many, for a view not laid out yet.
constexpr int kMinCachedRows = 16;
constexpr int kCachedScreens = 3;
// The selection fill's change.
constexpr int kSelectionMs = 200;
} // namespace

ChatListView::ChatListView(QWidget *parent)
    : QListView(parent), _overlay(new QScrollBar(Qt::Vertical, this)), _selection(new QVariantAnimation(this))
{
    _selection->setStartValue(0.0);
    _selection->setEndValue(1.0);
    _selection->setDuration(kSelectionMs);
    // Every frame repaints the viewport. The last frame's repaint runs after the animation has
    // stopped, so the rows then go back to their ordinary, cacheable look.
    connect(_selection, &QVariantAnimation::valueChanged, viewport(), [this] { viewport()->update(); });
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own selection stays off; the highlighted chat comes from the model's SelectedRole.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    _overlay->setObjectName(QStringLiteral("listScrollBar"));
    _overlay->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 2px 2px 0; }"
                           "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 110); border-radius: 3px; "
                           "min-height: 32px; }"
                           "QScrollBar::handle:vertical:hover { background: rgba(128, 128, 128, 170); }"
                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    // The built-in bar is hidden but still does the scrolling, and the overlay mirrors it. The
    // two-way valueChanged connection does not loop, because a scroll bar signals only when its
    // value really changes.
    QScrollBar *inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, _overlay, [this](int min, int max) {
        _overlay->setRange(min, max);
        _overlay->setPageStep(verticalScrollBar()->pageStep());
        // The end padding alone is nothing to scroll for.
        _overlay->setVisible(max - _endPadding > min);
    });
    connect(inner, &QScrollBar::valueChanged, _overlay, &QScrollBar::setValue);
    connect(_overlay, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    _overlay->hide();
}

void ChatListView::resizeEvent(QResizeEvent *e)
{
    QListView::resizeEvent(e);
    // The overlay lies on the right 8 pixels above the viewport, so the rows keep the full width.
    // It is no part of Qt's layout and must be placed again on every resize.
    _overlay->setGeometry(width() - 8, 0, 8, height());
    _overlay->raise();
}

void ChatListView::animateSelection(std::optional<qint64> from, std::optional<qint64> to)
{
    if (from == to)
        return;
    _selFrom = from;
    _selTo = to;
    _selection->stop();
    // With animations off nothing runs, selectionAmount() gives -1, and the rows show their final
    // state at once.
    if (common::animationsEnabled())
        _selection->start();
}

qreal ChatListView::selectionAmount(qint64 chatId) const
{
    // -1 means that the row is not fading. While the fade runs, the two rows mirror each other: at
    // t = 0.25 the newly selected chat gets 0.25 and the previous one 0.75.
    if (_selection->state() != QAbstractAnimation::Running)
        return -1;
    const qreal t = _selection->currentValue().toReal();
    if (_selTo && *_selTo == chatId)
        return t;
    if (_selFrom && *_selFrom == chatId)
        return 1 - t;
    return -1;
}

void ChatListView::setEndPadding(int px)
{
    if (_endPadding == px)
        return;
    _endPadding = px;
    updateGeometries();
}

void ChatListView::setWide(bool wide)
{
    if (_wide == wide)
        return;
    _wide = wide;
    // Row height depends on the wide flag through sizeHint(), so a repaint alone would leave the
    // old heights.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void ChatListView::updateGeometries()
{
    // The base class computes the range afresh, so the padding is added once per call and does not
    // pile up. With 3000 pixels of rows in a 740-pixel viewport, the maximum of 2260 becomes 2340
    // for a padding of 80.
    QListView::updateGeometries();
    // The free space after the last row scrolls with the rows.
    QScrollBar *bar = verticalScrollBar();
    if (model() && model()->rowCount() > 0)
        bar->setRange(0, std::max(0, bar->maximum() + _endPadding));
}

void ChatListView::setHovered(const QModelIndex &i)
{
    if (QModelIndex(_hovered) == i)
        return;
    // Only the row left and the row entered are repainted; moving within one row returns above.
    const QModelIndex old = _hovered;
    _hovered = i;
    if (old.isValid())
        update(old);
    if (i.isValid())
        update(i);
}

void ChatListView::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex i = indexAt(e->position().toPoint());
    // The base handler is not called, so Qt's own press handling stays out. A left press on empty
    // space stores an invalid index, which a later release cannot turn into a tap.
    if (e->button() == Qt::LeftButton) {
        _pressed = i;
        if (i.isValid())
            update(i);
    } else if (e->button() == Qt::RightButton && _menuEnabled && i.isValid()) {
        Q_EMIT menuRequested(i, e->globalPosition().toPoint());
    }
    e->accept();
}

void ChatListView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QModelIndex pressed = _pressed;
    // Cleared before the repaint is requested, so the row is painted without its pressed look. A
    // tap needs the release on the same row as the press; dragging to another row cancels it.
    _pressed = QModelIndex();
    if (pressed.isValid())
        update(pressed);
    const QModelIndex i = indexAt(e->position().toPoint());
    if (i.isValid() && i == pressed)
        Q_EMIT tapped(i);
    e->accept();
}

// Qt sends the second press of a quick pair as a double click. Treating it as a press lets two
// fast clicks give two taps.
void ChatListView::mouseDoubleClickEvent(QMouseEvent *e) { mousePressEvent(e); }

void ChatListView::mouseMoveEvent(QMouseEvent *e)
{
    setHovered(indexAt(e->position().toPoint()));
    e->accept();
}

void ChatListView::leaveEvent(QEvent *e)
{
    setHovered({});
    QListView::leaveEvent(e);
}

ChatTileDelegate::ChatTileDelegate(ChatListView *view, std::function<FileManager *()> files, bool compact)
    : QStyledItemDelegate(view), _view(view), _files(std::move(files)), _compact(compact)
{}

TileStyle ChatTileDelegate::styleFor(const QModelIndex &index) const
{
    TileStyle s;
    s.wide = _view->wide();
    s.compact = _compact;
    s.selected = index.data(ChatListModel::SelectedRole).toBool();
    s.hovered = index == _view->hoveredIndex();
    s.pressed = index == _view->pressedIndex();
    s.selection = _view->selectionAmount(index.data(ChatListModel::ChatIdRole).toLongLong());
    return s;
}

QImage ChatTileDelegate::photoFor(const shared::AvatarSpec &spec, std::optional<qint64> chatId) const
{
    FileManager *files = _files ? _files() : nullptr;
    QPointer<QWidget> vp = _view->viewport();
    // The callback may run after the view or the delegate is gone, so it holds guarded pointers
    // and checks them. Without a chat id it cannot tell which row holds the photo and drops all of
    // them.
    QPointer<const ChatTileDelegate> self(this);
    return shared::avatarPhoto(spec, files, _view, [vp, self, chatId] {
        // The row painted before the photo was ready shows the initials: paint it again.
        // Only that one: a photo arriving for a row scrolled into view must not repaint
        // every row kept.
        if (self) {
            if (chatId)
                self->_rows.remove(*chatId);
            else
                self->_rows.clear();
        }
        if (vp)
            vp->update();
    });
}

int ChatTileDelegate::styleBits(const TileStyle &s)
{
    // Packs the flags into one number for comparison: wide and selected alone give 1 + 4 = 5. The
    // fade amount is left out because fading rows are not kept. A new flag that changes the look
    // needs its own bit here, or stale pixmaps would be reused.
    return int(s.wide) | int(s.compact) << 1 | int(s.selected) << 2 | int(s.hovered) << 3 | int(s.pressed) << 4;
}

void ChatTileDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QColors &c = QColors::of(_view);
    const TileStyle s = styleFor(index);
    p->save();
    if (index.data(ChatListModel::IsArchiveRole).toBool()) {
        paintArchiveRow(*p, option.rect, index.data(ChatListModel::ArchiveRole).value<ArchiveRowView>(), s, c);
    } else {
        const qint64 id = index.data(ChatListModel::ChatIdRole).toLongLong();
        const QVariant version = index.data(ChatListModel::VersionRole);
        // Colours are baked into the pixmaps, so a changed palette makes every kept row useless.
        if (!(c == _rowsPalette)) {
            _rows.clear();
            _rowsPalette = c;
        }
        const int bits = styleBits(s);
        // Rows whose fill is animating are painted each frame, not kept.
        const bool animating = s.selection >= 0;
        // A row without a version, or one that is fading, skips the lookup and is painted directly
        // below.
        auto hit = version.isValid() && !animating ? _rows.constFind(id) : _rows.constEnd();
        if (hit != _rows.constEnd() && hit->version == version.toULongLong() && hit->styleBits == bits
            && hit->size == option.rect.size()) {
            // The chat may have moved since its pixmap was made; the refreshed row number keeps
            // the eviction distances right.
            hit->row = index.row();
            p->drawPixmap(option.rect.topLeft(), hit->pixmap);
            p->restore();
            return;
        }
        const ChatTileView v = index.data(ChatListModel::TileRole).value<ChatTileView>();
        shared::AvatarSpec spec = v.avatar;
        spec.size = _compact ? 46 : 54;
        const QImage photo = photoFor(spec, id);
        if (!version.isValid() || animating) {
            paintChatTile(*p, option.rect, v, s, c, photo.isNull() ? nullptr : &photo);
        } else {
            const qreal dpr = _view->devicePixelRatioF();
            // The pixmap has physical pixels while painting uses logical ones: a 360 by 72 row at
            // ratio 2 takes 720 by 144 pixels, about 405 KiB at four bytes each.
            QPixmap pm(option.rect.size() * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the pixmap is drawn and stored.
                QPainter pp(&pm);
                paintChatTile(pp, QRectF(QPointF(0, 0), QSizeF(option.rect.size())), v, s, c,
                              photo.isNull() ? nullptr : &photo);
            }
            p->drawPixmap(option.rect.topLeft(), pm);
            // A 740-pixel viewport with 72-pixel rows gives 10 + 1 = 11 rows a screen, so 33 are
            // kept. The lower bound of 1 prevents a division by zero.
            const int perScreen = _view->viewport()->height() / std::max(1, option.rect.height()) + 1;
            // Repainting a row that is already kept replaces its entry and must not push another
            // one out.
            if (_rows.size() >= std::max(kMinCachedRows, kCachedScreens * perScreen) && !_rows.contains(id))
                evictFarthest(_rows, index.row(), [](qint64, const CachedRow &r) { return r.row; });
            _rows.insert(id, {version.toULongLong(), bits, option.rect.size(), pm, index.row()});
        }
    }
    p->restore();
}

QSize ChatTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only the layout flags are set, so hover, press and selection cannot change a row's height.
    // The height is rounded up so that a fraction of a pixel is not cut off.
    TileStyle s;
    s.wide = _view->wide();
    s.compact = _compact;
    return {100, int(std::ceil(tileHeight(s)))};
}

} // namespace chats

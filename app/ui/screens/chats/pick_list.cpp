/*
 * Holds the rows of a picking list and draws them. The model compares a new list with the old one
 * and either updates rows in place or resets, and the delegate reads the items straight from the
 * model to measure and paint them by kind. Measuring and painting share the same constants and
 * text specs, so a change to one must be matched in the other or rows get cut off. Check marks
 * rest on the item's checked flag; a running animation, kept per item id, overrides it for a
 * while.
 */
#include "pick_list.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/screens/chats/chat_tile.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/emoji_text.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/section_texts.h"
#include "ui/widgets/text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace pickers {

namespace {

constexpr qreal kPadX = 16, kPadY = 8, kGap = 14;
constexpr qreal kCheck = 24, kCheckIcon = 16, kCheckBorder = 1.8, kCheckGap = 12;
constexpr qreal kNoteTop = 40, kNoteIcon = 44, kNoteGap = 14, kNoteBottom = 24, kNoteWidth = 320, kNoteSide = 32;
constexpr qreal kNoteLineHeight = 1.4;

QFont nameFont() { return theme::font(16, 500); }
QFont subFont() { return theme::font(13.5); }
// Used by both sizeHint() and paint(), so the note is measured with the same font and line height
// it is drawn with.
shared::TextBlock noteBlock(const QString &text)
{
    return {text, theme::font(14.5), kNoteLineHeight, 0, Qt::AlignHCenter};
}

shared::MenuRowSpec shortcutSpec(const PickItem &item, const QColors &c)
{
    shared::MenuRowSpec spec;
    spec.icon = item.icon;
    spec.title = item.title;
    spec.subtitle = item.subtitle;
    spec.iconColor = c.accent;
    return spec;
}

void elided(QPainter &p, const QPointF &baseline, qreal width, const QString &text, const QFont &font,
            const QColor &color)
{
    // Names may hold emoji: drawn in colour.
    emoji_text::drawElided(p, baseline, width, text, font, color);
}

// The ring fades out while the filled disc fades in and grows. At 0.5 both have half opacity, and
// the disc is inset by 0.5 * 24 * 0.2 = 2.4 pixels a side, so it is 19.2 wide. At 0 only the ring
// is drawn, at 1 only the disc.
void paintCheck(QPainter &p, const QRectF &box, qreal amount, const QColors &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (amount < 1) {
        p.setOpacity(1 - amount);
        p.setPen(QPen(c.textHint, kCheckBorder));
        p.setBrush(Qt::NoBrush);
        // Half the pen width is taken off each side so that the stroke stays inside the box.
        const qreal half = kCheckBorder / 2;
        p.drawEllipse(box.adjusted(half, half, -half, -half));
    }
    if (amount > 0) {
        p.setOpacity(amount);
        const qreal inset = (1 - amount) * box.width() * 0.2;
        const QRectF disc = box.adjusted(inset, inset, -inset, -inset);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        p.drawEllipse(disc);
        icons::paint(p, disc, u"check", c.onAccent, kCheckIcon);
    }
    p.restore();
}

} // namespace

PickItem personItem(const UiContext &ui, const User &user)
{
    PickItem item;
    item.kind = PickItem::Kind::Row;
    item.id = user.id;
    item.avatar = shared::AvatarSpec::forUser(ui, user, kRowAvatar, true);
    item.title = ui.userName(user);
    // The second line shows the username when there is one, and otherwise the last-seen text.
    item.subtitle = user.username.isEmpty() ? format::formatLastSeen(user) : u'@' + user.username;
    return item;
}

// ---- PickListModel ----

PickListModel::PickListModel(QObject *parent) : QAbstractListModel(parent) {}

// Takes the complete new list. If it has the same rows in the same order, only changed items are
// replaced and announced, which leaves the view's position and indexes valid; any other difference
// resets the model.
void PickListModel::setItems(QList<PickItem> items)
{
    // The size test comes first and the loop stops at the first mismatch, so the old list is not
    // read past its end.
    bool same = items.size() == _items.size();
    for (qsizetype i = 0; same && i < items.size(); ++i)
        same = items[i].sameRow(_items[i]);
    if (!same) {
        beginResetModel();
        _items = std::move(items);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i] == _items[i])
            continue;
        _items[i] = std::move(items[i]);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

// The kind is checked as well as the id, because shortcut rows keep their own small numbers in the
// same field and could be taken for a user. Gives -1 when no person row has the id.
int PickListModel::rowOf(qint64 id) const
{
    for (qsizetype i = 0; i < _items.size(); ++i)
        if (_items[i].kind == PickItem::Kind::Row && _items[i].id == id)
            return int(i);
    return -1;
}

// A valid parent has no children, since the list is flat.
int PickListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_items.size()); }

QVariant PickListModel::data(const QModelIndex &index, int role) const
{
    const PickItem *item = itemAt(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->title;
    case ItemIdRole:
        return item->id;
    case KindRole:
        return int(item->kind);
    case CheckedRole:
        return item->checked;
    default:
        return {};
    }
}

// ---- PickListDelegate ----

PickListDelegate::PickListDelegate(chats::ChatListView *view, const UiContext &ui)
    : QStyledItemDelegate(view), _view(view), _ui(ui)
{}

// Drives only the transition. The resting mark comes from the item's checked flag, so the caller
// must also put the new state into the model. One animation per id is created on first use, owned
// by the delegate and reused.
void PickListDelegate::animateCheck(qint64 id, bool checked)
{
    QVariantAnimation *&a = _checks[id];
    // Read before stop(), while the state is still Running. A mark unchecked when it has reached
    // 0.3 then fades from 0.3 to 0; otherwise it would jump to 1 first.
    const qreal from = a && a->state() == QAbstractAnimation::Running ? a->currentValue().toReal() : (checked ? 0 : 1);
    if (!a) {
        a = new QVariantAnimation(this);
        a->setDuration(kCheckMs);
        QPointer<QWidget> vp = _view->viewport();
        connect(a, &QVariantAnimation::valueChanged, this, [vp] {
            if (vp)
                vp->update();
        });
    }
    // Stopped even when animations are off: checkAmount() then falls back to the checked flag, and
    // the mark appears in its final state.
    a->stop();
    if (!common::animationsEnabled())
        return;
    a->setStartValue(from);
    a->setEndValue(checked ? 1.0 : 0.0);
    a->start();
}

qreal PickListDelegate::checkAmount(qint64 id, bool checked) const
{
    const QVariantAnimation *a = _checks.value(id);
    if (a && a->state() == QAbstractAnimation::Running)
        return a->currentValue().toReal();
    return checked ? 1 : 0;
}

QSize PickListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A view using another model type, such as a proxy, fails this cast; its rows then get no size
    // and are not painted.
    const auto *model = qobject_cast<const PickListModel *>(index.model());
    const PickItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return {0, 0};
    // The option's rectangle may be narrower than the list, so the viewport's width is the lower
    // bound. Wrapped text needs the real width to give the right height.
    const qreal width = std::max(option.rect.width(), _view->viewport()->width());
    qreal h = 0;
    switch (item->kind) {
    case PickItem::Kind::Shortcut:
        h = shared::menuRowHeight(shortcutSpec(*item, QColors::of(_view)), width);
        break;
    case PickItem::Kind::Section:
        h = shared::sectionTitleHeight(item->title, width);
        break;
    case PickItem::Kind::Row:
        h = 2 * kPadY + kRowAvatar;
        break;
    case PickItem::Kind::Note:
        // For a 360-pixel row the text is wrapped at min(320, 360 - 64) = 296 pixels, and the
        // height is 122 plus the text. The final rounding goes up, so the last line is not
        // clipped.
        h = kNoteTop + kNoteIcon + kNoteGap
                + shared::measureText(noteBlock(item->title), std::min(kNoteWidth, width - 2 * kNoteSide)).height()
                + kNoteBottom;
        break;
    }
    return {int(width), int(std::ceil(h))};
}

void PickListDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PickListModel *>(index.model());
    const PickItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    const QColors &c = QColors::of(_view);
    const QRectF row = option.rect;
    p->save();
    // Only rows that react to a tap get the hover and press background; sections and notes stay
    // plain.
    if (item->kind == PickItem::Kind::Shortcut || item->kind == PickItem::Kind::Row) {
        chats::TileStyle style;
        style.hovered = index == _view->hoveredIndex();
        style.pressed = index == _view->pressedIndex();
        chats::paintTileBackground(*p, row, style, c);
    }
    switch (item->kind) {
    case PickItem::Kind::Shortcut:
        shared::paintMenuRow(*p, row, shortcutSpec(*item, c), c);
        break;
    case PickItem::Kind::Section:
        shared::paintSectionTitle(*p, row, item->title, c.accent);
        break;
    case PickItem::Kind::Note: {
        p->setRenderHint(QPainter::Antialiasing);
        icons::paint(*p, QRectF(row.center().x() - kNoteIcon / 2, row.top() + kNoteTop, kNoteIcon, kNoteIcon),
                     item->icon, c.textHint, kNoteIcon);
        // The same width formula as in sizeHint(); a different one would wrap the text into
        // another number of lines than the row has room for.
        const qreal w = std::min(kNoteWidth, row.width() - 2 * kNoteSide);
        const qreal top = row.top() + kNoteTop + kNoteIcon + kNoteGap;
        shared::drawText(*p, QRectF(row.center().x() - w / 2, top, w, row.bottom() - top), noteBlock(item->title),
                         c.textSecondary);
        break;
    }
    case PickItem::Kind::Row: {
        const QRectF content = row.adjusted(kPadX, kPadY, -kPadX, -kPadY);
        const QRectF avatarBox(content.left(), content.top(), kRowAvatar, kRowAvatar);
        QPointer<QWidget> vp = _view->viewport();
        // A null image means that the avatar is painted without a photo for now. The callback
        // repaints the viewport so that a photo loaded later shows up, and guards against the
        // viewport being gone.
        const QImage photo = shared::avatarPhoto(item->avatar, _ui.fileManager(), _view, [vp] {
            if (vp)
                vp->update();
        });
        shared::paintAvatar(*p, avatarBox, item->avatar, c, photo.isNull() ? nullptr : &photo);
        qreal right = content.right();
        if (item->checkable) {
            const QRectF mark(right - kCheck, content.center().y() - kCheck / 2, kCheck, kCheck);
            paintCheck(*p, mark, checkAmount(item->id, item->checked), c);
            // The text's right limit moves left of the mark. In a 360-pixel row the content ends
            // at 344, the mark starts at 320 and the text must end by 308.
            right = mark.left() - kCheckGap;
        }
        const qreal left = avatarBox.right() + kGap;
        const QFontMetricsF nm(nameFont()), sm(subFont());
        const qreal total = nm.height() + 2 + sm.height();
        // The two lines and the 2-pixel gap are centred as one block against the avatar. Each
        // ascent is added because the text is placed by its baseline, not its top.
        const qreal top = content.top() + (kRowAvatar - total) / 2;
        elided(*p, QPointF(left, top + nm.ascent()), right - left, item->title, nameFont(), c.text);
        elided(*p, QPointF(left, top + nm.height() + 2 + sm.ascent()), right - left, item->subtitle, subFont(),
               item->subtitleAccent ? c.accent : c.textSecondary);
        break;
    }
    }
    p->restore();
}

} // namespace pickers

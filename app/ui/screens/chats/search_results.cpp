/*
 * Feeds a list view from a flat list of search items and paints each item by its kind. The model
 * answers the chat list's roles for chat rows, so these can go through the inherited tile size and
 * painting; for the other kinds the delegate takes the item itself from itemAt. Sizing and
 * painting are separate calls that share the constants and font helpers below, so a change to a
 * row's layout has to reach both. Model and delegate hold the client weakly, and without it the
 * delegate paints no row.
 */
#include "search_results.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/theme.h"
#include "ui/widgets/emoji_text.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace chats {

namespace {

constexpr qreal kPadX = 12, kPadY = 7, kAvatar = 46, kGap = 12;
constexpr qreal kSectionTop = 20, kSectionBottom = 8, kSectionX = 20;
constexpr qreal kMessageLineHeight = 1.3;

QFont nameFont() { return theme::font(16, 500); }
QFont subFont() { return theme::font(14); }
QFont dateFont() { return theme::font(12.5); }
QFont messageFont() { return theme::font(14.5); }
QFont sectionFont() { return theme::font(14, 600); }

// Padding around the taller of the avatar and the text block: the name, a gap of 3 and two message
// lines. paint() starts the message lines at the same name height plus 3, so the two must change
// together.
qreal messageRowHeight()
{
    const QFontMetricsF name(nameFont());
    const qreal lines = 2 * theme::lineHeight(messageFont(), kMessageLineHeight);
    return 2 * kPadY + std::max(kAvatar, name.height() + 3 + lines);
}

qreal elided(QPainter &p, const QPointF &baseline, qreal width, const QString &text, const QFont &font,
             const QColor &color)
{
    // Names and found texts may hold emoji: drawn in colour.
    return emoji_text::drawElided(p, baseline, width, text, font, color);
}

// Up to two lines of `prefix` + `text`, the prefix in its own colour, the second line
// cut with an ellipsis.
void twoLines(QPainter &p, const QRectF &box, const QString &prefix, const QString &text, const QColor &prefixColor,
              const QColor &textColor)
{
    const QFont font = messageFont();
    const QFontMetricsF m(font);
    const qreal step = theme::lineHeight(font, kMessageLineHeight);
    const QString all = prefix + text;
    QTextLayout layout(all, font);
    QTextCharFormat pre;
    pre.setForeground(prefixColor);
    QTextCharFormat rest;
    rest.setForeground(textColor);
    // Ranges are start and length: a prefix of 5 units and a text of 10 give {0, 5} and {5, 10}.
    layout.setFormats({{0, int(prefix.size()), pre}, {int(prefix.size()), int(text.size()), rest}});
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    // Only one line is ever laid out, so layout.draw() below paints just that line; the rest of
    // the text goes through the eliding helper.
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return;
    }
    first.setLineWidth(box.width());
    first.setPosition(QPointF(0, 0));
    // Valid only after setLineWidth(), which decides where the line breaks. If 25 of 40 units fit,
    // this is 25 and the remaining 15 form the second line.
    const int secondStart = first.textStart() + first.textLength();
    layout.endLayout();
    p.setPen(textColor);
    // Centres the font's height in the line step: with a step of 26 and a height of 20 the text
    // starts 3 lower. The layout is placed by its top, the second line by its baseline, hence the
    // added ascent there.
    layout.draw(&p, box.topLeft() + QPointF(0, (step - m.height()) / 2), {}, QRectF());
    if (secondStart < all.size()) {
        const QString remainder = all.mid(secondStart);
        const qreal base = box.top() + step + (step - m.height()) / 2 + m.ascent();
        // The remainder has a single colour, chosen by where it begins: after a prefix of 5 units,
        // a second line starting at 25 takes the text colour.
        elided(p, QPointF(box.left(), base), box.width(), remainder, font,
               secondStart < prefix.size() ? prefixColor : textColor);
    }
}

} // namespace

SearchResultsModel::SearchResultsModel(const UiContext &ui, QObject *parent)
    : QAbstractListModel(parent), _ui(ui), _client(ui.client)
{}

// Replaces the whole list under a model reset, so indexes held by views become invalid. Pointers
// obtained from itemAt() must not be kept across this call either, as they point into the old
// list.
void SearchResultsModel::setItems(QList<SearchItem> items)
{
    beginResetModel();
    _items = std::move(items);
    endResetModel();
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_items.size()); }

// An invalid index has row -1, for which itemAt() gives null, so it ends in an empty value like
// any row out of range.
QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    const SearchItem *item = itemAt(index.row());
    if (!item)
        return {};
    switch (role) {
    case KindRole:
        return int(item->kind);
    case ChatListModel::SelectedRole:
    case ChatListModel::IsArchiveRole:
        return false;
    // A message row answers with the chat it was found in; sections and people have no chat and
    // answer 0.
    case ChatListModel::ChatIdRole:
        return item->chat ? item->chat->id : qint64(0);
    case ChatListModel::TileRole:
        if (item->kind != SearchItem::Kind::Chat || !_client || !item->chat)
            return {};
        // Built anew on each request, with the current time, so the tile is not cached here.
        return QVariant::fromValue(buildTileView(_ui, *item->chat, QDateTime::currentSecsSinceEpoch()));
    case Qt::DisplayRole:
        if (item->kind == SearchItem::Kind::Section)
            return item->title;
        if (item->kind == SearchItem::Kind::Person && _client)
            return _client->userName(item->user->id);
        // Serves chats, public chats and messages alike; a section has returned its own title
        // before this.
        if (item->chat && _client)
            return _client->chatTitle(*item->chat);
        return {};
    default:
        return {};
    }
}

SearchResultDelegate::SearchResultDelegate(ChatListView *view, const UiContext &ui)
    : ChatTileDelegate(
            view, [ui] { return ui.fileManager(); }, true),
      _list(view),
      _ui(ui),
      _client(ui.client)
{}

// Must give each kind the height that paint() fills. Rows with an avatar and two short lines take
// 2 * 7 + 46 = 60; heights that depend on fonts are rounded up so that no fraction of a line is
// lost.
QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    switch (SearchItem::Kind(index.data(SearchResultsModel::KindRole).toInt())) {
    case SearchItem::Kind::Section:
        return {100, int(std::ceil(kSectionTop + QFontMetricsF(sectionFont()).height() + kSectionBottom))};
    case SearchItem::Kind::Chat:
        return ChatTileDelegate::sizeHint(option, index);
    case SearchItem::Kind::Person:
    case SearchItem::Kind::PublicChat:
        return {100, int(2 * kPadY + kAvatar)};
    case SearchItem::Kind::Message:
        return {100, int(std::ceil(messageRowHeight()))};
    }
    return {100, 0};
}

void SearchResultDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    const SearchItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (!item || !_client)
        return;
    // Handed over before p->save(), so this way out needs no restore; the later ones do.
    if (item->kind == SearchItem::Kind::Chat) {
        ChatTileDelegate::paint(p, option, index);
        return;
    }
    const QColors &c = QColors::of(_list);
    const QRectF row = option.rect;
    p->save();
    if (item->kind == SearchItem::Kind::Section) {
        shared::drawText(*p, row.adjusted(kSectionX, kSectionTop, -kSectionX, -kSectionBottom),
                         {item->title, sectionFont(), 0, 1, Qt::AlignLeft}, c.accent);
        p->restore();
        return;
    }
    TileStyle style = styleFor(index);
    style.selected = false;
    paintTileBackground(*p, row, style, c);
    const QRectF content = row.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QRectF avatarBox(content.left(), content.top(), kAvatar, kAvatar);
    shared::AvatarSpec spec;
    if (item->kind == SearchItem::Kind::Person) {
        spec = shared::AvatarSpec::forUser(_ui, item->user, kAvatar, false);
    } else if (item->kind == SearchItem::Kind::PublicChat) {
        spec.photo = item->chat->avatar;
        spec.name = item->chat->title;
        spec.seed = item->chat->id;
        spec.size = kAvatar;
    } else {
        spec = shared::AvatarSpec::forChat(_ui, *item->chat, kAvatar, false);
    }
    // The image has to stay in a local while its address is passed on; a null image becomes a null
    // pointer.
    const QImage photo = photoFor(spec);
    shared::paintAvatar(*p, avatarBox, spec, c, photo.isNull() ? nullptr : &photo);

    const qreal left = avatarBox.right() + kGap;
    // In a row 360 wide the content spans 12 to 348 and the avatar ends at 58, so the text starts
    // at 70 and has 278.
    const qreal width = content.right() - left;
    const QFontMetricsF nm(nameFont()), sm(subFont());
    if (item->kind == SearchItem::Kind::Message) {
        const Message &m = *item->message;
        const QString date = format::formatListDate(m.time());
        const QFontMetricsF dm(dateFont());
        // Measured before the title is drawn, because the title gets only what the date leaves:
        // 278 - 40 - 8 = 230 for a date 40 wide.
        const qreal dateW = dm.horizontalAdvance(date);
        const qreal base1 = content.top() + nm.ascent();
        elided(*p, QPointF(left, base1), width - dateW - 8, _client->chatTitle(*item->chat), nameFont(), c.text);
        p->setFont(dateFont());
        p->setPen(c.textHint);
        p->drawText(QPointF(content.right() - dateW, base1), date);
        // 0 stands for an unknown own id, which foundMessagePrefix() never takes for the sender.
        const qint64 me = _client->me() ? _client->me()->id : 0;
        const QString prefix
                = foundMessagePrefix(m, *item->chat, me, [this](qint64 id) { return _client->userName(id); });
        const QString text = format::messagePreview(m, [this](qint64 id) { return _client->userName(id); });
        twoLines(*p, QRectF(left, content.top() + nm.height() + 3, width, content.height()), prefix, text, c.text,
                 c.textSecondary);
    } else {
        const qreal total = nm.height() + 2 + sm.height();
        // Centres the name and the line below it against the avatar: heights of 20 and 17 with the
        // gap of 2 make 39, so the block starts 3.5 below the avatar's top.
        const qreal top = content.top() + (kAvatar - total) / 2;
        const QString name
                = item->kind == SearchItem::Kind::Person ? _client->userName(item->user->id) : item->chat->title;
        elided(*p, QPointF(left, top + nm.ascent()), width, name, nameFont(), c.text);
        // A person without a username gets an empty second line; the name keeps its place, since
        // the block's height does not depend on this text.
        const QString sub = item->kind != SearchItem::Kind::Person ? publicChatLine(*item->chat)
                : item->user->username.isEmpty()                   ? QString()
                                                                   : u'@' + item->user->username;
        elided(*p, QPointF(left, top + nm.height() + 2 + sm.ascent()), width, sub, subFont(),
               item->kind == SearchItem::Kind::Person ? c.accent : c.textSecondary);
    }
    p->restore();
}

} // namespace chats

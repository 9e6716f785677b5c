/*
 * Loads a chat's members in pages, shows them as a painted list and runs the actions of the member
 * menu. MemberSection drives it: load fetches a page, mergeMembers joins it to the listed rows,
 * and MemberListModel turns the result into row signals, on which the section resizes the view.
 * The delegate looks users up while painting, so a changed user record needs a repaint and no new
 * model data. Role changes and additions end in load(false), while a removal takes the row out
 * directly.
 */
#include "member_list.h"

#include "details_parts.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/ops/members.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/section_texts.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace details {

namespace {
// Reads both literals as UTF-8, which the Cyrillic text needs.
QString tr2(const char *ru, const char *en) { return format::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); }

} // namespace

// ---- model -----------------------------------------------------------------------------

MemberListModel::MemberListModel(UiContext ctx, QObject *parent) : QAbstractListModel(parent), _ctx(ctx) {}

// With A B C D listed and A B X coming in, same stops at 2: C and D are removed, X is inserted,
// and A and B cause no signal.
void MemberListModel::setMembers(const QList<Member> &members)
{
    // Keep the common head in place; rows past it change as a block.
    int same = 0;
    // The first unequal row ends the head. Rows below it are replaced even if they are equal
    // further down: A B C to A X C rebuilds C as well.
    while (same < _members.size() && same < members.size() && _members[same] == members[same])
        ++same;
    if (same < _members.size()) {
        // The last row is inclusive: five rows with same at 2 give 2 to 4. The begin call must
        // come before the list changes and the end call after it, or attached views lose track of
        // their rows.
        beginRemoveRows({}, same, int(_members.size()) - 1);
        _members.erase(_members.begin() + same, _members.end());
        endRemoveRows();
    }
    if (same < members.size()) {
        // The list now has exactly same rows, so appending puts the new ones at the position
        // announced here.
        beginInsertRows({}, same, int(members.size()) - 1);
        for (int i = same; i < members.size(); ++i)
            _members.append(members[i]);
        endInsertRows();
    }
}

void MemberListModel::removeUser(qint64 userId)
{
    // Runs backwards so that a removal does not shift rows still to be visited; a user listed
    // twice loses both rows.
    for (int i = int(_members.size()) - 1; i >= 0; --i)
        if (_members[i].userId == userId) {
            beginRemoveRows({}, i, i);
            _members.removeAt(i);
            endRemoveRows();
        }
}

// Makes the views repaint a row whose Member is unchanged, since its name, photo and presence come
// from the client's records. A row out of range is ignored.
void MemberListModel::touchRow(int row)
{
    if (row >= 0 && row < _members.size())
        Q_EMIT dataChanged(index(row), index(row));
}

void MemberListModel::touchAll()
{
    // An empty list has no last row: index(-1) would be invalid.
    if (!_members.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_members.size()) - 1));
}

// A flat list has no children, so a valid parent gets 0.
int MemberListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_members.size()); }

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a removal may point past the end; it gets an empty value instead
    // of reading outside the list.
    if (!index.isValid() || index.row() >= _members.size())
        return {};
    const Member &m = _members[index.row()];
    switch (role) {
    case UserIdRole:
        return m.userId;
    case Qt::DisplayRole: {
        // Without a client or an own record this is 0, so a row with a real user id does not read
        // "You".
        const qint64 me = _ctx.client && _ctx.client->me() ? _ctx.client->me()->id : 0;
        if (m.userId == me)
            return tr2("Вы", "You");
        return _ctx.client ? _ctx.client->userName(m.userId) : QString();
    }
    case MemberRole:
        return m.role;
    default:
        return {};
    }
}

// ---- delegate ----------------------------------------------------------------------------

MemberDelegate::MemberDelegate(UiContext ctx, QWidget *view) : QStyledItemDelegate(view), _ctx(ctx), _view(view) {}

// MemberListView::sizeHint multiplies this same constant by the row count, so the two must not
// drift apart.
QSize MemberDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

// Lays a row out from both ends: the avatar at the left, the role badge at the right, and the name
// and last-seen line in what remains between them.
void MemberDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QColors &c = QColors::of(_view);
    const QRect r = option.rect;
    // The view uses one painter for its rows, so the font, pen and render hint set here must not
    // leak into the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Selection is off in the view, so the hover fill also serves to mark the row with keyboard
    // focus.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        p->fillRect(r, c.hover);
    const qint64 userId = index.data(MemberListModel::UserIdRole).toLongLong();
    const std::optional<User> user = _ctx.client ? _ctx.client->user(userId) : std::nullopt;
    const qint64 me = _ctx.client && _ctx.client->me() ? _ctx.client->me()->id : 0;
    const shared::AvatarSpec spec = shared::AvatarSpec::forUser(_ctx, user, 42, true);
    // The callback may run when the view is already gone, so it holds a guarded pointer and
    // captures neither the delegate nor a raw view.
    QPointer<QWidget> view = _view;
    const QImage photo = shared::avatarPhoto(spec, _ctx.client ? _ctx.client->files() : nullptr, _view, [view] {
        if (view)
            view->update();
    });
    // In a row 62 high this leaves (62 - 42) / 2 = 10 pixels above and below the avatar.
    const QRectF box(r.left() + 16, r.top() + (r.height() - 42) / 2.0, 42, 42);
    shared::paintAvatar(*p, box, spec, c, photo.isNull() ? nullptr : &photo);

    const QString badge = roleBadge(index.data(MemberListModel::MemberRole).toString());
    const QFont badgeFont = theme::font(13.5, 500);
    // The badge is right-aligned in its box, so the extra 12 pixels become a gap between the text
    // and the badge.
    const int badgeWidth = badge.isEmpty() ? 0 : QFontMetrics(badgeFont).horizontalAdvance(badge) + 12;
    const int left = int(box.right()) + 14;
    // In a row 400 wide starting at 0, right() is 399 and left is 16 + 42 + 14 = 72. A badgeWidth
    // of 60 leaves 399 - 16 - 60 - 72 = 251, so the text ends at 323, where the badge box begins.
    const int textWidth = r.right() - 16 - badgeWidth - left;
    // One's own row and a user without a record have no second line; their name is centred in the
    // row instead of sitting 11 pixels from the top.
    const bool presence = user && userId != me;
    const QFont nameFont = theme::font(15.5, 500);
    p->setFont(nameFont);
    p->setPen(c.text);
    const QString name = index.data(Qt::DisplayRole).toString();
    const int nameTop = presence ? r.top() + 11 : r.top() + (r.height() - QFontMetrics(nameFont).height()) / 2;
    p->drawText(QRect(left, nameTop, textWidth, QFontMetrics(nameFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textWidth));
    if (presence) {
        const QFont f = theme::font(13.5);
        p->setFont(f);
        p->setPen(user->online ? c.accent : c.textSecondary);
        p->drawText(QRect(left, r.top() + 33, textWidth, QFontMetrics(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(format::formatLastSeen(*user), Qt::ElideRight, textWidth));
    }
    if (!badge.isEmpty()) {
        p->setFont(badgeFont);
        p->setPen(c.accent);
        p->drawText(QRect(r.right() - 16 - badgeWidth, r.top(), badgeWidth, r.height()),
                    Qt::AlignRight | Qt::AlignVCenter, badge);
    }
    p->restore();
}

// ---- view --------------------------------------------------------------------------------

MemberListView::MemberListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("memberList"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row and reuse the result, which holds as long as the delegate
    // gives each row the same height.
    setUniformItemSizes(true);
    setMouseTracking(true);
    // The current row still moves with the arrow keys, and the Return and menu key handling below
    // depends on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

QSize MemberListView::sizeHint() const
{
    // The view can be asked for its size before it has a model. With 20 rows the height is 20 * 62
    // = 1240.
    const int rows = model() ? model()->rowCount() : 0;
    return {200, rows * MemberDelegate::kRowHeight};
}

void MemberListView::mouseReleaseEvent(QMouseEvent *e)
{
    // Event position and indexAt both use viewport coordinates; a point outside the rows gives an
    // invalid index and no tap.
    const QModelIndex index = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && index.isValid())
        Q_EMIT tapped(index);
    QListView::mouseReleaseEvent(e);
}

void MemberListView::contextMenuEvent(QContextMenuEvent *e)
{
    // The Menu key and Shift+F10 arrive here too, as a keyboard reason.
    QModelIndex index = e->reason() == QContextMenuEvent::Mouse ? indexAt(e->pos()) : currentIndex();
    // A click beside the rows, or a key press with no current row, opens no menu.
    if (!index.isValid())
        return;
    QPoint global = e->globalPos();
    // A key press has no meaningful pointer position, so the menu goes to the middle of the
    // current row. visualRect is in viewport coordinates, hence the mapping through the viewport.
    if (e->reason() != QContextMenuEvent::Mouse)
        global = viewport()->mapToGlobal(visualRect(index).center());
    Q_EMIT menuRequested(index, global);
    e->accept();
}

void MemberListView::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT tapped(currentIndex());
        // Ends here so that the base class does not handle the same key a second time.
        return;
    }
    QListView::keyPressEvent(e);
}

// ---- section -----------------------------------------------------------------------------

MemberSection::MemberSection(UiContext ctx, qint64 chatId, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _chatId(chatId)
{
    // The widgets are created once and stay in this order; refresh later shows or hides the
    // spinner, the error block and the "Show more" button. The list needs no hiding, as without
    // rows it has no height.
    setObjectName(QStringLiteral("memberSection"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const Chat *chat = ctx.client ? ctx.client->chats().find(chatId) : nullptr;
    // A chat the client does not know gets the heading of a default Chat.
    _heading = shared::SectionText::title(chat ? membersHeading(*chat) : membersHeading(Chat{}));
    _heading->setObjectName(QStringLiteral("membersHeading"));
    col->addWidget(_heading);
    _spinner = new common::Spinner(22);
    _spinner->setObjectName(QStringLiteral("membersSpinner"));
    col->addWidget(_spinner, 0, Qt::AlignHCenter);
    auto *retry = new common::FilledButton(tr2("Повторить", "Try again"));
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QAbstractButton::clicked, this, &MemberSection::retry);
    _errorView = new shared::EmptyState(QStringLiteral("cloud_off"), QString(), QString(), retry);
    _errorView->setObjectName(QStringLiteral("membersError"));
    _errorView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _errorView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    col->addWidget(_errorView);
    // setModel and setItemDelegate take no ownership, so the model is a child of the section and
    // the delegate a child of the view.
    _model = new MemberListModel(ctx, this);
    _view = new MemberListView;
    _view->setModel(_model);
    _view->setItemDelegate(new MemberDelegate(ctx, _view));
    col->addWidget(_view);
    _showMore = new common::TextButton(tr2("Показать ещё", "Show more"));
    _showMore->setObjectName(QStringLiteral("membersShowMore"));
    col->addWidget(_showMore, 0, Qt::AlignLeft);
    col->setAlignment(_showMore, Qt::AlignLeft);
    _showMore->setContentsMargins(20, 0, 0, 0);

    connect(_showMore, &QAbstractButton::clicked, this, [this] { common::Request(this).start(load(true)); });
    connect(_view, &MemberListView::tapped, this, [this](const QModelIndex &index) {
        const qint64 userId = index.data(MemberListModel::UserIdRole).toLongLong();
        const qint64 me = _ctx.client && _ctx.client->me() ? _ctx.client->me()->id : 0;
        // A tap on one's own row opens nothing.
        if (userId != me)
            common::Request(this).start(nav::openUser(this, _ctx, userId));
    });
    connect(_view, &MemberListView::menuRequested, this,
            [this](const QModelIndex &index, QPoint global) { openMenu(index.row(), global); });
    auto rows = [this] {
        _view->updateGeometry();
        // The list does not scroll by itself, so its height must follow the row count: three rows
        // give 186 pixels. Replacing rows sends a removal and an insertion, and this runs after
        // both.
        _view->setFixedHeight(_view->sizeHint().height());
        // The page around lays itself out again for the section's new height, also when
        // nothing else on it changes.
        updateGeometry();
    };
    connect(_model, &QAbstractItemModel::rowsInserted, this, rows);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, rows);
    // Run once for the empty model, which gives the view a height of 0.
    rows();
    // The rows show the members' names, photos and presence.
    if (ctx.client)
        connect(ctx.client, &QClient::userChanged, this, [this](qint64 userId) {
            if (!common::viewAlive(this))
                return;
            const QList<Member> &list = _model->members();
            // The loop does not stop at the first match, and touchRow only emits a signal, so the
            // list stays unchanged while it is walked.
            for (int i = 0; i < list.size(); ++i)
                if (list[i].userId == userId)
                    _model->touchRow(i);
        });
    // No load is started here. _loading is true from the outset, so the spinner shows until a
    // load() run by the section's creator ends.
    refresh();
}

// Works out what is visible from _loading, _error, _more and whether anybody is listed, so it must
// follow a change of these. Once there are rows, neither the spinner nor the error block appears.
void MemberSection::refresh()
{
    const bool nobody = _model->members().isEmpty();
    const bool failed = _error && nobody;
    _spinner->setVisible(_loading && nobody && !failed);
    if (failed)
        _errorView->setTitle(*_error);
    _errorView->setVisible(failed);
    // Comes after setVisible, because fitErrorView skips a hidden block.
    fitErrorView();
    _showMore->setVisible(_more);
}

void MemberSection::fitErrorView()
{
    // isHidden looks at the block's own flag, so the height is fitted even while the page around
    // it is not on screen yet.
    if (_errorView->isHidden())
        return;
    // The page scrolls as a whole: the block is as tall as what it holds at this width.
    QWidget *inner = _errorView->widget();
    const int w = width() > 0 ? width() : inner->sizeHint().width();
    const int h = inner->hasHeightForWidth() ? inner->heightForWidth(w) : inner->sizeHint().height();
    // The inner minimum is the floor: a computed 120 with a minimum of 150 gives 150.
    _errorView->setFixedHeight(std::max(h, inner->minimumSizeHint().height()));
}

void MemberSection::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A new width wraps the error text differently, so the height is worked out again.
    fitErrorView();
}

void MemberSection::retry()
{
    // Cleared before refresh, where an error takes precedence over the spinner: with the old text
    // still set, no spinner would appear.
    _error.reset();
    _loading = true;
    refresh();
    common::Request(this).start(load(false));
}

QCoro::Task<> MemberSection::load(bool append)
{
    QClient *client = _ctx.client;
    const qint64 chatId = _chatId;
    const Chat *known = client ? client->chats().find(chatId) : nullptr;
    if (!known)
        co_return;
    // A group lists its members to everybody, another chat only to its admins. This is settled
    // before the first co_await because known points into the client's chats, which the reload may
    // change.
    const bool listMembers = known->isGroup() || known->isAdmin();
    // The offset is fixed now: a second press before this page arrives asks for the same one.
    const int offset = append ? int(_model->members().size()) : 0;
    // onError puts the text of either request here, so the end of the method can choose between
    // the error block and a toast. As a local of the coroutine it outlives the suspensions.
    std::optional<QString> refused;
    const common::Request request
            = common::Request(this, _ctx).onError([&refused](const QString &text) { refused = text; });
    QCoro::Task<std::optional<Chat>> reloading = request.run(ops::chats::reload(request.client(), chatId));
    // co_await binds tighter than &&, so the chat is reloaded in any case and listMembers decides
    // only whether a page follows.
    if (co_await std::move(reloading) && listMembers) {
        QCoro::Task<std::optional<QList<Member>>> paging
                = request.run(ops::members::page(request.client(), chatId, offset));
        const std::optional<QList<Member>> page = co_await std::move(paging);
        if (page) {
            _model->setMembers(mergeMembers(_model->members(), *page, append));
            // Judged by the size of the page just fetched, not of the merged list. When no page
            // came, _more keeps its value.
            _more = moreMembers(int(page->size()));
        }
    }
    if (!request.inPlace())
        co_return;
    // Cleared after a refusal as well, or the spinner would keep turning.
    _loading = false;
    // A refusal where members are not listed matches neither branch and shows nothing.
    if (!refused) {
        _error.reset();
    } else if (listMembers) {
        // Nobody listed yet: the section says why and offers another try. A list that
        // is there stays, and the refusal is a toast ("Show more" asks again).
        if (_model->members().isEmpty())
            _error = refused;
        else
            common::toast(this, *refused);
    }
    refresh();
}

void MemberSection::openMenu(int row, QPoint globalPos)
{
    const Chat *chat = _ctx.client ? _ctx.client->chats().find(_chatId) : nullptr;
    if (!chat || row < 0 || row >= _model->members().size())
        return;
    // Copied, because the menu actions run later, when this row may hold somebody else or be gone.
    const Member member = _model->members()[row];
    // The client needs no test here: without one, no chat would have been found above.
    const qint64 me = _ctx.client->me() ? _ctx.client->me()->id : 0;
    const Chat copy = *chat;
    QPointer<MemberSection> self(this);
    QList<menus::MenuAction> actions;
    // memberMenu decides which actions apply and in what order; the switch only adds the icon and
    // the handler.
    for (MemberAction a : memberMenu(copy, member, me)) {
        menus::MenuAction entry;
        entry.label = memberActionLabel(a, copy);
        switch (a) {
        case MemberAction::Profile:
            entry.icon = QStringLiteral("person");
            entry.onTap = [self, member] {
                if (self)
                    common::Request(self).start(nav::openUser(self, self->_ctx, member.userId));
            };
            break;
        case MemberAction::Message:
            entry.icon = QStringLiteral("chat");
            entry.onTap = [self, member] {
                if (self)
                    common::Request(self).start(nav::openChatWith(self, self->_ctx, member.userId));
            };
            break;
        case MemberAction::MakeAdmin:
        case MemberAction::DismissAdmin:
            entry.icon = a == MemberAction::MakeAdmin ? QStringLiteral("admin_panel_settings")
                                                      : QStringLiteral("remove_moderator");
            // Serves both directions: MakeAdmin sends "admin", DismissAdmin sends "member".
            entry.onTap = [self, member, a] {
                if (self)
                    common::Request(self).start(self->runRole(
                            member, a == MemberAction::MakeAdmin ? QStringLiteral("admin") : QStringLiteral("member")));
            };
            break;
        case MemberAction::TransferOwnership:
            entry.icon = QStringLiteral("key");
            // A transfer is a role change too; the value "owner" is what makes runRole ask for
            // confirmation.
            entry.onTap = [self, member] {
                if (self)
                    common::Request(self).start(self->runRole(member, QStringLiteral("owner")));
            };
            break;
        case MemberAction::Remove:
            entry.icon = QStringLiteral("person_remove");
            entry.danger = true;
            entry.onTap = [self, member] {
                if (self)
                    common::Request(self).start(self->runRemove(member));
            };
            break;
        }
        actions.append(entry);
    }
    if (actions.isEmpty())
        return;
    // The menu gets its position in window coordinates, hence the mapping from the global point.
    common::Request(this).start(menus::showContextMenu(this, window()->mapFromGlobal(globalPos), actions));
}

// Member and role are passed by value, so they live in the coroutine and survive the menu handler
// that started it.
QCoro::Task<> MemberSection::runRole(Member member, QString role)
{
    const common::Request request(this, _ctx);
    if (!request.shown())
        co_return;
    if (role == u"owner") {
        // Named values: GCC 12 destroys temporaries of a co_await expression twice.
        const QString button = tr2("Передать", "Transfer");
        const QString title = tr2("Передать права владельца?", "Transfer ownership?");
        common::ConfirmOptions options;
        options.text = transferText(request.client()->userName(member.userId));
        const bool ok = co_await common::confirm(this, button, title, options);
        // The view may have gone while the question was open, so it is checked again before the
        // request is sent.
        if (!ok || !request.shown())
            co_return;
    }
    QCoro::Task<bool> setting = request.run(ops::members::setRole(request.client(), _chatId, member.userId, role));
    if (!co_await std::move(setting))
        co_return;
    // A reload instead of an edit of the one row: load also refreshes the chat record, from which
    // openMenu works out the actions on offer.
    QCoro::Task<> reloading = load(false);
    co_await std::move(reloading);
}

QCoro::Task<> MemberSection::runRemove(Member member)
{
    const common::Request request(this, _ctx);
    QCoro::Task<bool> removing = request.run(ops::members::remove(request.client(), _chatId, member.userId));
    // The row goes without a reload. That also keeps the next offset in step with the shortened
    // list: after one of 50 rows is removed, "Show more" asks from 49.
    if (co_await std::move(removing))
        _model->removeUser(member.userId);
}

void MemberSection::addMembers() { common::Request(this).start(runAdd()); }

QCoro::Task<> MemberSection::runAdd()
{
    const common::Request request(this, _ctx);
    pages::UserPicker picker;
    picker.pageTitle = tr2("Добавить участников", "Add members");
    // Only members listed so far are excluded; somebody on a page not fetched yet can still be
    // picked.
    for (const Member &m : _model->members())
        picker.excludedUserIds.insert(m.userId);
    picker.confirmLabel = tr2("Добавить", "Add");
    picker.minSelection = 1;
    QCoro::Task<std::any> opened = pages::open(this, _ctx, std::move(picker));
    const std::any result = co_await std::move(opened);
    // The pointer form of any_cast gives null instead of throwing when the picker closed without a
    // list of ids.
    const QList<qint64> *chosen = std::any_cast<QList<qint64>>(&result);
    if (!chosen || chosen->isEmpty() || !request.shown())
        co_return;
    QCoro::Task<std::optional<int>> adding = request.run(ops::members::add(request.client(), _chatId, *chosen));
    const std::optional<int> skipped = co_await std::move(adding);
    // No value means the request failed, and the list is left as it is. A value of 0 is a success
    // with nobody skipped.
    if (!skipped)
        co_return;
    if (*skipped > 0)
        common::toast(this, skippedText(*skipped));
    // Runs even if some were skipped, so those who were added can appear.
    QCoro::Task<> reloading = load(false);
    co_await std::move(reloading);
}

} // namespace details

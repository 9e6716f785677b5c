/*
 * Builds a user's profile page once, as a fixed column of rows, and from then on shows, hides and
 * refills those widgets in place; just the rows of common groups are thrown away and made again.
 * Data flows one way: the page reads the user, the private chat and the common groups from its
 * state object, and the state's change signal names the parts for `refresh` to draw. Taps go the
 * other way, to the state's setters or to shared flows, and the page does not change its own
 * widgets in response. Actions that open a dialog are coroutines holding a guarded pointer,
 * because the page can be destroyed while they wait.
 */
#include "user_profile_screen.h"

#include "avatar_view.h"
#include "chat_details_screen.h"
#include "contact_dialog.h"
#include "details_parts.h"
#include "profile_header.h"
#include "user_profile_state.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/section_texts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace details {

namespace {
// Takes the Russian text first and the English second. Both literals are decoded as UTF-8, which
// the Cyrillic ones depend on.
QString tr2(const char *ru, const char *en) { return format::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); }

// A group in common: its photo, title and member count; a tap opens it.
class CommonChatRow : public QWidget {
public:
    CommonChatRow(const UiContext &ctx, const Chat &chat, std::function<void()> onTap) : _onTap(std::move(onTap))
    {
        // The chat id makes the name distinct per row: chat 42 gives "common42".
        setObjectName(QStringLiteral("common%1").arg(chat.id));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(62);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(14);
        shared::AvatarSpec spec;
        spec.photo = chat.avatar;
        spec.name = chat.title;
        spec.seed = chat.id;
        spec.size = 42;
        auto *avatar = new shared::Avatar(spec);
        avatar->setFixedSize(42, 42);
        // The row can be built without a client; the avatar then gets no file manager.
        if (ctx.client)
            avatar->setFileManager(ctx.client->files());
        row->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // One line: a long title ends in an ellipsis at whatever width the page has.
        auto *title = new common::ElidedLabel(theme::font(15.5, 500), [](const QColors &c) { return c.text; });
        title->setObjectName(QStringLiteral("commonTitle"));
        title->setFullText(chat.title);
        auto *count = new common::Label(format::countMembers(chat.membersCount), theme::font(13.5),
                                        [](const QColors &c) { return c.textSecondary; });
        // Equal stretches above and below keep the two lines centred together within the fixed
        // height of 62.
        texts->addStretch(1);
        texts->addWidget(title);
        texts->addWidget(count);
        texts->addStretch(1);
        row->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A tap counts on release and with the pointer still inside the row, so dragging off
        // before letting go cancels it. An empty callback makes the row inert.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};
} // namespace

UserProfileScreen::UserProfileScreen(UiContext ctx, qint64 userId, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _client(ctx.client), _userId(userId), _state(new UserProfileState(ctx, userId, this))
{
    setObjectName(QStringLiteral("userProfile"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The title starts empty; `refresh` sets it once the user is known.
    _bar = common::pageBar(this, {});
    col->addWidget(_bar);
    _spinner = new common::Spinner(26);
    _spinner->setObjectName(QStringLiteral("profileSpinner"));
    col->addWidget(_spinner, 1, Qt::AlignCenter);

    _body = new QWidget;
    auto *body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 16);
    body->setSpacing(0);
    _header = new ProfileHeader;
    body->addWidget(_header);
    _actions = new QWidget;
    _actions->setObjectName(QStringLiteral("profileActions"));
    auto *tiles = new QHBoxLayout(_actions);
    tiles->setContentsMargins(16, 4, 16, 12);
    tiles->setSpacing(8);
    _message = new ActionTile(QStringLiteral("chat"), tr2("Написать", "Message"));
    _message->setObjectName(QStringLiteral("actionMessage"));
    // No label yet: it depends on whether the chat is muted, so `refresh` sets icon and text
    // together.
    _mute = new ActionTile(QStringLiteral("volume_off"), {});
    _mute->setObjectName(QStringLiteral("actionMute"));
    _media = new ActionTile(QStringLiteral("perm_media"), tr2("Медиа", "Media"));
    _media->setObjectName(QStringLiteral("actionMedia"));
    // Equal stretch shares the width evenly. A hidden tile takes no space in the layout, so when
    // Mute and Media are hidden, Message fills the whole row.
    for (ActionTile *t : {_message, _mute, _media})
        tiles->addWidget(t, 1);
    body->addWidget(_actions);

    // The menu rows take plain callbacks with no receiver object, so each one checks this guarded
    // pointer itself. The `connect` calls further down name `this` as context instead, and Qt
    // drops those connections when the page is destroyed.
    QPointer<UserProfileScreen> self(this);
    _profileName = new shared::MenuRow({QStringLiteral("badge"), {}, tr2("имя в профиле", "profile name")});
    _profileName->setObjectName(QStringLiteral("profileName"));
    _username = new shared::MenuRow({QStringLiteral("alternate_email"), {}, {}}, [self] {
        // The user is read at the moment of the tap, so the link carries the current username and
        // not the one from when the row was built.
        const std::optional<User> u = self ? self->user() : std::nullopt;
        if (u && self->_client)
            common::copyText(self, publicLink(self->_client->publicUrl(), u->username),
                             tr2("Ссылка скопирована", "Link copied"));
    });
    _username->setObjectName(QStringLiteral("profileUsername"));
    _bio = new shared::MenuRow({QStringLiteral("info"), {}, tr2("о себе", "bio")});
    _bio->setObjectName(QStringLiteral("profileBio"));
    body->addWidget(_profileName);
    body->addWidget(_username);
    body->addWidget(_bio);
    _contactDivider = new Divider;
    body->addWidget(_contactDivider);
    _contact = new shared::MenuRow({QStringLiteral("person_add"), {}, {}}, [self] {
        if (self)
            self->editContact();
    });
    _contact->setObjectName(QStringLiteral("profileContact"));
    _removeContact = new shared::MenuRow(
            {QStringLiteral("person_remove"), tr2("Убрать из контактов", "Remove from contacts"), {}}, [self] {
                if (self)
                    self->removeContact();
            });
    _removeContact->setObjectName(QStringLiteral("profileRemoveContact"));
    body->addWidget(_contact);
    body->addWidget(_removeContact);
    _commonTitle = shared::SectionText::title(tr2("Общие группы", "Groups in common"));
    _commonTitle->setObjectName(QStringLiteral("commonTitle"));
    body->addWidget(_commonTitle);
    _commonRows = new QWidget;
    _commonLayout = new QVBoxLayout(_commonRows);
    _commonLayout->setContentsMargins(0, 0, 0, 0);
    _commonLayout->setSpacing(0);
    body->addWidget(_commonRows);
    _blockDivider = new Divider;
    body->addWidget(_blockDivider);
    _block = new shared::MenuRow({QStringLiteral("block"), {}, {}}, [self] {
        if (self)
            self->toggleBlock();
    });
    _block->setObjectName(QStringLiteral("profileBlock"));
    _deleteChat
            = new shared::MenuRow({QStringLiteral("delete"), tr2("Удалить чат", "Delete chat"), {}, {}, true}, [self] {
                  // Looked up again on each tap, since the pointer is null without a private chat;
                  // the tap then does nothing.
                  const Chat *c = self ? self->chat() : nullptr;
                  if (c)
                      common::Request(self).start(flows::deleteChat(self, self->_ctx, *c));
              });
    _deleteChat->setObjectName(QStringLiteral("profileDeleteChat"));
    body->addWidget(_block);
    body->addWidget(_deleteChat);
    body->addStretch(1);
    auto *scroll = common::plainScrollArea(_body);
    _scroll = scroll;
    col->addWidget(scroll, 1);

    connect(_header, &ProfileHeader::avatarTapped, this, [this] {
        if (const std::optional<User> u = user())
            showAvatar(this, _ctx, u->avatar);
    });
    // Passes the user id, not a chat, so this works before any private chat exists. Mute and Media
    // need the chat and do nothing without it.
    connect(_message, &QAbstractButton::clicked, this,
            [this] { common::Request(this).start(nav::openChatWith(this, _ctx, _userId)); });
    connect(_mute, &QAbstractButton::clicked, this, [this] {
        if (const Chat *c = chat())
            common::Request(this).start(flows::toggleMute(this, _ctx, *c));
    });
    connect(_media, &QAbstractButton::clicked, this, [this] {
        if (const Chat *c = chat())
            pages::show(this, _ctx, pages::SharedMedia{c->id});
    });
    connect(_state, &UserProfileState::changed, this, [this](ProfileParts parts) {
        if (common::viewAlive(this))
            refresh(parts);
    });
    // Draws what the state already holds, or the spinner if it has no user yet. The change signal
    // is connected before `load` is called, so a change told during that call is not missed.
    refresh();
    _state->load();
}

// The page keeps no copy of its own; these three read the state each time. `user` returns a value
// that can be held across a wait, while the other two hand out a pointer and a reference into data
// held elsewhere, to be used at once.
std::optional<User> UserProfileScreen::user() const { return _state->user(); }
const Chat *UserProfileScreen::chat() const { return _state->chat(); }
const QList<Chat> &UserProfileScreen::commonChats() const { return _state->commonChats(); }

void UserProfileScreen::refresh(ProfileParts parts)
{
    // One copy serves the whole pass, so all parts drawn here agree on the same record.
    const std::optional<User> u = user();
    // The first picture of the user draws everything, whatever change brought it.
    if (u && !_scroll->isVisibleTo(this))
        parts = allProfileParts;
    // Spinner and content are never shown together. If the user goes missing again the content is
    // hidden, and the next user to arrive triggers a full redraw through the check above.
    _spinner->setVisible(!u);
    _scroll->setVisible(bool(u));
    _bar->setTitle(u ? tr2("Профиль", "Profile") : QString());
    if (!u)
        return;
    const Chat *c = chat();
    // Which rows appear is decided in one place, from the user and from whether a private chat
    // exists; the code below just applies the answer.
    const ProfileView v = profileView(*u, c != nullptr);
    if (parts & ProfilePart::header)
        _header->set(shared::AvatarSpec::forUser(_ctx, u, 104, false), _client->files(), _client->userName(u->id),
                     format::formatLastSeen(*u), u->online);
    if (parts & ProfilePart::tiles) {
        _actions->setVisible(v.actions);
        _mute->setVisible(v.chatActions);
        _media->setVisible(v.chatActions);
        if (c) {
            // Icon and label name what a tap will do, not the present state: a muted chat shows
            // "Unmute".
            const bool muted = c->muted();
            _mute->set(muted ? QStringLiteral("volume_up") : QStringLiteral("volume_off"),
                       muted ? tr2("Со звуком", "Unmute") : tr2("Без звука", "Mute"));
        }
    }
    if (parts & ProfilePart::rows) {
        _profileName->setVisible(v.profileName);
        // Texts are set even on rows that were just hidden, so a row never reappears with an old
        // value.
        _profileName->setSpec({QStringLiteral("badge"), u->name, tr2("имя в профиле", "profile name")});
        _username->setVisible(v.username);
        _username->setSpec(
                {QStringLiteral("alternate_email"), QStringLiteral("@") + u->username,
                 tr2("имя пользователя — нажмите, чтобы скопировать ссылку", "username — tap to copy the link")});
        _bio->setVisible(v.bio);
        _bio->setSpec({QStringLiteral("info"), u->bio, tr2("о себе", "bio")});
        _contactDivider->setVisible(v.contactRows);
        _contact->setVisible(v.contactRows);
        _contact->setSpec({u->contact ? QStringLiteral("edit") : QStringLiteral("person_add"),
                           u->contact ? tr2("Изменить имя контакта", "Edit contact name")
                                      : tr2("Добавить в контакты", "Add to contacts"),
                           {}});
        _removeContact->setVisible(v.removeContact);
        _blockDivider->setVisible(v.blockRow);
        _block->setVisible(v.blockRow);
        // The last flag, also set on the delete row, is on while the row offers to block and off
        // while it offers to unblock.
        _block->setSpec({u->blocked ? QStringLiteral("lock_open") : QStringLiteral("block"),
                         u->blocked ? tr2("Разблокировать", "Unblock") : tr2("Заблокировать", "Block user"),
                         {},
                         {},
                         !u->blocked});
        _deleteChat->setVisible(v.deleteChat);
    }
    if (parts & ProfilePart::common) {
        rebuildCommon();
        _commonTitle->setVisible(!commonChats().isEmpty());
        _commonRows->setVisible(!commonChats().isEmpty());
    }
}

void UserProfileScreen::rebuildCommon()
{
    // `takeAt` hands over the layout item but not the widget, so both need freeing. The widget
    // goes through `deleteLater` because a rebuild may be running inside that row's own event
    // handler.
    while (QLayoutItem *item = _commonLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Each callback holds the guarded navigator and a copied id rather than the loop's reference,
    // which may be gone by the time of the tap.
    QPointer<Nav> nav = _ctx.nav;
    for (const Chat &c : commonChats()) {
        const qint64 id = c.id;
        _commonLayout->addWidget(new CommonChatRow(_ctx, c, [nav, id] {
            if (nav)
                nav->openChat(id);
        }));
    }
}

void UserProfileScreen::editContact()
{
    common::Request(this).start(runEditContact(QPointer<UserProfileScreen>(this)));
}

// Static, with the guarded pointer as a parameter: the coroutine keeps its own copy, so after the
// dialog it can tell whether the page still exists. The code before the first wait runs inside the
// caller's call, while the page is alive.
QCoro::Task<> UserProfileScreen::runEditContact(QPointer<UserProfileScreen> self)
{
    const std::optional<User> u = self->user();
    if (!u)
        co_return;
    const QString title
            = u->contact ? tr2("Имя контакта", "Contact name") : tr2("Добавить в контакты", "Add to contacts");
    // The saved contact name wins over the user's own: with contact name "Mum" and profile name
    // "Anna" the dialog starts with "Mum", and without a contact name it starts with "Anna".
    const QString initial = u->contactName.isEmpty() ? u->name : u->contactName;
    const std::optional<QString> text = co_await askContactName(self, title, initial);
    // No text means no change. An empty string is still a text and would be passed on.
    if (!text || !self || !common::viewAlive(self))
        co_return;
    self->_state->setContactName(*text);
}

// Goes straight to the state with no question asked, unlike blocking.
void UserProfileScreen::removeContact() { _state->removeContact(); }

void UserProfileScreen::toggleBlock() { common::Request(this).start(runBlock(QPointer<UserProfileScreen>(this))); }

QCoro::Task<> UserProfileScreen::runBlock(QPointer<UserProfileScreen> self)
{
    const std::optional<User> u = self->user();
    if (!u)
        co_return;
    // The direction is fixed before the question is asked, so a change of the record while the
    // dialog is open cannot turn a confirmed block into an unblock. For a blocked user this is
    // false, the dialog is skipped and `setBlocked(false)` runs at once.
    const bool block = !u->blocked;
    if (block) {
        // Named values: GCC 12 destroys temporaries of a co_await expression twice.
        const QString button = tr2("Заблокировать", "Block");
        const QString title = tr2("Заблокировать?", "Block user?");
        common::ConfirmOptions options;
        options.text = blockText(self->_client->userName(u->id));
        options.danger = true;
        const bool ok = co_await common::confirm(self, button, title, options);
        if (!ok || !self || !common::viewAlive(self))
            co_return;
    }
    self->_state->setBlocked(block);
}

} // namespace details

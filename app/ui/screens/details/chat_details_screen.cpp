/*
 * Builds the details page of a group or channel once, with each tile and row it may need, then
 * updates those widgets in place. The constructor wires the clicks and ends with a full refresh,
 * which shows or hides the widgets by the view computed from the chat. Later the state's changed
 * signal names the parts to refresh. Nothing here keeps a chat pointer between events: handlers
 * that need the chat look it up again, since it may have gone by the time of the click.
 */
#include "chat_details_screen.h"

#include "avatar_view.h"
#include "chat_details_state.h"
#include "details_parts.h"
#include "member_list.h"
#include "profile_header.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/page_registry.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/routes.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace details {

namespace {
// Takes UTF-8 literals, the Russian text first, and converts both before format::tr chooses
// between them.
QString tr2(const char *ru, const char *en) { return format::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); }
} // namespace

ChatDetailsScreen::ChatDetailsScreen(UiContext ctx, qint64 chatId, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _client(ctx.client), _chatId(chatId), _state(new ChatDetailsState(ctx, chatId, this))
{
    setObjectName(QStringLiteral("chatDetails"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The chat may be missing already. The title is then empty, and the refresh at the end of the
    // constructor closes the page.
    const Chat *c = chat();
    _edit = new common::IconButton(QStringLiteral("edit"), tr2("Изменить", "Edit"));
    _edit->setObjectName(QStringLiteral("detailsEdit"));
    _bar = common::pageBar(this, c ? chatDetailsTitle(*c) : QString(), {_edit});
    col->addWidget(_bar);

    _body = new QWidget;
    auto *body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 16);
    body->setSpacing(0);
    _header = new ProfileHeader;
    body->addWidget(_header);

    _actions = new QWidget;
    _actions->setObjectName(QStringLiteral("detailsActions"));
    auto *tiles = new QHBoxLayout(_actions);
    tiles->setContentsMargins(16, 4, 16, 12);
    tiles->setSpacing(8);
    // Without a label here, because refresh sets the icon and the text together from the chat's
    // mute state.
    _mute = new ActionTile(QStringLiteral("volume_off"), {});
    _mute->setObjectName(QStringLiteral("actionMute"));
    _media = new ActionTile(QStringLiteral("perm_media"), tr2("Медиа", "Media"));
    _media->setObjectName(QStringLiteral("actionMedia"));
    _add = new ActionTile(QStringLiteral("person_add"), tr2("Добавить", "Add"));
    _add->setObjectName(QStringLiteral("actionAdd"));
    _link = new ActionTile(QStringLiteral("link"), tr2("Ссылка", "Link"));
    _link->setObjectName(QStringLiteral("actionLink"));
    // Equal stretch, and a hidden tile takes no room, so the visible ones share the row. With 400
    // pixels inside the margins, four tiles get (400 - 3 * 8) / 4 = 94 each and two get (400 - 8)
    // / 2 = 196, as far as their own size limits allow.
    for (ActionTile *t : {_mute, _media, _add, _link})
        tiles->addWidget(t, 1);
    body->addWidget(_actions);

    _about = new shared::MenuRow({QStringLiteral("info"), {}, tr2("описание", "description")});
    _about->setObjectName(QStringLiteral("detailsAbout"));
    body->addWidget(_about);
    // The row callbacks are plain functions, not connections with a context object that would end
    // with the page, so each holds this guarded pointer and tests it before use.
    QPointer<ChatDetailsScreen> self(this);
    _username = new shared::MenuRow({QStringLiteral("alternate_email"), {}, {}}, [self] {
        const Chat *c = self ? self->chat() : nullptr;
        if (!c || !self->_client)
            return;
        common::copyText(self, publicLink(self->_client->publicUrl(), c->username),
                         tr2("Ссылка скопирована", "Link copied"));
    });
    _username->setObjectName(QStringLiteral("detailsUsername"));
    body->addWidget(_username);

    // The section is made before the tile connections below, because the add tile is connected
    // straight to it.
    _members = new MemberSection(ctx, chatId);
    body->addWidget(_members);
    body->addWidget(new Divider);

    _delete = new shared::MenuRow({QStringLiteral("delete"), {}, {}, {}, true}, [self] {
        // Looked up at the click, not captured when the row was made: a pointer kept since then
        // could be stale.
        const Chat *c = self ? self->chat() : nullptr;
        if (c)
            common::Request(self).start(flows::deleteChat(self, self->_ctx, *c));
    });
    _delete->setObjectName(QStringLiteral("detailsDelete"));
    _join = new shared::MenuRow({QStringLiteral("group_add"), {}, {}}, [self] {
        if (self)
            self->_state->join();
    });
    _join->setObjectName(QStringLiteral("detailsJoin"));
    _leaveKeep = new shared::MenuRow({QStringLiteral("logout"),
                                      {},
                                      tr2("Права владельца перейдут администратору", "Ownership passes to an admin")},
                                     [self] {
                                         if (self)
                                             common::Request(self).start(runLeaveKeep(self));
                                     });
    _leaveKeep->setObjectName(QStringLiteral("detailsLeaveKeep"));
    body->addWidget(_delete);
    body->addWidget(_join);
    body->addWidget(_leaveKeep);
    body->addStretch(1);
    col->addWidget(common::plainScrollArea(_body), 1);

    connect(_edit, &QAbstractButton::clicked, this, [this] { pages::show(this, _ctx, pages::ChatEditor{_chatId}); });
    connect(_header, &ProfileHeader::avatarTapped, this, [this] {
        if (const Chat *c = chat())
            showAvatar(this, _ctx, c->avatar);
    });
    connect(_mute, &QAbstractButton::clicked, this, [this] {
        if (const Chat *c = chat())
            common::Request(this).start(flows::toggleMute(this, _ctx, *c));
    });
    connect(_media, &QAbstractButton::clicked, this, [this] { pages::show(this, _ctx, pages::SharedMedia{_chatId}); });
    connect(_add, &QAbstractButton::clicked, _members, &MemberSection::addMembers);
    connect(_link, &QAbstractButton::clicked, this, [this] { pages::show(this, _ctx, pages::InviteLink{_chatId}); });

    connect(_state, &ChatDetailsState::changed, this, [this](ChatDetailsParts parts) {
        if (common::viewAlive(this))
            refresh(parts);
    });
    // Fills all parts through the default argument. Until now the rows and tiles hold placeholder
    // texts, and none has been hidden by the chat's rules.
    refresh();
    common::Request(this).start(_members->load(false));
}

const Chat *ChatDetailsScreen::chat() const { return _state->chat(); }

// The chat is looked up before the parts are examined, so any change signal, whatever parts it
// names, closes the page once the chat is gone.
void ChatDetailsScreen::refresh(ChatDetailsParts parts)
{
    const Chat *c = chat();
    if (!c) {
        _bar->setVisible(false);
        _body->setVisible(false);
        if (!_closed) {
            _closed = true;
            // With it go the pages it opened (a member's profile, the editor, a picker):
            // closing only the one on top would leave this page behind, empty.
            common::closePageAndAbove(this);
        }
        return;
    }
    // Closing is final. If the chat turns up again after a reset of the list, the bar and body are
    // already hidden and the page has been told to close, so nothing is drawn.
    if (_closed)
        return;
    // One view is computed for the whole pass, so the bar, tiles and rows agree on what is
    // allowed.
    const ChatDetailsView v = chatDetailsView(*c);
    if (parts & ChatDetailsPart::bar) {
        _bar->setTitle(chatDetailsTitle(*c));
        _edit->setVisible(v.edit);
    }
    // The client needs no test here: the state found the chat through the same client, so it still
    // exists.
    if (parts & ChatDetailsPart::header)
        _header->set(shared::AvatarSpec::forChat(_ctx, *c, 104), _client->files(), c->title, chatDetailsSubtitle(*c),
                     false);
    if (parts & ChatDetailsPart::tiles) {
        _actions->setVisible(v.actions);
        const bool muted = c->muted();
        // The tile shows what a tap will do, not how things stand: a muted chat gets volume_up and
        // "Unmute".
        _mute->set(muted ? QStringLiteral("volume_up") : QStringLiteral("volume_off"),
                   muted ? tr2("Со звуком", "Unmute") : tr2("Без звука", "Mute"));
        _add->setVisible(v.add);
        _link->setVisible(v.link);
    }
    if (parts & ChatDetailsPart::rows) {
        _about->setVisible(!c->about.isEmpty());
        _about->setSpec({QStringLiteral("info"), c->about, tr2("описание", "description")});
        // The spec is set even when the row is hidden. For an empty username its text would be a
        // bare "@", which never shows.
        _username->setVisible(!c->username.isEmpty());
        _username->setSpec({QStringLiteral("alternate_email"), QStringLiteral("@") + c->username,
                            tr2("публичная ссылка — нажмите, чтобы скопировать", "public link — tap to copy")});
        _delete->setVisible(v.deleteRow);
        _delete->setSpec({QStringLiteral("delete"), flows::deleteChatLabel(*c), {}, {}, true});
        _join->setVisible(v.join);
        _join->setSpec({QStringLiteral("group_add"), joinLabel(*c), {}});
        _leaveKeep->setVisible(v.leaveKeep);
        _leaveKeep->setSpec({QStringLiteral("logout"), leaveKeepLabel(*c),
                             tr2("Права владельца перейдут администратору", "Ownership passes to an admin")});
    }
    // Only the visibility is decided here; the section was told to load its list by the
    // constructor.
    if (parts & ChatDetailsPart::members)
        _members->setVisible(v.members);
}

// Static, with the guard passed by value, so the coroutine frame owns its own copy and does not
// rely on a page that may be destroyed while the question is open.
QCoro::Task<> ChatDetailsScreen::runLeaveKeep(QPointer<ChatDetailsScreen> self)
{
    // Named values: GCC 12 destroys temporaries of a co_await expression twice.
    const QString button = tr2("Выйти", "Leave");
    const QString title = tr2("Выйти?", "Leave?");
    common::ConfirmOptions options;
    options.danger = true;
    const bool ok = co_await common::confirm(self, button, title, options);
    // Everything is tested again after the wait: the answer may be no, the page may be destroyed,
    // or it may be closing.
    if (!ok || !self || !common::viewAlive(self))
        co_return;
    self->_state->leave();
}

} // namespace details

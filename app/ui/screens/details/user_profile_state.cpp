/*
 * Follows the client's signals for one user, turns each change into a set of page parts and emits
 * it through changed(). Chat signals are matched against _chatId, the private chat's id as last
 * looked up, with 0 for none known. user() and chat() ask the client on each call, so no copy kept
 * here can go stale. load() fills the groups in common, and the contact and blocking calls only
 * send requests.
 */
#include "user_profile_state.h"

#include "core/app.h"
#include "core/ops/users.h"
#include "core/client.h"
#include "ui/widgets/request.h"

#include <QWidget>

namespace details {

namespace {
const QString kTag = QStringLiteral("details");
} // namespace

UserProfileState::UserProfileState(const UiContext &ctx, qint64 userId, QWidget *view)
    : QObject(view), _client(ctx.client), _view(view), _userId(userId)
{
    if (const Chat *c = chat())
        _chatId = c->id;
    // Without a client there is nothing to follow: user() then gives nothing and chat() gives
    // null.
    if (!_client)
        return;
    connect(_client, &QClient::userChanged, this, [this](qint64 id, UserChanges changes) {
        if (id != _userId)
            return;
        if (const ProfileParts parts = profileParts(changes))
            Q_EMIT changed(parts);
    });
    connect(_client, &QClient::chatChanged, this, &UserProfileState::onChat);
    connect(_client, &QClient::chatRemoved, this, &UserProfileState::onChatRemoved);
    // A reset may have replaced the chat, so its id is looked up again. The groups in common are
    // left out because only load() fills them.
    connect(_client, &QClient::chatsReset, this, [this] {
        const Chat *c = chat();
        _chatId = c ? c->id : 0;
        Q_EMIT changed(allProfileParts & ~ProfileParts(ProfilePart::common));
    });
}

void UserProfileState::onChat(qint64 chatId, ChatChanges changes)
{
    if (chatId != _chatId) {
        // Another chat, unless it is the private chat with the user just now arriving.
        const Chat *c = _chatId ? nullptr : _client->chats().find(chatId);
        if (!c || c->type != u"private" || c->peerId != _userId)
            return;
        // Kept before the signal goes out, so later changes of this chat take the short path at
        // the end.
        _chatId = chatId;
        Q_EMIT changed(profileParts(changes, true));
        return;
    }
    if (const ProfileParts parts = profileParts(changes, false))
        Q_EMIT changed(parts);
}

void UserProfileState::onChatRemoved(qint64 chatId)
{
    if (chatId != _chatId)
        return;
    const Chat *c = chat();
    _chatId = c ? c->id : 0;
    Q_EMIT changed(profileParts(ChatChanges(), true));
}

std::optional<User> UserProfileState::user() const { return _client ? _client->user(_userId) : std::nullopt; }

// Walks through the client's chats on each call; the first private chat with this peer wins.
const Chat *UserProfileState::chat() const
{
    if (!_client)
        return nullptr;
    for (qint64 id : _client->chats().keys())
        if (const Chat *c = _client->chats().find(id); c && c->type == u"private" && c->peerId == _userId)
            return c;
    return nullptr;
}

void UserProfileState::load()
{
    // What fails leaves the page as it is, without a toast.
    common::Request(_view, _client, kTag).quiet().start(fetchCommon(_client, _userId), [this](QList<Chat> &groups) {
        _common = std::move(groups);
        _loaded = true;
        Q_EMIT changed(allProfileParts);
    });
}

QCoro::Task<QList<Chat>> UserProfileState::fetchCommon(QPointer<QClient> client, qint64 userId)
{
    // The groups are asked for only after this returns: an exception here skips them and leaves
    // _common and _loaded as they were.
    co_await ops::users::load(client, userId);
    QCoro::Task<QList<Chat>> groups = ops::users::groupsInCommon(client, userId);
    co_return co_await std::move(groups);
}

void UserProfileState::setContactName(const QString &name)
{
    common::Request(_view, _client, kTag).start(ops::users::setContactName(_client, _userId, name));
}

void UserProfileState::removeContact()
{
    common::Request(_view, _client, kTag).start(ops::users::removeContact(_client, _userId));
}

void UserProfileState::setBlocked(bool blocked)
{
    common::Request(_view, _client, kTag).start(ops::users::setBlocked(_client, _userId, blocked));
}

} // namespace details

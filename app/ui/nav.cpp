/*
 * Keeps which chat and message are open, and turns user ids, invites and links into navigation.
 * The Nav object holds the state and signals differences, while the coroutines in the nav
 * namespace do the server work and finish by calling openChat or opening a profile page. A link
 * goes through parseLink first; openLink then follows the one name left in the result, or offers
 * the URL to the system when there is none. Nav is held through QPointer across the awaits,
 * because it may be destroyed while a reply is pending.
 */
#include "nav.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/links.h"
#include "core/ops/links.h"
#include "ui/page_registry.h"
#include "ui/widgets/common.h"
#include "ui/widgets/request.h"

#include <QDesktopServices>
#include <QUrlQuery>

Nav::Nav(QObject *parent)
    : QObject(parent), openExternally([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{}

void Nav::setChat(std::optional<qint64> chatId)
{
    if (_chat == chatId)
        return;
    // Stored before the signal, so a slot that calls chat() already reads the new value.
    _chat = chatId;
    Q_EMIT chatChanged(_chat);
}

void Nav::setFocus(std::optional<NavFocus> focus)
{
    if (_focus == focus)
        return;
    _focus = focus;
    Q_EMIT focusChanged();
}

void Nav::openChat(qint64 chatId, std::optional<qint64> messageId)
{
    // The order matters to listeners: the stack is back at its first page before chatChanged, and
    // chatChanged comes before focusChanged. Opening chat 5 at message 9 twice gives focus {5, 9,
    // 1} and then {5, 9, 2}: the second setChat is silent, but the new number gets the focus past
    // the equality check. Without a message id the earlier focus stays.
    if (_root)
        _root->popToFirst();
    setChat(chatId);
    if (messageId)
        setFocus(NavFocus{chatId, *messageId, ++_seq});
}

void Nav::setRootStack(common::RouteStack *stack) { _root = stack; }
common::RouteStack *Nav::rootStack() const { return _root; }

namespace nav {

namespace {

QString decodeSegment(const QString &encoded) { return QUrl::fromPercentEncoding(encoded.toUtf8()); }

QString queryValue(const QUrl &url, const QString &key)
{
    // A missing key gives an empty string, which ParsedLink treats as not named.
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

ParsedLink parseLink(const QString &text, const QString &publicUrl)
{
    ParsedLink out;
    // Tolerant: the link pattern takes characters such as '|', '{', '}' and '^' that a
    // strict parse refuses; they come out percent-encoded. Which schemes may leave the
    // application is decided later, on the parsed scheme.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    // A text without a scheme, such as "example.org/u/anna", stops here with every field at its
    // default.
    if (!url.isValid() || url.scheme().isEmpty())
        return out;
    out.valid = true;
    out.url = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"qvrl") {
        out.ownScheme = true;
        const QString host = url.host().toLower();
        if (host == u"user") {
            out.username = queryValue(url, QStringLiteral("u"));
            out.invite = queryValue(url, QStringLiteral("i"));
        } else if (host == u"join") {
            out.chatInvite = queryValue(url, QStringLiteral("t"));
        }
    } else if (scheme.startsWith(u"http")) {
        const QUrl pub(publicUrl);
        // From here on an early return still leaves `valid` and `url` set, so openLink can offer a
        // foreign web link to the system.
        if (!pub.isValid() || pub.host().isEmpty() || pub.host().compare(url.host(), Qt::CaseInsensitive) != 0)
            return out;
        QString path = url.path(QUrl::FullyEncoded);
        // "/u/anna" becomes "u/anna" and splits into exactly two segments; with the slash kept
        // there would be an empty first one and the size check would fail.
        if (path.startsWith(u'/'))
            path.remove(0, 1);
        const QStringList segments = path.split(u'/');
        if (segments.size() != 2)
            return out;
        const QString first = decodeSegment(segments[0]);
        const QString second = decodeSegment(segments[1]);
        if (first == u"u")
            out.username = second;
        else if (first == u"i")
            out.invite = second;
        else if (first == u"j")
            out.chatInvite = second;
    }
    // With a username the invite is not looked at.
    if (!out.username.isEmpty()) {
        // Only a "user" link can carry two names at once, through its "u" and "i" values; clearing
        // the lower one keeps the order of precedence.
        out.invite.clear();
        out.chatInvite.clear();
    } else if (!out.invite.isEmpty()) {
        out.chatInvite.clear();
    }
    return out;
}

QString joinText(const Chat &chat)
{
    QString text;
    if (!chat.about.isEmpty())
        text = chat.about + QStringLiteral("\n\n");
    text += chat.isChannel() ? format::countSubscribers(chat.membersCount) : format::countMembers(chat.membersCount);
    return text;
}

QString joinButton(const Chat &chat)
{
    return chat.isChannel() ? format::tr(QStringLiteral("Вступить в канал"), QStringLiteral("Join the channel"))
                            : format::tr(QStringLiteral("Вступить в группу"), QStringLiteral("Join the group"));
}

QCoro::Task<> openUser(QWidget *contextWidget, UiContext ctx, qint64 userId)
{
    const common::Request request = common::Request(contextWidget, ctx).whileVisible();
    QClient *client = request.client();
    const qint64 meId = client && client->me() ? client->me()->id : 0;
    // Without a client or a known own user meId is 0, so a userId of 0 also takes this branch.
    // That is why the client is checked only afterwards: openChatWith makes its own check.
    if (userId == meId) {
        QCoro::Task<> saved = openChatWith(contextWidget, ctx, 0);
        co_await std::move(saved);
        co_return;
    }
    if (!client)
        co_return;
    QCoro::Task<std::optional<std::optional<User>>> ensuring = request.run(client->ensureUser(userId));
    // This tests the outer optional, the outcome of the request; an empty inner one does not stop
    // the profile page from opening.
    if (!co_await std::move(ensuring))
        co_return;
    QCoro::Task<std::any> opened = pages::open(contextWidget, ctx, pages::UserProfile{userId});
    co_await std::move(opened);
}

namespace {
// The chat opens even when the view that asked has gone meanwhile.
QCoro::Task<> openingChat(QCoro::Task<Chat> opening, QPointer<Nav> nav)
{
    const Chat chat = co_await std::move(opening);
    if (nav)
        nav->openChat(chat.id);
}
} // namespace

QCoro::Task<> openChatWith(QWidget *contextWidget, UiContext ctx, qint64 userId)
{
    if (!ctx.client)
        co_return;
    // Opening the chat is part of the task handed to run, not a step after it, so it does not
    // depend on contextWidget once the server has answered.
    QCoro::Task<bool> opening = common::Request(contextWidget, ctx)
                                        .whileVisible()
                                        .run(openingChat(ops::chats::openPrivate(ctx.client, userId), ctx.nav));
    co_await std::move(opening);
}

QCoro::Task<> _joinByInvite(QWidget *contextWidget, UiContext ctx, QString token)
{
    const common::Request request = common::Request(contextWidget, ctx).whileVisible();
    QPointer<Nav> navState(ctx.nav);
    if (!request.client())
        co_return;
    const std::optional<Chat> chat = co_await ops::links::previewChatInvite(request.client(), token);
    // The client is asked for again after each wait, since it may be gone by then.
    if (!chat || !request.client())
        co_return;
    // A member whose chat is not in the client's own list goes on to the confirmation.
    if (chat->member && request.client()->chats().contains(chat->id)) {
        if (navState)
            navState->openChat(chat->id);
        co_return;
    }
    // No dialog is raised over a view that is no longer shown. After a yes this is not asked
    // again, and the join goes ahead.
    if (!request.shown())
        co_return;
    common::ConfirmOptions options;
    options.text = joinText(*chat);
    const bool yes = co_await common::confirm(contextWidget, joinButton(*chat), chat->title, options);
    if (!yes || !request.client())
        co_return;
    const std::optional<Chat> joined = co_await ops::links::joinByInvite(request.client(), token);
    if (joined && navState)
        navState->openChat(joined->id);
}

QCoro::Task<> openLink(QWidget *contextWidget, UiContext ctx, QString text)
{
    const common::Request request = common::Request(contextWidget, ctx).whileVisible();
    QPointer<Nav> navState(ctx.nav);
    QClient *client = request.client();
    if (!client)
        co_return;
    const ParsedLink link = parseLink(text, client->publicUrl());
    if (!link.valid)
        co_return;
    // Each named branch returns even when nothing was found, so a link that names something in the
    // app never reaches the external opener.
    if (!link.username.isEmpty()) {
        QCoro::Task<std::optional<ops::links::Named>> resolving
                = request.run(ops::links::resolveUsername(client, link.username));
        const std::optional<ops::links::Named> named = co_await std::move(resolving);
        if (!named)
            co_return;
        if (named->user) {
            // Keeps 0 away from openUser, where it could mean the saved chat.
            if (named->user->id > 0) {
                QCoro::Task<> opening = openUser(contextWidget, ctx, named->user->id);
                co_await std::move(opening);
            }
        } else if (named->chat && navState && named->chat->id != 0) {
            navState->openChat(named->chat->id);
        }
        co_return;
    }
    if (!link.invite.isEmpty()) {
        QCoro::Task<std::optional<std::optional<User>>> resolving
                = request.run(ops::links::resolvePersonalInvite(client, link.invite));
        const std::optional<std::optional<User>> user = co_await std::move(resolving);
        if (user && *user && (*user)->id > 0) {
            QCoro::Task<> opening = openUser(contextWidget, ctx, (*user)->id);
            co_await std::move(opening);
        }
        co_return;
    }
    if (!link.chatInvite.isEmpty()) {
        // Running the join inside the request gives its server errors a caller to reach.
        QCoro::Task<bool> joining = request.run(_joinByInvite(contextWidget, ctx, link.chatInvite));
        co_await std::move(joining);
        co_return;
    }
    // A link in the app's own scheme that names nothing ends here silently.
    if (link.ownScheme || !request.shown())
        co_return;
    // Links come from other people's messages: only the web and mail schemes may start
    // a program outside the app.
    const bool opened = links::mayOpenExternally(link.url) && navState && navState->openExternally
            && navState->openExternally(link.url);
    if (!opened)
        common::toast(contextWidget,
                      format::tr(QStringLiteral("Не удалось открыть ссылку"), QString::fromLatin1(kCouldNotOpen)));
}

} // namespace nav

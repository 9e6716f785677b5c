/*
 * Resolves usernames and invites and fetches invite links, one request per call. The calls differ
 * in what they do when the reply lacks its main part: the three invite lookups log it and give
 * none, myInvite gives none without logging, the chat link calls fail through reply::badReply, and
 * resolveUsername gives a Named with both parts empty. Callers therefore have to handle an empty
 * result separately from an exception.
 */
#include "core/ops/links.h"

#include "core/app.h"
#include "core/endpoints.h"
#include "core/ops/reply.h"

namespace ops::links {

using reply::alive;
using reply::apiOf;

namespace {

void logMissing(const char *what) { app::logError(QStringLiteral("async"), QString::fromLatin1(what)); }

// A missing link and an empty one are treated alike: both end in badReply(), so a caller never
// receives an empty link.
QString urlOf(const json::Value &answer)
{
    const QString url = json::getString(answer, "url");
    if (url.isEmpty())
        reply::badReply();
    return url;
}

} // namespace

QCoro::Task<Named> resolveUsername(QClient *c, QString username)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::resolve(apiOf(client), endpoints::Resolve::username, username);
    Named out;
    // The user is looked for first, so a reply holding both a user and a chat gives only the user,
    // and the chat is neither adopted nor returned. adoptOne takes the user object itself, whereas
    // adoptChat takes the whole reply.
    if (const json::Value *user = json::getObject(*answer, "user")) {
        reply::adoptOne(alive(client), *user);
        out.user = User::fromJson(*user);
    } else if (json::getObject(*answer, "chat")) {
        out.chat = client_wire::adoptChat(alive(client), *answer);
    }
    co_return out;
}

QCoro::Task<std::optional<User>> resolvePersonalInvite(QClient *c, QString invite)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::resolve(apiOf(client), endpoints::Resolve::invite, invite);
    const json::Value *user = json::getObject(*answer, "user");
    // This test runs before alive(), so a reply without a user gives none even if the client has
    // gone meanwhile.
    if (!user) {
        logMissing("invite reply without a user");
        co_return std::nullopt;
    }
    reply::adoptOne(alive(client), *user);
    co_return User::fromJson(*user);
}

QCoro::Task<std::optional<Chat>> previewChatInvite(QClient *c, QString token)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::resolve(apiOf(client), endpoints::Resolve::chatInvite, token);
    // Called only for its check, the result is not needed: a client that went away must end in
    // CancelledException and not in a preview.
    alive(client);
    const json::Value *chat = json::getObject(*answer, "chat");
    if (!chat) {
        logMissing("chat invite reply without a chat");
        co_return std::nullopt;
    }
    co_return Chat::fromJson(*chat);
}

QCoro::Task<std::optional<Chat>> joinByInvite(QClient *c, QString token)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::join(apiOf(client), token);
    // adoptChat fails on a reply without a chat, while this call promises none in that case, so
    // the reply is tested before it is adopted.
    if (!json::getObject(*answer, "chat")) {
        logMissing("join reply without a chat");
        co_return std::nullopt;
    }
    co_return client_wire::adoptChat(alive(client), *answer);
}

// An empty link counts as no link, so a value that is present always has text in it.
std::optional<QString> inviteUrl(const json::Value &answer)
{
    const QString text = json::getString(answer, "url");
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> myInvite(QClient *c, bool reset)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::myInvite(apiOf(client), reset);
    alive(client);
    co_return inviteUrl(*answer);
}

QCoro::Task<QString> chatInvite(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::chatInvite(reply::apiOrNetworkError(client), chatId);
    // Checked before the link is read, so a client that went away gives CancelledException even
    // when the reply has no link either.
    if (!client)
        throw CancelledException();
    co_return urlOf(*answer);
}

QCoro::Task<QString> resetChatInvite(QClient *c, qint64 chatId)
{
    QPointer<QClient> client(c);
    const json::DocPtr answer = co_await endpoints::resetChatInvite(reply::apiOrNetworkError(client), chatId);
    if (!client)
        throw CancelledException();
    co_return urlOf(*answer);
}

} // namespace ops::links

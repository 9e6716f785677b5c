/*
 * Joins the chats whose titles match locally with the people, public chats and messages the server
 * search found, as one sectioned list. Nothing is stored here: both methods compute from the
 * client, the text and found() on each call.
 */
#include "chat_search.h"

#include "core/client.h"

namespace chats {

ChatSearch::ChatSearch(QClient *client, int debounceMs, QObject *parent)
    : LookupSearch(client, {debounceMs, &wantsServerSearch, 0}, parent)
{}

QList<Chat> ChatSearch::localMatchesNow() const
{
    if (!client())
        return {};
    QList<Chat> all;
    client()->chats().forEach([&](qint64, const Chat &c) { all.append(c); });
    // The title callback holds the client weakly and gives an empty title once it is gone.
    const QPointer<QClient> c = client();
    return localMatches(all, searchNeedle(text()),
                        [c](const Chat &chat) { return c ? c->chatTitle(chat) : QString(); });
}

QList<SearchItem> ChatSearch::items() const
{
    // Blank text yields no sections at all, even if found() still holds something.
    if (!client() || text().trimmed().isEmpty())
        return {};
    const QPointer<QClient> c = client();
    return searchSections(localMatchesNow(), found().people, found().publicChats, found().messages,
                          [c](qint64 id) -> std::optional<Chat> {
                              if (!c)
                                  return std::nullopt;
                              if (const Chat *chat = c->chats().find(id))
                                  return *chat;
                              return std::nullopt;
                          });
}

} // namespace chats

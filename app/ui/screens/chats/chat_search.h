#pragma once
// The search state of the chat list: the server search of the field's text with the
// chat list's rules, and the results list built from it and the local matches. It holds
// no widgets; the screen forwards the field's edits and shows items().

#include "ui/screens/chats/lookup_search.h"
#include "ui/screens/chats/search_rules.h"

#include <QList>

class QClient;

namespace chats {

class ChatSearch : public LookupSearch {
    Q_OBJECT
public:
    explicit ChatSearch(QClient *client, int debounceMs = kSearchDebounceMs, QObject *parent = nullptr);

    // The local matches of the current text (all of them), newest first.
    QList<Chat> localMatchesNow() const;
    // The results list: the sections with their rows.
    QList<SearchItem> items() const;
};

} // namespace chats

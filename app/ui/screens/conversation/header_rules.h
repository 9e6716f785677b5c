#pragma once
// The conversation header's rules as plain functions: the status line under the title and
// when it is drawn in the accent colour, the entries of the chat menu, the buttons of the
// selection bar, the search counter, and what a back request does.

#include "core/models.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace conversation {

// Who types what in a chat, in the client's order.
using Typing = QList<QPair<qint64, QString>>;

// "typing…", "recording voice…", ... for an action as peers send it.
QString typingVerb(const QString &action);

struct StatusInput {
    const Chat *chat = nullptr;
    Typing typing;
    std::optional<User> peer;                // a private chat's peer, when the client holds it
    std::function<QString(qint64)> userName; // display names of typing users
};
QString statusLine(const StatusInput &in);
bool statusAccent(const StatusInput &in);
// The members part of a group's line: "12 members" or "12 members, 3 online" (online
// counts below 2 add nothing); subscribers for a channel.
QString membersLine(const Chat &chat);

enum class ChatMenuEntry { Search, Info, Mute, Unmute, ClearHistory, Delete };
QList<ChatMenuEntry> chatMenuEntries(const Chat &chat, bool wide);

struct SelectionButtons {
    bool reply = false;
    bool copy = false;
    bool forward = true;
    bool del = false;
};
SelectionButtons selectionButtons(const Chat &chat, int selected, bool anySelectedText);

// The counter of search mode: empty below two characters or while busy, "none" without
// hits, else "2 / 7".
QString searchCounter(const QString &text, int hits, int index, bool busy);

enum class BackStep { ClearSelection, StopSearch, Composer, CloseChat };
// The first step that applies; Composer means "ask the composer, close the chat when it
// declines".
BackStep backStep(bool selecting, bool searching);

} // namespace conversation

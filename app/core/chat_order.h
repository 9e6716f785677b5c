#pragma once
// What places a chat in the chat lists beside its pin: its latest message, or its creation,
// or a newer draft. The lists' sort and the change flags share it, so that every change that
// can move a chat in a list is announced as one.

#include "core/models.h"

#include <algorithm>

inline qint64 chatActivity(const Chat &c)
{
    const qint64 base = c.lastMessage ? c.lastMessage->date : c.createdAt * 1000;
    const qint64 draft = c.draft ? c.draft->date * 1000 : 0;
    return std::max(base, draft);
}

#pragma once
// How the message list gets its rows: a row source measures a row without widgets and
// builds or refreshes the row's widget. The list asks for heights of every row of the
// window and builds widgets only near the view.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

namespace conversation {

// One row of the window: its message with what the row shows around it.
struct RowInput {
    MessagePtr message;
    MessagePtr prev; // the message above on the same day, else none (a day pill starts the row)
    MessagePtr next; // the message below on the same day, else none
    const Chat *chat = nullptr;
    int width = 0;
    bool newDay = false;        // a day pill heads the row
    bool unreadDivider = false; // the first unread message
    bool highlighted = false;
    bool selected = false;
    bool selecting = false;
};

// What a row hands back to the screen.
struct RowActions {
    std::function<void(const MessagePtr &)> onTap;
    std::function<void(const MessagePtr &, QPoint globalPos)> onContext;
    std::function<void(const MessagePtr &, int index)> onOpenMedia;
    std::function<void(qint64 messageId)> onJumpTo;
    std::function<void(const QString &target)> onLink;
    std::function<void(const MessagePtr &, const QString &emoji)> onReact;
    std::function<void(qint64 userId)> onOpenUser;
    std::function<void(const MessagePtr &)> onReply;
};

class RowSource {
public:
    virtual ~RowSource() = default;
    // The row's height at `in.width`: day pill, unread divider and the message together.
    virtual int measure(const RowInput &in) = 0;
    virtual QWidget *create(const RowInput &in, QWidget *parent) = 0;
    // The same message (by key) with new content or surroundings; after `reuse`, a row
    // of the same kind that showed another message.
    virtual void update(QWidget *row, const RowInput &in) = 0;
    // Rows of one kind share their child views, so a row that left the view can show
    // another message of that kind; −1: the row is never reused.
    virtual int kind(const RowInput &) { return -1; }
    // A row that left the view is kept for another message: it drops what belonged to
    // the old one (selection, tint, their animations).
    virtual void reuse(QWidget *) {}
    // What the row paints from its surroundings without changing its height (the ticks
    // that follow the chat's read and delivery marks): a change refreshes the row in view.
    virtual size_t paintKey(const RowInput &) { return 0; }
    // What every row's layout depends on beyond its message (text size, language, the
    // signed-in user): a change measures and lays out the rows again.
    virtual size_t layoutKey() { return 0; }
};

// Rows of the message bubble (MessageRow) under the day pill and the unread divider.
std::unique_ptr<RowSource> bubbleRows(UiContext ctx, RowActions actions);

} // namespace conversation

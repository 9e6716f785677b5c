#pragma once
// What keeps the conversation's message list in step with its ChatController: the
// window's changes (as its delegate) and its notifications, the split index the list
// grows from, whether the to-bottom button shows and how many messages arrived below the
// view, the way down, jumps with their highlight, the floating day label and the read
// check. The screen lays the list and its overlays out; the decisions are plain functions
// of chat_screen_rules.
//
// The controller is the window's ChatViewDelegate: the window calls it synchronously
// before it notifies, and the notification (a direct connection the screen makes) has the
// list follow the window.

#include "chat_screen_rules.h"
#include "message_list.h"
#include "message_rows.h"

#include "core/chat_controller.h"
#include "ui/ui_context.h"
#include "ui/widgets/routes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QClient;

namespace conversation {

class DayLabel;

class ListController : public QObject, public ChatViewDelegate {
    Q_OBJECT
public:
    // `view` (the screen) is the parent, the context of toasts, and what the read check
    // asks whether it is visible, uncovered and in the active window. The controller makes
    // the list over `rows`; the screen places it.
    ListController(UiContext ctx, qint64 chatId, ChatControllerPtr ctl, ChatScreenTimings timings, RowSource *rows,
                   QWidget *view);

    MessageList *list() const { return _list; }
    // The floating day label over the list, once the screen has made it.
    void setDayLabel(DayLabel *day) { _day = day; }
    // What the screen shows around the list, run whenever the list has followed the window
    // (`area`: the list, the loading view, the empty note or the error) and whenever the
    // to-bottom button's state or count changed (`overlays`).
    void setFrame(std::function<void()> area, std::function<void()> overlays);
    // The screen is going: nothing runs any more.
    void end();

    int split() const { return _split; }
    int newCount() const { return _newCount; }
    std::optional<qint64> flashId() const { return _flashId; }
    bool showDown() const { return _showDown; }
    QString dayLabel() const { return _dayLabel; }
    bool dayShown() const { return _dayShown; }
    bool atBottom() const { return !_list || _list->geometry().atBottom(); }

    // ---- ChatViewDelegate --------------------------------------------------------------
    void didReset(std::optional<qint64> anchor) override;
    void didAppend(int count, bool mine) override;
    void didPrepend(int count) override;
    void didRemoveAt(int index) override;
    void didReplaceAt(int index) override;

    // The list takes the window (and the loading state) now, then the frame follows.
    void follow();
    // Once rows are laid out: the scroll state and a read check.
    void afterLayout();
    QCoro::Task<> jumpTo(qint64 messageId);
    QCoro::Task<> toBottom();
    // A read check after readCheckMs, unless one is already waiting.
    void scheduleRead();
    void markRead();

private:
    enum class Pending { None, Bottom, Anchor };
    const Chat *chat() const;
    // Brings the list to the window, by the edits when they tell the whole change.
    void syncList();
    void applyPending();
    // The offset that holds the reset's anchor row in its place.
    double anchorOffset() const;
    void onScroll();
    void onScrollEnd();
    void flash(qint64 id);
    void updateFloatingDate();
    void showOverlays();
    bool appActive() const;
    // Follows the route stack that holds the view: a page, card or dialog closing over it
    // brings a read check.
    void watchRoutes();
    RowInput rowInput(int index, int width) const;

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _chatId;
    ChatControllerPtr _ctl;
    ChatScreenTimings _timings;
    QPointer<QWidget> _view;
    QPointer<common::RouteStack> _routes; // the watched stack
    QMetaObject::Connection _routesWatch;
    MessageList *_list = nullptr;
    DayLabel *_day = nullptr;
    std::function<void()> _area;
    std::function<void()> _overlays;
    bool _ended = false;

    int _split = 0;
    std::optional<qint64> _flashId;
    QTimer _flashTimer;
    bool _showDown = false;
    int _newCount = 0;
    QString _dayLabel;
    bool _dayShown = false;
    QTimer _dayTimer;
    QTimer _readTimer;
    // A delegate call changed the window and the list has not followed yet.
    bool _stale = false;
    // What changed since the list last followed, for it to look at those rows alone; a
    // reset (or too many edits) has it take the whole window again.
    QList<MessageList::Edit> _edits;
    bool _editsLost = true;
    // What every row shows beside its message, as the list last took it.
    bool _syncedSelecting = false;
    std::optional<qint64> _syncedUnread;
    Pending _pending = Pending::None;
    // The anchor line's place after a reset (a fraction of the view's height), kept until
    // the user scrolls, so that the first layout at the real height still honours it.
    std::optional<double> _anchorAt;
};

} // namespace conversation

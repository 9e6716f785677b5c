#pragma once
// The conversation view of one chat: the window of its ChatController as a bottom-up
// list anchored at a split index, with the to-bottom button, the floating day label,
// jumps with a highlight, read marks, dropped files and the bottom area (composer or a
// one-line panel). The header, pinned bar, message actions, composer and row painting
// are parts of this folder, each built and tested on its own; the pages it leads to open
// through the context's page registry.
//
// The screen is the window's ChatViewDelegate: the window calls it synchronously before
// it notifies, and the notification (a direct connection) rebuilds the list.

#include "bottom_area.h"
#include "chat_screen_rules.h"
#include "chat_top.h"
#include "message_list.h"
#include "message_rows.h"

#include "core/chat_controller.h"
#include "ui/ui_context.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QClient;
class QStackedLayout;
class QVBoxLayout;

namespace conversation {

class ChatScreen;
class DownButton;
class DayLabel;
class DropOverlay;

// What the composer needs from the screen; the composer widget may implement
// ComposerSlot for the back key and focus.
struct ComposerWiring {
    UiContext ctx;
    ChatControllerPtr ctl;
    qint64 chatId = 0;
    QPointer<QWidget> screen;        // the context of toasts and the send preview
    std::function<void()> afterSend; // after an attachment send: no reply, the way down
    std::function<void()> onSent;    // scrolls to the newest message
    std::function<void()> onAttach;  // the attachment picker for the chat
};
class ComposerSlot {
public:
    virtual ~ComposerSlot() = default;
    // True when the composer used the back key itself (an open panel, a reply).
    virtual bool handleBack() { return false; }
    virtual void focusInput() {}
};

class ChatScreen : public QWidget, public ChatViewDelegate {
    Q_OBJECT
public:
    ChatScreen(UiContext ctx, qint64 chatId, bool embedded, ChatScreenTimings timings = {}, QWidget *parent = nullptr);
    ~ChatScreen() override;

    qint64 chatId() const { return _chatId; }
    bool embedded() const { return _embedded; }
    // The chat as the client holds it now, or null.
    const Chat *chat() const;
    const ChatControllerPtr &ctl() const { return _ctl; }
    const UiContext &context() const { return _ctx; }
    MessageList *list() const { return _list; }

    // ---- state read by tests and the parts that extend the screen ----------------------
    int split() const { return _split; }
    int newCount() const { return _newCount; }
    std::optional<qint64> flashId() const { return _flashId; }
    bool showDown() const { return _showDown; }
    bool wide() const { return _wide; }
    bool dragging() const { return _dragging; }
    BottomPanel panel() const { return _bottom ? _bottom->panel() : BottomPanel::Composer; }
    QString dayLabel() const { return _dayLabel; }
    bool dayShown() const { return _dayShown; }
    bool atBottom() const;
    ChatHeader *header() const { return _top ? _top->bar() : nullptr; }
    ChatSearch *search() const { return _top ? _top->search() : nullptr; }
    PinnedMessages *pinned() const { return _top ? _top->pins() : nullptr; }
    PinnedBar *pinnedBar() const { return _top ? _top->pinnedBar() : nullptr; }

    // ---- ChatViewDelegate --------------------------------------------------------------
    void didReset(std::optional<qint64> anchor) override;
    void didAppend(int count, bool mine) override;
    void didPrepend(int count) override;
    void didRemoveAt(int index) override;
    void didReplaceAt(int index) override;

    // ---- operations --------------------------------------------------------------------
    QCoro::Task<> jumpTo(qint64 messageId);
    QCoro::Task<> toBottom();
    void afterSend();
    // Puts the keyboard focus into the composer, when there is one.
    void focusComposer();
    void scheduleRead();
    void markRead();
    // The back action, for the header's button and every close request of the page: a
    // selection goes first, then the search, then the composer's panel, else the chat closes.
    void back();
    void startSearch();
    void openChatMenu(QPoint globalPos);
    void openInfo();
    // The one-line panel's action (join, mute or unmute, unblock).
    void runPanelAction();

    // ---- selection ---------------------------------------------------------------------
    // The screen is selecting while the window's selection holds an id; the header shows
    // the selection's actions then. Every change of the set emits selectionChanged().
    bool selecting() const;
    QSet<qint64> selectedIds() const;
    // The selected messages of the loaded window, oldest first.
    QList<MessagePtr> selectedMessages() const;
    // Starts selecting with `first` (unsent and service messages cannot be selected).
    void enterSelection(const MessagePtr &first);
    void leaveSelection();
    void toggleSelected(const MessagePtr &message);
    // The header's actions over the selection: copy its texts (the selection ends),
    // forward it to a chat the user picks, delete it after asking.
    void copySelected();
    void forwardSelected();
    void deleteSelected();

Q_SIGNALS:
    void selectionChanged();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void dragEnterEvent(QDragEnterEvent *) override;
    void dragLeaveEvent(QDragLeaveEvent *) override;
    void dropEvent(QDropEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void buildTop();
    void refreshHeader();
    void refreshPinned();
    enum class Pending { None, Bottom, Anchor };
    void applyPending();
    void refreshFrame();
    void onCtl();
    void onDialogs();
    void onFocusRequest();
    void onScroll();
    void onScrollEnd();
    void afterLayout();
    void flash(qint64 id);
    void updateFloatingDate();
    void refreshList();
    // Brings the list to the window, by the edits when they tell the whole change.
    void syncList();
    void refreshArea();
    QWidget *makeComposer();
    void refreshOverlays();
    void placeOverlays();
    void setDragging(bool on);
    bool appActive() const;
    RowInput rowInput(int index, int width) const;
    RowActions rowActions();
    QCoro::Task<> refreshOnline();

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _chatId;
    bool _embedded;
    ChatScreenTimings _timings;
    ChatControllerPtr _ctl;
    std::unique_ptr<RowSource> _rows;

    int _split = 0;
    std::optional<qint64> _flashId;
    QTimer _flashTimer;
    bool _showDown = false;
    int _newCount = 0;
    QString _dayLabel;
    bool _dayShown = false;
    QTimer _dayTimer;
    bool _dragging = false;
    bool _wide = true;
    QTimer _readTimer;
    bool _ended = false;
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
    QSet<qint64> _seenSelection; // the set selectionChanged() last reported
    // The connections from senders outside the screen (the application, the client's
    // counters, the navigation), cut in the destructor: such a sender may be gone by then.
    QList<QMetaObject::Connection> _outside;

    // The frame.
    QVBoxLayout *_column = nullptr;
    ChatTop *_top = nullptr;
    QWidget *_area = nullptr;
    QStackedLayout *_areaStack = nullptr;
    MessageList *_list = nullptr;
    QWidget *_loadingView = nullptr;
    QWidget *_emptyView = nullptr;
    QWidget *_errorView = nullptr;
    BottomArea *_bottom = nullptr;
    DownButton *_down = nullptr;
    DayLabel *_day = nullptr;
    DropOverlay *_overlay = nullptr;
    QWidget *_emptyNote = nullptr;
    QWidget *_errorText = nullptr;
};

// The composer with its attachment hooks.
QWidget *composerHost(const ComposerWiring &wiring);

} // namespace conversation

#pragma once
// The conversation view of one chat: it lays out the top (ChatTop), the list area with
// the to-bottom button and the floating day label, and the bottom area (BottomArea), takes
// dropped files and the back key, and forwards the selection's actions. The list follows
// the window of the chat's ChatController through ListController, which is the window's
// view; the message actions, the composer and row painting are parts of this folder, each
// built and tested on its own; the pages it leads to open through the context's page registry.

#include "bottom_area.h"
#include "chat_screen_rules.h"
#include "chat_top.h"
#include "list_controller.h"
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

class ChatScreen : public QWidget {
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
    int split() const { return _follow ? _follow->split() : 0; }
    int newCount() const { return _follow ? _follow->newCount() : 0; }
    std::optional<qint64> flashId() const { return _follow ? _follow->flashId() : std::nullopt; }
    bool showDown() const { return _follow && _follow->showDown(); }
    bool wide() const { return _wide; }
    bool dragging() const { return _dragging; }
    BottomPanel panel() const { return _bottom ? _bottom->panel() : BottomPanel::Composer; }
    QString dayLabel() const { return _follow ? _follow->dayLabel() : QString(); }
    bool dayShown() const { return _follow && _follow->dayShown(); }
    bool atBottom() const { return !_follow || _follow->atBottom(); }
    ChatHeader *header() const { return _top ? _top->bar() : nullptr; }
    ChatSearch *search() const { return _top ? _top->search() : nullptr; }
    PinnedMessages *pinned() const { return _top ? _top->pins() : nullptr; }
    PinnedBar *pinnedBar() const { return _top ? _top->pinnedBar() : nullptr; }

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
    void refreshFrame();
    void onCtl();
    void onDialogs();
    void onUser(qint64 userId);
    void onFocusRequest();
    void refreshArea();
    QWidget *makeComposer();
    void refreshOverlays();
    void placeOverlays();
    void setDragging(bool on);
    RowActions rowActions();

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _chatId;
    bool _embedded;
    ChatScreenTimings _timings;
    ChatControllerPtr _ctl;
    std::unique_ptr<RowSource> _rows;

    bool _dragging = false;
    bool _wide = true;
    bool _ended = false;
    std::optional<bool> _paintedWithChat; // the chat's presence the background was last painted for
    QSet<qint64> _seenSelection;          // the set selectionChanged() last reported
    // The connections from senders outside the screen (the application, the client's
    // counters, the navigation), cut in the destructor: such a sender may be gone by then.
    QList<QMetaObject::Connection> _outside;

    // The frame.
    QVBoxLayout *_column = nullptr;
    ChatTop *_top = nullptr;
    QWidget *_area = nullptr;
    QStackedLayout *_areaStack = nullptr;
    ListController *_follow = nullptr;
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

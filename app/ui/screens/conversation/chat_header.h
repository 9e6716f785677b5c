#pragma once
// The conversation's top bar in its three modes: selection (over the others while
// messages are selected), search, and normal (back, the chat's avatar, title and status
// line, search, the chat menu). The bar lays out and forwards input; what shows comes
// from header_rules, the search state from ChatSearch.

#include "header_rules.h"

#include "core/models.h"
#include "ui/ui_context.h"

#include <QWidget>

class QLineEdit;
class QStackedLayout;
class QLabel;

namespace common {
class IconButton;
class Label;
class Spinner;
} // namespace common
namespace shared {
class Avatar;
}

namespace conversation {

class ChatSearch;

class ChatHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 58;
    enum class Mode { Normal, Search, Selection };

    ChatHeader(UiContext ctx, bool embedded, ChatSearch *search, QWidget *parent = nullptr);

    struct State {
        const Chat *chat = nullptr;
        StatusInput status;
        bool wide = true;
        int selected = 0;
        bool anySelectedText = false;
        // The selection actions the screen offers (forward and delete need the message actions).
        bool canForward = false;
        bool canDelete = false;
    };
    void refresh(const State &state);
    Mode mode() const { return _mode; }
    QLineEdit *searchField() const { return _field; }

Q_SIGNALS:
    void backRequested();
    void infoRequested();
    void menuRequested(QPoint globalPos);
    void searchRequested();
    void cancelSelection();
    void replySelected();
    void copySelected();
    void forwardSelected();
    void deleteSelected();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *buildNormal(bool embedded);
    QWidget *buildSearch();
    QWidget *buildSelection();

    UiContext _ctx;
    ChatSearch *_search;
    Mode _mode = Mode::Normal;
    QStackedLayout *_stack = nullptr;
    QWidget *_normal = nullptr;
    QWidget *_searchPage = nullptr;
    QWidget *_selectionPage = nullptr;
    // normal
    shared::Avatar *_avatar = nullptr;
    common::Label *_title = nullptr;
    common::Label *_muted = nullptr;
    common::Label *_status = nullptr;
    common::IconButton *_searchButton = nullptr;
    common::IconButton *_more = nullptr;
    // search
    QLineEdit *_field = nullptr;
    common::Spinner *_spinner = nullptr;
    common::Label *_counter = nullptr;
    common::IconButton *_older = nullptr;
    common::IconButton *_newer = nullptr;
    // selection
    common::Label *_count = nullptr;
    common::IconButton *_reply = nullptr;
    common::IconButton *_copy = nullptr;
    common::IconButton *_forward = nullptr;
    common::IconButton *_delete = nullptr;
};

} // namespace conversation

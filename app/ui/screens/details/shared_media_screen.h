#pragma once
// The shared media page: what was shared in one chat, in four tabs (pictures as a grid;
// files, links and voice notes as lists), each fetching its own pages, newest first,
// while the user nears the end of what is loaded.

#include "ui/page_registry.h"
#include "ui/ui_context.h"
#include "ui/widgets/file_access.h"

#include <QList>
#include <QStackedWidget>
#include <QWidget>

class QAbstractButton;

namespace common {
class PageBar;
}
namespace shared {
class EmptyState;
}

namespace details {

class RowWindow;
class SharedMediaState;
class SharedTabPane;

// The strip of the four tab titles over the page's content.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(const QStringList &titles, QWidget *parent = nullptr);
    int current() const { return _current; }
    void setCurrent(int index);
    QRect tabRect(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QStringList _titles;
    int _current = 0;
};

class SharedMediaScreen : public QWidget {
    Q_OBJECT
public:
    SharedMediaScreen(const UiContext &ctx, qint64 chatId, QWidget *parent = nullptr);

    SharedMediaState *state() const { return _state; }
    TabStrip *tabs() const { return _tabs; }
    common::PageBar *bar() const { return _bar; }
    // The tab of a filter's content; null until the tab was first shown.
    SharedTabPane *pane(int tab) const { return _panes.value(tab); }
    void showTab(int tab);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    UiContext _ctx;
    qint64 _chatId;
    SharedMediaState *_state;
    common::PageBar *_bar;
    TabStrip *_tabs;
    QStackedWidget *_stack;
    QList<SharedTabPane *> _panes;
    media_tiles::FileServices _files;
};

// One tab: a spinner until its first page, the empty state, or its rows.
class SharedTabPane : public QStackedWidget {
    Q_OBJECT
public:
    SharedTabPane(const UiContext &ctx, SharedMediaState *state, QString filter, media_tiles::FileServices files,
                  QWidget *parent = nullptr);
    const QString &filter() const { return _filter; }
    RowWindow *window() const { return _window; }
    shared::EmptyState *errorPage() const { return _errorPage; }
    // Nothing loaded yet, a refused first page, the empty list, or the rows: which shows now.
    enum class Shows { spinner, error, empty, rows };
    Shows shows() const;
    // Opens the viewer as a tap on the tile at `index` (newest first) does.
    void openTile(int index);

private:
    void refresh();
    int rowCount() const;
    int rowHeight(int row, int width) const;
    QWidget *makeRow(int row, int width);

    UiContext _ctx;
    SharedMediaState *_state;
    QString _filter;
    media_tiles::FileServices _files;
    QWidget *_spinnerPage;
    shared::EmptyState *_errorPage;
    QWidget *_emptyPage;
    RowWindow *_window;
    QList<pages::ViewerItem> _visual; // the media tab's tiles, newest first
    int _shownCount = 0;              // tiles or rows when the rows were last told
};

} // namespace details

#pragma once
// The emoji picker: a category bar (recent emoji first), a grid of emoji, skin tones on a
// right click and a search. It knows nothing of where the emoji goes: it emits the picked
// emoji, and keeps the recent ones through the preferences.

#include "ui/theme.h"
#include "ui/widgets/emoji_data.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class Prefs;
class QScrollArea;
namespace common {
class SearchField;
}

// The grid of one category or of the search results, painted cell by cell.
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    explicit EmojiGrid(QWidget *parent = nullptr);
    void setItems(QList<emoji::Emoji> items, const QString &emptyHint = {});
    const QList<emoji::Emoji> &items() const { return _items; }
    int columns() const { return emoji::columns(width()); }
    // The cell of item i at the current width.
    QRectF cellRect(int i) const;
    int indexAt(const QPointF &pos) const;
    bool hasHeightForWidth() const override { return true; }
    // The rows a grid of each of `widths` showing `items` paints first, drawn on the drawing
    // test's thread into the rows every grid shares. `host` gives the scale and colours;
    // the future ends once the rows are in.
    static QFuture<void> prepareRows(const QWidget *host, const QList<qreal> &widths, const QList<emoji::Emoji> &items,
                                     qreal viewport);
    // For tests: rows drawn on the UI thread so far; the shared rows emptied.
    static int drawnRowsForTests();
    static void clearRowsForTests();
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(const QString &emoji);
    void tonesAsked(int index, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    QImage rowImage(int from, int count, qreal cell, qreal dpr, const QColors &c) const;

    QList<emoji::Emoji> _items;
    QString _hint;
    int _hover = -1;
};

class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    // `height` is 310 under the composer, 320 in the reaction picker. Without `prefs` the
    // recent emoji live as long as the panel.
    explicit EmojiPanel(qreal height = emoji::kPanelHeight, Prefs *prefs = nullptr, QWidget *parent = nullptr);

    // What the first opening of a panel as wide as `host` would wait for, done ahead: the
    // drawing test of the table, then the first screen of the tab it opens on drawn off
    // the UI thread. Called when a conversation opens; the future ends when all is ready.
    static QFuture<void> prepare(const QWidget *host, Prefs *prefs, qreal height = emoji::kPanelHeight);

    bool loaded() const { return _loaded; }
    // "recent", then the categories left after the drawing test.
    QStringList tabs() const;
    QString current() const { return _current; }
    void showTab(const QString &id);
    // The search view: its results for `query`; an empty query goes back to the tabs.
    void search(const QString &query);
    bool searching() const { return _searching; }
    QStringList recent() const { return _recent; }
    EmojiGrid *grid() const { return _grid; }
    // What a tap on an emoji does: remember it and emit it.
    void pick(const QString &emoji);
    // The skin tones of item `index` of the grid, offered in a popup at `globalPos`.
    QWidget *showTones(int index, const QPoint &globalPos);
    qreal indicatorPosition() const { return _indicator; }

Q_SIGNALS:
    void emojiPicked(const QString &emoji);
    void ready();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void apply(const emoji::Set &set);
    void refreshGrid();
    QRectF tabRect(int i) const;
    common::SearchField *searchField();
    int tabCount() const { return int(tabs().size()) + 1; } // the search button last

    Prefs *_prefs;
    qreal _height;
    bool _loaded = false;
    bool _searching = false;
    emoji::Set _categories;
    QStringList _recent;
    QString _current;
    qreal _indicator = 0;
    QVariantAnimation _indicatorAnim;
    QScrollArea *_scroll = nullptr;
    EmojiGrid *_grid = nullptr;
    common::SearchField *_search = nullptr;
    QString _query;
};

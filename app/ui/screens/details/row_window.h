#pragma once
// A vertically scrolling list that holds widgets only for the rows near the view: rows
// are known by count and height alone, and each row's widget is made when it scrolls
// near and dropped when it scrolls away. It says when little remains below the view,
// whatever brought that about (a scroll, a resize, rows that fit without scrolling).

#include <QAbstractScrollArea>
#include <QList>
#include <QTimer>

#include <functional>
#include <map>

namespace details {

class RowWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Source {
        std::function<int()> count;
        std::function<int(int row, int width)> height;
        std::function<QWidget *(int row, int width)> make;
    };
    RowWindow(Source source, int lookAheadPx, QWidget *parent = nullptr);

    // Rows from `first` on changed or were added; rows before it keep their widgets.
    void rowsChanged(int first = 0);
    int contentHeight() const { return _tops.isEmpty() ? 0 : _tops.last(); }
    // The rows that have a widget now, and that widget.
    QList<int> liveRows() const;
    QWidget *rowWidget(int row) const;
    // A look at the end is due (after a scroll, a resize or new rows): nearEnd may follow.
    bool endCheckPending() const { return _endCheck.isActive(); }

Q_SIGNALS:
    // Less than the look-ahead remains below the view.
    void nearEnd();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *e) override;

private:
    void measure();
    void place();
    void checkEnd();

    Source _source;
    int _lookAhead;
    int _width = -1;
    QList<int> _tops; // top of each row, then the content's height
    std::map<int, QWidget *> _live;
    QTimer _endCheck;
};

} // namespace details

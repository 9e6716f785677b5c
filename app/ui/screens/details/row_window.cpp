/*
 * Keeps a table of row tops and a map of built row widgets, and brings both in line with the
 * scroll bar. measure() has to run before place(), which reads the table to drop far rows, build
 * near ones and set their geometry. Changed rows or a new size go through both steps, a scroll
 * through place() alone. A finished placement starts a zero-interval timer, whose handler may emit
 * nearEnd().
 */
#include "row_window.h"

#include "ui/screens/details/shared_media_rules.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace details {

RowWindow::RowWindow(Source source, int lookAheadPx, QWidget *parent)
    : QAbstractScrollArea(parent), _source(std::move(source)), _lookAhead(lookAheadPx)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    // One look after the layout has settled, however many changes asked for it.
    _endCheck.setSingleShot(true);
    _endCheck.setInterval(0);
    // A hidden list asks for nothing; showEvent() starts the check again once it is shown.
    connect(&_endCheck, &QTimer::timeout, this, [this] {
        if (isVisible() && wantsMore(contentHeight(), verticalScrollBar()->value(), viewport()->height()))
            Q_EMIT nearEnd();
    });
}

void RowWindow::rowsChanged(int first)
{
    for (auto it = _live.lower_bound(std::max(0, first)); it != _live.end();) {
        delete it->second;
        it = _live.erase(it);
    }
    measure();
    place();
}

QList<int> RowWindow::liveRows() const
{
    QList<int> rows;
    for (const auto &[row, w] : _live)
        rows.append(row);
    return rows;
}

QWidget *RowWindow::rowWidget(int row) const
{
    const auto it = _live.find(row);
    return it == _live.end() ? nullptr : it->second;
}

void RowWindow::measure()
{
    // Heights of 50, 50 and 30 give the tops 0, 50, 100 and the end 130, so a row's height is the
    // next entry less its own. Negative heights count as zero: the tops must never decrease, as
    // place() searches them by bisection.
    const int n = _source.count ? _source.count() : 0;
    _tops.resize(n + 1);
    int y = 0;
    for (int i = 0; i < n; ++i) {
        _tops[i] = y;
        y += std::max(0, _source.height(i, _width));
    }
    _tops[n] = y;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // A smaller range can move the bar's value and so reach place() through scrollContentsBy();
    // `_tops` is complete by now for that reason.
    bar->setRange(0, std::max(0, y - viewport()->height()));
}

void RowWindow::place()
{
    // The width is -1 until the first resize, and no row can be built before it.
    if (_width <= 0 || _tops.isEmpty())
        return;
    const int n = int(_tops.size()) - 1;
    const int top = verticalScrollBar()->value();
    const int h = viewport()->height();
    // Rows within one screen above and below stay built, so a short scroll finds them ready.
    const int from = top - h, to = top + 2 * h;
    for (auto it = _live.begin(); it != _live.end();) {
        const int row = it->first;
        // The test against `n` comes first because it guards the two reads of `_tops`.
        if (row >= n || _tops[row + 1] < from || _tops[row] > to) {
            delete it->second;
            it = _live.erase(it);
        } else {
            ++it;
        }
    }
    // Finds the first top beyond `from`; the row before it is the one that spans `from`. With tops
    // 0, 50, 100 and `from` at 60 the search gives 2, so building starts at row 1. The final entry
    // is left out, being the content's end and not a row.
    const auto first = std::upper_bound(_tops.begin(), _tops.end() - 1, from);
    for (int row = std::max(0, int(first - _tops.begin()) - 1); row < n && _tops[row] <= to; ++row) {
        QWidget *w = rowWidget(row);
        if (!w) {
            w = _source.make(row, _width);
            if (!w)
                continue;
            w->setParent(viewport());
            _live[row] = w;
        }
        // Rows already built are moved too, as their position depends on the scroll value. show()
        // is needed because setParent() hides a widget.
        w->setGeometry(0, _tops[row] - top, _width, _tops[row + 1] - _tops[row]);
        w->show();
    }
    checkEnd();
}

void RowWindow::checkEnd() { _endCheck.start(); }

void RowWindow::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    const int width = viewport()->width();
    // Row heights and widgets depend on the width, so a new one rebuilds everything. A change of
    // height alone only alters the scroll range and which rows are near.
    if (width != _width) {
        _width = width;
        rowsChanged(0);
    } else {
        measure();
        place();
    }
}

void RowWindow::scrollContentsBy(int, int) { place(); }

void RowWindow::showEvent(QShowEvent *e)
{
    QAbstractScrollArea::showEvent(e);
    checkEnd();
}

} // namespace details

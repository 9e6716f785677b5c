#pragma once
// The full-screen media viewer: an album of photos, GIFs and videos over the window on
// black, one item per page, paged by swipe, the arrow buttons and the arrow keys, closed
// by Escape, its back button or a vertical drag. It lives in a route of the root stack
// that is not opaque, so the drag shows what lies under it.

#include "viewer_pages.h"
#include "viewer_rules.h"

#include "ui/page_registry.h"
#include "ui/ui_context.h"
#include "ui/widgets/routes.h"

#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace media {

class MediaViewer : public QWidget {
    Q_OBJECT
public:
    MediaViewer(UiContext ctx, pages::MediaViewer album, ViewerTimings timings = {}, QWidget *parent = nullptr);
    ~MediaViewer() override;

    int index() const { return _index; }
    int count() const { return int(_album.items.size()); }
    const pages::ViewerItem &current() const { return _album.items[_index]; }
    bool chrome() const { return _chrome; }
    bool zoomed() const { return _zoomed; }
    double drag() const { return _drag; }
    // The pages that exist now, by album index.
    const QMap<int, ViewerPage *> &livePages() const { return _pages; }
    ViewerPage *currentPage() const { return _pages.value(_index); }

    // One page back (−1) or forward (+1), animated; nothing past either end.
    void step(int direction);
    void setChrome(bool on);
    // Pops the viewer's route.
    void close();
    // The "More" menu under its button, and its entries for the item shown.
    void openMenu();
    QList<ViewerEntry> menuEntries() const;
    // Runs an entry of the "More" menu.
    void runEntry(ViewerEntry entry);

    QWidget *topBar() const { return _top; }
    QWidget *captionBand() const { return _caption; }
    QAbstractButton *leftArrow() const { return _left; }
    QAbstractButton *rightArrow() const { return _right; }
    QAbstractButton *moreButton() const { return _more; }
    QLabel *nameLabel() const { return _name; }
    QLabel *dateLabel() const { return _date; }
    // The caption shown now (empty when the band is not shown).
    QString captionText() const;

Q_SIGNALS:
    void indexChanged(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    enum class Gesture { None, Undecided, Swipe, Dismiss };
    ViewerPage *pageAt(int index);
    void dropPagesBut(int keep);
    void layoutPages();
    void settle(int index);
    void animateOffset(double to, int target);
    void refreshChrome();
    void placeChrome();
    void onTap();
    // Escape and the arrows, whichever part of the viewer has the focus; false for keys
    // the viewer does not take (held-key repeats among them), which pass on.
    bool takeKey(const QKeyEvent *e);

    UiContext _ctx;
    pages::MediaViewer _album;
    ViewerTimings _timings;
    int _index = 0;
    bool _chrome = true;
    bool _zoomed = false;
    double _drag = 0;
    double _offset = 0; // the page view's horizontal shift, in pixels
    int _target = -1;   // the page the running step goes to
    QMap<int, ViewerPage *> _pages;
    QVariantAnimation _pageAnim;
    QVariantAnimation _chromeAnim;
    double _chromeShown = 1; // 0 hidden … 1 shown
    QTimer _tapTimer;

    Gesture _gesture = Gesture::None;
    QPointF _pressAt, _lastAt;
    double _velocity = 0; // of the last move, pixels per second, along the gesture's axis

    QWidget *_top = nullptr;
    QWidget *_caption = nullptr;
    QLabel *_name = nullptr;
    QLabel *_date = nullptr;
    QString _fullName;
    QList<std::pair<qint64, QPointF>> _samples; // recent pointer positions by time, for the release speed
    QAbstractButton *_back = nullptr;
    QAbstractButton *_more = nullptr;
    QAbstractButton *_left = nullptr;
    QAbstractButton *_right = nullptr;
};

// The route holding the viewer on the root stack: transparent itself (the viewer paints
// its own background) and faded in.
class ViewerRoute : public common::Route {
    Q_OBJECT
public:
    ViewerRoute(MediaViewer *viewer, QWidget *parent = nullptr);
    MediaViewer *viewer() const { return _viewer; }
    void relayout() override;

private:
    MediaViewer *_viewer;
};

// Opens the viewer over the window of `context`; completes when it has closed.
QCoro::Task<std::any> openViewer(QWidget *context, UiContext ctx, pages::MediaViewer album, ViewerTimings timings = {});

} // namespace media

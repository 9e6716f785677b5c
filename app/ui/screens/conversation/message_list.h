#pragma once
// The conversation's message list: a virtualised, bottom-up container over
// AnchoredListGeometry. Every row of the window has a height (measured once per content
// and width); widgets exist only for rows near the view, keyed by Message.key, so a row
// keeps its widget while indexes shift. The list owns the scroll position and reports
// each change and the end of each scroll; the screen owns the split.

#include "chat_screen_rules.h"
#include "list_geometry.h"
#include "message_rows.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScrollBar;
class QVariantAnimation;
namespace common {
class Spinner;
}

namespace conversation {

class MessageList : public QWidget {
    Q_OBJECT
public:
    // Rows prepared beyond each edge of the view.
    static constexpr int kMargin = 250;

    using InputFn = std::function<RowInput(int index, int width)>;
    MessageList(RowSource *rows, InputFn input, const ChatScreenTimings &timings, QWidget *parent = nullptr);
    ~MessageList() override;

    const AnchoredListGeometry &geometry() const { return _geo; }
    // The window changed (or what its rows show): heights are measured anew where the
    // content changed. The rows in view keep their place, unless the list was at the
    // bottom and the new split leaves the lower part empty: then it stays at the bottom.
    void sync(const QList<MessagePtr> &messages, int split);
    // One change of the window as its controller reported it, in the window's indexes at
    // the time of the change.
    struct Edit {
        enum Kind { Prepend, Append, Remove, Replace } kind;
        int index = 0; // Remove, Replace
        int count = 0; // Prepend, Append
    };
    // The same outcome as sync(), for a window that changed by `edits` since the last
    // sync: only the rows they touch (and their neighbours, and the unsent messages, which
    // change in place) are looked at, so a page costs what the page holds. Whatever does
    // not add up to `messages` falls back to a full sync.
    void apply(const QList<MessagePtr> &messages, const QList<Edit> &edits, int split);
    // Moves the view (clamped); a running animation stops.
    void jumpTo(double pixels);
    // Animates the view to `pixels`; `done` runs when it gets there (not when stopped).
    void animateTo(double pixels, std::function<void()> done = {});
    bool animating() const;
    void setLoadingOlder(bool on);
    // What the rows show changed without their heights (highlight, selection).
    void refreshRows() { placeRows(); }
    // What every row depends on (text size, language, account) may have changed: the
    // rows are measured and laid out again when it did, the rows in view kept in place.
    void relayout();

    // Live row widgets, by key, and the messages of the rows meeting the view.
    QList<QWidget *> liveRows() const;
    QWidget *rowWidget(const QString &key) const { return _live.value(key).widget; }
    QScrollBar *scrollBar() const { return _bar; }
    QList<MessagePtr> messagesInView() const;
    // The window index of a key, or −1.
    int indexOfKey(const QString &key) const
    {
        const auto it = _index.constFind(key);
        return it == _index.constEnd() ? -1 : *it + _shift;
    }
    const QList<MessagePtr> &messages() const { return _messages; }

Q_SIGNALS:
    void scrolled();
    void scrollEnded();
    // The user moved the view (wheel, keys, scroll bar).
    void userScrolled();
    // The view's height changed (the reset offsets depend on it).
    void resized();

protected:
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    // Hidden rows kept per kind for the next rows to come into the band.
    static constexpr int kPoolPerKind = 4;
    struct Live {
        QWidget *widget = nullptr;
        size_t sig = 0;
        int kind = -1;
        quint64 frame = 0; // the last placeRows() that met the row in the band
    };
    struct Measured {
        size_t sig = 0;
        int height = 0;
        bool estimated = false; // not measured yet: corrected once the row comes near the view
    };
    // What a row's height depends on, kept per row of the window.
    struct RowMeta {
        QString key;
        size_t sig = 0;
    };
    size_t signature(const RowInput &in) const;
    // The cached height; an unknown row is measured when `exact`, else estimated.
    int heightOf(const QString &key, size_t sig, const RowInput &in, bool exact);
    // Key, signature and height of row `i` from its input.
    double remeasure(int i, int width, bool exact);
    // Where the rows in view are before a change, to keep them there after it.
    struct Hold {
        bool wasBottom = false;
        bool had = false;
        double before = 0;
        QString refKey;
        double refY = 0;
    };
    Hold hold() const;
    void fullSync(const Hold &h, const QList<MessagePtr> &messages, int split);
    // Takes row `i`'s key out of the index (when it is there for this row).
    void dropIndex(int i);
    void settle(const Hold &h, std::vector<double> heights, int split);
    void forgetLeftRows();
    // Measures the estimated rows near the view, keeping the rows in view in place.
    void correctNearView();
    void setPixels(double p, bool user);
    void placeRows();
    void syncBar();
    void positionChanged(bool user);
    bool scrollable() const;
    void revealBar();

    RowSource *_rows;
    InputFn _input;
    ChatScreenTimings _timings;
    AnchoredListGeometry _geo;
    QList<MessagePtr> _messages;
    QList<RowMeta> _meta; // parallel to _messages
    // Window index of a key, less _shift: a page prepended moves every index by its
    // length, which _shift takes without touching the entries.
    QHash<QString, int> _index;
    int _shift = 0;
    QHash<QString, Measured> _heights;
    QHash<QString, Live> _live;
    QHash<int, QList<QWidget *>> _pool;
    QScrollBar *_bar;
    common::Spinner *_spinner;
    bool _loadingOlder = false;
    QVariantAnimation *_anim = nullptr;
    std::function<void()> _animDone;
    QTimer _endTimer;
    QTimer _barTimer;
    bool _dragging = false;
    int _width = -1;
    int _metaWidth = -1; // the width the rows' signatures were taken at
    quint64 _frame = 0;
    size_t _layoutKey = 0;
    double _measuredSum = 0;
    int _measuredCount = 0;
};

} // namespace conversation

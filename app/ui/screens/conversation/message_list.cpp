#include "message_list.h"

#include "ui/widgets/filled_button.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace conversation {
namespace {

constexpr int kSpinner = 20;
constexpr int kBarWidth = 8;
constexpr int kEstimate = 56;      // a row's height before any row was measured
constexpr double kWheelStep = 0.8; // pixels per eighth of a degree: a notch scrolls 96 px

inline void mix(size_t &seed, size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

MessageList::MessageList(RowSource *rows, InputFn input, const ChatScreenTimings &timings, QWidget *parent)
    : QWidget(parent),
      _rows(rows),
      _input(std::move(input)),
      _timings(timings),
      _bar(new QScrollBar(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("messageList"));
    setFocusPolicy(Qt::StrongFocus);
    _bar->setObjectName(QStringLiteral("messageListBar"));
    _bar->setFixedWidth(kBarWidth);
    _bar->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical{background:transparent;width:8px;margin:2px 1px 2px 1px;}"
            "QScrollBar::handle:vertical{background:rgba(128,128,128,110);border-radius:3px;min-height:32px;}"
            "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
            "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"));
    connect(_bar, &QScrollBar::valueChanged, this, [this](int v) {
        if (_anim)
            _anim->stop();
        setPixels(_geo.maxExtent() - v, true);
    });
    connect(_bar, &QScrollBar::sliderPressed, this, [this] { _dragging = true; });
    connect(_bar, &QScrollBar::sliderReleased, this, [this] {
        _dragging = false;
        _barTimer.start(_timings.scrollBarMs);
        Q_EMIT scrollEnded();
    });
    _bar->hide();
    _bar->installEventFilter(this);
    _barTimer.setSingleShot(true);
    connect(&_barTimer, &QTimer::timeout, this, [this] {
        if (!_dragging && !_bar->underMouse())
            _bar->hide();
    });
    _spinner = new common::Spinner(kSpinner, {}, this);
    _spinner->hide();
    _endTimer.setSingleShot(true);
    connect(&_endTimer, &QTimer::timeout, this, [this] {
        if (!_dragging && !animating())
            Q_EMIT scrollEnded();
    });
}

MessageList::~MessageList()
{
    if (_anim)
        _anim->stop();
}

size_t MessageList::signature(const RowInput &in) const
{
    const Message &m = *in.message;
    size_t s = qHash(m.text);
    mix(s, size_t(m.id));
    mix(s, size_t(m.edited));
    mix(s, size_t(m.state));
    mix(s, size_t(m.media.size()));
    for (const Media &md : m.media)
        mix(s, qHash(md.fileId) ^ size_t(md.w * 31 + md.h));
    mix(s, m.reply ? size_t(m.reply->id) + 1 : 0);
    mix(s, size_t(m.reactions.size()));
    for (const Reaction &r : m.reactions)
        mix(s, qHash(r.emoji) ^ size_t(r.count) ^ size_t(r.me));
    mix(s, size_t(m.senderId));
    mix(s, in.prev ? size_t(in.prev->senderId) ^ size_t(in.prev->date) : 1);
    mix(s, in.next ? size_t(in.next->senderId) ^ size_t(in.next->date) : 2);
    mix(s, size_t(in.newDay) | size_t(in.unreadDivider) << 1 | size_t(in.selecting) << 2);
    mix(s, size_t(in.width));
    mix(s, qHash(m.error));
    mix(s, _layoutKey);
    return s;
}

int MessageList::heightOf(const QString &key, size_t sig, const RowInput &in, bool exact)
{
    auto it = _heights.find(key);
    if (it != _heights.end() && it->sig == sig && (!it->estimated || !exact))
        return it->height;
    if (!exact) {
        // Far from the view: the mean of the rows measured so far stands in.
        const int guess = _measuredCount ? int(std::lround(_measuredSum / _measuredCount)) : kEstimate;
        _heights.insert(key, {sig, guess, true});
        return guess;
    }
    const int h = std::max(0, _rows->measure(in));
    _measuredSum += h;
    ++_measuredCount;
    _heights.insert(key, {sig, h, false});
    return h;
}

double MessageList::remeasure(int i, int width, bool exact)
{
    const RowInput in = _input(i, width);
    RowMeta &m = _meta[i];
    m.key = in.message->key();
    m.sig = signature(in);
    _index.insert(m.key, i - _shift);
    return heightOf(m.key, m.sig, in, exact);
}

void MessageList::correctNearView()
{
    // Each correction may bring further rows into the band; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const auto [from, to] = _geo.rowsBetween(-kMargin, height() + kMargin);
        bool changed = false;
        for (int i = from; i < to; ++i) {
            const RowMeta &m = _meta[i];
            auto it = _heights.constFind(m.key);
            if (it == _heights.constEnd() || !it->estimated)
                continue;
            const int h = heightOf(m.key, m.sig, _input(i, width()), true);
            if (h != _geo.height(i)) {
                _geo.setHeight(i, h);
                changed = true;
            }
        }
        if (!changed)
            return;
    }
}

MessageList::Hold MessageList::hold() const
{
    // The row in view nearest the anchor line holds its place across the change.
    Hold h;
    h.had = _geo.hasPosition();
    h.wasBottom = h.had && _geo.atBottom();
    h.before = _geo.pixels();
    if (h.had) {
        const auto [from, to] = _geo.rowsInView();
        if (from < to) {
            const int s = _geo.split();
            const int ref = s <= from ? from : (s >= to ? to - 1 : s);
            h.refKey = _meta[ref].key;
            h.refY = _geo.viewY(ref);
        }
    }
    return h;
}

void MessageList::sync(const QList<MessagePtr> &messages, int split) { fullSync(hold(), messages, split); }

void MessageList::fullSync(const Hold &h, const QList<MessagePtr> &messages, int split)
{
    // A copy of its own, not a share of the window's list: a shared list would make the
    // window copy all it holds at its next change in place (a page put in front), so a
    // page would cost what the window holds.
    _messages = QList<MessagePtr>(messages.cbegin(), messages.cend());
    _layoutKey = _rows->layoutKey();
    _index.clear();
    _index.reserve(messages.size());
    _shift = 0;
    _meta = QList<RowMeta>(messages.size());
    const int w = width();
    _metaWidth = w;
    // The first window is measured whole; rows added later are measured as they come
    // near the view, so a page arriving costs no layout of rows nobody sees yet.
    const bool exact = !_geo.hasPosition();
    std::vector<double> heights(size_t(messages.size()));
    for (int i = 0; i < messages.size(); ++i)
        heights[size_t(i)] = remeasure(i, w, exact);
    forgetLeftRows();
    settle(h, std::move(heights), split);
}

void MessageList::dropIndex(int i)
{
    const QString &key = _meta[i].key;
    if (key.isEmpty())
        return;
    const auto it = _index.find(key);
    if (it != _index.end() && *it + _shift == i)
        _index.erase(it);
}

void MessageList::apply(const QList<MessagePtr> &messages, const QList<Edit> &edits, int split)
{
    const int w = width();
    if (!_geo.hasPosition() || _rows->layoutKey() != _layoutKey || w != _metaWidth) {
        sync(messages, split);
        return;
    }
    const Hold h = hold();
    // Rows taken in stay empty until every edit is done, then come from `messages` by
    // position; the rows whose input may have changed are collected in `dirty`.
    std::vector<double> heights = _geo.heights();
    std::vector<int> dirty;
    const auto shiftIndex = [this](int j, int by) {
        const QString &key = _meta[j].key;
        if (key.isEmpty())
            return;
        const auto it = _index.find(key);
        if (it != _index.end() && *it + _shift == j)
            *it += by;
    };
    for (const Edit &e : edits) {
        const int n = int(_messages.size());
        switch (e.kind) {
        case Edit::Prepend:
        case Edit::Append: {
            if (e.count < 0) {
                fullSync(h, messages, split);
                return;
            }
            const bool front = e.kind == Edit::Prepend;
            const int at = front ? 0 : n;
            _messages.insert(at, e.count, MessagePtr());
            _meta.insert(at, e.count, RowMeta{});
            heights.insert(heights.begin() + at, size_t(e.count), 0.0);
            if (front) {
                _shift += e.count;
                for (int &d : dirty)
                    d += e.count;
            }
            // The row next to the new ones gains a neighbour.
            for (int i = front ? 0 : at - 1; i <= (front ? e.count : at + e.count - 1); ++i)
                dirty.push_back(i);
            break;
        }
        case Edit::Remove: {
            const int i = e.index;
            if (i < 0 || i >= n) {
                fullSync(h, messages, split);
                return;
            }
            dropIndex(i);
            // The shorter side of the window moves its indexes.
            if (i >= n / 2) {
                for (int j = i + 1; j < n; ++j)
                    shiftIndex(j, -1);
            } else {
                for (int j = 0; j < i; ++j)
                    shiftIndex(j, 1);
                --_shift;
            }
            _messages.removeAt(i);
            _meta.removeAt(i);
            heights.erase(heights.begin() + i);
            std::erase(dirty, i);
            for (int &d : dirty)
                if (d > i)
                    --d;
            dirty.push_back(i - 1);
            dirty.push_back(i);
            break;
        }
        case Edit::Replace: {
            const int i = e.index;
            if (i < 0 || i >= n) {
                fullSync(h, messages, split);
                return;
            }
            _messages[i].reset();
            dirty.insert(dirty.end(), {i - 1, i, i + 1});
            break;
        }
        }
    }
    const int n = int(_messages.size());
    if (n != messages.size()) {
        fullSync(h, messages, split);
        return;
    }
    // Unsent messages change in place (their state, their error): the tail of the window
    // up to the first sent message is looked at every time.
    for (int j = n - 1; j >= 0; --j) {
        dirty.push_back(j);
        if (_messages[j] && _messages[j]->id != 0 && messages[j]->id != 0)
            break;
    }
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    std::erase_if(dirty, [n](int d) { return d < 0 || d >= n; });
    for (int j : dirty)
        if (_messages[j] != messages[j]) {
            dropIndex(j);
            _meta[j].key.clear();
            _messages[j] = messages[j];
        }
    // Edits that do not add up to the window leave its ends unlike it.
    if (n > 0 && (_messages.first() != messages.first() || _messages.last() != messages.last())) {
        fullSync(h, messages, split);
        return;
    }
    for (int j : dirty)
        heights[size_t(j)] = remeasure(j, w, false);
    forgetLeftRows();
    settle(h, std::move(heights), split);
}

void MessageList::forgetLeftRows()
{
    if (_heights.size() > 4 * _messages.size() + 200) // forget rows that left the window
        for (auto it = _heights.begin(); it != _heights.end();)
            it = _index.contains(it.key()) ? std::next(it) : _heights.erase(it);
}

void MessageList::settle(const Hold &h, std::vector<double> heights, int split)
{
    _geo.reset(std::move(heights), split);
    if (!h.had) {
        _geo.setPixels(_geo.minExtent());
    } else if (h.wasBottom && _geo.split() == _geo.count()) {
        _geo.setPixels(_geo.minExtent());
    } else if (const int r = h.refKey.isEmpty() ? -1 : indexOfKey(h.refKey); r >= 0) {
        _geo.setPixels(h.before + (h.refY - _geo.viewY(r)));
    } else {
        _geo.setPixels(h.before);
    }
    placeRows();
    syncBar();
    if (_geo.pixels() != h.before || !h.had)
        positionChanged(false);
}

void MessageList::jumpTo(double pixels)
{
    if (_anim)
        _anim->stop();
    setPixels(pixels, false);
}

void MessageList::animateTo(double pixels, std::function<void()> done)
{
    if (!_anim) {
        _anim = new QVariantAnimation(this);
        _anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(_anim, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { setPixels(v.toDouble(), false); });
        connect(_anim, &QVariantAnimation::finished, this, [this] {
            std::function<void()> d = std::move(_animDone);
            _animDone = {};
            Q_EMIT scrollEnded();
            if (d)
                d();
        });
    }
    _anim->stop();
    _animDone = std::move(done);
    _anim->setDuration(_timings.toBottomMs);
    _anim->setStartValue(_geo.pixels());
    _anim->setEndValue(pixels);
    _anim->start();
}

bool MessageList::animating() const { return _anim && _anim->state() == QAbstractAnimation::Running; }

void MessageList::setLoadingOlder(bool on)
{
    if (_loadingOlder == on)
        return;
    _loadingOlder = on;
    placeRows();
}

QList<QWidget *> MessageList::liveRows() const
{
    QList<QWidget *> out;
    for (const Live &l : _live)
        out.append(l.widget);
    return out;
}

QList<MessagePtr> MessageList::messagesInView() const
{
    QList<MessagePtr> out;
    const auto [from, to] = _geo.rowsInView();
    for (int i = from; i < to; ++i)
        out.append(_messages[i]);
    return out;
}

void MessageList::setPixels(double p, bool user)
{
    const double before = _geo.pixels();
    const bool had = _geo.hasPosition();
    _geo.setPixels(p);
    if (had && _geo.pixels() == before)
        return;
    placeRows();
    syncBar();
    positionChanged(user);
}

void MessageList::positionChanged(bool user)
{
    if (user || animating())
        revealBar();
    if (user)
        Q_EMIT userScrolled();
    if (!animating() && !_dragging)
        _endTimer.start(_timings.scrollEndMs);
    Q_EMIT scrolled();
}

void MessageList::placeRows()
{
    correctNearView();
    const int w = width();
    const auto [from, to] = _geo.rowsBetween(-kMargin, height() + kMargin);
    // Rows keep their entry while they stay in the band; the ones not met this time left it.
    ++_frame;
    for (int i = from; i < to; ++i) {
        const RowMeta &m = _meta[i];
        const RowInput in = _input(i, w);
        size_t sig = m.sig;
        mix(sig, size_t(in.highlighted) | size_t(in.selected) << 1);
        mix(sig, _rows->paintKey(in));
        auto it = _live.find(m.key);
        if (it == _live.end()) {
            Live l;
            l.kind = _rows->kind(in);
            QList<QWidget *> *pool = l.kind >= 0 ? &_pool[l.kind] : nullptr;
            if (pool && !pool->isEmpty()) {
                l.widget = pool->takeLast();
                _rows->update(l.widget, in);
            } else {
                l.widget = _rows->create(in, this);
            }
            l.sig = sig;
            it = _live.insert(m.key, l);
        } else if (it->sig != sig || it->widget->width() != w) {
            _rows->update(it->widget, in);
            it->sig = sig;
        }
        it->frame = _frame;
        it->widget->setGeometry(0, int(std::lround(_geo.viewY(i))), w, int(std::lround(_geo.height(i))));
        it->widget->show();
    }
    // Rows that left the band wait hidden for another message of their kind, so that
    // scrolling does not build a row's views anew for each row coming in. Beyond the
    // pool they go; a row may be inside its own event handler, so it is deleted later,
    // and taken out of the list at once so that no paint walks it.
    for (auto it = _live.begin(); it != _live.end();) {
        if (it->frame == _frame) {
            ++it;
            continue;
        }
        QWidget *widget = it->widget;
        const int kind = it->kind;
        it = _live.erase(it);
        widget->hide();
        if (kind >= 0) {
            QList<QWidget *> &pool = _pool[kind];
            if (pool.size() < kPoolPerKind) {
                _rows->reuse(widget);
                pool.append(widget);
                continue;
            }
        }
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    // The older-page spinner in its slot above the oldest row.
    const double slotBottom = _geo.pixels() + height() - _geo.upperHeight();
    const bool slotShown = _loadingOlder && slotBottom > 0;
    _spinner->setVisible(slotShown);
    if (slotShown)
        _spinner->move((w - kSpinner) / 2, int(slotBottom - AnchoredListGeometry::kTopSlot / 2 - kSpinner / 2.0));
    _spinner->raise();
    _bar->raise();
}

void MessageList::syncBar()
{
    const QSignalBlocker block(_bar);
    const int max = _geo.barMaximum();
    _bar->setRange(0, max);
    _bar->setPageStep(std::max(1, height()));
    _bar->setSingleStep(48);
    _bar->setValue(_geo.barValue());
    // The gap alone below a short window is nothing to scroll.
    if (!scrollable())
        _bar->hide();
}

bool MessageList::scrollable() const { return _geo.barMaximum() > AnchoredListGeometry::kBottomGap; }

void MessageList::revealBar()
{
    if (!scrollable())
        return;
    _bar->show();
    _bar->raise();
    _barTimer.start(_timings.scrollBarMs);
}

bool MessageList::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == _bar && e->type() == QEvent::Leave && !_dragging)
        _barTimer.start(_timings.scrollBarMs);
    return QWidget::eventFilter(watched, e);
}

void MessageList::resizeEvent(QResizeEvent *e)
{
    _bar->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
    const bool heightChanged = e->oldSize().height() != height();
    _geo.setViewport(height());
    if (width() != _width) {
        _width = width();
        sync(_messages, _geo.split()); // every row is measured at the new width
    } else {
        placeRows();
        syncBar();
    }
    if (heightChanged) {
        Q_EMIT resized();
        Q_EMIT scrolled();
    }
}

void MessageList::changeEvent(QEvent *e)
{
    // Rows say "Today", "edited" and their menus in the language of the moment.
    if (e->type() == QEvent::LanguageChange && !_messages.isEmpty())
        relayout();
    QWidget::changeEvent(e);
}

void MessageList::relayout()
{
    if (_rows->layoutKey() != _layoutKey)
        sync(_messages, _geo.split());
}

void MessageList::wheelEvent(QWheelEvent *e)
{
    if (_anim)
        _anim->stop();
    const double d = !e->pixelDelta().isNull() ? e->pixelDelta().y() : e->angleDelta().y() * kWheelStep;
    setPixels(_geo.pixels() + d, true);
    if (e->phase() == Qt::ScrollEnd)
        Q_EMIT scrollEnded();
    e->accept();
}

void MessageList::keyPressEvent(QKeyEvent *e)
{
    const double page = std::max(40.0, height() * 0.9);
    switch (e->key()) {
    case Qt::Key_PageUp:
        setPixels(_geo.pixels() + page, true);
        break;
    case Qt::Key_PageDown:
        setPixels(_geo.pixels() - page, true);
        break;
    case Qt::Key_Up:
        setPixels(_geo.pixels() + 48, true);
        break;
    case Qt::Key_Down:
        setPixels(_geo.pixels() - 48, true);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

} // namespace conversation

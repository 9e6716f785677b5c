/*
 * Shows a scrolling grid of emoji under a bar of category tabs and reports what is picked.
 * EmojiPanel gets its set from EmojiSupport::load; apply then builds the grid and emits ready, and
 * until that moment tabs and search do nothing. A click in the grid and a tone from the popup both
 * end in EmojiPanel::pick, which updates the recent list, stores it and emits emojiPicked. Glyph
 * rows are images in one cache shared by the grids. EmojiPanel::prepare can fill it beforehand,
 * provided it arrives at the same row keys as the later paint.
 */
#include "emoji_panel.h"

#include "core/format.h"
#include "core/prefs.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/timings.h"

#include <QCache>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// kBar is the height of the tab bar, cut from the top of the panel: a panel 310 high leaves 264
// for the grid.
constexpr qreal kBar = 46, kEmojiSize = 26, kTabIcon = 22;
constexpr int kIndicatorMs = 300;

QString hintText()
{
    return format::tr(QStringLiteral("Здесь появятся недавние эмодзи"),
                      QStringLiteral("Recent emoji will appear here"));
}

QString tabIcon(const QString &id)
{
    static const QHash<QString, QString> icons{
            {QStringLiteral("recent"), QStringLiteral("history")},
            {QStringLiteral("smileys"), QStringLiteral("mood")},
            {QStringLiteral("animals"), QStringLiteral("pets")},
            {QStringLiteral("foods"), QStringLiteral("restaurant")},
            {QStringLiteral("activities"), QStringLiteral("sports_soccer")},
            {QStringLiteral("travel"), QStringLiteral("directions_car")},
            {QStringLiteral("objects"), QStringLiteral("lightbulb")},
            {QStringLiteral("symbols"), QStringLiteral("emoji_symbols")},
            {QStringLiteral("flags"), QStringLiteral("flag")},
    };
    // A category id without an entry here gets the smiley icon instead of an empty tab.
    return icons.value(id, QStringLiteral("mood"));
}

QFont gridFont() { return theme::emojiFont(kEmojiSize); }

// Rows of cells drawn once and shared by every grid (a second opening of the panel only
// copies rows). Used on the UI thread only; rows drawn ahead elsewhere are handed in.
QCache<QString, QImage> &rowCache()
{
    // An entry's cost is its image's size in bytes, so the limit is 24 MiB; beyond it the least
    // recently used rows go.
    static QCache<QString, QImage> rows(24 * 1024 * 1024);
    return rows;
}

QString rowKey(const QList<emoji::Emoji> &items, int from, int count, qreal cell, qreal dpr, QRgb text)
{
    // The key names what the picture depends on: cell size, pixel ratio, text colour and the emoji
    // in order. The font is left out because every row uses gridFont; a row drawn with another
    // font would need it here. The row's position is left out too, so equal rows share one image.
    QString key = QStringLiteral("%1/%2/%3/").arg(cell).arg(dpr).arg(text);
    for (int i = from; i < from + count; ++i)
        key += items[i].text + u' ';
    return key;
}

// Safe on any thread: the same drawing wherever it runs, so a row drawn ahead is the row
// the grid would have drawn.
QImage drawRow(const QFont &font, const QStringList &texts, qreal cell, qreal dpr, const QColor &pen)
{
    const int count = int(texts.size());
    // Rounded up so that the last part of a pixel is not cut off: seven cells of 45 at a ratio of
    // 1.5 take 472.5 by 67.5 and get 473 by 68.
    QImage img(QSize(int(std::ceil(cell * count * dpr)), int(std::ceil(cell * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so that the drawing below can use logical units.
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(pen);
    for (int i = 0; i < count; ++i)
        p.drawText(QRectF(i * cell, 0, cell, cell), Qt::AlignCenter, emoji::forLayout(texts[i]));
    return img;
}

// Counts rows that rowImage had to draw while painting; rows drawn ahead by prepareRows are not in
// it.
int uiDrawnRows = 0;

// The recent emoji as grid items, each with the tones its table entry offers.
QList<emoji::Emoji> recentItems(const QStringList &recent, const emoji::Set &set)
{
    QList<emoji::Emoji> items;
    for (const QString &t : recent) {
        // A recent text that is no base emoji of the set, such as a tone picked earlier, is still
        // shown but has no tones to offer.
        emoji::Emoji e{t, {}, {}, {}};
        for (const emoji::Category &c : set)
            for (const emoji::Emoji &x : c.emoji)
                if (x.text == t)
                    e.tones = x.tones;
        items.append(e);
    }
    return items;
}

// Recent emoji decide the first tab; without them the smileys, or the first category left.
QString openingTab(const QStringList &recent, const emoji::Set &set)
{
    // prepare and apply both choose the tab here; if they chose differently, the rows drawn ahead
    // would not be the ones shown.
    if (!recent.isEmpty())
        return QStringLiteral("recent");
    for (const emoji::Category &c : set)
        if (c.id == u"smileys")
            return c.id;
    return set.isEmpty() ? QString() : set.first().id;
}

// The base emoji and its five tones in one row; a tap picks one and closes.
class TonePopup : public QWidget {
public:
    TonePopup(emoji::Emoji e, std::function<void(const QString &)> onPick, QWidget *parent)
        : QWidget(parent, Qt::Popup), _onPick(std::move(onPick))
    {
        // Index 0 is the base emoji and the tones follow, so pickAt and the painting share one
        // numbering.
        _texts = QStringList{e.text} + e.tones;
        setObjectName(QStringLiteral("emojiTones"));
        setAttribute(Qt::WA_DeleteOnClose);
        resize(int(_texts.size() * kCell + 8), int(kCell + 8));
    }
    const QStringList &texts() const { return _texts; }
    void pickAt(int i)
    {
        // Text and callback are copied out first: close() sets off the popup's deletion through
        // WA_DeleteOnClose, so no member is used after it.
        const QString text = _texts.value(i);
        const auto pick = _onPick;
        close();
        if (!text.isEmpty() && pick)
            pick(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(parentWidget());
        p.setPen(QPen(c.divider, 1));
        p.setBrush(c.raised);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setFont(gridFont());
        p.setPen(c.text);
        for (int i = 0; i < _texts.size(); ++i)
            p.drawText(QRectF(4 + i * kCell, 4, kCell, kCell), Qt::AlignCenter, emoji::forLayout(_texts[i]));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The cast cuts toward zero, so the 4 px margin on the left counts as the first cell. With
        // six texts the right margin starts at 268, gives index 6 and is ignored.
        const int i = int((e->position().x() - 4) / kCell);
        if (i >= 0 && i < _texts.size() && rect().contains(e->position().toPoint()))
            pickAt(i);
    }

private:
    static constexpr qreal kCell = 44;
    QStringList _texts;
    std::function<void(const QString &)> _onPick;
};

} // namespace

EmojiGrid::EmojiGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emojiGrid"));
    // Without tracking, move events would come only while a button is held, and the hover mark
    // would not follow the pointer.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void EmojiGrid::setItems(QList<emoji::Emoji> items, const QString &emptyHint)
{
    _items = std::move(items);
    _hint = emptyHint;
    // The old index would point at a different emoji in the new list, or past its end.
    _hover = -1;
    updateGeometry();
    // The height follows the new items at once instead of waiting for the layout pass that
    // updateGeometry asks for.
    resize(width(), heightForWidth(width()));
    update();
}

int EmojiGrid::heightForWidth(int w) const
{
    const int cols = emoji::columns(w);
    const qreal cell = qreal(w) / cols;
    // Rounded up to whole rows: 20 items at width 400 take 9 columns and 3 rows of 44.44, so the
    // height is 134. No items give 0.
    const int rows = int((_items.size() + cols - 1) / cols);
    return int(std::ceil(rows * cell));
}

QSize EmojiGrid::sizeHint() const { return QSize(400, heightForWidth(400)); }

QRectF EmojiGrid::cellRect(int i) const
{
    const int cols = columns();
    const qreal cell = qreal(width()) / cols;
    return QRectF((i % cols) * cell, (i / cols) * cell, cell, cell);
}

int EmojiGrid::indexAt(const QPointF &pos) const
{
    const int cols = columns();
    const qreal cell = qreal(width()) / cols;
    // At x = width() the column would come out as `cols`, which is the first cell of the next row.
    // A grid of width 0 also leaves here, before the division by a cell of 0.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= width())
        return -1;
    const int i = int(pos.y() / cell) * cols + int(pos.x() / cell);
    return i < _items.size() ? i : -1;
}

void EmojiGrid::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.fillRect(e->rect(), c.surface);
    if (_items.isEmpty() && !_hint.isEmpty()) {
        p.setFont(theme::font(14));
        p.setPen(c.textHint);
        // A grid without items asks for no height, so the hint is centred in at least 120 px.
        p.drawText(QRectF(0, 0, width(), std::max(height(), 120)), Qt::AlignCenter | Qt::TextWordWrap, _hint);
        return;
    }
    const int cols = columns();
    const qreal cell = qreal(width()) / cols;
    const qreal dpr = devicePixelRatioF();
    // Only rows that touch the area to repaint are drawn. The area can reach below the last item,
    // so the loop checks each row's first index.
    const int firstRow = int(e->rect().top() / cell), lastRow = int(e->rect().bottom() / cell);
    // The mark is painted beneath the row images, whose background is transparent. Keeping it out
    // of them means that moving the pointer draws no glyph again.
    if (_hover >= 0 && _hover < _items.size()) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.hover);
        p.drawRoundedRect(cellRect(_hover).adjusted(2, 2, -2, -2), 10, 10);
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        const int from = row * cols;
        if (from < 0 || from >= _items.size())
            continue;
        p.drawImage(QPointF(0, row * cell),
                    rowImage(from, std::min<int>(cols, int(_items.size()) - from), cell, dpr, c));
    }
}

// Colour glyphs cost a lot to draw (the first ones in a thread load the face too), so each
// row of cells is drawn once.
QImage EmojiGrid::rowImage(int from, int count, qreal cell, qreal dpr, const QColors &c) const
{
    const QString key = rowKey(_items, from, count, cell, dpr, c.text.rgba());
    if (const QImage *hit = rowCache().object(key))
        return *hit;
    QStringList texts;
    for (int i = from; i < from + count; ++i)
        texts.append(_items[i].text);
    const QImage img = drawRow(gridFont(), texts, cell, dpr, c.text);
    ++uiDrawnRows;
    // The cache owns this copy and may delete it at once if it does not fit, so the local image is
    // returned and not the cached one.
    rowCache().insert(key, new QImage(img), int(img.sizeInBytes()));
    return img;
}

// Works in three steps: the UI thread finds which rows are missing, the drawing thread only paints
// images, and the UI thread puts them into the cache. Widget, colours and cache are thus never
// touched from the drawing thread. The future finishes once the rows are in the cache, or at once
// when none is missing.
QFuture<void> EmojiGrid::prepareRows(const QWidget *host, const QList<qreal> &widths, const QList<emoji::Emoji> &items,
                                     qreal viewport)
{
    struct Row {
        QString key;
        QStringList texts;
        qreal cell;
        QImage image;
    };
    const qreal dpr = host->devicePixelRatioF();
    const QColor pen = QColors::of(host).text;
    QList<Row> rows;
    for (const qreal width : widths) {
        // The rows the grid's first paint covers: those the viewport's top-left shows.
        const int cols = emoji::columns(width);
        const qreal cell = width / cols;
        // With cells of 44 and a viewport of 264, 263 / 44 gives 5: rows 0 to 5 are visible, and
        // row 6 would start exactly at the lower edge.
        const int last = int((viewport - 1) / cell);
        for (int row = 0; row <= last && row * cols < items.size(); ++row) {
            const int from = row * cols, count = std::min<int>(cols, int(items.size()) - from);
            Row r{rowKey(items, from, count, cell, dpr, pen.rgba()), {}, cell, {}};
            // Besides cached rows this skips doubles within the list, which arise when the scroll
            // bar takes no width and both widths from prepare are equal.
            if (rowCache().contains(r.key)
                || std::any_of(rows.begin(), rows.end(), [&](const Row &o) { return o.key == r.key; }))
                continue;
            for (int i = from; i < from + count; ++i)
                r.texts.append(items[i].text);
            rows.append(std::move(r));
        }
    }
    if (rows.isEmpty())
        return QtFuture::makeReadyFuture();
    // The font is fetched here and handed over by value along with the rows, so the worker shares
    // no changing data with the UI thread.
    return QtConcurrent::run(EmojiSupport::drawingThread(),
                             [rows, font = gridFont(), dpr, pen]() mutable {
                                 for (Row &r : rows)
                                     r.image = drawRow(font, r.texts, r.cell, dpr, pen);
                                 return rows;
                             })
            .then(qApp, [](const QList<Row> &done) {
                // A paint may have drawn the same row in the meantime; its entry then stays.
                for (const Row &r : done)
                    if (!rowCache().contains(r.key))
                        rowCache().insert(r.key, new QImage(r.image), int(r.image.sizeInBytes()));
            });
}

int EmojiGrid::drawnRowsForTests() { return uiDrawnRows; }

void EmojiGrid::clearRowsForTests() { rowCache().clear(); }

void EmojiGrid::mouseMoveEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    // Repaints only when the pointer enters another cell, not on every move.
    if (i != _hover) {
        _hover = i;
        setCursor(i >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void EmojiGrid::leaveEvent(QEvent *)
{
    _hover = -1;
    update();
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *e)
{
    const int i = indexAt(e->position());
    if (i < 0)
        return;
    // A right click asks for the tones and does nothing on an emoji without any; a left click
    // picks the emoji as shown.
    if (e->button() == Qt::RightButton && !_items[i].tones.isEmpty())
        Q_EMIT tonesAsked(i, e->globalPosition().toPoint());
    else if (e->button() == Qt::LeftButton)
        Q_EMIT picked(_items[i].text);
}

EmojiPanel::EmojiPanel(qreal height, Prefs *prefs, QWidget *parent) : QWidget(parent), _prefs(prefs), _height(height)
{
    setObjectName(QStringLiteral("emojiPanel"));
    setFixedHeight(int(height));
    _indicatorAnim.setDuration(kIndicatorMs);
    _indicatorAnim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_indicatorAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _indicator = v.toReal();
        // The animation moves only the line in the bar, so the grid below is not repainted for it.
        update(0, 0, width(), int(kBar));
    });

    // Without Prefs the panel starts with no recent emoji and keeps new picks only for itself.
    if (_prefs)
        _recent = _prefs->recentEmoji().mid(0, emoji::kMaxRecent);

    QFuture<emoji::Set> future = EmojiSupport::load(L::lang());
    // With a cached set the panel is complete when the constructor returns. ready is then emitted
    // in here, before the creator can connect to it.
    if (future.isFinished()) {
        apply(future.result());
    } else {
        const QPointer<EmojiPanel> self(this);
        future.then(this, [self](const emoji::Set &set) {
            if (self)
                self->apply(set);
        });
    }
}

// Finds the tab and items that apply would open with and has their first visible rows drawn.
// unwrap joins the inner future to the outer one, so the result finishes only when the rows are
// cached, or early if the host is deleted before the set arrives.
QFuture<void> EmojiPanel::prepare(const QWidget *host, Prefs *prefs, qreal height)
{
    const QStringList recent = prefs ? prefs->recentEmoji().mid(0, emoji::kMaxRecent) : QStringList();
    const QPointer<const QWidget> guard(host);
    return EmojiSupport::load(L::lang())
            .then(qApp,
                  [guard, recent, height](const emoji::Set &set) {
                      if (!guard)
                          return QtFuture::makeReadyFuture();
                      const QString tab = openingTab(recent, set);
                      // Assumes the recent tab; the loop replaces the items when the opening tab
                      // is a category.
                      QList<emoji::Emoji> items = recentItems(recent, set);
                      for (const emoji::Category &c : set)
                          if (c.id == tab)
                              items = c.emoji;
                      // The grid is the panel's width, less the scroll bar's when the tab
                      // overflows: both are drawn, the bar sized by the style and the
                      // theme's style sheet (in place once the theme's colours are asked).
                      QColors::of(guard);
                      QScrollArea probe(const_cast<QWidget *>(guard.data()));
                      probe.setFrameShape(QFrame::NoFrame);
                      probe.ensurePolished();
                      probe.verticalScrollBar()->ensurePolished();
                      const qreal width = guard->width(), bar = probe.verticalScrollBar()->sizeHint().width();
                      // The two widths can differ in column count: 400 gives 9 columns of 44.44,
                      // but 390 with a bar of 10 gives 8 of 48.75. No row fits both, so both are
                      // drawn. The viewport height has to match what resizeEvent leaves for the
                      // scroll area.
                      return EmojiGrid::prepareRows(guard, {width, width - bar}, items, height - kBar);
                  })
            .unwrap();
}

// Meant to run once per panel, as it creates the scroll area and grid anew. The categories are
// stored first because openingTab and tabs read them, and ready comes last, when the grid is
// filled.
void EmojiPanel::apply(const emoji::Set &set)
{
    _categories = set;
    _loaded = true;
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("emojiScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _grid = new EmojiGrid;
    _scroll->setWidget(_grid);
    connect(_grid, &EmojiGrid::picked, this, &EmojiPanel::pick);
    connect(_grid, &EmojiGrid::tonesAsked, this, [this](int i, const QPoint &at) { showTones(i, at); });
    _current = openingTab(_recent, _categories);
    // Placed directly, so the line does not slide in when the panel opens.
    _indicator = tabs().indexOf(_current);
    refreshGrid();
    // The panel may have been sized before the scroll area existed, so the layout is done again;
    // the handler does not use its argument.
    resizeEvent(nullptr);
    // A child made after its parent was shown stays hidden until it is shown itself.
    _scroll->show();
    update();
    Q_EMIT ready();
}

QStringList EmojiPanel::tabs() const
{
    // The recent tab is listed even when there are no recent emoji; it then shows the hint.
    QStringList ids{QStringLiteral("recent")};
    for (const emoji::Category &c : _categories)
        ids.append(c.id);
    return ids;
}

// Made when first asked for: its field is a good part of the panel's first opening.
common::SearchField *EmojiPanel::searchField()
{
    if (!_search) {
        _search = new common::SearchField(QStringLiteral("Search"), this);
        _search->setObjectName(QStringLiteral("emojiSearch"));
        _search->hide();
        _search->setGeometry(8, 2, width() - 16 - 44, common::SearchField::height);
        connect(_search, &common::SearchField::changed, this, [this](const QString &text) {
            if (!text.isEmpty())
                search(text);
            else
                refreshGrid();
        });
    }
    return _search;
}

void EmojiPanel::showTab(const QString &id)
{
    if (!_loaded || !tabs().contains(id))
        return;
    _searching = false;
    if (_search)
        _search->hide();
    _current = id;
    const qreal target = tabs().indexOf(id);
    if (common::animationsEnabled()) {
        _indicatorAnim.stop();
        // Starts from where the line is now, so a second tap during the animation does not make it
        // jump.
        _indicatorAnim.setStartValue(_indicator);
        _indicatorAnim.setEndValue(target);
        _indicatorAnim.start();
    } else {
        _indicator = target;
    }
    // Comes after the search is switched off and the tab is set, since refreshGrid decides by both
    // what to show.
    refreshGrid();
    _scroll->verticalScrollBar()->setValue(0);
    update();
}

void EmojiPanel::search(const QString &query)
{
    if (!_loaded)
        return;
    _query = query;
    // An empty query does not start a search by itself, but it leaves an open one open.
    _searching = !query.isEmpty() || _searching;
    common::SearchField *field = searchField();
    if (field->isHidden()) {
        field->show();
        field->lineEdit()->setFocus();
    }
    // The field's own changed signal leads here, so the text is written only when it differs;
    // otherwise field and search could keep calling each other.
    if (field->text() != query)
        field->setText(query);
    if (query.isEmpty()) {
        _grid->setItems({});
    } else {
        _grid->setItems(emoji::search(_categories, query));
    }
    update();
}

void EmojiPanel::refreshGrid()
{
    if (!_grid)
        return;
    // A running search wins over the tab, so its results stay when the grid is refreshed.
    if (_searching && !_query.isEmpty())
        return search(_query);
    if (_current == u"recent") {
        _grid->setItems(recentItems(_recent, _categories), hintText());
        return;
    }
    for (const emoji::Category &c : _categories)
        if (c.id == _current)
            _grid->setItems(c.emoji);
}

void EmojiPanel::pick(const QString &text)
{
    // The list is updated and stored before the signal goes out, so a receiver that closes the
    // panel loses nothing. A tone is remembered as picked, not as its base emoji.
    _recent = emoji::pushRecent(_recent, text);
    if (_prefs)
        _prefs->setRecentEmoji(_recent);
    // The recent tab keeps its order while it is open, so nothing moves under the pointer.
    Q_EMIT emojiPicked(text);
}

// Gives null when the index is out of range or the emoji has no tones. The popup deletes itself on
// closing, so a caller must not hold on to the plain pointer.
QWidget *EmojiPanel::showTones(int index, const QPoint &globalPos)
{
    if (!_grid || index < 0 || index >= _grid->items().size() || _grid->items()[index].tones.isEmpty())
        return nullptr;
    const QPointer<EmojiPanel> self(this);
    auto *popup = new TonePopup(
            _grid->items()[index],
            [self](const QString &t) {
                if (self)
                    self->pick(t);
            },
            this);
    // Centred above the pointer with a gap of 8. A popup with six texts is 272 by 52, so for the
    // point 500, 400 its corner is at 364, 340 and its lower edge at 392.
    popup->move(globalPos - QPoint(popup->width() / 2, popup->height() + 8));
    popup->show();
    return popup;
}

QRectF EmojiPanel::tabRect(int i) const
{
    const qreal w = qreal(width()) / tabCount();
    return QRectF(i * w, 0, w, kBar);
}

void EmojiPanel::resizeEvent(QResizeEvent *)
{
    if (!_scroll)
        return;
    _scroll->setGeometry(0, int(kBar), width(), height() - int(kBar));
    // The right 44 px stay free for the close icon: in a panel 400 wide the field runs from 8 to
    // 348 and the icon's area starts at 356.
    if (_search)
        _search->setGeometry(8, 2, width() - 16 - 44, common::SearchField::height);
}

void EmojiPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), c.surface);
    if (!_loaded)
        return;
    p.fillRect(QRectF(0, kBar - 1, width(), 1), c.divider);
    // During a search the field lies over the bar, so only the close icon is painted and the tabs
    // are left out.
    if (_searching) {
        icons::paint(p, QRectF(width() - 44, 0, 44, kBar), u"close", c.textSecondary, kTabIcon);
        return;
    }
    const QStringList ids = tabs();
    for (int i = 0; i < ids.size(); ++i) {
        const bool on = ids[i] == _current;
        icons::paint(p, tabRect(i), tabIcon(ids[i]), on ? c.accent : c.textHint, kTabIcon);
    }
    // The last of the tabCount() slots is the search button, which is not among tabs().
    icons::paint(p, tabRect(tabCount() - 1), u"search", c.textSecondary, kTabIcon);
    // _indicator is a tab index that may be a fraction: at 1.5 the line is halfway between the
    // second and third tab.
    const QRectF under = tabRect(0).translated(_indicator * tabRect(0).width(), 0);
    p.fillRect(QRectF(under.left() + 8, kBar - 3, under.width() - 16, 2), c.accent);
}

void EmojiPanel::mouseReleaseEvent(QMouseEvent *e)
{
    if (!_loaded || e->button() != Qt::LeftButton || e->position().y() >= kBar)
        return;
    if (_searching) {
        if (e->position().x() >= width() - 44) {
            // Reset before the field is emptied: its change can lead to refreshGrid, which repeats
            // the old query as long as _searching is set and _query is not empty.
            _searching = false;
            _query.clear();
            if (_search) {
                _search->setText(QString());
                _search->hide();
            }
            refreshGrid();
            update();
        }
        return;
    }
    const int i = int(e->position().x() / tabRect(0).width());
    if (i == tabCount() - 1) {
        // Set before the call, because search with an empty query would not turn it on.
        _searching = true;
        search(QString());
        return;
    }
    showTab(tabs().value(i));
}

/*
 * Paints a floating button by hand and keeps a sideways row of chips in step with a list of
 * selected ids. Changes to the row come in through setSelection(), which keeps _order and _chips
 * holding the same ids. A chip's remove control does not take the chip away: it only leads to
 * removeRequested(), and the chip goes once the owner calls setSelection() without that id.
 */
#include "picker_parts.h"

#include "core/client.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/controls.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace pickers {

namespace {

constexpr int kFabHeight = 56;
constexpr qreal kFabRadius = 16, kFabIcon = 24, kFabPadStart = 16, kFabPadEnd = 20, kFabGap = 12;
constexpr int kChipHeight = 34, kChipAvatar = 26, kChipSpacing = 8;
// Pixels the chip row moves for one notch of a mouse wheel.
constexpr int kWheelStep = 60;

QFont fabFont() { return theme::font(15, 600); }
QFont chipFont() { return theme::font(14); }

// The chip's small round "remove" control.
class RemoveButton : public QAbstractButton {
public:
    explicit RemoveButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.hover);
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        icons::paint(p, QRectF(rect()), u"close", c.textSecondary, 16);
    }
    // No hover flag is kept here: paintEvent() asks underMouse(), so entering and leaving only
    // have to request a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

} // namespace

// ---- ExtendedFab ----

ExtendedFab::ExtendedFab(const QString &icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), _icon(icon)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Has to follow setText(), because sizeHint() measures text().
    resize(sizeHint());
}

QSize ExtendedFab::sizeHint() const
{
    // A label 79.4 pixels wide gives 16 + 24 + 12 + 79.4 + 20 = 151.4, rounded up to 152, and 160
    // with the extra 8. That extra on both axes is room for the shadow; paintEvent() takes it off
    // again (4 + 4 across, 3 + 5 down), which leaves a pill of 152 by 56.
    const qreal w = kFabPadStart + kFabIcon + kFabGap + QFontMetricsF(fabFont()).horizontalAdvance(text()) + kFabPadEnd;
    return {int(std::ceil(w)) + 8, kFabHeight + 8};
}

void ExtendedFab::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(4, 3, -4, -5);
    // A soft shadow under the pill.
    p.setPen(Qt::NoPen);
    // Three translucent layers, largest first: i = 3 reaches 2 pixels past the sides, 1 above and
    // 3 below at alpha 36, while i = 1 is the pill's own size moved down by 1 at alpha 12. They
    // add up toward the pill, and their reach stays inside the margins of 4, 3 and 5, so the
    // widget's edge does not cut them.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 12 * i));
        p.drawRoundedRect(pill.adjusted(-i + 1, -i + 2, i - 1, i), kFabRadius + i, kFabRadius + i);
    }
    p.setBrush(isDown()         ? theme::blend(c.accent, Qt::black, 0.12)
                       : _hover ? theme::blend(c.accent, Qt::white, 0.08)
                                : c.accent);
    p.drawRoundedRect(pill, kFabRadius, kFabRadius);
    if (common::keyboardFocused(this)) {
        p.setPen(QPen(c.onAccent, 2));
        p.setBrush(Qt::NoBrush);
        // The radius shrinks by the same 2 pixels as the inset, so the ring's corners run parallel
        // to the pill's.
        p.drawRoundedRect(pill.adjusted(2, 2, -2, -2), kFabRadius - 2, kFabRadius - 2);
    }
    const QRectF icon(pill.left() + kFabPadStart, pill.center().y() - kFabIcon / 2, kFabIcon, kFabIcon);
    icons::paint(p, icon, _icon, c.onAccent, kFabIcon);
    p.setFont(fabFont());
    p.setPen(c.onAccent);
    p.drawText(QRectF(icon.right() + kFabGap, pill.top(), pill.right() - icon.right() - kFabGap, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

void ExtendedFab::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void ExtendedFab::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// ---- SelectionChips ----

class SelectionChips::Chip : public QWidget {
public:
    Chip(const UiContext &ui, qint64 id, QWidget *parent = nullptr) : QWidget(parent), _ui(ui), _id(id)
    {
        setObjectName(QStringLiteral("chip%1").arg(id));
        // The height of 34 less the margins of 4 above and below leaves 26, exactly the avatar's
        // size; the 24-pixel remove control fits as well.
        setFixedHeight(kChipHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(6);
        _avatar = new shared::Avatar;
        _avatar->setFixedSize(kChipAvatar, kChipAvatar);
        row->addWidget(_avatar);
        _name = new common::Label(QString(), chipFont(), [](const QColors &c) { return c.text; });
        row->addWidget(_name);
        remove = new RemoveButton;
        remove->setObjectName(QStringLiteral("chipRemove"));
        row->addWidget(remove);
        refresh();
    }

    // Also called by setSelection() for a chip that stays, so a new name or photo shows without
    // rebuilding it. With no client the name and the tooltip are empty.
    void refresh()
    {
        const std::optional<User> user = _ui.user(_id);
        _avatar->setFileManager(_ui.fileManager());
        _avatar->setSpec(shared::AvatarSpec::forUser(_ui, user, kChipAvatar, false));
        _name->setText(_ui.client ? _ui.client->userName(_id) : QString());
        remove->setToolTip(_name->text());
    }

    QAbstractButton *remove;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColors::of(this).inputFill);
        p.drawRoundedRect(QRectF(rect()), kChipHeight / 2.0, kChipHeight / 2.0);
    }

private:
    UiContext _ui;
    qint64 _id;
    shared::Avatar *_avatar;
    common::Label *_name;
};

SelectionChips::SelectionChips(const UiContext &ui, QWidget *parent) : QScrollArea(parent), _ui(ui)
{
    setObjectName(QStringLiteral("chips"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(kChipHeight + 8);
    // The two child steps of the selector reach the viewport and then _inner; the chips sit one
    // level deeper and are not matched. It depends on the object name set above.
    setStyleSheet(
            QStringLiteral("QScrollArea#chips, QScrollArea#chips > QWidget > QWidget { background: transparent; }"));
    _inner = new QWidget;
    _inner->setAutoFillBackground(false);
    _row = new QHBoxLayout(_inner);
    _row->setContentsMargins(12, 0, 12, 8);
    _row->setSpacing(kChipSpacing);
    // Stays the last item of the row: it pushes the chips to the left, and setSelection() inserts
    // at count() - 1 to land just before it.
    _row->addStretch(1);
    setWidget(_inner);
    viewport()->setAutoFillBackground(false);
    hide();
}

// Chips that stay keep their places whatever the order of `ids`: with 1, 2, 3 shown, a call with
// 3, 1, 4 leaves 1, 3, 4.
void SelectionChips::setSelection(const QList<qint64> &ids)
{
    // Runs backwards so that removeAt(i) does not shift the entries still to be visited.
    for (qsizetype i = _order.size() - 1; i >= 0; --i) {
        const qint64 id = _order[i];
        if (ids.contains(id))
            continue;
        delete _chips.take(id);
        _order.removeAt(i);
    }
    bool added = false;
    // An id that occurs twice in `ids` still gets one chip, since the second pass finds the chip
    // just inserted and only refreshes it.
    for (qint64 id : ids) {
        if (Chip *chip = _chips.value(id)) {
            chip->refresh();
            continue;
        }
        auto *chip = new Chip(_ui, id);
        connect(chip->remove, &QAbstractButton::clicked, this, [this, id] { Q_EMIT removeRequested(id); });
        // Before the closing stretch.
        _row->insertWidget(_row->count() - 1, chip);
        _chips.insert(id, chip);
        _order.append(id);
        added = true;
    }
    setVisible(!_order.isEmpty());
    if (added) {
        // The newest chip comes into view once the row has its new width.
        QPointer<SelectionChips> self(this);
        QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self)
                        self->horizontalScrollBar()->setValue(self->horizontalScrollBar()->maximum());
                },
                Qt::QueuedConnection);
    }
}

void SelectionChips::wheelEvent(QWheelEvent *e)
{
    // Touchpads give pixels; a wheel gives eighths of a degree, 120 to a notch.
    const QPoint pixels = e->pixelDelta();
    const QPoint angle = e->angleDelta();
    // The larger axis wins, the vertical one on a tie. One notch of 120 gives 120 * 60 / 120 = 60
    // pixels and a step of 30 gives 15; a step of 1 comes to 0 in integer division.
    int delta = 0;
    if (!pixels.isNull())
        delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else
        delta = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) * kWheelStep / 120;
    QScrollBar *bar = horizontalScrollBar();
    // With no movement or nothing to scroll the event is ignored, so that a parent can take the
    // wheel turn.
    if (delta == 0 || bar->maximum() <= 0) {
        e->ignore();
        return;
    }
    bar->setValue(bar->value() - delta);
    e->accept();
}

QList<qint64> SelectionChips::shownIds() const { return _order; }
QWidget *SelectionChips::chipOf(qint64 id) const { return _chips.value(id); }

} // namespace pickers

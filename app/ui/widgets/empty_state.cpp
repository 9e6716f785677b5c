/*
 * Builds a centred column of icon circle, title, subtitle and action inside a scroll area, which
 * scrolls once the column is taller than the view. The texts are small widgets that measure and
 * paint a TextBlock, so a new text only has to announce its changed geometry for the column to
 * move. Colours are looked up from the palette at each paint and not stored.
 */
#include "empty_state.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/text_block.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace shared {

namespace {

class EmptyCircle : public QWidget {
public:
    explicit EmptyCircle(const QString &icon) : _icon(icon) { setFixedSize(84, 84); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColors &c = QColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawEllipse(QRectF(0, 0, 84, 84));
        icons::paint(p, QRectF(0, 0, 84, 84), _icon, c.accent, 38);
    }

private:
    QString _icon;
};

} // namespace

// Centred wrapped text in one palette role.
class EmptyState::Text : public QWidget {
public:
    // `role` picks the colour out of the palette when painting. `maxWidth` caps the line width,
    // however wide the layout makes the widget.
    Text(const TextBlock &block, std::function<QColor(const QColors &)> role, qreal maxWidth)
        : _block(block), _role(std::move(role)), _max(maxWidth)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return _block.text; }
    void setText(const QString &text)
    {
        if (_block.text == text)
            return;
        _block.text = text;
        // A new text can wrap to another number of lines, so the layout must ask for the height
        // again; update alone would repaint into the old one.
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Measured at the same capped width paintEvent uses, otherwise the lines would break
        // differently and the height would not match. Rounding up keeps the last fraction of a
        // line inside the widget.
        return int(std::ceil(measureText(_block, std::min<qreal>(w, _max)).height()));
    }
    QSize sizeHint() const override
    {
        const QSizeF s = measureText(_block, _max);
        return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A widget wider than the cap centres its text column: at width 500 and cap 320 the text
        // starts at (500 - 320) / 2 = 90.
        const qreal w = std::min<qreal>(width(), _max);
        drawText(p, QRectF((width() - w) / 2, 0, w, height()), _block, _role(QColors::of(this)));
    }

private:
    TextBlock _block;
    std::function<QColor(const QColors &)> _role;
    qreal _max;
};

EmptyState::EmptyState(const QString &icon, const QString &title, const QString &subtitle, QWidget *action,
                       QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("qvEmptyState"));
    setFrameShape(QFrame::NoFrame);
    // The inner widget has to fill the viewport, or the equal stretches above and below the column
    // would have no spare height to share.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea#qvEmptyState, QScrollArea#qvEmptyState > QWidget > QWidget"
                                 " { background: transparent; }"));
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(inner);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    auto *col = new QVBoxLayout;
    col->setSpacing(0);
    col->addWidget(new EmptyCircle(icon), 0, Qt::AlignHCenter);
    col->addSpacing(18);
    // The cap of 100000 leaves the title limited by the widget's own width alone, while the
    // subtitle below wraps at 320.
    _title = new Text(
            {title, theme::font(18, 600), 0, 0, Qt::AlignHCenter}, [](const QColors &c) { return c.text; }, 100000);
    _title->setObjectName(QStringLiteral("qvEmptyTitle"));
    col->addWidget(_title);
    // The gap is a widget and not layout spacing because a layout skips hidden widgets, so it can
    // vanish together with the subtitle.
    _subtitleGap = new QWidget;
    _subtitleGap->setFixedHeight(8);
    col->addWidget(_subtitleGap);
    _subtitle = new Text(
            {subtitle, theme::font(14.5), 1.4, 0, Qt::AlignHCenter}, [](const QColors &c) { return c.textSecondary; },
            320);
    _subtitle->setObjectName(QStringLiteral("qvEmptySubtitle"));
    col->addWidget(_subtitle);
    _subtitleGap->setVisible(!subtitle.isEmpty());
    _subtitle->setVisible(!subtitle.isEmpty());
    // Joining the layout gives the action a parent in this view, so it is destroyed along with it.
    if (action) {
        col->addSpacing(20);
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
    outer->addLayout(col);
    outer->addStretch(1);
    setWidget(inner);
    viewport()->setAutoFillBackground(false);
}

void EmptyState::setTitle(const QString &title) { _title->setText(title); }
QString EmptyState::title() const { return _title->text(); }

// The gap follows the text: an empty subtitle takes both out of the column, and a later non-empty
// one brings both back.
void EmptyState::setSubtitle(const QString &subtitle)
{
    _subtitle->setText(subtitle);
    _subtitleGap->setVisible(!subtitle.isEmpty());
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString EmptyState::subtitle() const { return _subtitle->text(); }

} // namespace shared

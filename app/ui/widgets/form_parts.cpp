/*
 * Builds the layout and input pieces of form pages and paints a rounded background whose colour
 * comes from a callback at each paint.
 */
#include "form_parts.h"

#include "ui/widgets/text_limit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace common {

RoundedBox::RoundedBox(std::function<QColor(const QColors &)> fill, int radius, QWidget *parent)
    : QWidget(parent), _fill(std::move(fill)), _radius(radius)
{}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_fill(QColors::of(this)));
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

QVBoxLayout *centredColumn(QWidget *content, int maxWidth, const QMargins &margins)
{
    // Passing `content` installs the row as its layout, so `content` must not have one yet.
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(margins);
    auto *column = new QWidget;
    column->setMaximumWidth(maxWidth);
    row->addStretch(1);
    row->addWidget(column, 100);
    // The factor 100 against 1 gives the column nearly all the width until its maximum; the
    // stretches then share the rest, so 400 in a 1000 px row leaves about 300 on each side.
    row->addStretch(1);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return col;
}

QLineEdit *formLineField(const QString &objectName, const QString &hint, int maxUnits)
{
    auto *f = new QLineEdit;
    f->setObjectName(objectName);
    f->setPlaceholderText(hint);
    f->setFont(theme::font(16));
    f->setMinimumHeight(kFormFieldHeight);
    limitInput(f, maxUnits);
    return f;
}

} // namespace common

#pragma once
// Pieces the form and link pages share: a rounded box in one palette role, the centred
// column of limited width such a page lays its content in, and the form's text field.

#include "ui/theme.h"

#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace common {

inline constexpr int kFormFieldHeight = 48;

// A rounded box filled from the palette at paint time, so it follows theme changes.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    RoundedBox(std::function<QColor(const QColors &)> fill, int radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::function<QColor(const QColors &)> _fill;
    int _radius;
};

// Lays a column at most `maxWidth` wide into `content`, centred between stretches, and
// gives the column's layout (no spacing, no margins of its own).
QVBoxLayout *centredColumn(QWidget *content, int maxWidth, const QMargins &margins);

// A one-line field of the forms: hint, 16 px text, the form's height, at most `maxUnits`
// UTF-16 units.
QLineEdit *formLineField(const QString &objectName, const QString &hint, int maxUnits);

} // namespace common

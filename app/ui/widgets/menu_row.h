#pragma once
// The settings-style row: an icon, a title with an optional subtitle and an optional
// trailing value; it reacts to taps only when it has an action.

#include "ui/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace shared {

struct MenuRowSpec {
    // A row is written as a brace list of its leading fields; the rest keep these.
    QString icon;
    QString title;
    QString subtitle = {};
    QString value = {};
    bool danger = false;
    std::optional<QColor> iconColor = {};
};
qreal menuRowHeight(const MenuRowSpec &spec, qreal width);
void paintMenuRow(QPainter &p, const QRectF &rect, const MenuRowSpec &spec, const QColors &c);

class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const MenuRowSpec &spec, std::function<void()> onTap = {}, QWidget *parent = nullptr);
    void setSpec(const MenuRowSpec &spec);
    const MenuRowSpec &spec() const { return _spec; }
    bool interactive() const { return bool(_onTap); }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    MenuRowSpec _spec;
    std::function<void()> _onTap;
    bool _hover = false;
};

} // namespace shared

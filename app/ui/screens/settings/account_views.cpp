#include "account_views.h"

#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"
#include "ui/nav.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/request.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/toasts.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/routes.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

TextView::TextView(shared::TextBlock block, std::function<QColor(const QColors &)> role, QWidget *parent)
    : QWidget(parent), _block(std::move(block)), _role(std::move(role))
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void TextView::setText(const QString &text)
{
    if (_block.text == text)
        return;
    _block.text = text;
    updateGeometry();
    update();
}

int TextView::heightForWidth(int w) const
{
    return int(std::ceil(shared::measureText(_block, std::max(1, w)).height()));
}

QSize TextView::sizeHint() const
{
    const QSizeF s = shared::measureText(_block, 360);
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void TextView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    shared::drawText(p, QRectF(rect()), _block, _role(QColors::of(this)));
}

namespace {
class Line : public QWidget {
public:
    Line() { setFixedHeight(17); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 8, width(), 1), QColors::of(this).divider);
    }
};
} // namespace

QWidget *divider() { return new Line; }

shared::MenuRow *menuRow(const QString &objectName, const QString &icon, const QString &title,
                         std::function<void()> onTap, const QString &subtitle, bool danger)
{
    shared::MenuRowSpec spec;
    spec.icon = icon;
    spec.title = title;
    spec.subtitle = subtitle;
    spec.danger = danger;
    auto *row = new shared::MenuRow(spec, std::move(onTap));
    row->setObjectName(objectName);
    return row;
}

void clearRows(QVBoxLayout *rows)
{
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Gone from sight and from lookups by name at once, deleted once its events are done.
            w->hide();
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
}

bool mounted(const QWidget *page) { return common::viewAlive(page); }

QWidget *centredSpinner(QWidget **spinner)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    auto *s = new common::Spinner(28);
    s->setObjectName(QStringLiteral("spinner"));
    l->addWidget(s, 0, Qt::AlignCenter);
    if (spinner)
        *spinner = s;
    return w;
}

namespace {
// What follows a sign-out or deletion hangs on the window's roots, not on the page that
// asked: that page may be gone with the old account by then.
QCoro::Task<> leaving(QCoro::Task<> leave, QPointer<common::RouteStack> root, QPointer<Nav> nav)
{
    co_await std::move(leave);
    if (root)
        root->popToFirst();
    if (nav)
        nav->closeChat();
}
} // namespace

void leaveAccount(QWidget *page, const UiContext &ctx, std::function<QCoro::Task<>(QClient *)> leave)
{
    // A second confirmation while the first sign-out or deletion runs: the first one
    // finishes the work, pages and all.
    QClient *client = ctx.client;
    if (!client || client->leavingAccount())
        return;
    QPointer<Nav> nav(ctx.nav);
    // Taken before the call: afterwards this page may be gone with the old account.
    QPointer<common::RouteStack> root(nav ? nav->rootStack() : common::RouteStack::root(page));
    common::Request(page).start(leaving(leave(client), root, nav));
}

QVBoxLayout *centredColumn(QWidget *content, int maxWidth)
{
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(20, 20, 20, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(maxWidth);
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return col;
}

} // namespace settings

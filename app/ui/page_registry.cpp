#include "page_registry.h"

#include "core/app.h"
#include "ui/widgets/pages.h"

#include <QWidget>

namespace pages {

QCoro::Task<std::any> Registry::open(QWidget *context, UiContext ctx, Page page) const
{
    const auto it = _openers.constFind(page.index());
    if (it == _openers.constEnd()) {
        app::logError(QStringLiteral("pages"), QStringLiteral("no page registered for kind %1").arg(page.index()));
        co_return std::any();
    }
    // The opener is copied: a registration replaced while the page is open must not pull it away.
    const Opener opener = *it;
    // The call stands apart from the co_await: GCC 12 can destroy the temporaries of a
    // co_await operand twice, and a page description holds lists and callbacks.
    QCoro::Task<std::any> opened = opener(context, std::move(ctx), page);
    std::any result = co_await std::move(opened);
    co_return result;
}

QCoro::Task<std::any> Registry::openCard(QWidget *context, QWidget *page, int height)
{
    if (!page)
        co_return std::any();
    QCoro::Task<std::any> opened = common::openPage(context, page, height > 0 ? height : common::kDefaultCardHeight);
    std::any result = co_await std::move(opened);
    co_return result;
}

QCoro::Task<std::any> open(QWidget *context, const UiContext &ctx, Page page)
{
    if (!ctx.pages)
        co_return std::any();
    QCoro::Task<std::any> opened = ctx.pages->open(context, ctx, std::move(page));
    std::any result = co_await std::move(opened);
    co_return result;
}

void show(QWidget *context, const UiContext &ctx, Page page)
{
    app::spawn(QStringLiteral("pages"), open(context, ctx, std::move(page)));
}

} // namespace pages

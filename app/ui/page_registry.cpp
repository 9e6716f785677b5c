#include "page_registry.h"

#include "core/app.h"
#include "ui/widgets/pages.h"
#include "ui/widgets/request.h"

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

QWidget *Registry::make(UiContext ctx, const Pane &pane) const
{
    const auto it = _makers.constFind(pane.index());
    if (it == _makers.constEnd()) {
        app::logError(QStringLiteral("pages"), QStringLiteral("no pane registered for kind %1").arg(pane.index()));
        return nullptr;
    }
    return (*it)(std::move(ctx), pane);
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

QWidget *make(const UiContext &ctx, const Pane &pane) { return ctx.pages ? ctx.pages->make(ctx, pane) : nullptr; }

void show(QWidget *context, const UiContext &ctx, Page page)
{
    common::Request(context).start(open(context, ctx, std::move(page)));
}

} // namespace pages

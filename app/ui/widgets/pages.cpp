// Opening and closing pages, and the page bar.
#include "pages.h"

#include "core/format.h"
#include "ui/widgets/controls.h"

#include <QHBoxLayout>
#include <QPainter>

namespace common {

void openPageThen(QWidget *context, QWidget *page, int height, std::function<void(std::any)> done)
{
    if (!page)
        return;
    if (CardRoute::inside(context)) {
        // A page opened from a card goes onto that card's own stack: no second card.
        if (RouteStack *s = RouteStack::nearest(context)) {
            auto *r = new PageRoute(page);
            r->setOnResult(std::move(done));
            s->push(r);
            return;
        }
    }
    if (ContextX::wide(context)) {
        auto *card = new CardRoute(page, height);
        showModal(context, card, std::move(done));
        return;
    }
    RouteStack *s = RouteStack::nearest(context);
    if (!s)
        s = RouteStack::root(context);
    auto *r = new PageRoute(page);
    r->setOnResult(std::move(done));
    if (!s) {
        qWarning("openPage: no route stack around the context");
        delete r;
        return;
    }
    s->push(r);
}

QCoro::Task<std::any> openPage(QWidget *context, QWidget *page, int height)
{
    auto state = std::make_shared<detail::AnyState>();
    std::function<void(std::any)> done = detail::callbackFor(state);
    openPageThen(context, page, height, std::move(done));
    detail::AnyAwaiter delivered{state};
    std::any v = co_await delivered;
    co_return v;
}

void closePage(const QWidget *context, std::any result)
{
    RouteStack *s = RouteStack::nearest(context);
    if (s && s->canPop()) {
        s->pop(std::move(result));
        return;
    }
    // The first page of a card: the whole card closes with the result.
    if (CardRoute *card = CardRoute::containing(context)) {
        card->close(std::move(result));
        return;
    }
}

void closePageAndAbove(const QWidget *context)
{
    RouteStack *s = RouteStack::nearest(context);
    if (!s)
        return;
    // The route of that stack the page sits in.
    Route *own = nullptr;
    for (const QWidget *w = context; w && w != s; w = w->parentWidget())
        if (auto *r = qobject_cast<Route *>(const_cast<QWidget *>(w)); r && r->stack() == s)
            own = r;
    if (!own)
        return;
    if (s->routes().indexOf(own) == 0) {
        // The first page of a card: the card is what closes, on the stack it stands on.
        CardRoute *card = CardRoute::containing(context);
        if (!card || !card->stack())
            return;
        own = card;
        s = card->stack();
    }
    if (!s->routes().contains(own))
        return;
    // Top first, so that each route that goes hands its result to one still in place.
    while (s->top() && s->top() != own)
        s->removeRoute(s->top(), {});
    s->removeRoute(own, {});
}

// ---- PageBar ----

PageBar::PageBar(const QString &title, const QList<QWidget *> &actions, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qvPageBar"));
    setFixedHeight(height);
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(4, 0, 4, 0);
    l->setSpacing(0);
    auto *leading = new IconButton(QStringLiteral("arrow_back"));
    leading->setIconRole([](const QColors &c) { return c.text; });
    leading->setObjectName(QStringLiteral("qvPageBarLeading"));
    _leading = leading;
    l->addWidget(_leading);
    l->addSpacing(4 + 4); // the 56-wide leading slot, then the title spacing of 4
    _title = new Label(title, theme::font(19, 600, -0.2), [](const QColors &c) { return c.text; });
    _title->setObjectName(QStringLiteral("qvPageBarTitle"));
    l->addWidget(_title, 1);
    for (QWidget *a : actions) {
        if (a)
            l->addWidget(a);
    }
    connect(_leading, &QAbstractButton::clicked, this, [this] { closePage(this); });
    refreshLeading();
}

void PageBar::setTitle(const QString &title) { _title->setText(title); }
QString PageBar::title() const { return _title->text(); }

void PageBar::refreshLeading()
{
    RouteStack *s = RouteStack::nearest(this);
    if (s && s != _watched) {
        if (_watched)
            disconnect(_watched, nullptr, this, nullptr);
        _watched = s;
        connect(s, &RouteStack::changed, this, &PageBar::refreshLeading);
    }
    _close = CardRoute::inside(this) && s && !s->canPop();
    auto *b = static_cast<IconButton *>(_leading);
    b->setIconName(_close ? QStringLiteral("close") : QStringLiteral("arrow_back"));
    b->setToolTip(_close ? format::tr(QStringLiteral("Закрыть"), QStringLiteral("Close"))
                         : format::tr(QStringLiteral("Назад"), QStringLiteral("Back")));
}

void PageBar::showEvent(QShowEvent *) { refreshLeading(); }

void PageBar::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.fillRect(rect(), c.surface);
}

PageBar *pageBar(QWidget *context, const QString &title, const QList<QWidget *> &actions)
{
    Q_UNUSED(context);
    return new PageBar(title, actions);
}

} // namespace common

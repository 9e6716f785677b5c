#pragma once
// How secondary pages open and close: a centred card with its own route stack in the wide
// layout, a full page in the narrow one, and the page bar that knows which it is in.

#include "ui/widgets/awaiting.h"
#include "ui/widgets/routes.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

#include <any>
#include <functional>
#include <optional>

namespace common {

// Opens `page` as a card (wide) or a full page (narrow), or inside the card `context` is
// in; `done` receives what closePage gave, or an empty std::any when it was closed any
// other way. The result arrives from the event loop, after the page has gone.
void openPageThen(QWidget *context, QWidget *page, int height, std::function<void(std::any)> done);
QCoro::Task<std::any> openPage(QWidget *context, QWidget *page, int height = kDefaultCardHeight);
// The result as a T; nothing when the page gave nothing or a value of another type
// (closePage(ctx, qint64(5)) for an openPageFor<qint64>, not closePage(ctx, 5)).
template<typename T>
QCoro::Task<std::optional<T>> openPageFor(QWidget *context, QWidget *page, int height = kDefaultCardHeight);

// Closes the page holding `context`, handing `result` to whoever opened it: pops the
// nearest stack when it can go back, else closes the card the page is the first page of,
// else does nothing.
void closePage(const QWidget *context, std::any result = {});
// Closes the page holding `context` together with everything opened over it, whichever
// is on top: the pages pushed after it on its stack and, for the first page of a card,
// the whole card and the routes over the card. Nothing when the page is the first of the
// window's own stack.
void closePageAndAbove(const QWidget *context);

// The top bar of a page: close (first page of a card) or back (everywhere else), the
// title and optional trailing actions. The button is decided when the bar is shown.
class PageBar : public QWidget {
    Q_OBJECT
public:
    PageBar(const QString &title, const QList<QWidget *> &actions = {}, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;
    // True when the leading button is "close", false for "back".
    bool showsClose() const { return _close; }
    QAbstractButton *leadingButton() const { return _leading; }

    static constexpr int height = 56;

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void refreshLeading();
    QAbstractButton *_leading;
    QLabel *_title;
    bool _close = false;
    QPointer<RouteStack> _watched;
};
PageBar *pageBar(QWidget *context, const QString &title, const QList<QWidget *> &actions = {});

template<typename T>
QCoro::Task<std::optional<T>> openPageFor(QWidget *context, QWidget *page, int height)
{
    QCoro::Task<std::any> opened = openPage(context, page, height);
    std::any v = co_await std::move(opened);
    if (const T *p = std::any_cast<T>(&v))
        co_return *p;
    co_return std::nullopt;
}

} // namespace common

/*
 * Shows the account's blocked users and lets them be unblocked, with _users as the state behind
 * the view. The constructor stacks three bodies (spinner, empty state, list), shows the first and
 * starts _load, which stores the server's reply and calls refresh to rebuild the rows. An unblock
 * button starts _unblock, which sends the request and, once it succeeds, goes through _load again.
 * A row therefore disappears because the new reply lacks that user, not because it is removed
 * locally.
 */
#include "blocked_screen.h"

#include "account_views.h"

#include "core/ops/account.h"
#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/widgets/common.h"
#include "ui/widgets/shared_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace settings {

namespace {
constexpr qreal kAvatar = 42;
}

BlockedScreen::BlockedScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("blockedUsers"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
            common::pageBar(this, format::tr(QStringLiteral("Заблокированные"), QStringLiteral("Blocked users"))));
    _body = new QStackedWidget;
    outer->addWidget(_body, 1);
    _loading = centredSpinner();
    _body->addWidget(_loading);
    _empty = new shared::EmptyState(
            QStringLiteral("block"),
            format::tr(QStringLiteral("Никто не заблокирован"), QStringLiteral("No blocked users")),
            format::tr(QStringLiteral("Заблокировать человека можно в его профиле."),
                       QStringLiteral("You can block someone from their profile.")));
    _empty->setObjectName(QStringLiteral("empty"));
    _body->addWidget(_empty);
    auto *content = new QWidget;
    _list = common::plainScrollArea(content);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(0);
    _rows = new QVBoxLayout;
    _rows->setSpacing(0);
    col->addLayout(_rows);
    col->addStretch(1);
    _body->addWidget(_list);
    refresh();
    common::Request(this).start(_load());
}

QString BlockedScreen::body() const
{
    if (_body->currentWidget() == _empty)
        return QStringLiteral("empty");
    if (_body->currentWidget() == _list)
        return QStringLiteral("list");
    return QStringLiteral("spinner");
}

// Searches the page's descendants by object name, so user 42 is found as "blocked.42". Gives null
// when no such row exists. The prefix must stay the same as the one refresh sets.
QWidget *BlockedScreen::row(qint64 userId) const
{
    return findChild<QWidget *>(QStringLiteral("blocked.") + QString::number(userId));
}

QCoro::Task<> BlockedScreen::_load()
{
    QCoro::Task<std::optional<QList<User>>> loading
            = common::Request(this, _ctx).run(ops::account::blocked(_ctx.client));
    std::optional<QList<User>> users = co_await std::move(loading);
    // No value means the request gave no list. _users is left as it was: a list already on show
    // stays, and before the first reply the spinner does.
    if (!users)
        co_return;
    _users = std::move(*users);
    refresh();
}

QCoro::Task<> BlockedScreen::_unblock(qint64 userId)
{
    QCoro::Task<bool> unblocking = common::Request(this, _ctx).run(ops::account::unblock(_ctx.client, userId));
    // The list is fetched again only after a success; otherwise the row stays and its button can
    // be pressed again.
    if (!co_await std::move(unblocking))
        co_return;
    QCoro::Task<> reloading = _load();
    co_await std::move(reloading);
}

void BlockedScreen::refresh()
{
    // Unset and empty are different states: unset means no list has arrived yet and shows the
    // spinner, while an empty list is a real answer and shows the empty state.
    if (!_users) {
        _body->setCurrentWidget(_loading);
        return;
    }
    if (_users->isEmpty()) {
        _body->setCurrentWidget(_empty);
        return;
    }
    // The page's own copy of the last reply; each reply replaces the rows.
    clearRows(_rows);
    for (const User &u : *_users) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("blocked.") + QString::number(u.id));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(20, 8, 12, 8);
        h->setSpacing(14);
        auto *avatar = shared::Avatar::user(_ctx, u, kAvatar);
        avatar->setFileManager(_ctx.fileManager());
        h->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The client's name for this user takes precedence; the name in the reply serves when
        // there is no client.
        auto *name = new common::Label(_ctx.client ? _ctx.client->userName(u.id) : u.name, theme::font(16, 500),
                                       [](const QColors &c) { return c.text; });
        name->setObjectName(QStringLiteral("name"));
        texts->addWidget(name);
        if (!u.username.isEmpty()) {
            auto *handle = new common::Label(u'@' + u.username, theme::font(13.5),
                                             [](const QColors &c) { return c.textSecondary; });
            handle->setObjectName(QStringLiteral("username"));
            texts->addWidget(handle);
        }
        // The stretch gives the texts the spare width, which keeps the button at the right edge.
        h->addLayout(texts, 1);
        auto *unblock = new common::TextButton(L::lang() == u"ru" ? QStringLiteral("Разблокировать")
                                                                  : QStringLiteral("Unblock"));
        unblock->setObjectName(QStringLiteral("unblock.") + QString::number(u.id));
        // Copied by value because u refers into _users, and a click comes long after this loop,
        // when _load may have replaced that list.
        const qint64 id = u.id;
        connect(unblock, &QAbstractButton::clicked, this, [this, id] { common::Request(this).start(_unblock(id)); });
        h->addWidget(unblock);
        _rows->addWidget(row);
    }
    _body->setCurrentWidget(_list);
}

} // namespace settings

#include "placeholder_pages.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/widgets/common.h"
#include "ui/widgets/shared_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace placeholders {

QWidget *page(const QString &title, const QString &objectName)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(common::pageBar(w, title));
    l->addStretch(1);
    return w;
}

QWidget *enterCodeScreen()
{
    return page(format::tr(QStringLiteral("Вход по коду"), QStringLiteral("Join with a code")),
                QStringLiteral("enterCode"));
}

QWidget *userProfileScreen(qint64 userId)
{
    QWidget *w = page(format::tr(QStringLiteral("Профиль"), QStringLiteral("Profile")), QStringLiteral("userProfile"));
    w->setProperty("userId", userId);
    return w;
}

QWidget *settingsScreen()
{
    return page(format::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")), QStringLiteral("settings"));
}

ChatPage::ChatPage(UiContext ctx, qint64 chatId, bool embedded, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _chatId(chatId), _embedded(embedded)
{
    setObjectName(QStringLiteral("chat%1").arg(chatId));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget;
    header->setFixedHeight(common::PageBar::height);
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(8, 0, 16, 0);
    if (!embedded) {
        auto *back = new common::IconButton(QStringLiteral("arrow_back"),
                                            format::tr(QStringLiteral("Назад"), QStringLiteral("Back")));
        back->setObjectName(QStringLiteral("back"));
        connect(back, &QAbstractButton::clicked, this, [this] {
            if (_ctx.nav)
                _ctx.nav->closeChat();
        });
        hl->addWidget(back);
    }
    QString title;
    if (_ctx.client)
        if (const Chat *chat = _ctx.client->chats().find(chatId))
            title = _ctx.client->chatTitle(*chat);
    hl->addWidget(new common::Label(title, theme::font(17, 600), [](const QColors &c) { return c.text; }), 1);
    l->addWidget(header);
    l->addStretch(1);
    if (_ctx.nav)
        connect(_ctx.nav, &Nav::focusChanged, this, &ChatPage::takeFocus);
    takeFocus();
}

void ChatPage::takeFocus()
{
    if (_ctx.nav && _ctx.nav->focus() && _ctx.nav->focus()->chatId == _chatId)
        _ctx.nav->setFocus(std::nullopt);
}

void ChatPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), c.chatBackground);
    p.fillRect(QRect(0, 0, width(), common::PageBar::height), c.surface);
}

} // namespace placeholders

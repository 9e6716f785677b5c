/*
 * Lays out the application's about page: a page bar above a scrolling column with the logo, name,
 * version, description and three facts about the connection. The constructor reads the facts from
 * the client once and connects to none of its signals, so an open page keeps the values it was
 * built with. Each fact's label gets an object name, by which value() finds it again.
 */
#include "about_screen.h"

#include "account_rules.h"
#include "account_views.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/common.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings {

namespace {

// The same fixed width in each row makes the values line up.
constexpr int kLabelColumn = 130;
constexpr int kLogoSide = 84;

// One fact: the label in its column, the value beside it, selectable and copyable.
QWidget *factRow(const QString &label, const QString &value, const QString &name)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(0);
    auto *l = new common::Label(label, theme::font(14), [](const QColors &c) { return c.textSecondary; });
    l->setFixedWidth(kLabelColumn);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(l, 0, Qt::AlignTop);
    auto *v = new common::Label(value, theme::font(14), [](const QColors &c) { return c.text; });
    v->setObjectName(name);
    // A long value wraps and grows downward; the top alignment keeps its label level with the
    // first line.
    v->setWordWrap(true);
    v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With this policy a right click reaches QLabel's own menu, which offers copying for
    // selectable text.
    v->setContextMenuPolicy(Qt::DefaultContextMenu);
    h->addWidget(v, 1, Qt::AlignTop);
    return row;
}

} // namespace

AboutScreen::AboutScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent)
{
    setObjectName(QStringLiteral("about"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(common::pageBar(this, format::tr(QStringLiteral("О приложении"), QStringLiteral("About"))));

    // Created without a parent; it is handed to the scroll area once the column is filled.
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);
    col->addWidget(new shared::AppLogo(kLogoSide), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    auto *name = new common::Label(QStringLiteral("Quorvel"), theme::font(24, 700, -0.4),
                                   [](const QColors &c) { return c.text; });
    name->setAlignment(Qt::AlignCenter);
    col->addWidget(name);
    col->addSpacing(4);
    auto *version = new common::Label(format::tr(QStringLiteral("версия 1.0.0"), QStringLiteral("version 1.0.0")),
                                      theme::font(14), [](const QColors &c) { return c.textSecondary; });
    version->setAlignment(Qt::AlignCenter);
    col->addWidget(version);
    col->addSpacing(16);
    auto *about = new TextView(
            {format::tr(QStringLiteral("Мессенджер без номера телефона и паролей. Аккаунт создаётся сам при первом "
                                       "запуске и привязан к устройству; другие устройства подключаются кодом."),
                        QStringLiteral("A messenger without phone numbers or passwords. The account is created on "
                                       "first launch and tied to the device; other devices join with a code.")),
             theme::font(14.5), 1.45, 0, Qt::AlignHCenter},
            [](const QColors &c) { return c.textSecondary; });
    about->setObjectName(QStringLiteral("description"));
    col->addWidget(about);
    col->addSpacing(24);

    // The context may have no client. The server and device values are then empty and the status
    // reads as offline, but the page still opens with its three rows.
    QClient *client = ctx.client;
    const QString server = client ? client->server() : QString();
    const QString device = client ? aboutDeviceText(client->device(), client->identity().deviceName) : QString();
    const QString status = connectionText(client ? client->conn() : ConnState::offline);
    col->addWidget(
            factRow(format::tr(QStringLiteral("Сервер"), QStringLiteral("Server")), server, QStringLiteral("server")));
    col->addWidget(factRow(format::tr(QStringLiteral("Это устройство"), QStringLiteral("This device")), device,
                           QStringLiteral("device")));
    col->addWidget(factRow(format::tr(QStringLiteral("Состояние"), QStringLiteral("Status")), status,
                           QStringLiteral("status")));
    // Takes the spare height in a tall window, so the rows stay together below the description.
    col->addStretch(1);
    // Only the column scrolls; the page bar is outside the scroll area and stays in place.
    outer->addWidget(common::plainScrollArea(content), 1);
}

// Searches the whole tree below the page, so the rows' nesting does not matter. The names for the
// facts are "server", "device" and "status"; a name that no label has gives null.
QLabel *AboutScreen::value(const QString &name) const { return findChild<QLabel *>(name); }

} // namespace settings

/*
 * Shows the account's privacy settings and sends each change to the server before showing it. A
 * row opens a choice sheet or asks for a toggle, the chosen value travels as a key and value
 * through spawnPatch() to _patch(), and refresh() repaints from the client's settings once the
 * change is applied. The client's settingsChanged signal leads to the same refresh(), so changes
 * from elsewhere appear too. Deleting the account takes its own path, through a confirmation and
 * leaveAccount().
 */
#include "privacy_screen.h"

#include "account_rules.h"
#include "account_views.h"
#include "settings_controls.h"

#include "core/app.h"
#include "core/ops/account.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/shared_views.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings {

namespace {

QString trEveryone() { return format::tr(QStringLiteral("Все"), QStringLiteral("Everybody")); }
QString trContacts() { return format::tr(QStringLiteral("Мои контакты"), QStringLiteral("My contacts")); }

// Starts the change without waiting for it, since the callers are plain signal handlers and sheet
// callbacks. The bool that _patch() returns is not looked at here; the visible outcome comes from
// the refresh() inside it.
void spawnPatch(PrivacySettingsScreen *page, ops::account::SettingChange change)
{
    common::Request(page).start(page->_patch(std::move(change)));
}

} // namespace

PrivacySettingsScreen::PrivacySettingsScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("privacy"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
            common::pageBar(this, format::tr(QStringLiteral("Конфиденциальность"), QStringLiteral("Privacy"))));
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 16);
    col->setSpacing(0);

    // The rows are created without a value. The three with a current setting are kept as members
    // so that refresh() can fill theirs in at the end of the constructor.
    _lastSeen = menuRow(
            QStringLiteral("lastSeen"), QStringLiteral("schedule"),
            format::tr(QStringLiteral("Кто видит время моего захода"), QStringLiteral("Who sees my last seen")),
            [this] { chooseLastSeen(); });
    col->addWidget(_lastSeen);
    _groups = menuRow(
            QStringLiteral("groups"), QStringLiteral("group_add"),
            format::tr(QStringLiteral("Кто может добавлять меня в группы"), QStringLiteral("Who can add me to groups")),
            [this] { chooseGroups(); });
    col->addWidget(_groups);
    _receipts = new SwitchRow(QStringLiteral("readReceipts"));
    _receipts->setTexts(format::tr(QStringLiteral("Отчёты о прочтении"), QStringLiteral("Read receipts")),
                        format::tr(QStringLiteral("собеседники видят, что вы прочли сообщение"),
                                   QStringLiteral("people see that you have read their messages")));
    col->addWidget(_receipts);
    col->addWidget(menuRow(QStringLiteral("blocked"), QStringLiteral("block"),
                           format::tr(QStringLiteral("Заблокированные"), QStringLiteral("Blocked users")),
                           [this] { pages::show(this, _ctx, pages::SettingsPage{QStringLiteral("blocked")}); }));
    col->addWidget(shared::SectionText::title(format::tr(QStringLiteral("Аккаунт"), QStringLiteral("Account"))));
    _ttl = menuRow(QStringLiteral("accountTtl"), QStringLiteral("auto_delete"),
                   format::tr(QStringLiteral("Удалить аккаунт, если я не захожу"),
                              QStringLiteral("Delete my account if away for")),
                   [this] { chooseTtl(); });
    col->addWidget(_ttl);
    col->addWidget(shared::SectionText::hint(format::tr(
            QStringLiteral("В Quorvel нет паролей: аккаунт привязан к вашим устройствам. Если ни с одного из них не "
                           "заходить дольше этого срока, аккаунт удалится сам."),
            QStringLiteral("Quorvel has no passwords: the account lives on your devices. If none of them is used for "
                           "this long, the account deletes itself."))));
    col->addWidget(menuRow(
            QStringLiteral("deleteAccount"), QStringLiteral("delete_forever"),
            format::tr(QStringLiteral("Удалить аккаунт сейчас"), QStringLiteral("Delete my account now")),
            [this] { _deleteAccount(); }, {}, true));
    col->addWidget(divider());
    col->addWidget(shared::SectionText::hint(format::tr(
            QStringLiteral("Переписка передаётся по защищённому соединению и хранится на сервере Quorvel — поэтому она "
                           "доступна на всех ваших устройствах."),
            QStringLiteral("Messages travel over an encrypted connection and are stored on the Quorvel server, so they "
                           "are available on all your devices."))));
    col->addStretch(1);
    outer->addWidget(common::plainScrollArea(content), 1);

    // The switch asks; its knob moves only with the settings a reply brings.
    connect(_receipts, &SwitchRow::toggleRequested, this, [this](bool on) {
        spawnPatch(this, {QStringLiteral("read_receipts"), on});
    });
    // Without a client there is nothing to follow, and the page shows the values of a default
    // AccountSettings.
    if (_ctx.client)
        connect(_ctx.client, &QClient::settingsChanged, this, &PrivacySettingsScreen::refresh);
    refresh();
}

// Resolves to true when the server's reply brought settings and to false when the request gave
// none. Only the first case repaints, so after a failure the rows go on showing the earlier value.
QCoro::Task<bool> PrivacySettingsScreen::_patch(ops::account::SettingChange change)
{
    QCoro::Task<std::optional<AccountSettings>> patching
            = common::Request(this, _ctx).run(ops::account::changeSetting(_ctx.client, std::move(change)));
    const std::optional<AccountSettings> applied = co_await std::move(patching);
    // The reply serves here only as a sign of success: refresh() takes its values from the
    // client's settings, not from the applied object.
    if (applied)
        refresh();
    co_return applied.has_value();
}

// The first string of each option is the value sent to the server under "last_seen", and it is
// also matched against the current setting, so it must stay untranslated. Only the labels follow
// the language.
void PrivacySettingsScreen::chooseLastSeen()
{
    QPointer<PrivacySettingsScreen> self(this);
    const QString current = _ctx.client ? _ctx.client->settings().lastSeen : QString();
    menus::showChoiceSheetThen<QString>(
            this,
            {{QStringLiteral("everyone"), QStringLiteral("public"), trEveryone()},
             {QStringLiteral("contacts"), QStringLiteral("group"), trContacts()},
             {QStringLiteral("nobody"), QStringLiteral("visibility_off"),
              format::tr(QStringLiteral("Никто"), QStringLiteral("Nobody"))}},
            format::tr(QStringLiteral("Время захода видят"), QStringLiteral("Last seen is visible to")), current,
            [self](std::optional<QString> v) {
                // The sheet answers later, when the page may already be gone, hence the guarded
                // pointer. An empty answer means nothing was chosen, and no request is made.
                if (v && self)
                    spawnPatch(self, {QStringLiteral("last_seen"), *v});
            });
}

// Works like chooseLastSeen() but offers only two audiences: there is no "nobody" option for
// groups.
void PrivacySettingsScreen::chooseGroups()
{
    QPointer<PrivacySettingsScreen> self(this);
    const QString current = _ctx.client ? _ctx.client->settings().groups : QString();
    menus::showChoiceSheetThen<QString>(
            this,
            {{QStringLiteral("everyone"), QStringLiteral("public"), trEveryone()},
             {QStringLiteral("contacts"), QStringLiteral("group"), trContacts()}},
            format::tr(QStringLiteral("Добавлять в группы могут"), QStringLiteral("Can add me to groups")), current,
            [self](std::optional<QString> v) {
                if (v && self)
                    spawnPatch(self, {QStringLiteral("groups"), *v});
            });
}

// The options are built from accountTtlChoices(), so the periods are defined in one place. The
// value is a number of months, which monthsLabel() turns into text both here and in the row.
// Without a client the current value is 0.
void PrivacySettingsScreen::chooseTtl()
{
    QPointer<PrivacySettingsScreen> self(this);
    QList<menus::ChoiceOption<qint64>> options;
    for (qint64 months : accountTtlChoices())
        options.append({months, QStringLiteral("timer"), monthsLabel(months)});
    const qint64 current = _ctx.client ? _ctx.client->settings().accountTtl : 0;
    menus::showChoiceSheetThen<qint64>(
            this, options, format::tr(QStringLiteral("Если не заходить в аккаунт"), QStringLiteral("If away for")),
            current, [self](std::optional<qint64> v) {
                if (v && self)
                    spawnPatch(self, {QStringLiteral("account_ttl"), *v});
            });
}

// Nothing is deleted until the dialog is answered with yes. The deletion itself is handed to
// leaveAccount() as a callable that receives the client, so this method only asks the question and
// passes the operation on.
void PrivacySettingsScreen::_deleteAccount()
{
    QPointer<PrivacySettingsScreen> self(this);
    common::ConfirmOptions options;
    options.text
            = format::tr(QStringLiteral("Профиль, чаты и список устройств будут удалены без возможности "
                                        "восстановления. Сообщения, которые вы отправили, останутся у собеседников."),
                         QStringLiteral("Your profile, chats and devices will be deleted permanently. Messages "
                                        "you sent will stay with the people you wrote to."));
    options.danger = true;
    common::confirmThen(this, format::tr(QStringLiteral("Удалить навсегда"), QStringLiteral("Delete forever")),
                        format::tr(QStringLiteral("Удалить аккаунт?"), QStringLiteral("Delete account?")), options,
                        [self](bool yes) {
                            // Confirmed after the page has gone: nothing happens.
                            if (!yes || !mounted(self))
                                return;
                            leaveAccount(self, self->_ctx, [](QClient *c) { return ops::account::deleteAccount(c); });
                        });
}

// Copies the client's settings into the rows and sends nothing, so it can be run again at any
// time. It is called on opening, after a successful _patch() and on settingsChanged; one change
// may therefore run it twice, which does no more than set the same values again.
void PrivacySettingsScreen::refresh()
{
    const AccountSettings s = _ctx.client ? _ctx.client->settings() : AccountSettings();
    auto spec = [](shared::MenuRow *row, const QString &value) {
        // Works on a copy of the row's spec, so the icon, title and handler set at creation
        // survive and only the value differs. A row whose value is already right is left alone,
        // which avoids a needless update.
        shared::MenuRowSpec sp = row->spec();
        if (sp.value != value) {
            sp.value = value;
            row->setSpec(sp);
        }
    };
    spec(_lastSeen, audienceLabel(s.lastSeen));
    spec(_groups, audienceLabel(s.groups));
    spec(_ttl, monthsLabel(s.accountTtl));
    // This is where the receipts switch takes its position: a toggle only sends the request, and
    // the knob follows the stored setting.
    _receipts->setOn(s.readReceipts);
}

} // namespace settings

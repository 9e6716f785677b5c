/*
 * Holds the table of settings sections and the language choice that one of them starts. The table
 * is built on the first call of sections() and then shared: the hub walks it for its card and
 * rows, and the page opener finds an entry by id through section(). Entries hold functions, not
 * finished texts or widgets, so one table serves every language and context. chooseLanguage waits
 * for the user's answer and then sets the language and stores the preference.
 */
#include "settings_sections.h"

#include "about_screen.h"
#include "appearance_screen.h"
#include "blocked_screen.h"
#include "data_settings_screen.h"
#include "devices_screen.h"
#include "link_device_screen.h"
#include "notification_settings_screen.h"
#include "privacy_screen.h"
#include "profile_edit_screen.h"
#include "settings_rules.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/language.h"
#include "ui/page_registry.h"
#include "ui/widgets/menus.h"

#include <QPointer>

namespace settings {

namespace {

using Place = Section::Place;

// Takes char16_t literals so that the table's entries stay short; both strings are converted on
// each call, and format::tr picks between them.
QString tr2(const char16_t *ru, const char16_t *en)
{
    return format::tr(QString::fromUtf16(ru), QString::fromUtf16(en));
}

// Gives a page class the plain function form that Section::page stores. The page is made without a
// parent, so the caller has to place it.
template<typename Page>
QWidget *make(const UiContext &ctx)
{
    return new Page(ctx);
}

QList<Section> table()
{
    // Designated initialisers must follow the order of the fields in Section. A field left out
    // keeps its default, so an entry without `place` is Inside and gets no row. The lambdas must
    // not capture anything, or they would no longer convert to function pointers.
    return {
            {.id = "profile",
             .place = Place::Card,
             // The editor edits the signed-in user; without one there is nothing to edit.
             .page = [](const UiContext &ctx) -> QWidget * {
                 // On nullptr the page opener ends with an empty result and shows no card.
                 if (!ctx.client || !ctx.client->me())
                     return nullptr;
                 return new ProfileEditScreen(ctx);
             }},
            {.id = "myLink",
             .place = Place::Row,
             .icon = "qr_code_2",
             .title = [] { return tr2(u"Моя ссылка и QR-код", u"My link and QR code"); },
             .act = [](QWidget *context, const UiContext &ctx) { pages::show(context, ctx, pages::MyLink{}); }},
            {.id = "devices",
             .place = Place::Row,
             .icon = "devices",
             .title = [] { return tr2(u"Устройства", u"Devices"); },
             .subtitle
             = [] { return tr2(u"телефон, компьютер — в одном аккаунте", u"phone and computer in one account"); },
             .page = make<DevicesScreen>},
            {.id = "notifications",
             .place = Place::Row,
             .icon = "notifications_none",
             .title = [] { return tr2(u"Уведомления и звуки", u"Notifications and sounds"); },
             .page = make<NotificationSettingsScreen>},
            {.id = "privacy",
             .place = Place::Row,
             .icon = "lock_outline",
             .title = [] { return tr2(u"Конфиденциальность", u"Privacy"); },
             .page = make<PrivacySettingsScreen>},
            {.id = "appearance",
             .place = Place::Row,
             .icon = "palette",
             .title = [] { return tr2(u"Оформление", u"Appearance"); },
             .page = make<AppearanceScreen>},
            {.id = "data",
             .place = Place::Row,
             .icon = "storage",
             .title = [] { return tr2(u"Данные и память", u"Data and storage"); },
             .page = make<DataSettingsScreen>},
            {.id = "language",
             .place = Place::Row,
             .icon = "language",
             .title = [] { return tr2(u"Язык", u"Language"); },
             .value =
                     [](const UiContext &ctx) {
                         // The empty string reads as "system" in languageValue. It also covers the
                         // hub's first pass over the rows, which comes with no client.
                         return languageValue(ctx.client && ctx.client->prefs() ? ctx.client->prefs()->language()
                                                                                : QString());
                     },
             .act = [](QWidget *context,
                       const UiContext &ctx) { app::spawn(QStringLiteral("async"), chooseLanguage(context, ctx)); }},
            {.id = "about",
             .place = Place::Row,
             .icon = "info_outline",
             .title = [] { return tr2(u"О приложении", u"About"); },
             .value = [](const UiContext &) { return kVersion; },
             .gapAbove = true,
             .page = make<AboutScreen>,
             .height = kAboutCardHeight},
            {.id = "blocked", .page = make<BlockedScreen>},
            {.id = "linkDevice", .page = make<LinkDeviceScreen>, .height = kLinkCardHeight},
    };
}

} // namespace

const QList<Section> &sections()
{
    // The hub keeps pointers and references to these entries, so the list must stay unchanged for
    // the whole run.
    static const QList<Section> all = table();
    return all;
}

const Section *section(const QString &id)
{
    // With a duplicate id the first entry wins and the later one cannot be opened by id.
    for (const Section &s : sections())
        if (QLatin1String(s.id) == id)
            return &s;
    return nullptr;
}

// The context is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle by then.
QCoro::Task<> chooseLanguage(QWidget *context, UiContext ctx)
{
    // The client may be destroyed while the sheet is open. The guarded pointer turns null then,
    // which is why it is tested again after the wait.
    QPointer<QClient> client(ctx.client);
    if (!client || !client->prefs())
        co_return;
    const QString current = client->prefs()->language();
    const QStringList values = languageChoices();
    // Indexes 0, 1 and 2 follow the order of languageChoices(): system, Russian, English.
    QList<menus::ChoiceOption<QString>> options{
            {values[0], QStringLiteral("smartphone"), tr2(u"Как в системе", u"System default")},
            {values[1], QStringLiteral("translate"), QStringLiteral("Русский")},
            {values[2], QStringLiteral("translate"), QStringLiteral("English")},
    };
    QCoro::Task<std::optional<QString>> asked
            = menus::showChoiceSheet<QString>(context, options, tr2(u"Язык", u"Language"), current);
    const std::optional<QString> chosen = co_await std::move(asked);
    // The optional tells no choice at all, which changes nothing, from the system option, whose
    // value is an empty string but still a choice.
    if (!chosen || !client || !client->prefs())
        co_return;
    // The language first, so that the listeners of the write build in it; the write then
    // tells them, also when the same option was chosen again.
    L::setLanguage(*chosen);
    client->prefs()->setLanguage(*chosen);
}

} // namespace settings

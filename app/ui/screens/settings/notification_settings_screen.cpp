/*
 * Builds a page of six switches and keeps them in step with two sources: the local preferences and
 * the system's autostart entry. A toggle on one of the first five writes its preference at once,
 * and refresh() then repaints the rows from what is stored. Autostart is asynchronous: the change
 * is awaited, the entry is read back into _autostart, and only then is the row repainted. The same
 * read runs when the page opens and when the application becomes active again.
 */
#include "notification_settings_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "platform/native.h"
#include "ui/language.h"
#include "ui/widgets/common.h"
#include "ui/widgets/section_texts.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace settings {

namespace {
// The values index both kNames and _rows, so the order here, the order of the names and the order
// on the page must change together. RowCount stays last because it sizes the array and ends the
// building loop.
enum Row { Notifications, Preview, Sound, InApp, Tray, Autostart, RowCount };
const char *const kNames[RowCount]
        = {"notifications", "notifyPreview", "notifySound", "inAppSounds", "closeToTray", "autostart"};
} // namespace

AutostartService AutostartService::system()
{
    return {[] { return Native::autostartEnabled(); }, [](bool on) { return Native::setAutostart(on); }};
}

NotificationSettingsScreen::NotificationSettingsScreen(const UiContext &ctx, AutostartService autostart,
                                                       QWidget *parent)
    : SurfacePage(parent), _ctx(ctx), _service(std::move(autostart))
{
    setObjectName(QStringLiteral("notificationSettings"));
    PageColumn page = pageColumn(this, {});
    _bar = page.bar;
    QVBoxLayout *col = page.column;
    col->addSpacing(8);
    for (int i = 0; i < RowCount; ++i) {
        // The section title goes in just before the Tray row, so a row placed after Tray in the
        // enum lands under this heading.
        if (i == Tray) {
            _windows = shared::SectionText::title(QStringLiteral("Windows"));
            col->addWidget(_windows);
        }
        auto *row = new SwitchRow(QString::fromLatin1(kNames[i]));
        _rows.append(row);
        col->addWidget(row);
    }
    col->addStretch(1);

    // Besides storing the preference, this switch starts a fresh read of the autostart entry.
    connect(_rows[Notifications], &SwitchRow::toggleRequested, this, [this](bool on) {
        setNotifying([on](Prefs &p) { p.setNotifications(on); });
        _check();
    });
    connect(_rows[Preview], &SwitchRow::toggleRequested, this,
            [this](bool on) { setNotifying([on](Prefs &p) { p.setNotifyPreview(on); }); });
    connect(_rows[Sound], &SwitchRow::toggleRequested, this,
            [this](bool on) { setNotifying([on](Prefs &p) { p.setNotifySound(on); }); });
    connect(_rows[InApp], &SwitchRow::toggleRequested, this, [this](bool on) {
        // In-app sounds and the tray setting bypass setNotifying(), so the client is not told
        // about a notification change when they are toggled.
        if (Prefs *p = prefs())
            p->setInAppSounds(on);
        refresh();
    });
    connect(_rows[Tray], &SwitchRow::toggleRequested, this, [this](bool on) {
        if (Prefs *p = prefs())
            p->setCloseToTray(on);
        refresh();
    });
    // The switch stays where it is until the entry has been read back.
    connect(_rows[Autostart], &SwitchRow::toggleRequested, this,
            [this](bool on) { app::spawn(QStringLiteral("async"), changeAutostart(on)); });
    // A change made outside the program shows when the user comes back to it.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            _check();
    });
    ui::followLanguage(this, [this] { refresh(); });
    // The first refresh() fills in the texts and stored values straight away. The autostart row
    // shows off until the read started by _check() finishes.
    refresh();
    _check();
}

Prefs *NotificationSettingsScreen::prefs() const { return _ctx.client ? _ctx.client->prefs() : nullptr; }

SwitchRow *NotificationSettingsScreen::row(const QString &objectName) const
{
    for (SwitchRow *r : _rows)
        if (r->objectName() == objectName)
            return r;
    return nullptr;
}

// The order matters: the preference is stored first, so that both the repaint and the client's
// notificationPrefsChanged() come after the new value is in place. Without preferences the change
// is dropped, and refresh() puts the row back to its default.
void NotificationSettingsScreen::setNotifying(const std::function<void(Prefs &)> &change)
{
    if (Prefs *p = prefs())
        change(*p);
    refresh();
    if (_ctx.client)
        _ctx.client->notificationPrefsChanged();
}

// Sets texts as well as states, which lets the language follower reuse it for a full repaint. It
// reads only stored values and _autostart, and never asks the system itself.
void NotificationSettingsScreen::refresh()
{
    Prefs *p = prefs();
    _bar->setTitle(format::tr(QStringLiteral("Уведомления и звуки"), QStringLiteral("Notifications and sounds")));
    _rows[Notifications]->setTexts(
            format::tr(QStringLiteral("Уведомления о сообщениях"), QStringLiteral("Message notifications")));
    _rows[Preview]->setTexts(
            format::tr(QStringLiteral("Показывать текст сообщения"), QStringLiteral("Show message text")));
    _rows[Sound]->setTexts(format::tr(QStringLiteral("Звук уведомления"), QStringLiteral("Notification sound")));
    _rows[InApp]->setTexts(format::tr(QStringLiteral("Звуки в приложении"), QStringLiteral("In-app sounds")),
                           format::tr(QStringLiteral("отправка и новое сообщение в открытом приложении"),
                                      QStringLiteral("sending and new messages while the app is open")));
    _rows[Tray]->setTexts(
            format::tr(QStringLiteral("Сворачивать в трей при закрытии окна"),
                       QStringLiteral("Keep running in the tray when the window is closed")),
            format::tr(QStringLiteral("сообщения продолжат приходить"), QStringLiteral("messages keep arriving")));
    _rows[Autostart]->setTexts(
            format::tr(QStringLiteral("Запускать при входе в Windows"), QStringLiteral("Start with Windows")));

    // Without preferences the five preference rows count as on. This value also decides whether
    // the preview and sound rows can be used: with notifications off they are greyed out.
    const bool notifications = !p || p->notifications();
    _rows[Notifications]->setOn(notifications);
    // Disabled rows still show their stored values.
    _rows[Preview]->setOn(!p || p->notifyPreview());
    _rows[Preview]->setEnabled(notifications);
    _rows[Sound]->setOn(!p || p->notifySound());
    _rows[Sound]->setEnabled(notifications);
    _rows[InApp]->setOn(!p || p->inAppSounds());
    _rows[Tray]->setOn(!p || p->closeToTray());
    _rows[Autostart]->setOn(_autostart);
}

void NotificationSettingsScreen::_check() { app::spawn(QStringLiteral("async"), checkNow()); }

// The page can be destroyed while the system is answering, so after the wait the members are
// reached only through the guarded pointer. With no reader in the service, _autostart keeps its
// last value.
QCoro::Task<> NotificationSettingsScreen::checkNow()
{
    QPointer<NotificationSettingsScreen> self(this);
    if (!_service.enabled)
        co_return;
    QCoro::Task<bool> asking = _service.enabled();
    const bool on = co_await std::move(asking);
    if (!self)
        co_return;
    self->_autostart = on;
    self->refresh();
}

// Does not assume that the write worked: the requested value is never copied into _autostart, and
// the switch takes whatever checkNow() reads back. If the entry was off and stays off after a
// request for on, the switch shows off. A service without a setter skips straight to the read.
QCoro::Task<> NotificationSettingsScreen::changeAutostart(bool on)
{
    QPointer<NotificationSettingsScreen> self(this);
    if (_service.set) {
        QCoro::Task<> changing = _service.set(on);
        co_await std::move(changing);
    }
    // The write may outlast the page, in which case there is no row left to update and the read is
    // skipped.
    if (!self)
        co_return;
    QCoro::Task<> reading = self->checkNow();
    co_await std::move(reading);
}

} // namespace settings

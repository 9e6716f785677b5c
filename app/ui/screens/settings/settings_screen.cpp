#include "settings_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "settings_rules.h"
#include "ui/icons.h"
#include "ui/language.h"
#include "ui/page_registry.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menu_row.h"
#include "ui/widgets/menus.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings {

namespace {

constexpr int kAvatarSize = 68;
constexpr int kCardPadLeft = 20, kCardPadV = 16;

// The rows under the card, in order; the row keeps the page or action it leads to.
enum Row { MyLink, Devices, Notifications, Privacy, Appearance, Data, Language, About, RowCount };

struct RowDef {
    const char *name;
    const char *icon;
};
constexpr RowDef kRows[RowCount] = {
        {"row.myLink", "qr_code_2"},     {"row.devices", "devices"},    {"row.notifications", "notifications_none"},
        {"row.privacy", "lock_outline"}, {"row.appearance", "palette"}, {"row.data", "storage"},
        {"row.language", "language"},    {"row.about", "info_outline"},
};

shared::MenuRowSpec rowSpec(Row row, const QString &language)
{
    shared::MenuRowSpec s;
    s.icon = QString::fromLatin1(kRows[row].icon);
    switch (row) {
    case MyLink:
        s.title = format::tr(QStringLiteral("Моя ссылка и QR-код"), QStringLiteral("My link and QR code"));
        break;
    case Devices:
        s.title = format::tr(QStringLiteral("Устройства"), QStringLiteral("Devices"));
        s.subtitle = format::tr(QStringLiteral("телефон, компьютер — в одном аккаунте"),
                                QStringLiteral("phone and computer in one account"));
        break;
    case Notifications:
        s.title = format::tr(QStringLiteral("Уведомления и звуки"), QStringLiteral("Notifications and sounds"));
        break;
    case Privacy:
        s.title = format::tr(QStringLiteral("Конфиденциальность"), QStringLiteral("Privacy"));
        break;
    case Appearance:
        s.title = format::tr(QStringLiteral("Оформление"), QStringLiteral("Appearance"));
        break;
    case Data:
        s.title = format::tr(QStringLiteral("Данные и память"), QStringLiteral("Data and storage"));
        break;
    case Language:
        s.title = format::tr(QStringLiteral("Язык"), QStringLiteral("Language"));
        s.value = languageValue(language);
        break;
    case About:
        s.title = format::tr(QStringLiteral("О приложении"), QStringLiteral("About"));
        s.value = kVersion;
        break;
    case RowCount:
        break;
    }
    return s;
}

// A full-width line in the divider colour, with `space` above and below it.
class Divider : public QWidget {
public:
    explicit Divider(int space) : _space(space) { setFixedHeight(1 + 2 * space); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, _space, width(), 1), QColors::of(this).divider);
    }

private:
    int _space;
};

} // namespace

// ---- ProfileCard ----

ProfileCard::ProfileCard(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("profileCard"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _avatar = new shared::Avatar({}, this);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(kCardPadLeft, kCardPadV, kAvatarSize, kAvatarSize);
}

QSize ProfileCard::sizeHint() const { return {360, kAvatarSize + 2 * kCardPadV}; }

void ProfileCard::set(const UiContext &ctx, const User &me)
{
    _avatar->setFileManager(ctx.fileManager());
    _avatar->setSpec(shared::AvatarSpec::forUser(ctx, me, kAvatarSize));
    _name = cardName(me);
    _username = cardUsername(me);
    _prompt = cardUsernameIsPrompt(me);
    setToolTip(_name);
    setAccessibleName(_name);
    update();
}

void ProfileCard::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_hover)
        p.fillRect(rect(), c.hover);
    const int left = kCardPadLeft + kAvatarSize + 16;
    const int right = width() - 16 - 24 - 12;
    const QFont nameFont = theme::font(20, 700);
    const QFont lineFont = theme::font(15);
    const QFontMetrics nm(nameFont), lm(lineFont);
    const int textH = nm.height() + 4 + lm.height();
    int y = (height() - textH) / 2;
    p.setFont(nameFont);
    p.setPen(c.text);
    p.drawText(QRect(left, y, std::max(0, right - left), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(_name, Qt::ElideRight, std::max(0, right - left)));
    y += nm.height() + 4;
    p.setFont(lineFont);
    p.setPen(_prompt ? c.accent : c.textSecondary);
    p.drawText(QRect(left, y, std::max(0, right - left), lm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lm.elidedText(_username, Qt::ElideRight, std::max(0, right - left)));
    icons::paint(p, QRectF(width() - 16 - 24, (height() - 24) / 2.0, 24, 24), u"chevron_right", c.textSecondary, 24);
}

void ProfileCard::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void ProfileCard::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// ---- SettingsScreen ----

SettingsScreen::SettingsScreen(const UiContext &ctx, QWidget *parent) : QWidget(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("settings"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _bar = common::pageBar(this, QString());
    outer->addWidget(_bar);
    _body = new QWidget;
    QScrollArea *scroll = common::plainScrollArea(_body);
    outer->addWidget(scroll, 1);
    auto *col = new QVBoxLayout(_body);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(0);

    _card = new ProfileCard;
    connect(_card, &QAbstractButton::clicked, this, [this] { openSection(-1); });
    col->addWidget(_card);
    col->addWidget(new Divider(0));
    for (int i = 0; i < RowCount; ++i) {
        if (i == About)
            col->addWidget(new Divider(8));
        auto *row = new shared::MenuRow(rowSpec(Row(i), {}), [this, i] { openSection(i); });
        row->setObjectName(QString::fromLatin1(kRows[i].name));
        _rows.append(row);
        col->addWidget(row);
    }
    col->addStretch(1);

    if (QClient *client = _ctx.client) {
        // The card shows the account; every change of it, a user list's too, comes here.
        connect(client, &QClient::meChanged, this, &SettingsScreen::refresh);
        if (client->prefs())
            connect(client->prefs(), &Prefs::changed, this, &SettingsScreen::refresh);
    }
    ui::followLanguage(this, [this] { refresh(); });
    refresh();
}

shared::MenuRow *SettingsScreen::row(const QString &objectName) const
{
    for (shared::MenuRow *r : _rows)
        if (r->objectName() == objectName)
            return r;
    return nullptr;
}

void SettingsScreen::refresh()
{
    const std::optional<User> me = _ctx.client ? _ctx.client->me() : std::nullopt;
    _bar->setVisible(bool(me));
    _body->setVisible(bool(me));
    if (!me)
        return;
    _bar->setTitle(format::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")));
    _card->set(_ctx, *me);
    const QString language = _ctx.client->prefs() ? _ctx.client->prefs()->language() : QString();
    for (int i = 0; i < RowCount; ++i)
        _rows[i]->setSpec(rowSpec(Row(i), language));
}

void SettingsScreen::openSection(int row)
{
    if (!_ctx.client || !_ctx.client->me())
        return;
    using pages::SettingsSection;
    switch (row) {
    case -1:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::Profile});
        break;
    case MyLink:
        pages::show(this, _ctx, pages::MyLink{});
        break;
    case Devices:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::Devices});
        break;
    case Notifications:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::Notifications});
        break;
    case Privacy:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::Privacy});
        break;
    case Appearance:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::Appearance});
        break;
    case Data:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::Data});
        break;
    case Language:
        app::spawn(QStringLiteral("async"), chooseLanguage());
        break;
    case About:
        pages::show(this, _ctx, pages::SettingsPage{SettingsSection::About});
        break;
    default:
        break;
    }
}

QCoro::Task<> SettingsScreen::chooseLanguage()
{
    QPointer<SettingsScreen> self(this);
    QPointer<QClient> client(_ctx.client);
    if (!client || !client->prefs())
        co_return;
    const QString current = client->prefs()->language();
    const QStringList values = languageChoices();
    QList<menus::ChoiceOption<QString>> options{
            {values[0], QStringLiteral("smartphone"),
             format::tr(QStringLiteral("Как в системе"), QStringLiteral("System default"))},
            {values[1], QStringLiteral("translate"), QStringLiteral("Русский")},
            {values[2], QStringLiteral("translate"), QStringLiteral("English")},
    };
    QCoro::Task<std::optional<QString>> asked = menus::showChoiceSheet<QString>(
            this, options, format::tr(QStringLiteral("Язык"), QStringLiteral("Language")), current);
    const std::optional<QString> chosen = co_await std::move(asked);
    if (!chosen || !client || !client->prefs())
        co_return;
    // The language first, so that the listeners of the write build in it; the write then
    // tells them, also when the same option was chosen again.
    L::setLanguage(*chosen);
    client->prefs()->setLanguage(*chosen);
}

void SettingsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace settings

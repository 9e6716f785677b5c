/*
 * Builds the settings hub once from the sections' table and afterwards only rewrites its contents.
 * The constructor makes the profile card, the rows and the dividers; refresh() then fills them
 * from the client, and runs again when the user, the preferences or the language change. A tap on
 * the card or a row goes through openSection, which runs the section's own action or opens its
 * page by id. Without a signed-in user the bar and the body are hidden and taps do nothing.
 */
#include "settings_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "settings_rules.h"
#include "settings_sections.h"
#include "ui/icons.h"
#include "ui/language.h"
#include "ui/page_registry.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menu_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings {

namespace {

constexpr int kAvatarSize = 68;
constexpr int kCardPadLeft = 20, kCardPadV = 16;

// Calls the section's text functions anew each time, which is how a row follows the language. The
// constructor passes an empty context, so every `value` function in the table must cope with a
// missing client.
shared::MenuRowSpec rowSpec(const Section &s, const UiContext &ctx)
{
    shared::MenuRowSpec spec;
    spec.icon = QString::fromLatin1(s.icon);
    if (s.title)
        spec.title = s.title();
    if (s.subtitle)
        spec.subtitle = s.subtitle();
    if (s.value)
        spec.value = s.value(ctx);
    return spec;
}

// A full-width line in the divider colour, with `space` above and below it.
class Divider : public QWidget {
public:
    // A space of 8 gives a 17 pixel widget with its line at y = 8; a space of 0 gives the bare
    // line.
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
    // The avatar covers part of the button; without this, presses on it could miss the card.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(kCardPadLeft, kCardPadV, kAvatarSize, kAvatarSize);
}

// The height is 68 + 2 * 16 = 100, and the fixed vertical policy holds the card to it.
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
    // The texts are painted by hand from these fields, so a change of them needs an explicit
    // repaint.
    update();
}

void ProfileCard::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_hover)
        p.fillRect(rect(), c.hover);
    // The text starts at 20 + 68 + 16 = 104 and ends 52 before the right edge: margin 16, chevron
    // 24, gap 12. A card 360 wide leaves 308 - 104 = 204 for it.
    const int left = kCardPadLeft + kAvatarSize + 16;
    const int right = width() - 16 - 24 - 12;
    const QFont nameFont = theme::font(20, 700);
    const QFont lineFont = theme::font(15);
    const QFontMetrics nm(nameFont), lm(lineFont);
    const int textH = nm.height() + 4 + lm.height();
    // Both lines and the gap of 4 between them are centred as one block.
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
    col->addWidget(_card);
    col->addWidget(new Divider(0));
    // The lambdas below keep references to the entries. They stay valid because sections() returns
    // a static list that is not changed after it is built.
    for (const Section &s : sections()) {
        if (s.place == Section::Place::Card)
            connect(_card, &QAbstractButton::clicked, this, [this, &s] { openSection(s); });
        if (s.place != Section::Place::Row)
            continue;
        if (s.gapAbove)
            col->addWidget(new Divider(8));
        auto *row = new shared::MenuRow(rowSpec(s, {}), [this, &s] { openSection(s); });
        row->setObjectName(QStringLiteral("row.") + QLatin1String(s.id));
        // The two lists grow together, since refresh() matches a row with its section by index.
        _rows.append(row);
        _rowSections.append(&s);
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
    // The first fill: until now the card has no user and the rows were made without the real
    // context.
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
    // Without a client or a user only the surface colour remains visible; the card and rows keep
    // their old contents, hidden, until a refresh finds a user.
    const std::optional<User> me = _ctx.client ? _ctx.client->me() : std::nullopt;
    _bar->setVisible(bool(me));
    _body->setVisible(bool(me));
    if (!me)
        return;
    _bar->setTitle(format::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")));
    _card->set(_ctx, *me);
    for (qsizetype i = 0; i < _rows.size(); ++i)
        _rows[i]->setSpec(rowSpec(*_rowSections[i], _ctx));
}

void SettingsScreen::openSection(const Section &s)
{
    if (!_ctx.client || !_ctx.client->me())
        return;
    // An action wins over a page if an entry has both. A page is asked for by id, which the opener
    // looks up again with section().
    if (s.act)
        s.act(this, _ctx);
    else
        pages::show(this, _ctx, pages::SettingsPage{QLatin1String(s.id)});
}

// The qualified name is needed: a plain chooseLanguage would find this member, which takes no
// arguments.
QCoro::Task<> SettingsScreen::chooseLanguage() { return settings::chooseLanguage(this, _ctx); }

void SettingsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace settings

#include "welcome_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/client_helpers.h"
#include "ui/icons.h"
#include "ui/screens/details/avatar_pick.h"
#include "ui/screens/placeholders/placeholder_pages.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/common.h"
#include "ui/widgets/shared_views.h"
#include "welcome_rules.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kColumnMax = 380;
constexpr int kPhotoSize = 56;
constexpr int kCodeCardHeight = 640;

// The round photo control: the add-photo circle, or the chosen photo.
class PhotoButton : public QAbstractButton {
public:
    explicit PhotoButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setFixedSize(kPhotoSize, kPhotoSize);
        setCursor(Qt::PointingHandCursor);
    }
    bool hasPhoto = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (hasPhoto)
            return; // the avatar child draws it
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColors &c = QColors::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawEllipse(QRectF(rect()));
        icons::paint(p, QRectF(rect()), u"add_a_photo", c.accent, 26);
    }
};

} // namespace

WelcomeScreen::WelcomeScreen(UiContext ctx, AvatarPicker pick, CodeEntry codeEntry, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _pick(std::move(pick)), _codeEntry(std::move(codeEntry))
{
    setObjectName(QStringLiteral("welcome"));
    if (!_pick)
        _pick = [ctx](QWidget *context) { return chat_info::pickAndUploadAvatar(context, ctx); };
    if (!_codeEntry)
        _codeEntry = [](QWidget *context) {
            app::spawn(QStringLiteral("async"),
                       common::openPage(context, placeholders::enterCodeScreen(), kCodeCardHeight));
        };

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    auto *centre = new QHBoxLayout(body);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(kColumnMax);
    centre->addStretch(1);
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    column->addWidget(new shared::AppLogo(88), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto *title = new common::Label(
            format::tr(QStringLiteral("Добро пожаловать в\nQuorvel"), QStringLiteral("Welcome to\nQuorvel")),
            theme::font(28, 700), [](const QColors &c) { return c.text; });
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(12);
    auto *intro = new common::Label(
            format::tr(
                    QStringLiteral("Аккаунт уже создан и привязан к этому устройству — без номера телефона и пароля. "
                                   "Осталось представиться."),
                    QStringLiteral("Your account is ready and tied to this device — no phone number or password "
                                   "needed. Just introduce yourself.")),
            theme::font(15), [](const QColors &c) { return c.textSecondary; });
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);
    column->addSpacing(28);

    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *photo = new PhotoButton;
    photo->setObjectName(QStringLiteral("photo"));
    _photo = photo;
    _avatar = new shared::Avatar(shared::AvatarSpec{}, photo);
    _avatar->setGeometry(0, 0, kPhotoSize, kPhotoSize);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->hide();
    row->addWidget(photo);
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("name"));
    _name->setPlaceholderText(format::tr(QStringLiteral("Ваше имя"), QStringLiteral("Your name")));
    _name->setFont(theme::font(16));
    _name->setMinimumHeight(48);
    row->addWidget(_name, 1);
    column->addLayout(row);
    column->addSpacing(24);

    _continueButton = new common::FilledButton(format::tr(QStringLiteral("Продолжить"), QStringLiteral("Continue")));
    _continueButton->setObjectName(QStringLiteral("continue"));
    column->addWidget(_continueButton);
    column->addSpacing(8);
    auto *have = new common::TextButton(
            format::tr(QStringLiteral("У меня уже есть аккаунт"), QStringLiteral("I already have an account")));
    have->setObjectName(QStringLiteral("haveAccount"));
    _haveAccount = have;
    column->addWidget(have, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto *hint = new common::Label(
            format::tr(
                    QStringLiteral(
                            "Если у вас есть аккаунт на другом телефоне или компьютере, привяжите это устройство "
                            "кодом, чтобы видеть общие чаты."),
                    QStringLiteral("If you have an account on another phone or computer, link this device with a code "
                                   "to share your chats.")),
            theme::font(13), [](const QColors &c) { return c.textHint; });
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch(1);

    // The limit counts UTF-16 units and never leaves half of a surrogate pair.
    connect(_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString limited = welcome::limitName(text);
        if (limited != text) {
            const QSignalBlocker block(_name);
            _name->setText(limited);
        }
    });
    connect(_name, &QLineEdit::returnPressed, this, &WelcomeScreen::_continue);
    connect(_continueButton, &QAbstractButton::clicked, this, &WelcomeScreen::_continue);
    connect(photo, &QAbstractButton::clicked, this, [this] { app::spawn(QStringLiteral("async"), pickPhoto()); });
    connect(have, &QAbstractButton::clicked, this, [this] {
        if (!_busy)
            _codeEntry(this);
    });
}

QAbstractButton *WelcomeScreen::continueButton() const { return _continueButton; }

void WelcomeScreen::showEvent(QShowEvent *) { _name->setFocus(Qt::OtherFocusReason); }

void WelcomeScreen::setBusy(bool busy)
{
    _busy = busy;
    _continueButton->setBusy(busy);
    _haveAccount->setEnabled(!busy);
}

QCoro::Task<> WelcomeScreen::pickPhoto()
{
    QPointer<WelcomeScreen> self(this);
    const std::optional<QString> id = co_await _pick(this);
    if (self && id)
        self->showPhoto(*id);
}

void WelcomeScreen::showPhoto(const QString &id)
{
    _avatarId = id;
    shared::AvatarSpec spec;
    spec.photo = _avatarId;
    spec.size = kPhotoSize;
    _avatar->setFileManager(_ctx.fileManager());
    _avatar->setSpec(spec);
    _avatar->show();
    static_cast<PhotoButton *>(_photo)->hasPhoto = true;
    _photo->update();
}

void WelcomeScreen::_continue()
{
    // Enter in the field while a save runs must not send a second one.
    if (_busy)
        return;
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        common::toast(this, welcome::emptyNameText());
        return;
    }
    setBusy(true);
    app::spawn(QStringLiteral("async"), save(welcome::profileChange(name, _avatarId)));
}

QCoro::Task<> WelcomeScreen::save(endpoints::ProfileChange change)
{
    QPointer<WelcomeScreen> self(this);
    QPointer<QClient> client(_ctx.client);
    // Named, not a temporary of the co_await: GCC 12 would destroy the lambda twice.
    std::function<QCoro::Task<void>()> request = [client, change]() -> QCoro::Task<void> {
        if (!client || !client->api())
            throw std::runtime_error("no client");
        const json::DocPtr reply = co_await endpoints::updateMe(*client->api(), change);
        if (client)
            ui::adoptUser(client, json::field(*reply, "user"));
    };
    co_await common::guard(this, std::move(request));
    if (self)
        self->setBusy(false);
}

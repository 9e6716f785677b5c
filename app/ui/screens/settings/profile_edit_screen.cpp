#include "profile_edit_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/ops/profile.h"
#include "settings_controls.h"
#include "settings_rules.h"
#include "ui/icons.h"
#include "ui/language.h"
#include "ui/screens/flows/avatar_pick.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/text_limit.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

namespace {

constexpr int kPhotoSize = 104;
constexpr int kBadgeSize = 34;
constexpr qreal kBadgeRing = 2.5;
constexpr int kFieldHeight = 48;
constexpr int kBioMinLines = 1, kBioMaxLines = 4;
// The style sheet's padding above and below a field's text.
constexpr int kFieldPaddingV = 26;

QString tr2(const char16_t *ru, const char16_t *en)
{
    return format::tr(QString::fromUtf16(ru), QString::fromUtf16(en));
}

class Badge : public QWidget {
public:
    explicit Badge(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(kBadgeSize, kBadgeSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColors &c = QColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.surface);
        p.drawEllipse(rect());
        p.setBrush(c.accent);
        p.drawEllipse(QRectF(rect()).adjusted(kBadgeRing, kBadgeRing, -kBadgeRing, -kBadgeRing));
        icons::paint(p, QRectF(rect()), u"photo_camera", c.onAccent, 18);
    }
};

} // namespace

// ---- ProfilePhoto ----

ProfilePhoto::ProfilePhoto(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("photo"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kPhotoSize, kPhotoSize);
    _avatar = new shared::Avatar({}, this);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(0, 0, kPhotoSize, kPhotoSize);
    _badge = new Badge(this);
    _badge->move(kPhotoSize - kBadgeSize + 2, kPhotoSize - kBadgeSize + 2);
    _badge->raise();
}

QSize ProfilePhoto::sizeHint() const { return {kPhotoSize, kPhotoSize}; }

void ProfilePhoto::paintEvent(QPaintEvent *) {}

// ---- ProfileEditScreen ----

ProfileEditScreen::ProfileEditScreen(const UiContext &ctx, PhotoPicker pick, QWidget *parent)
    : SurfacePage(parent), _ctx(ctx), _pick(std::move(pick)), _checkTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("profileEdit"));
    if (!_pick)
        _pick = [ctx](QWidget *context) { return flows::pickAndUploadAvatar(context, ctx); };

    auto *action = new QWidget;
    auto *al = new QHBoxLayout(action);
    al->setContentsMargins(0, 0, 8, 0);
    _done = new common::TextButton({});
    _done->setObjectName(QStringLiteral("done"));
    _spinner = new common::Spinner(20);
    _spinner->setObjectName(QStringLiteral("saving"));
    _spinner->hide();
    al->addWidget(_done);
    al->addWidget(_spinner);
    PageColumn page = pageColumn(this, {}, {action});
    _bar = page.bar;
    QVBoxLayout *col = page.column;
    col->setContentsMargins(20, 20, 20, 24);

    _photo = new ProfilePhoto;
    col->addWidget(_photo, 0, Qt::AlignHCenter);
    col->addSpacing(6);
    _remove = new common::TextButton({});
    _remove->setObjectName(QStringLiteral("removePhoto"));
    col->addWidget(_remove, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    const User me = ctx.client && ctx.client->me() ? *ctx.client->me() : User{};
    _avatar = me.avatar;

    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("name"));
    _name->setFont(theme::font(16));
    _name->setMinimumHeight(kFieldHeight);
    _name->setValidator(new common::LimitValidator(kNameMax, {}, _name));
    _name->setText(me.name);
    col->addWidget(_name);
    col->addSpacing(12);

    _username = new QLineEdit;
    _username->setObjectName(QStringLiteral("username"));
    _username->setFont(theme::font(16));
    _username->setMinimumHeight(kFieldHeight);
    _username->setValidator(new common::LimitValidator(kUsernameMax, usernameChar, _username));
    _username->setText(me.username);
    col->addWidget(_username);
    col->addSpacing(6);
    _note = new common::Label({}, theme::font(13), [](const QColors &c) { return c.textSecondary; });
    _note->setObjectName(QStringLiteral("usernameNote"));
    _note->setWordWrap(true);
    col->addWidget(_note);
    col->addSpacing(12);

    _bio = new QPlainTextEdit;
    _bio->setObjectName(QStringLiteral("bio"));
    _bio->setFont(theme::font(16));
    _bio->setTabChangesFocus(true);
    _bio->document()->setDocumentMargin(2);
    _bio->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bio->setPlainText(me.bio);
    common::limitInput(_bio, kBioMax);
    col->addWidget(_bio);
    col->addStretch(1);

    _checkTimer->setSingleShot(true);
    _checkTimer->setInterval(kCheckDelayMs);
    connect(_checkTimer, &QTimer::timeout, this, [this] {
        // A page that went away asks nothing more; one in a hidden window still asks.
        if (common::viewAlive(this))
            app::spawn(QStringLiteral("async"), check(ops::profile::normalizeUsername(_username->text())));
    });
    connect(_username, &QLineEdit::textChanged, this, &ProfileEditScreen::_onUsername);
    connect(_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_done, &QAbstractButton::clicked, this, &ProfileEditScreen::_save);
    connect(_remove, &QAbstractButton::clicked, this, [this] {
        _avatar.clear();
        refresh();
    });
    connect(_photo, &QAbstractButton::clicked, this, [this] { app::spawn(QStringLiteral("async"), pickPhoto()); });
    connect(_bio->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ProfileEditScreen::fitBio);
    ui::followLanguage(this, [this] { refresh(); });
    fitBio();
    refresh();
}

QAbstractButton *ProfileEditScreen::doneButton() const { return _done; }
QAbstractButton *ProfileEditScreen::removePhotoButton() const { return _remove; }
bool ProfileEditScreen::checkPending() const { return _checkTimer->isActive(); }

void ProfileEditScreen::refresh()
{
    _bar->setTitle(tr2(u"Профиль", u"Profile"));
    _done->setText(tr2(u"Готово", u"Done"));
    _done->setVisible(!_saving);
    _spinner->setVisible(_saving);
    _remove->setText(tr2(u"Убрать фото", u"Remove photo"));
    _remove->setVisible(!_avatar.isEmpty());
    _name->setPlaceholderText(tr2(u"Имя", u"Name"));
    common::usernameDecoration(_username, tr2(u"имя_пользователя", u"username"));
    _bio->setPlaceholderText(tr2(u"О себе", u"Bio"));

    shared::AvatarSpec spec;
    spec.photo = _avatar;
    spec.name = _name->text();
    spec.seed = _ctx.client && _ctx.client->me() ? _ctx.client->me()->color : 0;
    spec.size = kPhotoSize;
    _photo->avatar()->setFileManager(_ctx.fileManager());
    _photo->avatar()->setSpec(spec);

    if (!_noteSet) {
        _note->setText(usernameHint());
        _note->setRole([](const QColors &c) { return c.textSecondary; });
    } else if (_usernameFree) {
        _note->setText(usernameAvailableText());
        _note->setRole([](const QColors &c) { return c.success; });
    } else {
        _note->setText(usernameTakenText(_noteReason));
        _note->setRole([](const QColors &c) { return c.danger; });
    }
}

void ProfileEditScreen::fitBio()
{
    // The plain-text layout measures its height in lines; past the fourth the field scrolls.
    const int lines = int(std::ceil(_bio->document()->documentLayout()->documentSize().height()));
    const int shown = std::clamp(lines, kBioMinLines, kBioMaxLines);
    const int chrome = kFieldPaddingV + int(std::ceil(2 * _bio->document()->documentMargin()));
    _bio->setFixedHeight(std::max(kFieldHeight, chrome + shown * QFontMetrics(_bio->font()).lineSpacing()));
    _bio->setVerticalScrollBarPolicy(lines > kBioMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ProfileEditScreen::_onUsername(const QString &text)
{
    _checkTimer->stop();
    const QString normalized = ops::profile::normalizeUsername(text);
    const QString current = _ctx.client && _ctx.client->me() ? _ctx.client->me()->username : QString();
    if (usernameNeedsCheck(normalized, current)) {
        // The note keeps what it shows until the answer.
        _checkTimer->start();
        return;
    }
    _noteSet = false;
    _noteReason.clear();
    _usernameFree = true;
    refresh();
}

QCoro::Task<> ProfileEditScreen::check(QString username)
{
    QPointer<ProfileEditScreen> self(this);
    ops::profile::UsernameAnswer answer;
    try {
        QCoro::Task<ops::profile::UsernameAnswer> asked = ops::profile::checkUsername(_ctx.client, username);
        answer = co_await std::move(asked);
    } catch (const ApiException &) {
        // The note stays as it was; the server judges the name again on save.
        co_return;
    }
    if (!self || !common::viewAlive(self))
        co_return;
    // Typed on meanwhile: this answer is about a name no longer in the field.
    if (ops::profile::normalizeUsername(self->_username->text()) != username)
        co_return;
    self->_usernameFree = answer.available;
    self->_noteSet = true;
    self->_noteReason = answer.available ? QString() : answer.reason;
    self->refresh();
}

void ProfileEditScreen::_save()
{
    if (_saving)
        return;
    if (_name->text().trimmed().isEmpty()) {
        common::toast(this, tr2(u"Введите имя", u"Enter your name"));
        return;
    }
    if (_photosOnTheWay > 0) {
        // The photo chosen is still uploading: the save goes out with it once it has its id.
        _saving = true;
        _saveWaits = true;
        refresh();
        return;
    }
    send();
}

void ProfileEditScreen::send()
{
    QClient *client = _ctx.client;
    const User me = client && client->me() ? *client->me() : User{};
    const ops::profile::Change change
            = ops::profile::changedFields(me, {_name->text(), _bio->toPlainText(), _username->text(), _avatar});
    common::Request(this, QStringLiteral("async"))
            .busy([this](bool on) {
                _saving = on;
                refresh();
            })
            .start(ops::profile::save(client, change), [this] { common::closePage(this); });
}

QCoro::Task<> ProfileEditScreen::pickPhoto()
{
    QPointer<ProfileEditScreen> self(this);
    ++_photosOnTheWay;
    QCoro::Task<std::optional<QString>> picking = _pick(this);
    const std::optional<QString> id = co_await std::move(picking);
    if (!self)
        co_return;
    --self->_photosOnTheWay;
    if (id)
        self->_avatar = *id;
    if (self->_saveWaits && self->_photosOnTheWay == 0) {
        self->_saveWaits = false;
        if (id && common::viewAlive(self)) {
            self->send();
            co_return;
        }
        // The photo did not come (its toast said why): everything stays for another "Done".
        self->_saving = false;
    }
    self->refresh();
}

} // namespace settings

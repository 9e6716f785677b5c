/*
 * Lays out the profile editor's page and ties it to a ProfileEditState, which holds the edited
 * values and does the checking, picking and saving. Control runs in a loop: a field's signal hands
 * its text to the state, the state emits changed(), and refresh() redraws the title, buttons,
 * photo and username note from it. refresh() leaves the typed text alone, so it can run in the
 * middle of typing. The constructor depends on its order: state first, then the widgets filled
 * from it, then the connections, then a first pass of refresh().
 */
#include "profile_edit_screen.h"

#include "profile_edit_state.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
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

// Wraps both literals as QString and leaves the choice between them to format::tr(). The literals
// must be null-terminated, since fromUtf16() gets no length.
QString tr2(const char16_t *ru, const char16_t *en)
{
    return format::tr(QString::fromUtf16(ru), QString::fromUtf16(en));
}

// The round camera mark over the photo's lower right corner. It lets mouse events through, so a
// tap on it reaches the ProfilePhoto button underneath.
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
        // Two discs make the ring: the surface colour fills all 34 px, then the accent disc, inset
        // by 2.5 on each side, covers the inner 29.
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
    // The avatar must not take the mouse, or the button's clicked() would depend on how the avatar
    // treats a press.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(0, 0, kPhotoSize, kPhotoSize);
    _badge = new Badge(this);
    _badge->move(kPhotoSize - kBadgeSize + 2, kPhotoSize - kBadgeSize + 2);
    _badge->raise();
}

QSize ProfilePhoto::sizeHint() const { return {kPhotoSize, kPhotoSize}; }

// QAbstractButton leaves paintEvent() pure virtual, so an override has to exist. It stays empty
// because the avatar and the badge are child widgets that paint themselves.
void ProfilePhoto::paintEvent(QPaintEvent *) {}

// ---- ProfileEditScreen ----

ProfileEditScreen::ProfileEditScreen(const UiContext &ctx, PhotoPicker pick, QWidget *parent)
    : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("profileEdit"));
    // The default picker captures the context by value, because it is called long after the
    // constructor's reference argument may have gone.
    if (!pick)
        pick = [ctx](QWidget *context) { return flows::pickAndUploadAvatar(context, ctx); };
    // The page is both the state's parent and its view. It has to exist before the fields below,
    // which take their first text from it.
    _state = new ProfileEditState(ctx, std::move(pick), kCheckDelayMs, this);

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
    // The title and button texts start empty here and get their words in refresh(), so a language
    // change goes through the same path as the first show.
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

    // A reference to the state's live fields, not a copy. Filling the widgets before the
    // connections below are made keeps setText() from writing back into what is being read.
    const ops::profile::Fields &me = _state->fields();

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
    // Tab moves on to the next control, as in the single-line fields, instead of typing a tab
    // character.
    _bio->setTabChangesFocus(true);
    // fitBio() reads this margin back when it works out the height, so changing it here needs no
    // change there.
    _bio->document()->setDocumentMargin(2);
    _bio->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _bio->setPlainText(me.bio);
    common::limitInput(_bio, kBioMax);
    col->addWidget(_bio);
    col->addStretch(1);

    connect(_username, &QLineEdit::textChanged, this, &ProfileEditScreen::_onUsername);
    connect(_name, &QLineEdit::textChanged, _state, &ProfileEditState::setName);
    connect(_bio, &QPlainTextEdit::textChanged, this, [this] { _state->setBio(_bio->toPlainText()); });
    connect(_done, &QAbstractButton::clicked, this, &ProfileEditScreen::_save);
    connect(_remove, &QAbstractButton::clicked, _state, &ProfileEditState::removePhoto);
    connect(_state, &ProfileEditState::changed, this, &ProfileEditScreen::refresh);
    connect(_photo, &QAbstractButton::clicked, this, [this] { common::Request(this).start(pickPhoto()); });
    // Wrapping can change the number of lines without a change of text, for example when the page
    // gets narrower, so the height follows the layout's size and not textChanged.
    connect(_bio->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ProfileEditScreen::fitBio);
    ui::followLanguage(this, [this] { refresh(); });
    // The fields as they show, after whatever their limits cut.
    _state->setName(_name->text());
    // setBio() emits nothing, unlike setName() just above, whose changed() has already run
    // refresh() through the connection.
    _state->setBio(_bio->toPlainText());
    fitBio();
    refresh();
}

QAbstractButton *ProfileEditScreen::doneButton() const { return _done; }
QAbstractButton *ProfileEditScreen::removePhotoButton() const { return _remove; }
bool ProfileEditScreen::checkPending() const { return _state->checkPending(); }
// The reference points into the state's fields: it lives as long as the state, and its value
// changes when a photo is picked or removed.
const QString &ProfileEditScreen::avatarId() const { return _state->fields().avatar; }
bool ProfileEditScreen::saving() const { return _state->saving(); }
bool ProfileEditScreen::noteShown() const { return _state->noteSet(); }
bool ProfileEditScreen::usernameFree() const { return _state->usernameFree(); }
bool ProfileEditScreen::photoOnTheWay() const { return _state->photoOnTheWay(); }

void ProfileEditScreen::refresh()
{
    _bar->setTitle(tr2(u"Профиль", u"Profile"));
    _done->setText(tr2(u"Готово", u"Done"));
    // The button and the spinner share one place in the bar, and exactly one of them is shown at a
    // time.
    _done->setVisible(!_state->saving());
    _spinner->setVisible(_state->saving());
    _remove->setText(tr2(u"Убрать фото", u"Remove photo"));
    _remove->setVisible(!_state->fields().avatar.isEmpty());
    _name->setPlaceholderText(tr2(u"Имя", u"Name"));
    common::usernameDecoration(_username, tr2(u"имя_пользователя", u"username"));
    _bio->setPlaceholderText(tr2(u"О себе", u"Bio"));

    // The name comes from the edited fields, so the placeholder follows typing, while the colour
    // seed comes from the signed-in user and falls back to 0 when there is none.
    shared::AvatarSpec spec;
    spec.photo = _state->fields().avatar;
    spec.name = _state->fields().name;
    spec.seed = _ctx.client && _ctx.client->me() ? _ctx.client->me()->color : 0;
    spec.size = kPhotoSize;
    _photo->avatar()->setFileManager(_ctx.fileManager());
    _photo->avatar()->setSpec(spec);

    // noteSet() has to be asked first: usernameFree() is also true before the server has answered
    // anything, and testing it first would announce an unchecked name as available.
    if (!_state->noteSet()) {
        _note->setText(usernameHint());
        _note->setRole([](const QColors &c) { return c.textSecondary; });
    } else if (_state->usernameFree()) {
        _note->setText(usernameAvailableText());
        _note->setRole([](const QColors &c) { return c.success; });
    } else {
        _note->setText(usernameTakenText(_state->noteReason()));
        _note->setRole([](const QColors &c) { return c.danger; });
    }
}

// Sizes the bio field to its text, between one and four lines. It runs once from the constructor
// and again whenever the document's size changes.
void ProfileEditScreen::fitBio()
{
    // The plain-text layout measures its height in lines; past the fourth the field scrolls.
    const int lines = int(std::ceil(_bio->document()->documentLayout()->documentSize().height()));
    const int shown = std::clamp(lines, kBioMinLines, kBioMaxLines);
    // What the height needs besides text: 26 of padding plus the document margin of 2 above and
    // below, 30 in all.
    const int chrome = kFieldPaddingV + int(std::ceil(2 * _bio->document()->documentMargin()));
    // With a line spacing of 20, one line gives 30 + 20 = 50 and six lines are held at four, 30 +
    // 80 = 110, with the scroll bar allowed. A small font would fall below 48, where kFieldHeight
    // keeps the field as tall as the others.
    _bio->setFixedHeight(std::max(kFieldHeight, chrome + shown * QFontMetrics(_bio->font()).lineSpacing()));
    _bio->setVerticalScrollBarPolicy(lines > kBioMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Runs for text set by code as well as typed text. The state restarts its delay on each call, so a
// check goes out only after kCheckDelayMs without a change.
void ProfileEditScreen::_onUsername(const QString &text) { _state->setUsername(text); }

// Repeated calls are harmless while a save is running, and a blank name ends in a toast; the state
// decides both.
void ProfileEditScreen::_save() { _state->save(); }

// Passes the state's task on without being a coroutine itself, so nothing of the page is touched
// after the wait.
QCoro::Task<> ProfileEditScreen::pickPhoto() { return _state->pickPhoto(); }

} // namespace settings

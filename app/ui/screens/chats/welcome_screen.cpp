/*
 * Builds the first-run page as one scrollable column and passes its input on for saving. The name
 * field and the photo button hold what was entered; the continue button or Return hands both to
 * WelcomeState. Its busyChanged signal comes back to showBusy(), which sets the buttons to match.
 * Picking a photo and entering a code are callables given to the constructor, with defaults put in
 * for empty ones.
 */
#include "welcome_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/screens/flows/avatar_pick.h"
#include "ui/page_registry.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/common.h"
#include "ui/widgets/photo_button.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/text_limit.h"
#include "welcome_rules.h"
#include "welcome_state.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kColumnMax = 380;
constexpr int kPhotoSize = 56;

} // namespace

WelcomeScreen::WelcomeScreen(UiContext ctx, AvatarPicker pick, CodeEntry codeEntry, QWidget *parent)
    : QWidget(parent),
      _ctx(ctx),
      _state(new WelcomeState(ctx, this)),
      _pick(std::move(pick)),
      _codeEntry(std::move(codeEntry))
{
    setObjectName(QStringLiteral("welcome"));
    // Must be settled before the photo button is made, which is given _pick as it stands then. The
    // default captures ctx by value because it is called long after the constructor has returned.
    if (!_pick)
        _pick = [ctx](QWidget *context) { return flows::pickAndUploadAvatar(context, ctx); };
    if (!_codeEntry)
        _codeEntry = [ctx](QWidget *context) { pages::show(context, ctx, pages::EnterCode{}); };

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the viewport's size, which the stretches below need to centre the
    // column; when the contents are taller than the page, it scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *body = new QWidget;
    // QScrollArea::setWidget() turns the widget's background filling on, so switching it off has
    // to come after this call.
    scroll->setWidget(body);
    // The page's own background shows through: the scroll area would fill both with the
    // palette's window colour, which a style sheet theme never sets.
    body->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(body);
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(kColumnMax);
    centre->addStretch(1);
    // Against stretches of 1 on both sides the column takes nearly the full width, up to
    // kColumnMax. Beyond that the sides share the rest equally: of 1000 available, 380 go to the
    // column and 310 to each side.
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // Together with the stretch at the end this centres the contents vertically when there is
    // height to spare.
    column->addStretch(1);

    column->addWidget(new shared::AppLogo(88), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    // The text carries its own line break, so unlike the two longer texts it needs no word wrap.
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
    // The file manager is asked for through _ctx whenever the button needs it, not fetched once
    // here.
    auto *photo = new common::PhotoButton(kPhotoSize, _pick, [this] { return _ctx.fileManager(); });
    photo->setObjectName(QStringLiteral("photo"));
    _photo = photo;
    row->addWidget(photo);
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("name"));
    _name->setPlaceholderText(format::tr(QStringLiteral("Ваше имя"), QStringLiteral("Your name")));
    _name->setFont(theme::font(16));
    _name->setMinimumHeight(48);
    // The field takes all the width that the photo button leaves.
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

    common::limitInput(_name, welcome::kNameMax);
    // Return in the name field and a click on the button take the same path, so both save the same
    // input.
    connect(_name, &QLineEdit::returnPressed, this, &WelcomeScreen::_continue);
    connect(_continueButton, &QAbstractButton::clicked, this, &WelcomeScreen::_continue);
    connect(have, &QAbstractButton::clicked, this, [this] {
        // No code entry is opened while a save is running. The check stands beside the disabling
        // in showBusy() and holds even if the click comes some other way.
        if (!_state->busy())
            _codeEntry(this);
    });
    connect(_state, &WelcomeState::busyChanged, this, &WelcomeScreen::showBusy);
}

QAbstractButton *WelcomeScreen::continueButton() const { return _continueButton; }
QAbstractButton *WelcomeScreen::photoButton() const { return _photo; }
// The photo button is the only holder of the id; the page keeps no copy that could fall behind.
QString WelcomeScreen::avatarId() const { return _photo->photoId(); }

// Done at each showing and not in the constructor, so a page that was hidden and shown again also
// puts the cursor in the name field.
void WelcomeScreen::showEvent(QShowEvent *) { _name->setFocus(Qt::OtherFocusReason); }

bool WelcomeScreen::busy() const { return _state->busy(); }

// Called with true and later false by the state's signal. Both buttons must change together: the
// first shows the progress, the second is blocked so that linking another account cannot start
// during a save.
void WelcomeScreen::showBusy(bool busy)
{
    _continueButton->setBusy(busy);
    _haveAccount->setEnabled(!busy);
}

// Reads both values at the moment of the call, so a retry sends the name and photo as they are
// then. The name is passed as typed, without trimming here.
void WelcomeScreen::_continue() { _state->save(_name->text(), _photo->photoId()); }

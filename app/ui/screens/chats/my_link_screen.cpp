/*
 * Builds a page with two stacked bodies, one for waiting or failing and one for the link, and
 * fills them from MyLinkState. Control runs in a loop: the page starts a load, the state stores a
 * link or an error and emits changed(), and refresh() copies the result into the widgets and picks
 * the body. The page keeps no link of its own; copying and the accessors read the state. The
 * widgets must all exist before the first refresh(), which touches nearly every one of them.
 */
#include "my_link_screen.h"

#include "my_link_state.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/qr_view.h"

#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace new_chat {

namespace {

constexpr qreal kQrSide = 220;
constexpr int kCardRadius = 24;
constexpr int kColumnMax = 420;

} // namespace

MyLinkScreen::MyLinkScreen(const UiContext &ctx, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _state(new MyLinkState(ctx, this))
{
    setObjectName(QStringLiteral("myLink"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(common::pageBar(this, format::tr(QStringLiteral("Моя ссылка"), QStringLiteral("My link"))));
    // Created without a parent; adding it to the layout below hands it to this page.
    _body = new QStackedWidget;
    outer->addWidget(_body, 1);

    // Loading, or the failed first load.
    _loading = new QWidget;
    auto *centre = new QVBoxLayout(_loading);
    centre->setContentsMargins(32, 32, 32, 32);
    // The spinner and the error text share this body, and refresh() shows one of them at a time.
    _spinner = new common::Spinner(28);
    _spinner->setObjectName(QStringLiteral("spinner"));
    centre->addWidget(_spinner, 0, Qt::AlignCenter);
    _errorText = new common::Label(QString(), theme::font(15), [](const QColors &c) { return c.textSecondary; });
    _errorText->setObjectName(QStringLiteral("error"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    centre->addWidget(_errorText);
    _body->addWidget(_loading);

    // The link.
    auto *content = new QWidget;
    QScrollArea *scroll = common::plainScrollArea(content);
    // The stacked page is the scroll area and not its content, so this is the pointer that
    // setCurrentWidget() and currentBody() have to use.
    _shown = scroll;
    QVBoxLayout *col = common::centredColumn(content, kColumnMax, QMargins(20, 16, 20, 24));

    auto *card = new common::RoundedBox([](const QColors &c) { return c.accent; }, kCardRadius);
    card->setObjectName(QStringLiteral("card"));
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(24, 24, 24, 22);
    cardCol->setSpacing(0);
    // The code gets a fixed dark colour, unlike the labels around it, which take theirs from the
    // theme.
    _qr = new QrView(QString(), kQrSide, QColor::fromRgba(0xFF111113));
    _qr->setObjectName(QStringLiteral("qr"));
    cardCol->addWidget(_qr, 0, Qt::AlignHCenter);
    cardCol->addSpacing(16);
    _name = new common::Label(QString(), theme::font(18, 700), [](const QColors &c) { return c.onAccent; });
    _name->setObjectName(QStringLiteral("name"));
    _name->setAlignment(Qt::AlignCenter);
    cardCol->addWidget(_name);
    _username = new common::Label(QString(), theme::font(14.5),
                                  [](const QColors &c) { return theme::withOpacity(c.onAccent, 0.85); });
    _username->setObjectName(QStringLiteral("username"));
    _username->setAlignment(Qt::AlignCenter);
    cardCol->addSpacing(4);
    cardCol->addWidget(_username);
    col->addWidget(card, 0, Qt::AlignHCenter);
    col->addSpacing(20);

    auto *linkBox = new common::RoundedBox([](const QColors &c) { return c.inputFill; }, 14);
    auto *linkRow = new QVBoxLayout(linkBox);
    linkRow->setContentsMargins(16, 13, 16, 13);
    _linkText = new common::Label(QString(), theme::font(15), [](const QColors &c) { return c.text; });
    _linkText->setObjectName(QStringLiteral("link"));
    _linkText->setWordWrap(true);
    // Lets the user select the link by hand, as an alternative to the copy button.
    _linkText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    linkRow->addWidget(_linkText);
    col->addWidget(linkBox);
    col->addSpacing(14);

    // Kept in a local of its full type because _copy is a plain QAbstractButton, which has no
    // setIconName().
    auto *copy
            = new common::FilledButton(format::tr(QStringLiteral("Скопировать ссылку"), QStringLiteral("Copy link")));
    copy->setIconName(QStringLiteral("content_copy"));
    copy->setObjectName(QStringLiteral("copy"));
    _copy = copy;
    col->addWidget(_copy);
    col->addSpacing(14);

    _explain = new common::Label(QString(), theme::font(13.5), [](const QColors &c) { return c.textSecondary; });
    _explain->setObjectName(QStringLiteral("explanation"));
    _explain->setWordWrap(true);
    _explain->setAlignment(Qt::AlignCenter);
    col->addWidget(_explain);
    col->addSpacing(8);

    _reset = new common::TextButton(format::tr(QStringLiteral("Сбросить ссылку"), QStringLiteral("Reset link")),
                                    common::TextButton::Role::Danger);
    _reset->setObjectName(QStringLiteral("reset"));
    col->addWidget(_reset, 0, Qt::AlignHCenter);
    // Takes up spare height, so that the content stays at the top of a tall window.
    col->addStretch(1);
    _body->addWidget(_shown);

    connect(_copy, &QAbstractButton::clicked, this, [this] {
        // Reads the link at the time of the click, so a link replaced by a reset is the one
        // copied. Without a link the click does nothing.
        if (link())
            common::copyText(this, *link(),
                             format::tr(QStringLiteral("Ссылка скопирована"), QStringLiteral("Link copied")));
    });
    connect(_reset, &QAbstractButton::clicked, this, &MyLinkScreen::askReset);
    // Connected before the load starts: with a username the state can set its link and emit
    // changed() without waiting for the server, and a later connection would miss it.
    connect(_state, &MyLinkState::changed, this, &MyLinkScreen::refresh);
    // Puts the page into its waiting look before any answer is there.
    refresh();
    common::Request(this).start(_load());
}

// These accessors are defined here because the header only forward-declares common::Label, and
// turning it into a QLabel needs the full type.
QLabel *MyLinkScreen::linkLabel() const { return _linkText; }
QLabel *MyLinkScreen::nameLabel() const { return _name; }
QLabel *MyLinkScreen::usernameLabel() const { return _username; }
QLabel *MyLinkScreen::errorLabel() const { return _errorText; }
QLabel *MyLinkScreen::explanation() const { return _explain; }
QWidget *MyLinkScreen::currentBody() const
{
    if (_body->currentWidget() == _shown)
        return _shown;
    // The cast gives both branches one type, as pointers to the label and the spinner do not
    // convert to each other.
    return error() ? static_cast<QWidget *>(_errorText) : _spinner;
}

// Both return references into the state, which is a child of this page, so they must not be kept
// beyond the page's life. Their values change with later loads.
const std::optional<QString> &MyLinkScreen::link() const { return _state->link(); }
const std::optional<QString> &MyLinkScreen::error() const { return _state->error(); }

QCoro::Task<> MyLinkScreen::_load(bool reset) { return _state->load(reset); }

void MyLinkScreen::askReset()
{
    // The answer comes in a callback, by which time the page may have been destroyed; the guarded
    // pointer turns null then and the answer is dropped.
    QPointer<MyLinkScreen> self(this);
    common::ConfirmOptions options;
    options.text = format::tr(QStringLiteral("Старая ссылка и QR-код перестанут работать."),
                              QStringLiteral("The old link and QR code will stop working."));
    options.danger = true;
    common::confirmThen(this, format::tr(QStringLiteral("Сбросить"), QStringLiteral("Reset")),
                        format::tr(QStringLiteral("Сбросить ссылку?"), QStringLiteral("Reset the link?")), options,
                        [self](bool confirmed) {
                            if (self && confirmed)
                                common::Request(self).start(self->_load(true));
                        });
}

// Sets every widget from the state and the signed-in user on each call, so it can run after any
// change and in any order.
void MyLinkScreen::refresh()
{
    const std::optional<User> me = _ctx.client ? _ctx.client->me() : std::nullopt;
    const QString username = me ? me->username : QString();
    const std::optional<QString> &link = _state->link();
    const std::optional<QString> &error = _state->error();
    // A link wins over an error: when a reset fails, the state has both, and the page goes on
    // showing the link. The error text appears only while there is no link at all.
    if (!link) {
        _spinner->setVisible(!error);
        _errorText->setVisible(bool(error));
        _errorText->setText(error.value_or(QString()));
        _body->setCurrentWidget(_loading);
        return;
    }
    _qr->setData(*link);
    _linkText->setText(*link);
    _name->setText(me && _ctx.client ? _ctx.client->userName(me->id) : QString());
    // Without a username the label is hidden, so the lone "@" set below is not seen.
    _username->setVisible(!username.isEmpty());
    _username->setText(u'@' + username);
    _explain->setText(linkExplanation(username));
    // Resetting replaces the invite issued by the server. A link made from a username has nothing
    // to replace, so the button is hidden then.
    _reset->setVisible(username.isEmpty());
    _body->setCurrentWidget(_shown);
}

void MyLinkScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace new_chat

/*
 * Takes a code typed by the user and links this device to the account the code belongs to. Enter
 * and the button both reach submit, which refuses while _busy is set and otherwise starts _submit.
 * That checks the length, asks before an account in use is left, and then runs the link together
 * with afterLink, which closes the chat, returns to the first page and posts a notice. _busy and
 * _error carry the state between these steps, and refresh puts them on the screen.
 */
#include "enter_code_screen.h"

#include "account_views.h"
#include "link_rules.h"

#include "core/app.h"
#include "core/ops/account.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings {

namespace {
constexpr int kColumnMax = 420;
}

EnterCodeScreen::EnterCodeScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("enterCode"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
            common::pageBar(this, format::tr(QStringLiteral("Вход по коду"), QStringLiteral("Join with a code"))));

    auto *content = new QWidget;
    QVBoxLayout *col = centredColumn(content, kColumnMax);

    auto *explain = new TextView(
            {format::tr(QStringLiteral("На устройстве, где уже есть ваш аккаунт, откройте Настройки → Устройства → "
                                       "«Привязать устройство». Там появится код."),
                        QStringLiteral("On the device that already has your account open Settings → Devices → “Link a "
                                       "device”. A code will appear there.")),
             theme::font(14.5), 1.4, 0, Qt::AlignLeft},
            [](const QColors &c) { return c.textSecondary; });
    explain->setObjectName(QStringLiteral("explanation"));
    col->addWidget(explain);
    col->addSpacing(24);

    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("code"));
    _field->setPlaceholderText(QStringLiteral("ABCD 2345"));
    _field->setFont(theme::font(26, 700, 4));
    _field->setAlignment(Qt::AlignCenter);
    _field->setMinimumHeight(60);
    // The field is the validator's parent and so owns it.
    _field->setValidator(new CodeValidator(_field));
    _field->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    col->addWidget(_field);
    col->addSpacing(6);
    _errorText = new common::Label(QString(), theme::font(13), [](const QColors &c) { return c.danger; });
    _errorText->setObjectName(QStringLiteral("error"));
    _errorText->setWordWrap(true);
    // Hidden until there is an error, so the empty label takes no room in the column.
    _errorText->setVisible(false);
    col->addWidget(_errorText);
    col->addSpacing(18);

    _join = new common::FilledButton(format::tr(QStringLiteral("Войти"), QStringLiteral("Join")));
    _join->setObjectName(QStringLiteral("join"));
    col->addWidget(_join);
    col->addStretch(1);
    outer->addWidget(common::plainScrollArea(content), 1);

    connect(_field, &QLineEdit::returnPressed, this, &EnterCodeScreen::submit);
    connect(_join, &QAbstractButton::clicked, this, &EnterCodeScreen::submit);
    refresh();
}

void EnterCodeScreen::submit()
{
    // A second attempt while one runs would link twice.
    if (_busy)
        return;
    common::Request(this).start(_submit());
}

namespace {

// What follows a link hangs on the window's roots and on the client, not on the page that
// asked: once linked, that page is popped with the rest.
QCoro::Task<> afterLink(QCoro::Task<> link, QPointer<Nav> nav, QPointer<common::RouteStack> root,
                        QPointer<QClient> client)
{
    // If the link fails with an exception, it leaves the coroutine here, so no page is closed and
    // no success is announced.
    co_await std::move(link);
    if (nav)
        nav->closeChat();
    if (root)
        root->popToFirst();
    if (client)
        client->notice(format::tr(QStringLiteral("Готово: устройство привязано к аккаунту"),
                                  QStringLiteral("Done: this device is now linked to the account")));
}

} // namespace

QCoro::Task<> EnterCodeScreen::_submit()
{
    const common::Request request(this, _ctx);
    const QString code = submittedCode(_field->text());
    // The length is that of submittedCode's result, not of the raw field text. A code that is too
    // short is answered without a request, and as _busy is not set yet the user can correct it at
    // once.
    if (code.size() < kCodeMinLength) {
        _error = format::tr(QStringLiteral("В коде восемь букв и цифр"),
                            QStringLiteral("The code has eight letters and digits"));
        refresh();
        co_return;
    }
    QClient *client = request.client();
    if (!client)
        co_return;
    // The question needs a name: client->me() is dereferenced below, so asksBeforeSwitch may say
    // yes only when me() is set.
    if (asksBeforeSwitch(!client->chats().empty(), client->me())) {
        common::ConfirmOptions options;
        options.text = switchText(client->me()->name);
        options.danger = true;
        // The answer must reach a page that is still there, and nothing else may start meanwhile.
        _busy = true;
        const bool yes = co_await common::confirm(
                this, format::tr(QStringLiteral("Перейти"), QStringLiteral("Switch")),
                format::tr(QStringLiteral("Перейти в другой аккаунт?"), QStringLiteral("Switch to another account?")),
                options);
        // Must come before any member is touched, as the page may have gone while the question was
        // open.
        if (!request.inPlace())
            co_return;
        // Released before the answer is looked at, so that a refusal leaves the form usable.
        _busy = false;
        if (!yes || !request.shown())
            co_return;
    }
    // Stays set after a success, since afterLink then pops the page; only the error handler below
    // clears it to allow another attempt.
    _busy = true;
    _error.reset();
    refresh();
    // Taken now: once linked, this page is popped with the rest.
    QPointer<common::RouteStack> root(_ctx.nav ? _ctx.nav->rootStack() : common::RouteStack::root(this));
    // The link and its follow-up run as one task, so a failure reaches onError and the text typed
    // stays in the field for a retry.
    common::Request(this)
            .onError([this](const QString &text) {
                _busy = false;
                _error = text;
                refresh();
            })
            .start(afterLink(ops::account::linkWithCode(client, code), _ctx.nav, root, client));
}

// Mirrors _busy and _error on the widgets, so it has to be called after either changes. With a
// line spacing of 16 the error label may grow to 16 * 3 + 2 = 50.
void EnterCodeScreen::refresh()
{
    _join->setBusy(_busy);
    _errorText->setVisible(bool(_error));
    _errorText->setText(_error.value_or(QString()));
    // Up to three lines of error text.
    _errorText->setMaximumHeight(QFontMetrics(_errorText->font()).lineSpacing() * 3 + 2);
}

// Puts the cursor in the field each time the page is shown, not just on the first opening.
void EnterCodeScreen::showEvent(QShowEvent *) { _field->setFocus(Qt::OtherFocusReason); }

} // namespace settings

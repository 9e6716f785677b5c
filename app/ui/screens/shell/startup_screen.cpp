/*
 * Builds a centred column of logo, name and a spinner, plus an error block that takes the
 * spinner's place after a failed start. The constructor lays out both states once, and refresh()
 * only switches which one is visible, from the client's start error. The client's changed signal
 * drives refresh(), so a press on the retry button needs no reply handling here: the login it
 * starts alters the client, and the client's signal brings the page up to date.
 */
#include "startup_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/common.h"
#include "ui/widgets/shared_views.h"

#include <QVBoxLayout>

namespace shell {

StartupScreen::StartupScreen(UiContext ctx, QWidget *parent) : QWidget(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("startup"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    auto *logo = new shared::AppLogo(96);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto *name = new common::Label(QStringLiteral("Quorvel"), theme::font(30, 700),
                                   [](const QColors &c) { return c.text; });
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(24);

    _spinner = new common::Spinner(28);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);

    _error = new QWidget;
    auto *errorColumn = new QVBoxLayout(_error);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(8);
    auto *title = new common::Label(
            format::tr(QStringLiteral("Не удалось связаться с сервером"), QStringLiteral("Could not reach the server")),
            theme::font(16, 600), [](const QColors &c) { return c.text; });
    title->setAlignment(Qt::AlignCenter);
    auto *hint = new common::Label(format::tr(QStringLiteral("Проверьте подключение к интернету и попробуйте ещё раз."),
                                              QStringLiteral("Check your internet connection and try again.")),
                                   theme::font(14), [](const QColors &c) { return c.textSecondary; });
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFixedWidth(320);
    // A wrapped label's height depends on its width, so the height for 320 is reserved here, after
    // wrapping and width are set; otherwise the layout could cut off lines.
    hint->setMinimumHeight(hint->heightForWidth(320));
    auto *retry = new common::FilledButton(format::tr(QStringLiteral("Повторить"), QStringLiteral("Try again")));
    retry->setObjectName(QStringLiteral("retry"));
    retry->setMinimumWidth(160);
    _retry = retry;
    errorColumn->addWidget(title, 0, Qt::AlignHCenter);
    errorColumn->addWidget(hint, 0, Qt::AlignHCenter);
    errorColumn->addSpacing(12);
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    column->addWidget(_error);
    column->addStretch(1);

    // Always enabled: each press starts another login.
    connect(retry, &QAbstractButton::clicked, this, [this] {
        if (_ctx.client)
            // The start's steps show how it went, here and in the shell.
            common::Request(this, _ctx, QStringLiteral("login")).quiet().start(_ctx.client->login());
    });
    if (_ctx.client)
        // The start error has no signal of its own: the start's steps notify the listeners.
        connect(_ctx.client, &QClient::changed, this, &StartupScreen::refresh);
    // The client may have failed before this page was built, so the first state is read now and
    // not at the next signal.
    refresh();
}

// Asks for the explicit hidden flag: isVisible() would be false while the page itself is not on
// screen.
bool StartupScreen::showsError() const { return !_error->isHidden(); }

void StartupScreen::refresh()
{
    // Without a client there is no error to read, and the spinner shows.
    const bool failed = _ctx.client && _ctx.client->startError().has_value();
    _spinner->setVisible(!failed);
    _error->setVisible(failed);
}

} // namespace shell

/*
 * Fetches a chat's invite link and puts it on a page where it can be copied or swapped for a new
 * one. openInviteLink asks for the link first and builds the page once it has arrived, so the
 * constructor starts with a URL to draw. From then on the widgets follow _url through refresh. The
 * reset button runs askReset, and its confirmation starts resetLink, which stores the new link and
 * calls refresh; _resetting keeps a second reset from running beside the first.
 */
#include "invite_link_screen.h"

#include "core/app.h"
#include "core/ops/links.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/form_parts.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/text_block.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace details {

namespace {

constexpr int kColumnMax = 420;
constexpr int kLinkRadius = 14;

// A centred note with a line height of its own, which a label cannot set.
class Note : public QWidget {
public:
    explicit Note(const QString &text) : _block{text, theme::font(13.5), 1.4, 0, Qt::AlignHCenter}
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The height depends on how the text wraps. Without this the layout would take the sizeHint
    // height, measured for 320 pixels, at other widths too.
    bool hasHeightForWidth() const override { return true; }
    // Rounded up: a text measuring 56.2 gets 57 pixels, while cutting the fraction would leave its
    // last line short of room.
    int heightForWidth(int w) const override { return int(std::ceil(shared::measureText(_block, w).height())); }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        shared::drawText(p, QRectF(rect()), _block, QColors::of(this).textSecondary);
    }

private:
    shared::TextBlock _block;
};

} // namespace

InviteLinkScreen::InviteLinkScreen(const UiContext &ctx, qint64 chatId, QString url, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _chatId(chatId), _url(std::move(url))
{
    setObjectName(QStringLiteral("inviteLink"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
            common::pageBar(this, format::tr(QStringLiteral("Ссылка-приглашение"), QStringLiteral("Invite link"))));
    auto *content = new QWidget;
    // The stretch of 1 gives the scroll area the height left below the bar.
    outer->addWidget(common::plainScrollArea(content), 1);
    QVBoxLayout *col = common::centredColumn(content, kColumnMax, QMargins(20, 16, 20, 24));

    // This colour is fixed instead of being read from the theme, so it stays the same whichever
    // theme is on.
    _qr = new QrView(_url, kInviteQrSide, QColor::fromRgba(0xFF111113));
    _qr->setObjectName(QStringLiteral("qr"));
    col->addWidget(_qr, 0, Qt::AlignHCenter);
    col->addSpacing(20);

    auto *linkBox = new common::RoundedBox([](const QColors &c) { return c.inputFill; }, kLinkRadius);
    auto *linkRow = new QVBoxLayout(linkBox);
    linkRow->setContentsMargins(16, 13, 16, 13);
    auto *link = new common::Label(QString(), theme::font(14.5), [](const QColors &c) { return c.text; });
    link->setObjectName(QStringLiteral("link"));
    link->setWordWrap(true);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _link = link;
    linkRow->addWidget(_link);
    col->addWidget(linkBox);
    col->addSpacing(14);

    // The local pointer is needed because setIconName belongs to FilledButton, while _copy is a
    // plain QAbstractButton.
    auto *copy
            = new common::FilledButton(format::tr(QStringLiteral("Скопировать ссылку"), QStringLiteral("Copy link")));
    copy->setIconName(QStringLiteral("content_copy"));
    copy->setObjectName(QStringLiteral("copy"));
    _copy = copy;
    col->addWidget(_copy);
    col->addSpacing(14);

    auto *note = new Note(format::tr(
            QStringLiteral("Любой, у кого есть эта ссылка или QR-код, сможет вступить. Если ссылка попала не туда — "
                           "замените её: старая перестанет работать."),
            QStringLiteral("Anyone with this link or QR code can join. If it leaks, reset it: the old link stops "
                           "working.")));
    note->setObjectName(QStringLiteral("note"));
    col->addWidget(note);
    col->addSpacing(8);

    _reset = new common::TextButton(format::tr(QStringLiteral("Заменить ссылку"), QStringLiteral("Reset link")),
                                    common::TextButton::Role::Danger);
    _reset->setObjectName(QStringLiteral("reset"));
    col->addWidget(_reset, 0, Qt::AlignHCenter);
    // Takes up the spare height, so the column stays at the top of a page taller than its
    // contents.
    col->addStretch(1);

    // _url is read at the click and not captured here, so after a reset the button copies the new
    // link.
    connect(_copy, &QAbstractButton::clicked, this, [this] {
        common::copyText(this, _url, format::tr(QStringLiteral("Ссылка скопирована"), QStringLiteral("Link copied")));
    });
    connect(_reset, &QAbstractButton::clicked, this, &InviteLinkScreen::askReset);
    // Fills the label, which was created empty; the QR view has the link from its constructor and
    // gets the same value again.
    refresh();
}

QLabel *InviteLinkScreen::linkLabel() const { return _link; }

// Has to be called after a change of _url, since neither widget watches the field.
void InviteLinkScreen::refresh()
{
    // The code, the text and what "Copy link" copies are one value, changed together.
    _qr->setData(_url);
    _link->setText(_url);
}

// Sends nothing itself: resetLink does so after a yes, and cancelling leaves the link and
// _resetting as they were.
void InviteLinkScreen::askReset()
{
    // One reset at a time: two running ones could answer in either order and leave the
    // page showing the link that the later one killed.
    if (_resetting)
        return;
    // The answer may come after the page is destroyed; the pointer is null by then and the
    // callback does nothing.
    QPointer<InviteLinkScreen> self(this);
    common::ConfirmOptions options;
    options.text = format::tr(QStringLiteral("По старой ссылке вступить больше не получится."),
                              QStringLiteral("The old link will stop working."));
    options.danger = true;
    common::confirmThen(this, format::tr(QStringLiteral("Заменить"), QStringLiteral("Reset")),
                        format::tr(QStringLiteral("Заменить ссылку?"), QStringLiteral("Reset the link?")), options,
                        [self](bool confirmed) {
                            // The order matters: self is tested for null before viewAlive and
                            // resetLink use it.
                            if (self && confirmed && common::viewAlive(self))
                                common::Request(self).start(self->resetLink());
                        });
}

// The request's busy callback switches _resetting on and off, so no path in here has to set or
// clear it.
QCoro::Task<> InviteLinkScreen::resetLink()
{
    // Tested again because _resetting is still false while the question is open, so askReset's
    // check cannot rule out a second start. The method is also public and can be called without
    // askReset.
    if (_resetting)
        co_return;
    // The new link is applied while the page is in place, even in a window hidden in the
    // tray meanwhile: the old link is dead on the server either way.
    QCoro::Task<std::optional<QString>> resetting = common::Request(this, _ctx)
                                                            .busy([this](bool on) { _resetting = on; })
                                                            .run(ops::links::resetChatInvite(_ctx.client, _chatId));
    // Awaiting a named task keeps the temporaries of the request chain out of the co_await
    // expression; member_list.cpp notes that GCC 12 destroys those twice.
    const std::optional<QString> url = co_await std::move(resetting);
    // With no link or an empty one the page keeps what it shows, so a blank value never reaches
    // the QR view.
    if (!url || url->isEmpty())
        co_return;
    _url = *url;
    refresh();
}

void InviteLinkScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

// Yields what openPage returns, or an empty std::any when no link came. ctx is taken by value
// because a coroutine outlives the call that starts it, and a reference could dangle after the
// first suspension.
QCoro::Task<std::any> openInviteLink(QWidget *contextWidget, UiContext ctx, qint64 chatId)
{
    QCoro::Task<std::optional<QString>> asking
            = common::Request(contextWidget, ctx).whileVisible().run(ops::links::chatInvite(ctx.client, chatId));
    const std::optional<QString> url = co_await std::move(asking);
    if (!url)
        co_return std::any();
    // A link means the view is still shown.
    QCoro::Task<std::any> opened
            = common::openPage(contextWidget, new InviteLinkScreen(ctx, chatId, *url), kInviteCardHeight);
    co_return co_await std::move(opened);
}

} // namespace details

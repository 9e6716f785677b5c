/*
 * Carries out what the user picks for one or more messages. openMenu() turns the entries of
 * menuPlan() into callbacks that end in run(), which calls the client, the controller, the screen
 * or one of the coroutines here. Those that ask something first open a sheet, dialog or page, wait
 * for its answer, and go on only if there is one and the request still reports itself shown.
 * Sheets answer by closing their route with a value held in a std::any, so the type put in has to
 * be the type cast out. Coroutines take messages by value, because a reference could dangle once
 * they are suspended.
 */
#include "message_actions.h"

#include "chat_screen.h"
#include "message_actions_rules.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/errors.h"
#include "core/ops/messages.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/flows/save_media.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/emoji_panel.h"
#include "ui/widgets/menus.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace conversation::actions {

namespace {

// Needs a living screen; the menu callback checks its QPointer first. Without a client or a
// controller the choice is dropped.
void run(ChatScreen *screen, const MessagePtr &m, MenuEntry entry)
{
    QClient *client = screen->context().client;
    ChatControllerPtr ctl = screen->ctl();
    if (!client || !ctl)
        return;
    switch (entry) {
    case MenuEntry::TryAgain:
        client->retrySend(m);
        break;
    case MenuEntry::CopyText:
        common::copyText(screen, m->text);
        break;
    case MenuEntry::CancelSending:
        client->cancelSend(m);
        break;
    case MenuEntry::Delete:
        // Id 0 marks a message that is still unsent, so there is nothing to remove on the server:
        // it is cancelled at once, without the question del() asks.
        if (m->id == 0)
            client->cancelSend(m);
        else
            common::Request(screen).start(del(screen, {m}));
        break;
    case MenuEntry::Reply:
        ctl->setReply(m);
        screen->focusComposer();
        break;
    case MenuEntry::Edit:
        ctl->setEditing(m);
        break;
    case MenuEntry::Pin:
    case MenuEntry::Unpin: {
        // Both entries share this path. The wanted state is the opposite of the message's state at
        // the click, whichever label was shown: a pinned message sends false.
        const bool pinned = !m->pinned;
        common::Request(screen, client).start(ops::messages::pin(client, m->id, pinned));
        break;
    }
    case MenuEntry::Forward:
        common::Request(screen).start(forward(screen, {m}));
        break;
    case MenuEntry::SaveAs:
        // Only the first item is saved, also when the message holds several.
        if (!m->media.isEmpty())
            common::Request(screen).start(flows::saveMediaFile(screen, screen->context(), m->media.first()));
        break;
    case MenuEntry::Reactions:
        common::Request(screen).start(showReactions(screen, m));
        break;
    case MenuEntry::Select:
        screen->enterSelection(m);
        break;
    }
}

// Shows `route` over the screen's window and waits for its result.
QCoro::Task<std::any> showAndWait(ChatScreen *screen, common::Route *route)
{
    // The callback given to the route and the awaiter below are built on this one state; that is
    // how the value the route closes with reaches the co_await.
    auto state = std::make_shared<common::detail::AnyState>();
    common::showModal(screen, route, common::detail::callbackFor(state));
    common::detail::AnyAwaiter delivered{state};
    co_return co_await delivered;
}

// One row of the who-reacted sheet: avatar, name and the emoji.
class ReactionRow : public QAbstractButton {
public:
    ReactionRow(const UiContext &ctx, const ops::messages::ReactionEntry &e, QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("reaction.") + QString::number(e.userId));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(56);
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(16, 8, 20, 8);
        l->setSpacing(14);
        l->addWidget(shared::Avatar::user(ctx, ctx.user(e.userId), 40));
        // Coloured from the theme when painted: inside the sheet's scroll area a plain
        // label would keep a palette of its own.
        auto *name = new common::Label(ctx.client ? ctx.client->userName(e.userId) : QString(), theme::font(16),
                                       [](const QColors &c) { return c.text; });
        name->setElided(true);
        name->setForegroundRole(QPalette::WindowText); // not the row's button text
        name->setObjectName(QStringLiteral("name"));
        l->addWidget(name, 1);
        auto *emoji = new QLabel(e.emoji);
        // QLabel guesses the format by default; plain text keeps the string from being read as
        // markup.
        emoji->setTextFormat(Qt::PlainText);
        QFont f = theme::font(22);
        f.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")});
        emoji->setFont(f);
        l->addWidget(emoji);
        // The labels cover most of the row; with the mouse passing through them, a click on the
        // name or emoji still reaches the button.
        for (QLabel *label : {static_cast<QLabel *>(name), emoji})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // QAbstractButton leaves painting to its subclasses. Only the hover fill is needed here, since
    // the children draw themselves on top of it.
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !isDown())
            return;
        QPainter p(this);
        p.fillRect(rect(), QColors::of(this).hover);
    }
};

} // namespace

// Reached from the reaction bar and again after the picker sheet closes; without a controller the
// pick is dropped.
void react(ChatScreen *screen, MessagePtr message, QString emoji)
{
    if (!screen->ctl())
        return;
    common::Request(screen, screen->context()).start(ops::messages::react(screen->context().client, message, emoji));
}

void openMenu(ChatScreen *screen, const MessagePtr &message, QPoint globalPos)
{
    const Chat *chat = screen ? screen->chat() : nullptr;
    QClient *client = screen ? screen->context().client : nullptr;
    if (!chat || !message || !client)
        return;
    // The time is read once, as the menu opens. Whether Edit is listed is settled by that moment
    // and not looked at again while the menu stays up.
    const composer::EditClock clock{QDateTime::currentMSecsSinceEpoch(), client->editWindow()};
    const MenuPlan plan = menuPlan(*message, *chat, screen->context().meId(), clock);
    // The callbacks below can outlive the screen, so they hold a guarded pointer and test it
    // before use.
    QPointer<ChatScreen> self(screen);
    QList<menus::MenuAction> items;
    for (MenuEntry e : plan.entries)
        items.append({entryIcon(e), entryLabel(e),
                      [self, message, e] {
                          if (self)
                              run(self, message, e);
                      },
                      entryDanger(e)});
    // Without a reaction bar these options keep their defaults and no callback is set.
    menus::ReactionOptions reactions;
    if (plan.reactionBar) {
        reactions.currentReaction = plan.currentReaction;
        reactions.onReaction = [self, message](const QString &emoji) {
            if (self)
                react(self, message, emoji);
        };
        reactions.onMoreReactions = [self, message] {
            if (self)
                common::Request(self).start(pickReaction(self, message));
        };
    }
    // The position arrives in global coordinates and is passed on in those of the window.
    menus::showContextMenuThen(screen, screen->window()->mapFromGlobal(globalPos), items, reactions, {});
}

// Shows the panel, waits, then hands the pick to react(), so both ways of choosing an emoji send
// the same request.
QCoro::Task<> pickReaction(ChatScreen *screen, MessagePtr message)
{
    const common::Request request(screen);
    QClient *client = screen->context().client;
    auto *content = new QWidget;
    content->setObjectName(QLatin1String(kReactionSheet));
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    auto *panel = new EmojiPanel(emoji::kReactionPanelHeight, client ? client->prefs() : nullptr);
    panel->setFixedHeight(int(emoji::kReactionPanelHeight));
    l->addWidget(panel);
    // The pick closes the sheet with a QString, which the any_cast below expects; any other type
    // would look like a sheet closed without a pick. The panel is the context object, so the
    // connection ends with it.
    QObject::connect(panel, &EmojiPanel::emojiPicked, panel,
                     [panel](const QString &emoji) { common::closeRoute(panel, emoji); });
    const std::any v = co_await showAndWait(screen, new common::SheetRoute(content));
    const QString *emoji = std::any_cast<QString>(&v);
    // Ends here when the sheet closed without a value, the pick is empty or the request no longer
    // reports itself shown. The last test comes before the screen is used again.
    if (!emoji || emoji->isEmpty() || !request.shown())
        co_return;
    react(screen, message, *emoji);
}

// Waits three times: for the list from the server, for the sheet, and for the profile of the user
// whose row was clicked.
QCoro::Task<> showReactions(ChatScreen *screen, MessagePtr message)
{
    // A copy, so the steps after each wait do not have to read the context through the screen
    // again.
    const UiContext ctx = screen->context();
    const common::Request request = common::Request(screen, ctx).whileVisible();
    QCoro::Task<std::optional<QList<ops::messages::ReactionEntry>>> asking
            = request.run(ops::messages::reactions(ctx.client, message->id));
    const std::optional<QList<ops::messages::ReactionEntry>> list = co_await std::move(asking);
    // No value means there was no answer to show. An empty list does have a value and opens a
    // sheet without rows.
    if (!list)
        co_return;
    auto *content = new QWidget;
    content->setObjectName(QLatin1String(kReactionsList));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    for (const ops::messages::ReactionEntry &e : *list) {
        auto *row = new ReactionRow(ctx, e, content);
        // Copied out of the list entry so that the click handler holds a plain id. It has to stay
        // a qint64, the type cast from the sheet's result below.
        const qint64 userId = e.userId;
        QObject::connect(row, &QAbstractButton::clicked, row, [row, userId] { common::closeRoute(row, userId); });
        column->addWidget(row);
    }
    // However many reacted, every row can be reached: the sheet is as tall as the list
    // while the window allows and scrolls beyond that.
    QScrollArea *scroll = common::fitScrollArea(content);
    scroll->setObjectName(QLatin1String(kReactionsScroll));
    const std::any v = co_await showAndWait(screen, new common::SheetRoute(scroll));
    const qint64 *userId = std::any_cast<qint64>(&v);
    if (!userId || !request.shown())
        co_return;
    QCoro::Task<> opening = nav::openUser(screen, ctx, *userId);
    co_await std::move(opening);
}

// When no selected message has text, nothing is copied and the selection stays; otherwise it ends
// after the copy.
void copySelected(ChatScreen *screen)
{
    QClient *client = screen->context().client;
    const QList<MessagePtr> selected = screen->selectedMessages();
    const QString text
            = selectionText(selected, [client](qint64 id) { return client ? client->userName(id) : QString(); });
    if (text.isEmpty())
        return;
    common::copyText(screen, text);
    screen->leaveSelection();
}

// Works out the plan, asks, then sends the ids in one request. The list must hold no null entries.
// An empty list, a missing chat or a missing client ends it before the dialog.
QCoro::Task<> del(ChatScreen *screen, QList<MessagePtr> messages)
{
    const common::Request request(screen, screen->context());
    const Chat *chat = screen->chat();
    QClient *client = screen->context().client;
    if (!chat || messages.isEmpty() || !client)
        co_return;
    const DeletePlan plan = deletePlan(*chat, messages, screen->context().meId());
    common::ConfirmOptions options;
    options.text = plan.text;
    options.danger = true;
    // Shared with the checkbox handler, because the box may be gone with the dialog by the time
    // the flag is read. Without a box it keeps the plan's starting value.
    auto flag = std::make_shared<bool>(plan.forAllStart);
    if (plan.offersBox) {
        auto *box = new QCheckBox(alsoDeleteLabel(client->userName(chat->peerId)));
        box->setObjectName(QLatin1String(kDeleteBox));
        box->setFont(theme::font(15));
        box->setChecked(*flag);
        QObject::connect(box, &QCheckBox::toggled, box, [flag](bool on) { *flag = on; });
        options.extra = box;
    }
    const bool yes = co_await common::confirm(screen, format::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")),
                                              plan.title, options);
    // The wait may have been long, so the controller is tested again. The `chat` pointer from
    // before the dialog is not used past this point; the plan already holds what was needed from
    // it.
    if (!yes || !request.shown() || !screen->ctl())
        co_return;
    QList<qint64> ids;
    for (const MessagePtr &m : std::as_const(messages))
        ids.append(m->id);
    const bool forAll = deleteForAll(plan, *flag);
    // The outcome is not looked at: no later step depends on it, and the selection is not ended
    // here as it is in forward().
    QCoro::Task<bool> deleting
            = request.run(ops::messages::remove(screen->context().client, screen->chatId(), ids, forAll));
    co_await std::move(deleting);
}

QCoro::Task<> forward(ChatScreen *screen, QList<MessagePtr> messages)
{
    const UiContext ctx = screen->context();
    const common::Request request(screen, ctx);
    // Read before the picker opens, so the source stays the chat the messages were taken from.
    const qint64 fromChatId = screen->chatId();
    if (messages.isEmpty())
        co_return;
    const std::any v = co_await pages::open(
            screen, ctx, pages::ChatPicker{format::tr(QStringLiteral("Переслать…"), QStringLiteral("Forward to…"))});
    // Points into `v`, which therefore has to outlive each use of `target`. A picker closed
    // without a chat gives null.
    const Chat *target = std::any_cast<Chat>(&v);
    if (!target || !request.shown())
        co_return;
    const qint64 toChatId = target->id;
    const QList<qint64> ids = forwardIds(messages);
    QCoro::Task<bool> forwarding = request.run(ops::messages::forward(request.client(), fromChatId, toChatId, ids));
    // On failure the selection is kept and no other chat opens.
    if (!co_await std::move(forwarding))
        co_return;
    screen->leaveSelection();
    // A forward into the same chat scrolls to its newest messages; any other target is opened,
    // provided there is a navigator.
    if (toChatId == fromChatId)
        co_await screen->toBottom();
    else if (ctx.nav)
        ctx.nav->openChat(toChatId);
}

void openMedia(ChatScreen *screen, const MessagePtr &message, int index)
{
    if (!screen || !screen->ctl())
        return;
    // The viewer pages through one flat list made from all messages in the window, so the tapped
    // index is translated into a position in that list. Without a result no viewer opens.
    const std::optional<Album> a = album(screen->ctl()->messages(), message, index);
    if (!a)
        return;
    QPointer<ChatScreen> self(screen);
    pages::MediaViewer page;
    page.items = a->items;
    page.initialIndex = a->start;
    page.onForward = [self](MessagePtr m) {
        if (self)
            common::Request(self).start(forward(self, {m}));
    };
    // The delete callback stays unset when there is no chat or the rule refuses it.
    if (const Chat *chat = screen->chat(); chat && viewerOffersDelete(*chat))
        page.onDelete = [self](MessagePtr m) {
            if (self)
                common::Request(self).start(del(self, {m}));
        };
    // Jumps by id within this screen, and only if both the screen and the message still exist.
    page.onShowInChat = [self](MessagePtr m) {
        if (self && m)
            common::Request(self).start(self->jumpTo(m->id));
    };
    pages::show(screen, screen->context(), std::move(page));
}

} // namespace conversation::actions

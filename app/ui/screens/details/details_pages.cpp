/*
 * Connects page descriptions with what shows them. Handlers added as cards build a widget from the
 * ids in the description, while the others get the context widget and show the page themselves.
 * The chat info page draws nothing of its own: it looks the chat up, lets chatInfoPage choose a
 * concrete page, opens that one and hands its result back.
 */
#include "details_pages.h"

#include "chat_details_screen.h"
#include "member_list.h"
#include "user_profile_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/page_registry.h"
#include "ui/screens/details/chat_editor_screen.h"
#include "ui/screens/details/invite_link_screen.h"
#include "ui/screens/details/shared_media_screen.h"
#include "ui/widgets/common.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace details {

namespace {

// The members of a chat on a page of their own.
QWidget *membersPage(const UiContext &ctx, qint64 chatId)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("membersPage"));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const Chat *chat = ctx.client ? ctx.client->chats().find(chatId) : nullptr;
    // A chat the client does not hold still gets a page: its heading comes from a default Chat,
    // and the section is given the id alone.
    col->addWidget(common::pageBar(page, chat ? membersHeading(*chat) : membersHeading(Chat{})));
    auto *section = new MemberSection(ctx, chatId);
    auto *body = new QWidget;
    auto *bl = new QVBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 16);
    bl->addWidget(section);
    // The stretch takes the spare height, so a short list stays at the top.
    bl->addStretch(1);
    col->addWidget(common::plainScrollArea(body), 1);
    common::Request(section).start(section->load(false));
    return page;
}

} // namespace

// The order of the tests matters: a saved chat is caught before its type is looked at, so it opens
// its media even if that type is "private". A profile is opened by the peer's user id, not by the
// chat id. Whatever type is neither goes to the details page.
pages::Page chatInfoPage(const Chat &chat)
{
    if (chat.isSaved())
        return pages::SharedMedia{chat.id};
    if (chat.type == u"private")
        return pages::UserProfile{chat.peerId};
    return pages::ChatDetails{chat.id};
}

void registerPages(pages::Registry &registry)
{
    registry.add<pages::ChatInfo>([](QWidget *context, UiContext ctx, pages::ChatInfo p) -> QCoro::Task<std::any> {
        // This pointer into the client's chats is used only before the co_await; across the
        // suspension only the page value is kept, since the chat may change or go meanwhile.
        const Chat *chat = ctx.client ? ctx.client->chats().find(p.chatId) : nullptr;
        if (!chat)
            co_return std::any{};
        // A named page: GCC 12 destroys temporaries of a co_await expression twice.
        const pages::Page page = chatInfoPage(*chat);
        std::any result = co_await pages::open(context, ctx, page);
        co_return result;
    });
    registry.addCard<pages::ChatDetails>(
            [](UiContext ctx, const pages::ChatDetails &p) { return new ChatDetailsScreen(ctx, p.chatId); });
    registry.addCard<pages::UserProfile>(
            [](UiContext ctx, const pages::UserProfile &p) { return new UserProfileScreen(ctx, p.userId); });
    registry.addCard<pages::Members>([](UiContext ctx, const pages::Members &p) { return membersPage(ctx, p.chatId); });

    registry.addCard<pages::SharedMedia>(
            [](UiContext ctx, const pages::SharedMedia &p) { return new SharedMediaScreen(ctx, p.chatId); });
    // The editor works on the chat as the client holds it when it opens: no chat, no editor.
    registry.addCard<pages::ChatEditor>([](UiContext ctx, const pages::ChatEditor &p) -> QWidget * {
        if (!ctx.client || !ctx.client->chats().find(p.chatId))
            return nullptr;
        // No file chooser is passed, so the photo is picked in the system's dialog.
        return new EditChatScreen(ctx, p.chatId);
    });
    registry.add<pages::InviteLink>([](QWidget *context, UiContext ctx, pages::InviteLink p) {
        return openInviteLink(context, std::move(ctx), p.chatId);
    });
}

} // namespace details

/*
 * Ties each page type of this area to the code that puts it on screen, through the registry passed
 * in. Most entries are plain factories: the registry calls them with the context and the page
 * value, and they return a new widget shown as a pane or a card. The new group flow and the
 * archive are coroutines instead, because they do the opening themselves and finish only when
 * their flow or route does.
 */
#include "chats_pages.h"

#include "chat_picker_screen.h"
#include "chats_screen.h"
#include "my_link_screen.h"
#include "new_chat_screen.h"
#include "new_group_screen.h"
#include "user_picker_screen.h"
#include "welcome_screen.h"

#include "ui/page_registry.h"
#include "ui/widgets/awaiting.h"
#include "ui/widgets/routes.h"

#include <memory>

namespace chats {

void registerPages(pages::Registry &registry)
{
    registry.addPane<pages::ChatList>(
            [](UiContext ctx, const pages::ChatList &) { return new ChatsScreen(ctx, false); });
    registry.addPane<pages::Welcome>([](UiContext ctx, const pages::Welcome &) { return new WelcomeScreen(ctx); });
    registry.addCard<pages::MyLink>(
            [](UiContext ctx, const pages::MyLink &) { return new new_chat::MyLinkScreen(ctx); },
            new_chat::kMyLinkCardHeight);
    registry.addCard<pages::ChatPicker>(
            [](UiContext ctx, const pages::ChatPicker &p) { return new pickers::ChatPickerScreen(ctx, p.title); });
    registry.addCard<pages::UserPicker>(
            [](UiContext ctx, const pages::UserPicker &p) { return new pickers::UserPickerScreen(ctx, p); });
    registry.addCard<pages::NewChat>(
            [](UiContext ctx, const pages::NewChat &) { return new new_chat::NewChatScreen(ctx); });
    registry.addCard<pages::NewChannel>(
            [](UiContext ctx, const pages::NewChannel &) { return new new_chat::NewChannelScreen(ctx); });
    // Two pages one after the other; the flow ends when the picker closes or the form opens.
    registry.add<pages::NewGroup>([](QWidget *context, UiContext ctx, pages::NewGroup) -> QCoro::Task<std::any> {
        co_await new_chat::startNewGroup(context, std::move(ctx));
        co_return std::any();
    });
    // The archive is a page over the list on the stack that holds the list, in both layouts.
    registry.add<pages::Archive>([](QWidget *context, UiContext ctx, pages::Archive) -> QCoro::Task<std::any> {
        common::RouteStack *stack = common::RouteStack::nearest(context);
        // With no route stack around the context there is nowhere to push, so the page ends at
        // once with an empty result.
        if (!stack)
            co_return std::any();
        auto *route = new common::PageRoute(new ChatsScreen(ctx, true));
        // The route's callback and the awaiter are both made from this one state, which is how the
        // result the route reports reaches the coroutine. The callback is set before the push, so
        // it is in place however soon the route closes.
        auto state = std::make_shared<common::detail::AnyState>();
        route->setOnResult(common::detail::callbackFor(state));
        stack->push(route);
        common::detail::AnyAwaiter closed{state};
        co_return co_await closed;
    });
}

} // namespace chats

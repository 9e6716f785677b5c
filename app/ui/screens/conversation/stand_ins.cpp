/*
 * Builds a popup menu for one message, with a reply entry when the chat accepts sending and a copy
 * entry when the message has text, and shows it without blocking.
 */
#include "stand_ins.h"

#include "core/client.h"
#include "core/format.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

namespace conversation {

void messageMenuStandIn(ChatScreen *screen, const MessagePtr &message, QPoint globalPos)
{
    auto *menu = new QMenu(screen);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ChatScreen> self(screen);
    if (screen->chat() && screen->chat()->canSend())
        menu->addAction(format::tr(QStringLiteral("Ответить"), QStringLiteral("Reply")), screen, [self, message] {
            if (self && self->ctl())
                self->ctl()->setReply(message);
        });
    if (!message->text.isEmpty())
        menu->addAction(format::tr(QStringLiteral("Копировать текст"), QStringLiteral("Copy text")), screen,
                        [message] { QApplication::clipboard()->setText(message->text); });
    // A menu that is never shown is never closed, so WA_DeleteOnClose would not free it; it is
    // deleted here.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPos);
}

} // namespace conversation

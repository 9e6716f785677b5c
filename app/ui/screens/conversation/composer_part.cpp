/*
 * Hosts a Composer in a plain widget and joins its signals to the attachment flow and to the
 * wiring's callbacks. Attach requests and pasted media each start a spawned task and share one
 * closing step, which clears the reply target and then calls onSent. A text sent from the field
 * calls onSent alone. Files dropped on the screen go around the composer, but end in the same way,
 * by clearing the reply and scrolling down.
 */
#include "composer_part.h"

#include "attach.h"
#include "composer.h"

#include "core/app.h"

#include <QPointer>
#include <QVBoxLayout>

namespace conversation {

namespace {

class ComposerPart : public QWidget, public ComposerSlot {
public:
    explicit ComposerPart(const ComposerWiring &w)
    {
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        composer = new Composer(w.ctx, w.ctl, this);
        col->addWidget(composer);

        // After a send from the preview: the reply is done with, the list goes to the end.
        const ChatControllerPtr ctl = w.ctl;
        const std::function<void()> onSent = w.onSent;
        // Holds its own copies of the controller and callback rather than this, so it can still
        // run once the part is gone.
        attach::AfterSend afterSend = [ctl, onSent] {
            if (ctl)
                ctl->setReply(nullptr);
            if (onSent)
                onSent();
        };
        const UiContext ctx = w.ctx;
        const qint64 chatId = w.chatId;
        connect(composer, &Composer::attachRequested, this, [this, ctx, chatId, ctl, afterSend] {
            app::spawn(QStringLiteral("attach"), attach::attachTo(this, ctx, chatId, afterSend, ctl->replyTo));
        });
        connect(composer, &Composer::mediaPasted, this,
                [this, ctx, chatId, ctl, afterSend](const QList<attach::PreparedMedia> &items) {
                    app::spawn(QStringLiteral("attach"),
                               attach::previewAndSend(this, ctx, chatId, items, afterSend, ctl->replyTo));
                });
        connect(composer, &Composer::sent, this, [onSent] {
            if (onSent)
                onSent();
        });
    }

    bool handleBack() override { return composer && composer->handleBack(); }
    void focusInput() override
    {
        if (composer)
            composer->focusInput();
    }

    // Turns null when the composer is destroyed; back is then not handled and focus requests do
    // nothing.
    QPointer<Composer> composer;
};

} // namespace

QWidget *makeComposer(const ComposerWiring &wiring) { return new ComposerPart(wiring); }

void sendDroppedPaths(ChatScreen *screen, QStringList paths, MessagePtr replyTo)
{
    if (!screen || !screen->ctl())
        return;
    // The screen may close before the files are sent: the reply is still cleared through ctl, and
    // only the scroll is skipped.
    QPointer<ChatScreen> self(screen);
    const ChatControllerPtr ctl = screen->ctl();
    attach::AfterSend afterSend = [self, ctl] {
        ctl->setReply(nullptr);
        if (self)
            app::spawn(QStringLiteral("chat"), self->toBottom());
    };
    app::spawn(QStringLiteral("attach"), attach::sendPaths(screen, screen->context(), screen->chatId(), paths,
                                                           afterSend, replyTo));
}

Composer *composerOf(QWidget *part)
{
    // Null, or a widget of another class, gives null here.
    auto *p = dynamic_cast<ComposerPart *>(part);
    return p ? p->composer.data() : nullptr;
}

} // namespace conversation

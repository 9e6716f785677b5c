/*
 * Builds the callbacks through which a voice recording reaches the rest of the app: making a
 * recorder and a file, stopping playback, the typing notice, sending and toasts. The chat id is
 * read once up front, while the send callback shares ownership of the controller and asks it for
 * the reply only when the note goes.
 */
#include "core/chat_controller.h"
#include "core/client.h"
#include "core/media_prep.h"
#include "ui/screens/conversation/voice_recording.h"
#include "ui/ui_context.h"
#include "ui/widgets/toasts.h"
#include "ui/widgets/voice_player.h"

#include <QPointer>
#include <QWidget>

namespace voice_recording {

VoiceRecording::Services chatServices(const UiContext &ui, std::shared_ptr<ChatController> ctl, QWidget *view,
                                      std::function<void()> onSent,
                                      std::function<std::unique_ptr<AudioRecorder>()> makeRecorder)
{
    QClient *client = ui.client;
    const qint64 chatId = ctl->chatId();
    // Turns null when the view is destroyed. The toast and onSent are then skipped, but a note can
    // still be sent.
    QPointer<QWidget> shown(view);
    VoiceRecording::Services s;
    s.makeRecorder = makeRecorder ? std::move(makeRecorder)
                                  : [] { return std::unique_ptr<AudioRecorder>(std::make_unique<VoiceRecorder>()); };
    s.stopPlayback = [] { VoicePlayer::instance().stop(); };
    s.newVoiceFile = [client]() -> QCoro::Task<QString> {
        if (!client)
            throw std::runtime_error("no client");
        MediaPrep prep(client->dataDir(), client->maxFileSize());
        const QString path = co_await prep.newVoiceFile();
        co_return path;
    };
    s.sendTyping = [client, chatId](const QString &action) {
        if (client)
            client->sendTyping(chatId, action);
    };
    s.send = [client, ctl, shown, onSent = std::move(onSent)](const OutgoingMedia &note) {
        if (!client)
            return;
        QClient::Outgoing content;
        content.media = {note};
        // The reply is read here before the next line clears it; in the other order the note would
        // go without it.
        client->send(ctl->chatId(), ctl->replyTo(), content);
        ctl->setReply(nullptr);
        // A voice note goes without the sending sound.
        if (shown && onSent)
            onSent();
    };
    s.toast = [shown](const QString &text) {
        if (shown && shown->isVisible())
            common::toast(shown, text);
    };
    return s;
}

} // namespace voice_recording

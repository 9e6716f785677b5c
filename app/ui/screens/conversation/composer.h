#pragma once
// The composer: the panel at the bottom of a conversation in which the user writes.
// It shows the reply or edit bar, the emoji toggle with its panel, the message field,
// the attach button and one round action button (save, send or record). It sends texts
// (split into parts when long) and edits through the client, keeps the chat's draft and
// the typing notice in step with the field, and takes a draft another device saved.
//
// How the conversation screen hosts it (composer_host.cpp does this for ChatScreen):
//   auto *composer = new Composer(ui, controller, bottomArea);
//   connect(composer, &Composer::attachRequested, …)  -> attach::attachTo(…, controller->replyTo())
//   connect(composer, &Composer::mediaPasted, …)      -> attach::previewAndSend(…, items, …)
//   connect(composer, &Composer::sent, …)             -> scroll to the newest message
//   The microphone button records a voice note itself (voiceRecording()), showing the
//   recording row in place of the input row until the note is sent or discarded.
//   The emoji toggle opens the emoji panel under the bar (setEmojiPanel replaces it).
//   back:   if (composer->handleBack()) return;
//   reply:  controller->setReply(m); composer->focusInput();
//   edit:   controller->setEditing(m);                // the composer fills the field
// The reply and edit targets live on the ChatController; the composer follows its
// changed() signal. It never talks to the server except through the client and the
// controller.

#include "core/chat_controller.h"
#include "ui/screens/conversation/attach.h"
#include "ui/screens/conversation/composer_rules.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <memory>

class AudioRecorder;
class QLabel;
class VoiceRecording;
class QVariantAnimation;

namespace composer {
class ContextBar;
class ActionButton;
} // namespace composer
namespace common {
class IconButton;
}

// What the composer shows, readable by the screen and tests.
struct ComposerState {
    bool emojiOpen = false;
    bool hasText = false;   // the text is not blank
    MessagePtr shownEdit;   // the edit target the field was last filled from; null while not editing
    bool recording = false; // a recording row stands in for the input row
};

// The message field: a plain-text field that makes every paste go through one place
// and lets dropped files through to the page under it.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget *parent = nullptr);
    // Called with every key press first; true when the composer took it.
    std::function<bool(QKeyEvent *)> keyHandler;

    // Lines the field grows to show (1 to 10) and its height for that many.
    int visibleLines() const;
    int heightForLines(int lines) const;

Q_SIGNALS:
    // A paste held local files (then no text was inserted) or an image.
    void pasted(QStringList paths, QByteArray png);
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

class Composer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmojiPanelHeight = 310;

    // `controller` is the chat's message window; the chat is read from the client at
    // each use. Fills the field from the edit target or the chat's draft without saving
    // a draft or sending a typing notice.
    Composer(UiContext ui, std::shared_ptr<ChatController> controller, QWidget *parent = nullptr);
    // Saves the field as the draft (no reply id) unless an edit is shown.
    ~Composer() override;

    const ComposerState &state() const { return _state; }
    qint64 chatId() const { return _ctl->chatId(); }
    ChatController *controller() const { return _ctl.get(); }
    ComposerField *field() const { return _field; }

    // Keyboard focus to the message field.
    void focusInput();
    // Closes the emoji panel when it is open (true); else false and nothing changes.
    bool handleBack();
    // Inserts `text` in place of the selection and keeps the focus (the emoji panel).
    void insertText(const QString &text);
    // The panel the emoji toggle shows (owned from now on); without one, the first
    // opening makes the emoji panel, whose picks go in at the cursor.
    void setEmojiPanel(QWidget *panel);
    QWidget *emojiPanel() const { return _emojiPanel; }
    // A row (owned from now on) shown in place of the input row while a recording runs;
    // null brings the input row back and deletes the row given before.
    void setRecordingRow(QWidget *row);
    // The voice recording the microphone button starts; it ends with the composer.
    VoiceRecording *voiceRecording() const { return _voice; }
    // What records the notes; by default the system's audio input. Takes effect at the
    // first recording.
    void setRecorderFactory(std::function<std::unique_ptr<AudioRecorder>()> make) { _makeRecorder = std::move(make); }

    // Sends the field's text or saves the edit (the action button and the keys run it).
    QCoro::Task<> send();
    // The key handler of the field; public for the table tests.
    bool handleKey(QKeyEvent *e);
    // The action button's kind: "save", "send" or "mic".
    QString actionKind() const;

Q_SIGNALS:
    // The attach button: the screen opens the file dialog for this chat.
    void attachRequested();
    // Files or an image were pasted and prepared: the screen shows the send preview.
    void mediaPasted(QList<attach::PreparedMedia> items);
    // A text went to the client: the screen scrolls to the newest message.
    void sent();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // The focus a new composer takes: the field's, unless another field has it.
    void focusOnOpen();
    void build();
    void onText();
    void onCtl();
    void onRemoteDraft();
    void onRecording();
    void refresh();
    void toggleEmoji();
    void insertNewLine();
    void adjustHeight();
    void setFieldText(const QString &text);
    QCoro::Task<> takePasted(QStringList paths, QByteArray png);
    composer::EditClock editClock() const;
    std::optional<Chat> chat() const;

    UiContext _ui;
    std::shared_ptr<ChatController> _ctl;
    ComposerState _state;

    composer::ContextBar *_bar = nullptr;
    QWidget *_emojiSlot = nullptr;
    QWidget *_emojiPanel = nullptr;
    QWidget *_emojiLine = nullptr;
    QWidget *_inputRow = nullptr;
    QPointer<QWidget> _recordingRow;
    VoiceRecording *_voice = nullptr;
    std::function<std::unique_ptr<AudioRecorder>()> _makeRecorder;
    QWidget *_fieldArea = nullptr;
    common::IconButton *_emojiButton = nullptr;
    ComposerField *_field = nullptr;
    common::IconButton *_attachButton = nullptr;
    QWidget *_attachGap = nullptr;
    composer::ActionButton *_action = nullptr;
};

/*
 * Lets the user write, edit and send a chat's messages, with an emoji panel, voice recording and
 * pasted media around one growing text field. The reply and edit targets live in the shared
 * controller: user actions change them there, and its signals lead through onCtl and refresh back
 * to the widgets. Typing goes through onText, which updates the action button and passes typing
 * notices and drafts to the client. Keys reach handleKey before the field sees them, and both
 * Enter and the action button end in send. The draft is flushed when the field loses focus and
 * when the composer is destroyed.
 */
#include "composer.h"

#include "composer_parts.h"
#include "voice_recording.h"
#include "voice_recording_row.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/ops/messages.h"
#include "core/prefs.h"
#include "ui/theme.h"
#include "ui/widgets/emoji_panel.h"
#include "ui/widgets/common.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Focuses the composer's field after it is first shown, then goes.
class FocusWhenShown : public QObject {
public:
    FocusWhenShown(QObject *parent, std::function<void()> focus) : QObject(parent), _focus(std::move(focus)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Runs once: the filter removes itself at the first show. The focus call is posted, so the
        // show is finished before it runs, and the timer holds its own copy of the function, which
        // therefore outlives this object. Returning false lets the field get the event too.
        if (e->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this->parent(), _focus);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> _focus;
};

constexpr int kEmojiPrepareMs = 200; // after the conversation has painted
// The field grows up to this many lines and scrolls beyond it.
constexpr int kMaxLines = 10;
constexpr int kFieldVerticalPadding = 12; // inside the 46 px field area, above and below the text
constexpr int kFieldMinHeight = 46;
constexpr qreal kTextPx = 16;

// The local files a drop or paste carries.
QStringList localFiles(const QMimeData *data)
{
    QStringList out;
    if (!data || !data->hasUrls())
        return out;
    for (const QUrl &url : data->urls()) {
        // Web links are URLs too but not local files; they are skipped, so pasting one still
        // inserts its text.
        if (url.isLocalFile())
            out.append(url.toLocalFile());
    }
    return out;
}

// Encodes the picture on the clipboard as PNG. Missing data, no picture and one that does not
// convert to a QImage all give an empty array, which is what the caller tests.
QByteArray pngOf(const QMimeData *data)
{
    if (!data || !data->hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The rounded field area the emoji toggle, the field and the attach button sit in.
class FieldArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColors::of(this).inputFill);
        // 23 is half of the 46 px minimum height, so a one-line area has fully round ends; a
        // taller one keeps the same corners.
        p.drawRoundedRect(QRectF(rect()), 23, 23);
    }
};

// The composer's own background with the divider line on top.
class Line : public QWidget {
public:
    explicit Line(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColors::of(this).divider); }
};

} // namespace

// ---- ComposerField ----

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent)
{
    // The style sheet below selects the field by this name, so the two must change together.
    setObjectName(QStringLiteral("qvComposerField"));
    setFrameShape(QFrame::NoFrame);
    setFont(theme::font(kTextPx));
    setPlaceholderText(format::tr(QStringLiteral("Сообщение"), QStringLiteral("Message")));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves the focus on instead of typing a tab character.
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The field area draws the fill; the application's field padding would squeeze the text.
    setStyleSheet(QStringLiteral("#qvComposerField, #qvComposerField:focus { background: transparent; border: none;"
                                 " border-radius: 0; padding: 0; }"));
    // heightForLines counts nothing but the lines and 2 px, so the document may not add a margin
    // of its own.
    document()->setDocumentMargin(0);
}

// Counts lines as wrapped on screen, not paragraphs: one paragraph wrapped into 3 lines and a
// short one give 4. A block that is not laid out yet counts as one line, and the result stays
// between 1 and kMaxLines, so 14 lines give 10.
int ComposerField::visibleLines() const
{
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    return std::clamp(lines, 1, kMaxLines);
}

int ComposerField::heightForLines(int lines) const
{
    const qreal spacing = QFontMetricsF(font()).lineSpacing();
    // Rounded up once for the whole height, not per line: 2 lines at a spacing of 18.75 make 37.5,
    // so 38, and 40 with the 2 spare pixels.
    return int(std::ceil(lines * spacing)) + 2;
}

void ComposerField::focusOutEvent(QFocusEvent *e)
{
    QPlainTextEdit::focusOutEvent(e);
    Q_EMIT focusLost();
}

void ComposerField::keyPressEvent(QKeyEvent *e)
{
    // A key the handler takes does not reach the text field; without a handler the field behaves
    // as usual.
    if (keyHandler && keyHandler(e))
        return;
    QPlainTextEdit::keyPressEvent(e);
}

void ComposerField::insertFromMimeData(const QMimeData *source)
{
    // Every paste comes here (keys, Shift+Insert, the context menu). A file list also
    // reads as "file:///…" text, which must not land in the field.
    const QStringList files = localFiles(source);
    if (!files.isEmpty()) {
        Q_EMIT pasted(files, {});
        return;
    }
    // A clipboard can hold both text and a picture, and then both are used: the text goes into the
    // field without formatting, the picture out through pasted. A single pasted signal carries
    // either files or a picture, with the other argument empty.
    const QByteArray png = pngOf(source);
    if (source && source->hasText())
        insertPlainText(source->text());
    if (!png.isEmpty())
        Q_EMIT pasted({}, png);
}

// Files dropped on the field are the conversation page's: the events go on to it.
void ComposerField::dragEnterEvent(QDragEnterEvent *e)
{
    if (!localFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(e);
}

void ComposerField::dragMoveEvent(QDragMoveEvent *e)
{
    // The same test as on entering, so that file drags go to the parent widget all the way while
    // dragged text is still handled by the field.
    if (!localFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    QPlainTextEdit::dragMoveEvent(e);
}

void ComposerField::dropEvent(QDropEvent *e)
{
    // The base class would hand the drop to insertFromMimeData, and the files would be reported as
    // a paste.
    if (!localFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(e);
}

// ---- Composer ----

Composer::Composer(UiContext ui, std::shared_ptr<ChatController> controller, QWidget *parent)
    : QWidget(parent), _ui(ui), _ctl(std::move(controller))
{
    setObjectName(QStringLiteral("qvComposer"));
    setAutoFillBackground(false);
    // Comes first, since the connections and the filling below need the widgets it makes.
    build();

    // A child, so that it goes after the draft is saved: a running recording is then
    // discarded (file deleted, "cancel" sent).
    _voice = new VoiceRecording(voice_recording::chatServices(
                                        _ui, _ctl, this, [this] { Q_EMIT sent(); },
                                        [this] {
                                            // The factory is looked up when a recorder is asked
                                            // for, so one set after construction is still used.
                                            return _makeRecorder
                                                    ? _makeRecorder()
                                                    : std::unique_ptr<AudioRecorder>(std::make_unique<VoiceRecorder>());
                                        }),
                                {}, this);
    connect(_voice, &VoiceRecording::changed, this, &Composer::onRecording);

    _field->keyHandler = [this](QKeyEvent *e) { return handleKey(e); };
    // The bar shows the reply or edit target, and the names of the chat's people.
    connect(_ctl.get(), &ChatController::composingChanged, this, &Composer::onCtl);
    connect(_ctl.get(), &ChatController::chatChanged, this, &Composer::onCtl);
    connect(&_ctl->draft(), &DraftValue::changed, this, &Composer::onRemoteDraft);
    connect(_field, &ComposerField::pasted, this, [this](QStringList paths, QByteArray png) {
        common::Request(this).start(takePasted(std::move(paths), std::move(png)));
    });

    // The field is filled before the text listener is attached: the start saves no
    // draft and sends no typing notice.
    _state.shownEdit = _ctl->editing();
    QString start;
    if (_state.shownEdit) {
        start = format::toMarkup(_state.shownEdit->text, _state.shownEdit->entities);
    } else if (const std::optional<Chat> c = chat(); c && c->draft) {
        start = c->draft->text;
    }
    _field->setPlainText(start);
    _field->moveCursor(QTextCursor::End);
    // Set by hand, because onText is not connected yet and the first refresh needs it for the
    // action button.
    _state.hasText = !composer::isBlank(start);
    connect(_field, &QPlainTextEdit::textChanged, this, &Composer::onText);
    // The draft typed so far is kept once the user turns to something else.
    connect(_field, &ComposerField::focusLost, this, [this] {
        if (_ui.client)
            _ui.client->flushDraft(_ctl->chatId());
    });
    refresh();
    // The field takes the focus once it shows (at once, or when a composer built before
    // its screen is shown), unless the user is typing in another field by then: the
    // chat's search, opened in the same moment, keeps it.
    QTimer::singleShot(0, this, [this] { focusOnOpen(); });
    _field->installEventFilter(new FocusWhenShown(_field, [self = QPointer<Composer>(this)] {
        if (self)
            self->focusOnOpen();
    }));
    // The emoji table is tested against the fonts on a worker thread (about a second), and
    // the first screen of the panel drawn there at this composer's width; started with the
    // first conversation, both are ready when the panel first opens.
    QTimer::singleShot(kEmojiPrepareMs, this, [this] {
        EmojiPanel::prepare(this, _ui.client ? _ui.client->prefs() : nullptr, kEmojiPanelHeight);
    });
}

Composer::~Composer()
{
    // The controller is shared and may live on, and saving below can change the draft. Cutting the
    // signals first keeps them from reaching a composer that is being destroyed.
    disconnect(_ctl.get(), nullptr, this, nullptr);
    disconnect(&_ctl->draft(), nullptr, this, nullptr);
    // In edit mode the field holds the edited message's text, which must not replace the chat's
    // draft.
    if (!_state.shownEdit && _ui.client)
        _ui.client->saveDraft(_ctl->chatId(), _field->toPlainText(), 0);
    // Leaving the chat keeps its draft now, so the chat list shows it at once.
    if (_ui.client)
        _ui.client->flushDraft(_ctl->chatId());
}

// Stacks, from the top, a divider, the reply or edit bar, the emoji slot with its own line, and
// the input row. setRecordingRow relies on this being a QVBoxLayout with the input row directly in
// it.
void Composer::build()
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new Line(this));

    _bar = new composer::ContextBar(this);
    connect(_bar, &composer::ContextBar::closeClicked, this, [this] {
        // Editing is tested first, in the same order as refresh() picks what the bar shows, so the
        // button closes what the user sees.
        if (_ctl->editing())
            _ctl->setEditing(nullptr);
        else
            _ctl->setReply(nullptr);
    });
    col->addWidget(_bar);

    _emojiSlot = new QWidget(this);
    _emojiSlot->setObjectName(QStringLiteral("qvComposerEmojiSlot"));
    _emojiSlot->setFixedHeight(kEmojiPanelHeight);
    auto *slotLayout = new QVBoxLayout(_emojiSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_emojiSlot);
    _emojiLine = new Line(this);
    col->addWidget(_emojiLine);

    _inputRow = new QWidget(this);
    _inputRow->setObjectName(QStringLiteral("qvComposerInputRow"));
    auto *row = new QHBoxLayout(_inputRow);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(7);

    _fieldArea = new FieldArea();
    _fieldArea->setMinimumHeight(kFieldMinHeight);
    auto *area = new QHBoxLayout(_fieldArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    _emojiButton = new common::IconButton(QStringLiteral("sentiment_satisfied_alt"),
                                          format::tr(QStringLiteral("Эмодзи"), QStringLiteral("Emoji")));
    _emojiButton->setObjectName(QStringLiteral("qvComposerEmoji"));
    _emojiButton->setFixedSize(46, 46);
    // The colour depends on emojiOpen, which the button cannot watch, so refresh() asks it to
    // repaint.
    _emojiButton->setIconRole([this](const QColors &c) { return _state.emojiOpen ? c.accent : c.textSecondary; });
    connect(_emojiButton, &QAbstractButton::clicked, this, &Composer::toggleEmoji);
    _field = new ComposerField();
    _field->setContentsMargins(0, 0, 0, 0);
    _attachButton = new common::IconButton(QStringLiteral("attach_file"),
                                           format::tr(QStringLiteral("Прикрепить"), QStringLiteral("Attach")));
    _attachButton->setObjectName(QStringLiteral("qvComposerAttach"));
    _attachButton->setFixedSize(46, 46);
    connect(_attachButton, &QAbstractButton::clicked, this, &Composer::attachRequested);
    // Takes the attach button's place during an edit, to keep the text off the round end of the
    // area; refresh() shows one or the other.
    _attachGap = new QWidget();
    _attachGap->setFixedWidth(12);
    // The buttons stay at the bottom, level with the last line, while the field grows upwards.
    area->addWidget(_emojiButton, 0, Qt::AlignBottom);
    area->addWidget(_field, 1, Qt::AlignVCenter);
    area->addWidget(_attachButton, 0, Qt::AlignBottom);
    area->addWidget(_attachGap);
    row->addWidget(_fieldArea, 1);

    _action = new composer::ActionButton();
    connect(_action, &QAbstractButton::clicked, this, [this] {
        // The kind is read at the click. Both "send" and "save" lead to send(), which tells them
        // apart by the controller's edit target.
        if (_action->kind() == u"mic") {
            common::Request(this).start(_voice->startRecording());
        } else
            common::Request(this).start(send());
    });
    row->addWidget(_action, 0, Qt::AlignBottom);
    col->addWidget(_inputRow);

    // The document's size also changes when the text wraps anew at another width, so this covers
    // more than typing. The direct call below sets the first height.
    connect(_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &Composer::adjustHeight);
    adjustHeight();
}

void Composer::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), QColors::of(this).surface); }

// Returns a copy, so the result does not depend on the client's list staying as it is. Empty
// without a client or when the chat is not in the list.
std::optional<Chat> Composer::chat() const
{
    if (!_ui.client)
        return std::nullopt;
    const Chat *c = _ui.client->chats().find(_ctl->chatId());
    return c ? std::optional<Chat>(*c) : std::nullopt;
}

composer::EditClock Composer::editClock() const
{
    composer::EditClock clock;
    clock.nowMs = QDateTime::currentMSecsSinceEpoch();
    if (_ui.client)
        clock.editWindowSecs = _ui.client->editWindow();
    return clock;
}

// An edit shows "save" even when the field is blank; otherwise a blank field offers the
// microphone.
QString Composer::actionKind() const
{
    if (_state.shownEdit)
        return QStringLiteral("save");
    return _state.hasText ? QStringLiteral("send") : QStringLiteral("mic");
}

// Derives the look of the widgets from the controller and _state, so it can be called after any
// change. The bar reads the controller while the buttons read shownEdit, which is why onCtl brings
// shownEdit up to date before calling this. An edit hides a reply that is set at the same time.
void Composer::refresh()
{
    const bool editing = bool(_ctl->editing());
    if (editing) {
        _bar->set(QStringLiteral("edit"),
                  format::tr(QStringLiteral("Изменение сообщения"), QStringLiteral("Editing message")),
                  _ctl->editing()->text);
    } else if (const MessagePtr &reply = _ctl->replyTo()) {
        QClient *client = _ui.client;
        const format::NameFn nameOf = [client](qint64 id) { return client ? client->userName(id) : QString(); };
        _bar->set(QStringLiteral("reply"), nameOf(reply->senderId), format::messagePreview(*reply, nameOf));
    }
    _bar->setVisible(editing || _ctl->replyTo());
    _emojiSlot->setVisible(_state.emojiOpen);
    _emojiLine->setVisible(_state.emojiOpen);
    _attachButton->setVisible(!_state.shownEdit);
    _attachGap->setVisible(bool(_state.shownEdit));
    _action->setKind(actionKind());
    _emojiButton->update();
}

// Fits the field to its wrapped lines and the area around it to the field. At a line spacing of
// 19, one line gives a field of 21 and 21 + 24 - 2 = 43, so the area keeps its 46; two lines give
// 40 and an area of 62. The 2 taken off are the spare pixels heightForLines added. Setting the
// height only when it differs avoids needless layout passes.
void Composer::adjustHeight()
{
    const int h = _field->heightForLines(_field->visibleLines());
    if (_field->height() != h) {
        _field->setFixedHeight(h);
        _fieldArea->setMinimumHeight(std::max(kFieldMinHeight, h + kFieldVerticalPadding * 2 - 2));
    }
    // Below the limit the bar is off, so it cannot take width from the text and wrap it anew.
    _field->setVerticalScrollBarPolicy(_field->visibleLines() >= kMaxLines ? Qt::ScrollBarAsNeeded
                                                                           : Qt::ScrollBarAlwaysOff);
}

void Composer::focusOnOpen()
{
    if (!_field)
        return;
    QWidget *current = _field->window()->focusWidget();
    // A window remembers its focus widget even while inactive, so hasFocus() is needed to tell
    // that the user is really there. Focus on a button or a list does not count as typing, and the
    // composer takes it over.
    const bool typingElsewhere = current && current != _field && current->hasFocus()
            && (qobject_cast<QLineEdit *>(current) || qobject_cast<QPlainTextEdit *>(current)
                || qobject_cast<QTextEdit *>(current));
    if (!typingElsewhere)
        focusInput();
}

void Composer::focusInput()
{
    // While the field is hidden nothing is done; FocusWhenShown asks again at the first show.
    if (_field && _field->isVisible())
        _field->setFocus(Qt::OtherFocusReason);
}

// True means the back action was used up by closing the emoji panel. Escape comes here too,
// through handleKey.
bool Composer::handleBack()
{
    if (!_state.emojiOpen)
        return false;
    _state.emojiOpen = false;
    refresh();
    return true;
}

void Composer::insertText(const QString &text)
{
    _field->insertPlainText(text);
    // Picking an emoji can move the focus to the panel; it returns here so that typing goes on.
    _field->setFocus(Qt::OtherFocusReason);
}

// The slot becomes the panel's parent and so its owner. A panel that is replaced is deleted from
// the event loop, passing the same one again keeps it, and null leaves the slot empty.
void Composer::setEmojiPanel(QWidget *panel)
{
    if (_emojiPanel && _emojiPanel != panel)
        _emojiPanel->deleteLater();
    _emojiPanel = panel;
    if (panel) {
        panel->setParent(_emojiSlot);
        _emojiSlot->layout()->addWidget(panel);
        panel->show();
    }
}

void Composer::setRecordingRow(QWidget *row)
{
    if (_recordingRow && _recordingRow != row)
        _recordingRow->deleteLater();
    _recordingRow = row;
    _state.recording = row != nullptr;
    if (row) {
        row->setParent(this);
        // The row goes in at the input row's index and the input row is then hidden, so the
        // recording appears in its place. With null the input row comes back first, because
        // focusInput needs a visible field.
        static_cast<QVBoxLayout *>(layout())->insertWidget(layout()->indexOf(_inputRow), row);
        row->show();
    }
    _inputRow->setVisible(!row);
    if (!row)
        focusInput();
}

void Composer::onRecording()
{
    // Compares the recording with the row on screen, so a change that neither starts nor ends a
    // recording leaves the row alone.
    if (_voice->recording() == bool(_recordingRow))
        return;
    if (!_voice->recording()) {
        setRecordingRow(nullptr);
        return;
    }
    // The input row's margins, so that the two rows take the same place.
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("qvComposerRecordingRow"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(8, 7, 8, 7);
    row->addWidget(new VoiceRecordingRow(_voice));
    setRecordingRow(holder);
}

void Composer::toggleEmoji()
{
    // The panel is made when first opened: its drawing test of the emoji font takes a while.
    if (!_emojiPanel) {
        auto *panel = new EmojiPanel(kEmojiPanelHeight, _ui.client ? _ui.client->prefs() : nullptr);
        panel->setObjectName(QStringLiteral("qvComposerEmojiPanel"));
        connect(panel, &EmojiPanel::emojiPicked, this, &Composer::insertText);
        setEmojiPanel(panel);
    }
    _state.emojiOpen = !_state.emojiOpen;
    refresh();
    _field->setFocus(Qt::OtherFocusReason);
}

void Composer::insertNewLine()
{
    // Qt's own field inserts U+2028 for Shift+Enter and nothing for Ctrl or Alt+Enter.
    _field->textCursor().insertText(QStringLiteral("\n"));
    _field->ensureCursorVisible();
    _field->setFocus(Qt::OtherFocusReason);
}

bool Composer::handleKey(QKeyEvent *e)
{
    // Enter sends unless the preferences can be read and say otherwise.
    const bool enterSends = !_ui.client || !_ui.client->prefs() || _ui.client->prefs()->enterSends();
    composer::KeyContext ctx;
    ctx.enterSends = enterSends;
    ctx.editing = bool(_ctl->editing());
    ctx.replying = bool(_ctl->replyTo());
    ctx.emojiOpen = _state.emojiOpen;
    ctx.fieldEmpty = _field->document()->isEmpty();
    MessagePtr last;
    // The search for the last editable message runs only for Up in an empty field outside an edit,
    // not at each key press. The message found here is the one EditLast opens below.
    if (e->key() == Qt::Key_Up && ctx.fieldEmpty && !ctx.editing) {
        if (const std::optional<Chat> c = chat())
            last = composer::lastEditable(_ctl->messages(), *c, _ui.meId(), editClock());
        ctx.hasEditable = bool(last);
    }
    composer::KeyInput key{e->key(), e->modifiers(), e->type() == QEvent::KeyPress, e->isAutoRepeat()};
    switch (composer::keyAction(key, ctx)) {
    case composer::KeyAction::PassOn:
        // The text field would otherwise get the key. Returning true skips its handling, and the
        // ignored event goes on to the parent widget.
        if (e->key() == Qt::Key_Escape) {
            e->ignore(); // on to the screen
            return true;
        }
        return false;
    case composer::KeyAction::Send:
        common::Request(this).start(send());
        return true;
    case composer::KeyAction::NewLine:
        insertNewLine();
        return true;
    case composer::KeyAction::EndEdit:
        _ctl->setEditing(nullptr);
        return true;
    case composer::KeyAction::EndReply:
        _ctl->setReply(nullptr);
        return true;
    case composer::KeyAction::CloseEmoji:
        handleBack();
        return true;
    case composer::KeyAction::EditLast:
        _ctl->setEditing(last);
        return true;
    }
    return false;
}

// Saves the edit if one is open, otherwise sends the text as one or more messages. The controller
// is held by a shared pointer of its own, since the composer may be closed while an edit is being
// saved.
QCoro::Task<> Composer::send()
{
    const common::Request request(this, _ui);
    std::shared_ptr<ChatController> ctl = _ctl;
    QClient *client = request.client();
    const QString typed = _field->toPlainText();
    if (composer::isBlank(typed) || !client)
        co_return;
    // Parsing can leave no text even when the field was not blank, so emptiness is tested again.
    const format::ParsedText parsed = format::parseMarkup(typed);
    if (parsed.text.isEmpty())
        co_return;

    if (MessagePtr target = ctl->editing()) {
        // An unchanged message needs no request; the edit mode just ends.
        if (!composer::editUnchanged(*target, parsed.text, parsed.entities)) {
            auto saving
                    = request.run(ops::messages::edit(client, ctl->chatId(), target->id, parsed.text, parsed.entities));
            // A failed save keeps the edit mode and the text for another try.
            if (!co_await std::move(saving))
                co_return;
        }
        // The applied reply replaces the edited message's object; the id still tells.
        if (ctl->editing() && ctl->editing()->id == target->id)
            ctl->setEditing(nullptr);
        co_return;
    }

    // A long text goes out in parts. The first alone answers the reply target, and the entities go
    // with the part that splitText marks for them.
    const QList<composer::TextPart> parts = composer::splitText(parsed.text);
    try {
        for (const composer::TextPart &part : parts) {
            QClient::Outgoing content;
            content.text = part.text;
            if (part.withEntities)
                content.entities = parsed.entities;
            client->send(ctl->chatId(), part.first ? ctl->replyTo() : MessagePtr(), content);
        }
    } catch (...) {
        common::toast(this, common::errorText(std::current_exception()));
        co_return;
    }
    // Reached after the client has taken all the parts; an exception leaves the text and the reply
    // in place. Clearing the field runs onText, which brings back the microphone button. The reply
    // had to stay until the loop was done, because the first part reads it.
    _field->clear();
    ctl->setReply(nullptr);
    if (_ui.sentSound && client->prefs() && client->prefs()->inAppSounds())
        _ui.sentSound();
    Q_EMIT sent();
}

void Composer::onText()
{
    const QString text = _field->toPlainText();
    const bool has = !composer::isBlank(text);
    // The widgets are refreshed only when the field turns from blank to filled or back, not at
    // each letter.
    if (has != _state.hasText) {
        _state.hasText = has;
        refresh();
    }
    const composer::TextEffects fx = composer::textEffects(text, bool(_state.shownEdit));
    if (!_ui.client)
        return;
    if (fx.typing)
        _ui.client->sendTyping(_ctl->chatId());
    // The reply target is saved with the draft, with 0 for none.
    if (fx.saveDraft)
        _ui.client->saveDraft(_ctl->chatId(), text, _ctl->replyTo() ? _ctl->replyTo()->id : 0);
}

// Replacing the text puts the cursor at the start, so it is moved to the end. It also fires
// textChanged, so onText runs as if the user had typed.
void Composer::setFieldText(const QString &text)
{
    _field->setPlainText(text);
    _field->moveCursor(QTextCursor::End);
}

void Composer::onCtl()
{
    const qint64 now = _ctl->editing() ? _ctl->editing()->id : 0;
    const qint64 shown = _state.shownEdit ? _state.shownEdit->id : 0;
    // Targets are compared by id, not by object: if message 41 is replaced by a newer object while
    // being edited, the typed text stays. Going from 41 to 57 fills the field anew, and going from
    // 41 to none clears it.
    const bool changedTarget = bool(_ctl->editing()) != bool(_state.shownEdit) || now != shown;
    if (changedTarget) {
        const bool had = bool(_state.shownEdit);
        // Must be set before the field's text changes, because onText reads it to tell an edit
        // from a draft.
        _state.shownEdit = _ctl->editing();
        if (_state.shownEdit) {
            setFieldText(format::toMarkup(_state.shownEdit->text, _state.shownEdit->entities));
            focusInput();
        } else if (had) {
            _field->clear();
        }
    }
    refresh();
}

void Composer::onRemoteDraft()
{
    // A draft from elsewhere does not overwrite a field the user is typing in, nor an edit.
    if (_field->hasFocus() || _state.shownEdit)
        return;
    const std::optional<Draft> &d = _ctl->draft().value();
    const QString text = d ? d->text : QString();
    // Equal text is left alone, so the cursor does not jump and the same draft is not saved again.
    if (text != _field->toPlainText())
        setFieldText(text);
}

// The paths and the picture are taken by value, because this coroutine outlives the signal that
// started it. After the wait the composer's place is checked before anything is emitted, and a
// paste that yields no media ends quietly.
QCoro::Task<> Composer::takePasted(QStringList paths, QByteArray png)
{
    const common::Request request(this);
    QCoro::Task<QList<attach::PreparedMedia>> preparing = attach::preparePasted(_ui, paths, png);
    const QList<attach::PreparedMedia> items = co_await std::move(preparing);
    if (!request.inPlace() || items.isEmpty())
        co_return;
    Q_EMIT mediaPasted(items);
}

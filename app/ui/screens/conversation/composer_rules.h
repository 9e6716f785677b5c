#pragma once
// The composer's rules, free of widgets: what a key does, where a long text is cut into
// messages, which own message may still be edited, and when an edit changes nothing.

#include "core/models.h"

#include <QList>
#include <QString>
#include <Qt>

#include <optional>

namespace composer {

// The longest text of one message, in UTF-16 code units.
inline constexpr int kMaxPart = 4096;
// A line break earlier than this is not worth cutting at: the cut falls at kMaxPart.
inline constexpr int kMinLineCut = 2000;

// ---- keys -----------------------------------------------------------------------------

enum class KeyAction {
    PassOn,     // not handled: the field (or the screen) does its own thing
    Send,       // send the text or save the edit
    NewLine,    // insert exactly one "\n"
    EndEdit,    // leave the edit mode
    EndReply,   // drop the reply target
    CloseEmoji, // hide the emoji panel
    EditLast,   // edit the newest own editable message
};

struct KeyInput {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool press = true;       // key-down; key-up events never count
    bool autoRepeat = false; // a held key's repeats count neither
};

struct KeyContext {
    bool enterSends = true;
    bool editing = false;
    bool replying = false;
    bool emojiOpen = false;
    bool fieldEmpty = false;  // the field holds no character at all
    bool hasEditable = false; // a message qualifies for arrow up
};

// Shift or Alt (with or without Ctrl) makes a new line under both settings; then
// Enter sends when Ctrl or Meta differs from the preference, and makes a new line
// otherwise. Keypad Enter is Enter.
KeyAction keyAction(const KeyInput &key, const KeyContext &ctx);

// ---- splitting ------------------------------------------------------------------------

struct TextPart {
    QString text;
    bool first = false;
    bool withEntities = false; // the only part, holding the whole text
};

// The plain text cut into messages: at most kMaxPart units each, cut at the last "\n" at
// or before kMaxPart unless that lies below kMinLineCut, never between the two halves of
// a surrogate pair; each further part starts after the white space that follows a cut.
QList<TextPart> splitText(const QString &plain);

// ---- editing ----------------------------------------------------------------------------

struct EditClock {
    qint64 nowMs = 0;
    qint64 editWindowSecs = 172800;
};

// Whether `message` of `chat` may be edited by user `meId`: own, confirmed, not a service
// message, not forwarded, no voice note or sticker, and a channel or the saved chat or
// still inside the edit window. The message menu and arrow up both ask this.
bool canEdit(const Message &message, const Chat &chat, qint64 meId, const EditClock &clock);

// The newest message arrow up would edit, or none.
MessagePtr lastEditable(const QList<MessagePtr> &messages, const Chat &chat, qint64 meId, const EditClock &clock);

// Saving would change nothing: the same text and the same entities (type, offset, length
// and url, in order), so a change of formatting alone is saved.
bool editUnchanged(const Message &target, const QString &plain, const QList<Entity> &entities);

// ---- drafts ---------------------------------------------------------------------------------

// Whether a change of the field counts as a draft and a typing notice: never while an
// edit is shown. `typing` when the text is not blank.
struct TextEffects {
    bool typing = false;
    bool saveDraft = false;
};
TextEffects textEffects(const QString &fieldText, bool editShown);

// The text is blank after trimming white space as the markup parser counts it.
bool isBlank(const QString &text);

} // namespace composer

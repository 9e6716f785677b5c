/*
 * Holds the composer's decisions as functions that work from their arguments alone and keep no
 * state. They turn a key press into an action, cut long text into parts, tell which messages may
 * be edited and whether an edit changed anything, and derive the effects of a text change.
 * Splitting and the blank test share one white-space scan, and the search for the last editable
 * message applies the single-message test.
 */
#include "composer_rules.h"

#include "core/format.h"
#include "core/message_kinds.h"

namespace composer {

KeyAction keyAction(const KeyInput &key, const KeyContext &ctx)
{
    // Repeats are passed on too, so holding Enter yields Send only once.
    if (!key.press || key.autoRepeat)
        return KeyAction::PassOn;
    const Qt::KeyboardModifiers mods = key.modifiers;
    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Checked before Ctrl and Meta, so Ctrl+Shift+Enter is a new line under either setting.
        if (mods & (Qt::ShiftModifier | Qt::AltModifier))
            return KeyAction::NewLine;
        const bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
        if (command != ctx.enterSends)
            return KeyAction::Send;
        // Ctrl+Enter with "Enter sends" on; plain Enter with it off.
        return KeyAction::NewLine;
    }
    // One press undoes one thing: with an edit shown and the panel open, the first Escape ends the
    // edit.
    case Qt::Key_Escape:
        if (ctx.editing)
            return KeyAction::EndEdit;
        if (ctx.replying)
            return KeyAction::EndReply;
        if (ctx.emojiOpen)
            return KeyAction::CloseEmoji;
        return KeyAction::PassOn;
    case Qt::Key_Up:
        // The keypad flag is ignored because Qt sets it for arrow keys on macOS; other modifiers
        // leave the key to the field.
        if (ctx.fieldEmpty && !ctx.editing && ctx.hasEditable && !(mods & ~Qt::KeypadModifier))
            return KeyAction::EditLast;
        return KeyAction::PassOn;
    default:
        return KeyAction::PassOn;
    }
}

namespace {

// Counts UTF-16 units, not characters, so the result can be used as an index; a surrogate pair
// adds 2.
int leadingWhiteSpace(QStringView s)
{
    int i = 0;
    while (i < s.size()) {
        char32_t cp = s[i].unicode();
        int width = 1;
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
            width = 2;
        }
        if (!format::isWhiteSpace(cp))
            break;
        i += width;
    }
    return i;
}

} // namespace

QList<TextPart> splitText(const QString &plain)
{
    QList<TextPart> parts;
    QStringView rest(plain);
    while (!rest.isEmpty()) {
        qsizetype cut = rest.size();
        if (cut > kMaxPart) {
            // The search starts at the limit itself, so a line break right there still gives a
            // full part. One found too early is refused, as it would leave a very short part.
            cut = rest.lastIndexOf(u'\n', kMaxPart);
            if (cut < kMinLineCut) {
                cut = kMaxPart;
                // Never leave half of a surrogate pair at either end of a part.
                if (rest[cut - 1].isHighSurrogate() && rest[cut].isLowSurrogate())
                    --cut;
            }
        }
        TextPart part;
        part.text = rest.left(cut).toString();
        part.first = parts.isEmpty();
        // Holds only when the whole text fits in one part; once split, no part carries entities.
        part.withEntities = part.first && cut == plain.size();
        parts.append(part);
        rest = rest.mid(cut);
        // Drops the line break at the cut, and a tail of only white space ends the loop without
        // adding a blank part.
        rest = rest.mid(leadingWhiteSpace(rest));
    }
    return parts;
}

bool canEdit(const Message &m, const Chat &chat, qint64 meId, const EditClock &clock)
{
    if (meId == 0 || m.senderId != meId || m.id == 0 || m.type == MessageType::service || m.fwd)
        return false;
    for (const Media &media : m.media) {
        if (!message_kinds::facts(media.kind).editable)
            return false;
    }
    if (chat.isChannel() || chat.isSaved())
        return true;
    // The limit is strict: with a 60 s window, a message 59,999 ms old can be edited and one
    // 60,000 ms old cannot.
    return clock.nowMs - m.date < clock.editWindowSecs * 1000;
}

MessagePtr lastEditable(const QList<MessagePtr> &messages, const Chat &chat, qint64 meId, const EditClock &clock)
{
    // Walks from the back of the list and skips null entries.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (*it && canEdit(**it, chat, meId, clock))
            return *it;
    }
    return nullptr;
}

bool editUnchanged(const Message &target, const QString &plain, const QList<Entity> &entities)
{
    // Equal sizes are settled first, which keeps the index below valid for both lists. Entities
    // are compared in order, so the same ones rearranged count as a change.
    if (plain != target.text || entities.size() != target.entities.size())
        return false;
    for (qsizetype i = 0; i < entities.size(); ++i) {
        const Entity &a = entities[i];
        const Entity &b = target.entities[i];
        if (a.type != b.type || a.offset != b.offset || a.length != b.length || a.url != b.url)
            return false;
    }
    return true;
}

// Empty text is blank as well, since 0 equals 0.
bool isBlank(const QString &text) { return leadingWhiteSpace(text) == text.size(); }

TextEffects textEffects(const QString &fieldText, bool editShown)
{
    if (editShown)
        return {};
    return {!isBlank(fieldText), true};
}

} // namespace composer

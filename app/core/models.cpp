/*
 * Converts the client's records between JSON and typed values, one reader and mostly one writer
 * per record. Reading is lenient: a missing member leaves the field's default, a text of the wrong
 * type counts as missing, and list entries that are no objects are dropped. Media and messages
 * come in two forms: the plain one, and the local one for rows this client wrote, which adds the
 * file path, send state, error and bare reply id. The form is passed down from a message to its
 * attachments, so both follow the same rule. Type and kind words go through message_kinds, and
 * unknown ones are kept as text for writing back.
 */
#include "core/models.h"

#include "core/message_kinds.h"

#include <algorithm>

using json::Value;
using models::Form;

namespace {

// Short words that fill most type, kind, role and MIME fields. Reading them as
// shared constants saves one allocation per field, which is a good part of the
// cost of reading a row.
const QString *knownWord(std::string_view s)
{
    // The view and the text hold the same characters: the first is compared with the raw UTF-8,
    // the second is what gets handed out.
    struct Word {
        std::string_view utf8;
        QString text;
    };
#define W(x) \
    Word { x, QStringLiteral(x) }
    // Built once, on the first call, and kept for the life of the program, so the returned
    // pointers stay valid. QStringLiteral keeps its characters in static data, and copying such a
    // string allocates nothing.
    static const Word words[] = {
            W("bold"),      W("italic"),    W("underline"), W("strike"),     W("spoiler"),   W("code"),
            W("pre"),       W("url"),       W("mention"),   W("image/jpeg"), W("image/png"), W("image/webp"),
            W("image/gif"), W("video/mp4"), W("audio/ogg"), W("audio/mpeg"), W("private"),   W("group"),
            W("channel"),   W("saved"),     W("member"),    W("admin"),      W("owner"),     W("everyone"),
            W("contacts"),  W("nobody"),
    };
#undef W
    // Ten is the length of the longest entries, such as "image/jpeg"; a longer word added to the
    // table would never be found unless this bound grows with it. Ruling out the empty text here
    // also makes the look at s[0] below valid.
    if (s.empty() || s.size() > 10)
        return nullptr;
    // Length and first character are compared before the whole text, which rejects nearly all rows
    // cheaply: "image/png" and "underline" both have nine characters but part at the first.
    for (const Word &w : words)
        if (w.utf8.size() == s.size() && w.utf8[0] == s[0] && w.utf8 == s)
            return &w.text;
    return nullptr;
}

// Expects a string value; str() and textOr() check that before they call it.
QString textOf(const Value &s)
{
    const std::string_view v = json::view(s);
    if (const QString *known = knownWord(v))
        return *known;
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// Text rule: a string as it is (also an empty one), else the field's default.
inline QString str(const Value &obj, std::string_view key, const QString &def = {})
{
    const Value *v = json::field(obj, key);
    // An explicit null or a number fails IsString and gives the default, just as a missing member
    // does.
    return v && v->IsString() ? textOf(*v) : def;
}

// Walks an object's members once and hands each one whose key is in `keys` to
// `f(index, value)`; a repeated key counts only the first time, as a lookup by
// key would. Reading the hot records (a message and what it holds) this way
// touches each member once instead of searching the object for every field.
template<size_t N, typename F>
void forEachKnown(const Value &obj, const std::string_view (&keys)[N], F &&f)
{
    // Each key owns one bit of `seen`, so 32 keys is the most it can track. The longest list here,
    // that of Message::read, has 19.
    static_assert(N <= 32);
    if (!obj.IsObject())
        return;
    quint32 seen = 0;
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
        const std::string_view k = json::view(it->name);
        // The comparison below reads the first character of the name, which an empty name does not
        // have.
        if (k.empty())
            continue;
        for (size_t i = 0; i < N; ++i) {
            if (keys[i].size() == k.size() && keys[i][0] == k[0] && keys[i] == k) {
                // The bit is set before the value is looked at, so the first occurrence wins even
                // when its type is wrong: {"text":5,"text":"a"} leaves the text empty.
                // {"id":1,"id":2} gives 1.
                if (!(seen & (1u << i))) {
                    seen |= 1u << i;
                    f(i, it->value);
                }
                break;
            }
        }
    }
}

inline QString textOr(const Value &v, const QString &def = {}) { return v.IsString() ? textOf(v) : def; }

// Type and kind rule: a word this client knows becomes its enumerator; any other text,
// and a value that is no text (as the empty word), is kept to be written back as it came.
template<typename Enum, typename Parse>
void readWord(const Value &v, Enum &value, QString &unknownWord, Parse parse)
{
    // A type "poll", which has no row, becomes unknown with "poll" kept beside it. A known word
    // clears the kept text, so the two never contradict each other after a read.
    value = v.IsString() ? parse(json::view(v)) : Enum::unknown;
    unknownWord = value == Enum::unknown ? textOr(v) : QString();
}

void readType(const Value &v, MessageType &type, QString &unknownWord)
{
    readWord(v, type, unknownWord, &message_kinds::messageTypeOf);
}

void readKind(const Value &v, MediaKind &kind, QString &unknownWord)
{
    readWord(v, kind, unknownWord, &message_kinds::mediaKindOf);
}

// Counterpart of readWord: a known value is written from its row, an unknown one from the kept
// text, so "poll" read from one record goes out as "poll" again. The enum's type selects the
// overload of facts() and with it the table.
template<typename Enum>
void writeWord(json::Writer &w, std::string_view key, Enum value, const QString &unknownWord)
{
    if (value == Enum::unknown)
        w.member(key, unknownWord);
    else
        w.member(key, message_kinds::facts(value).wire);
}

// List rule over a member value.
template<typename T, typename Read>
QList<T> listOf(const Value &v, Read read)
{
    // Any value that is no array gives an empty list. In an array only objects count: [{},5,{}]
    // yields two entries, so positions in the result need not match those in the JSON.
    QList<T> out;
    if (!v.IsArray())
        return out;
    out.reserve(qsizetype(v.Size()));
    for (const Value &e : v.GetArray())
        if (e.IsObject())
            out.append(read(e));
    return out;
}

template<typename T>
void writeList(json::Writer &w, std::string_view key, const QList<T> &list)
{
    // An empty list leaves no key at all; the reader then never touches the field, and the list is
    // empty again.
    if (list.isEmpty())
        return;
    w.key(key);
    w.beginArray();
    for (const T &e : list)
        e.toJson(w);
    w.endArray();
}

template<typename T>
QByteArray jsonOf(const T &record)
{
    json::Writer w;
    record.toJson(w);
    return w.bytes();
}

// For records whose toJson takes a form: the caller's choice decides whether device-only members
// get into the text.
template<typename T>
QByteArray jsonOf(const T &record, Form form)
{
    json::Writer w;
    record.toJson(w, form);
    return w.bytes();
}

} // namespace

namespace models {

// Values taken from the result live inside this document, so the pointer has to be held for as
// long as any of them is in use.
json::DocPtr decodeMap(QByteArrayView text) { return json::parseObject(text); }

} // namespace models

// ---- Entity, Reaction, ReplyInfo, Forward ----

Entity Entity::fromJson(const Value &v)
{
    // The case numbers below are positions in this array. A new key belongs at the end, or every
    // later case has to be renumbered; the same holds for the other readers built on forEachKnown.
    static constexpr std::string_view keys[] = {"type", "offset", "length", "url", "user_id"};
    Entity e;
    // Called only for keys that are present, so fields without a member keep the values the record
    // was constructed with.
    forEachKnown(v, keys, [&e](size_t i, const Value &x) {
        switch (i) {
        case 0:
            e.type = textOr(x);
            break;
        case 1:
            e.offset = json::toInt(&x);
            break;
        case 2:
            e.length = json::toInt(&x);
            break;
        case 3:
            e.url = textOr(x);
            break;
        case 4:
            e.userId = json::toInt(&x);
            break;
        }
    });
    return e;
}

void Entity::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("type", type);
    w.member("offset", offset);
    w.member("length", length);
    w.optString("url", url);
    w.optInt("user_id", userId);
    w.endObject();
}

QByteArray Entity::toJsonText() const { return jsonOf(*this); }

Reaction Reaction::fromJson(const Value &v)
{
    static constexpr std::string_view keys[] = {"e", "c", "me"};
    Reaction r;
    forEachKnown(v, keys, [&r](size_t i, const Value &x) {
        switch (i) {
        case 0:
            r.emoji = textOr(x);
            break;
        case 1:
            r.count = json::toInt(&x);
            break;
        case 2:
            // Only a JSON true counts; 1 or "true" leaves the flag false.
            r.me = x.IsTrue();
            break;
        }
    });
    return r;
}

void Reaction::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("e", emoji);
    w.member("c", count);
    w.optBool("me", me);
    w.endObject();
}

QByteArray Reaction::toJsonText() const { return jsonOf(*this); }

ReplyInfo ReplyInfo::fromJson(const Value &v)
{
    static constexpr std::string_view keys[] = {"id", "sender_id", "type", "text", "thumb", "deleted"};
    ReplyInfo r;
    forEachKnown(v, keys, [&r](size_t i, const Value &x) {
        switch (i) {
        case 0:
            r.id = json::toInt(&x);
            break;
        case 1:
            r.senderId = json::toInt(&x);
            break;
        case 2:
            // Unlike in Message::read, a type that is present but no text makes this type unknown,
            // with an empty word kept for it.
            readType(x, r.type, r.unknownType);
            break;
        case 3:
            r.text = textOr(x);
            break;
        case 4:
            r.thumb = textOr(x);
            break;
        case 5:
            r.deleted = x.IsTrue();
            break;
        }
    });
    return r;
}

void ReplyInfo::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("id", id);
    w.member("sender_id", senderId);
    writeWord(w, "type", type, unknownType);
    w.optString("text", text);
    w.optString("thumb", thumb);
    w.optBool("deleted", deleted);
    w.endObject();
}

QByteArray ReplyInfo::toJsonText() const { return jsonOf(*this); }

Forward Forward::fromJson(const Value &v)
{
    Forward f;
    f.userId = json::getInt(v, "user_id");
    f.name = str(v, "name");
    f.chatId = json::getInt(v, "chat_id");
    f.chatTitle = str(v, "chat_title");
    f.date = json::getInt(v, "date");
    return f;
}

void Forward::toJson(json::Writer &w) const
{
    w.beginObject();
    w.optInt("user_id", userId);
    w.optString("name", name);
    w.optInt("chat_id", chatId);
    w.optString("chat_title", chatTitle);
    w.optInt("date", date);
    w.endObject();
}

QByteArray Forward::toJsonText() const { return jsonOf(*this); }

// ---- Media ----

Media Media::read(const Value &v, Form form)
{
    static constexpr std::string_view keys[]
            = {"kind", "file_id", "name", "size", "mime", "w", "h", "dur", "thumb", "thumb_id", "wave", "local_path"};
    Media m;
    forEachKnown(v, keys, [&m, form](size_t i, const Value &x) {
        switch (i) {
        case 0:
            readKind(x, m.kind, m.unknownKind);
            break;
        case 1:
            m.fileId = textOr(x);
            break;
        case 2:
            m.name = textOr(x);
            break;
        case 3:
            m.size = json::toInt(&x);
            break;
        case 4:
            m.mime = textOr(x);
            break;
        case 5:
            m.w = json::toInt(&x);
            break;
        case 6:
            m.h = json::toInt(&x);
            break;
        case 7:
            m.dur = json::toDouble(&x);
            break;
        case 8:
            m.thumb = textOr(x);
            break;
        case 9:
            m.thumbId = textOr(x);
            break;
        case 10:
            m.wave = textOr(x);
            break;
        // The path is optional: when it is not read the field stays unset, which toJson tells
        // apart from a path that is set but empty.
        case 11:
            // Only rows this client wrote may name a file on this device.
            if (form == Form::local && x.IsString())
                m.localPath = json::toQString(x);
            break;
        }
    });
    return m;
}

Media Media::fromJson(const Value &v) { return read(v, Form::plain); }
Media Media::fromLocalJson(const Value &v) { return read(v, Form::local); }

// Builds the attachment record from a prepared file. The file and thumbnail ids keep their
// defaults, as nothing copied here supplies them; until a file id is filled in, the local path is
// what leads to the content.
Media Media::fromOutgoing(const OutgoingMedia &o)
{
    Media m;
    m.kind = o.kind;
    m.name = o.name;
    m.size = o.size;
    m.mime = o.mime;
    m.w = o.w;
    m.h = o.h;
    m.dur = o.dur;
    m.thumb = o.thumb;
    m.wave = o.wave;
    m.localPath = o.localPath;
    return m;
}

void Media::toJson(json::Writer &w, Form form) const
{
    w.beginObject();
    writeWord(w, "kind", kind, unknownKind);
    w.member("file_id", fileId);
    w.optString("name", name);
    w.optInt("size", size);
    w.optString("mime", mime);
    // The writer parameter is also called w and hides the width, hence the explicit this.
    w.optInt("w", this->w);
    w.optInt("h", h);
    w.optDouble("dur", dur);
    w.optString("thumb", thumb);
    w.optString("thumb_id", thumbId);
    w.optString("wave", wave);
    // Both conditions are needed: a set path must not leave the device in the plain form, and an
    // unset one has nothing to write.
    if (form == Form::local && localPath)
        w.member("local_path", *localPath);
    w.endObject();
}

QByteArray Media::toJsonText(Form form) const { return jsonOf(*this, form); }

// True for photo, video and gif, whose rows carry the visual tile. An unknown kind has a row too,
// drawn as a file, so the lookup is valid for it and the answer is false.
bool Media::isVisual() const { return message_kinds::facts(kind).tile == message_kinds::Tile::visual; }

// ---- Message ----

Message Message::read(const Value &v, Form form)
{
    // The three names with a leading underscore, positions 16 to 18, exist only in the local form.
    // They are still matched in the plain form, but their cases then do nothing.
    static constexpr std::string_view keys[]
            = {"id",    "chat_id",   "sender_id", "date",    "type",     "text",   "entities",
               "media", "reply_to",  "fwd",       "service", "edited",   "pinned", "reactions",
               "views", "client_id", "_state",    "_error",  "_reply_to"};
    Message m;
    const bool local = form == Form::local;
    forEachKnown(v, keys, [&m, form, local](size_t i, const Value &x) {
        switch (i) {
        case 0:
            m.id = json::toInt(&x);
            break;
        case 1:
            m.chatId = json::toInt(&x);
            break;
        case 2:
            m.senderId = json::toInt(&x);
            break;
        case 3:
            m.date = json::toInt(&x);
            break;
        case 4:
            // Only a text names a type; anything else leaves the default.
            if (x.IsString())
                readType(x, m.type, m.unknownType);
            break;
        case 5:
            m.text = textOr(x);
            break;
        case 6:
            m.entities = listOf<Entity>(x, &Entity::fromJson);
            break;
        case 7:
            // The form travels on to each attachment; otherwise a local row would lose the paths
            // of its files.
            m.media = listOf<Media>(x, [form](const Value &e) { return Media::read(e, form); });
            break;
        case 8:
            // Without this check a null would still set the reply, to one holding nothing but
            // defaults, and toJson would then write a reply_to object that was never there.
            if (x.IsObject())
                m.reply = ReplyInfo::fromJson(x);
            break;
        case 9:
            if (x.IsObject())
                m.fwd = Forward::fromJson(x);
            break;
        case 10:
            // The service object has no typed record here: it is held in raw form and handed back
            // to the writer as it is by toJson.
            m.service = json::RawObject::of(x);
            break;
        case 11:
            m.edited = json::toInt(&x);
            break;
        case 12:
            m.pinned = x.IsTrue();
            break;
        case 13:
            m.reactions = listOf<Reaction>(x, &Reaction::fromJson);
            break;
        case 14:
            m.views = json::toInt(&x);
            break;
        case 15:
            m.clientId = textOr(x);
            break;
        // The local-only keys: from rows this client wrote, never from the server.
        case 16:
            // Clamped before the cast, so a damaged row cannot produce a state outside 0 to 2: 7
            // becomes 2 and -1 becomes 0.
            if (local)
                m.state = SendState(std::clamp<qint64>(json::toInt(&x), 0, 2));
            break;
        case 17:
            if (local)
                m.error = textOr(x);
            break;
        case 18:
            // The bare id of the answered message, kept apart from the reply_to object read in
            // case 8; a local row can hold both.
            if (local)
                m.replyToId = json::toInt(&x);
            break;
        }
    });
    return m;
}

Message Message::fromJson(const Value &v) { return read(v, Form::plain); }
Message Message::fromLocalJson(const Value &v) { return read(v, Form::local); }

// Uses the plain form, so local_path, _state, _error and _reply_to in the text are ignored. Rows
// of the client's own store need fromLocalJsonText to keep them.
Message Message::fromJsonText(QByteArrayView text)
{
    return json::withObject(text, [](const Value &v) { return fromJson(v); });
}

Message Message::fromLocalJsonText(QByteArrayView text)
{
    return json::withObject(text, [](const Value &v) { return fromLocalJson(v); });
}

void Message::toJson(json::Writer &w, Form form) const
{
    w.beginObject();
    w.member("id", id);
    w.member("chat_id", chatId);
    w.member("sender_id", senderId);
    w.member("date", date);
    writeWord(w, "type", type, unknownType);
    w.optString("text", text);
    writeList(w, "entities", entities);
    // Written by hand instead of through writeList, which calls toJson without a form; here each
    // attachment has to get the form of its message.
    if (!media.isEmpty()) {
        w.key("media");
        w.beginArray();
        for (const Media &m : media)
            m.toJson(w, form);
        w.endArray();
    }
    // A key must be followed directly by its value, so both are written only when there is a
    // reply. The forward and service parts below keep to the same pattern.
    if (reply) {
        w.key("reply_to");
        reply->toJson(w);
    }
    if (fwd) {
        w.key("fwd");
        fwd->toJson(w);
    }
    if (service) {
        w.key("service");
        w.raw(service);
    }
    w.optInt("edited", edited);
    w.optBool("pinned", pinned);
    writeList(w, "reactions", reactions);
    w.optInt("views", views);
    w.optString("client_id", clientId);
    if (form == Form::local) {
        // Only a state other than sent is written. On reading, a row without the key keeps the
        // default of the field.
        if (state != SendState::sent)
            w.member("_state", int(state));
        w.optString("_error", error);
        w.optInt("_reply_to", replyToId);
    }
    w.endObject();
}

QByteArray Message::toJsonText(Form form) const { return jsonOf(*this, form); }

// The date counts milliseconds since the epoch; the result is in local time.
QDateTime Message::time() const { return QDateTime::fromMSecsSinceEpoch(date); }

// Identifies a message within the client. The client id takes precedence, so a message that has
// one keeps its key when its numeric id changes. The prefixes keep the two kinds of id apart:
// client id "42" gives "c42", while message 42 without a client id gives "m42".
QString Message::key() const
{
    if (!clientId.isEmpty())
        return QLatin1Char('c') + clientId;
    return QLatin1Char('m') + QString::number(id);
}

// ---- Draft, Permissions ----

Draft Draft::fromJson(const Value &v)
{
    Draft d;
    d.text = str(v, "text");
    d.replyTo = json::getInt(v, "reply_to");
    d.date = json::getInt(v, "date");
    return d;
}

void Draft::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("text", text);
    w.optInt("reply_to", replyTo);
    w.member("date", date);
    w.endObject();
}

QByteArray Draft::toJsonText() const { return jsonOf(*this); }

Permissions Permissions::fromJson(const Value &v)
{
    Permissions p;
    p.send = json::getBoolTrue(v, "send");
    p.media = json::getBoolTrue(v, "media");
    p.addUsers = json::getBoolTrue(v, "add_users");
    p.pin = json::getBool(v, "pin");
    p.editInfo = json::getBool(v, "edit_info");
    return p;
}

// The flags are all written outright, false ones included, since the reader uses two different
// helpers for them and should not have to fill gaps.
void Permissions::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("send", send);
    w.member("media", media);
    w.member("add_users", addUsers);
    w.member("pin", pin);
    w.member("edit_info", editInfo);
    w.endObject();
}

QByteArray Permissions::toJsonText() const { return jsonOf(*this); }

// ---- Chat ----

Chat Chat::fromJson(const Value &v)
{
    Chat c;
    // A value that is no object gives a chat made of defaults.
    if (!v.IsObject())
        return c;
    c.id = json::getInt(v, "id");
    // The field's own initial value is passed as the fallback, so the default is stated once, in
    // the record's declaration. The role below and the account settings do the same.
    c.type = str(v, "type", c.type);
    c.title = str(v, "title");
    c.about = str(v, "about");
    c.avatar = str(v, "avatar");
    c.username = str(v, "username");
    c.ownerId = json::getInt(v, "owner_id");
    c.peerId = json::getInt(v, "peer_id");
    c.membersCount = json::getInt(v, "members_count");
    c.createdAt = json::getInt(v, "created_at");
    // Without a permissions object the chat keeps the defaults of the record.
    if (const Value *p = json::getObject(v, "permissions"))
        c.permissions = Permissions::fromJson(*p);
    c.member = json::getBoolTrue(v, "member");
    c.role = str(v, "role", c.role);
    // Read in the plain form, and written so by toJson: a chat's preview message carries no send
    // state, error or local path.
    if (const Value *m = json::getObject(v, "last_message"))
        c.lastMessage = Message::fromJson(*m);
    c.unread = json::getInt(v, "unread");
    c.unreadMark = json::getBool(v, "unread_mark");
    c.readInboxMax = json::getInt(v, "read_inbox_max");
    c.readOutboxMax = json::getInt(v, "read_outbox_max");
    c.deliveredMax = json::getInt(v, "delivered_max");
    c.mutedUntil = json::getInt(v, "muted_until");
    // A number here, whereas a message's pinned is a flag.
    c.pinned = json::getInt(v, "pinned");
    c.archived = json::getBool(v, "archived");
    if (const Value *d = json::getObject(v, "draft"))
        c.draft = Draft::fromJson(*d);
    c.pinnedCount = json::getInt(v, "pinned_count");
    c.invite = str(v, "invite");
    c.onlineCount = json::getInt(v, "online_count");
    return c;
}

Chat Chat::fromJsonText(QByteArrayView text)
{
    return json::withObject(text, [](const Value &v) { return fromJson(v); });
}

// The online count is read by fromJson but not written, so a chat that passes through this text
// comes back with the default count.
void Chat::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("id", id);
    w.member("type", type);
    w.optString("title", title);
    w.optString("about", about);
    w.optString("avatar", avatar);
    w.optString("username", username);
    w.optInt("owner_id", ownerId);
    w.optInt("peer_id", peerId);
    w.optInt("members_count", membersCount);
    w.member("created_at", createdAt);
    w.key("permissions");
    permissions.toJson(w);
    w.member("member", member);
    w.member("role", role);
    if (lastMessage) {
        w.key("last_message");
        lastMessage->toJson(w, Form::plain);
    }
    w.optInt("unread", unread);
    w.optBool("unread_mark", unreadMark);
    w.member("read_inbox_max", readInboxMax);
    w.member("read_outbox_max", readOutboxMax);
    w.optInt("delivered_max", deliveredMax);
    w.optInt("muted_until", mutedUntil);
    w.optInt("pinned", pinned);
    w.optBool("archived", archived);
    if (draft) {
        w.key("draft");
        draft->toJson(w);
    }
    w.optInt("pinned_count", pinnedCount);
    w.optString("invite", invite);
    w.endObject();
}

QByteArray Chat::toJsonText() const { return jsonOf(*this); }

// Reads the clock on every call, so the answer can change while the record does not. The time
// passed is in seconds, unlike the milliseconds of a message's date.
bool Chat::muted() const { return mutedAt(QDateTime::currentSecsSinceEpoch()); }

// Membership comes first, so a role left on a chat the user is not a member of grants nothing. In
// a group with send switched off a plain member gets false and an admin true; a chat that is
// neither channel nor group needs membership alone.
bool Chat::canSend() const
{
    if (!member)
        return false;
    // The send permission is not consulted for channels: a member who is no admin gets false even
    // when it is set.
    if (isChannel())
        return isAdmin();
    if (isGroup())
        return isAdmin() || permissions.send;
    return true;
}

// ---- User, Member ----

User User::fromJson(const Value &v)
{
    User u;
    u.id = json::getInt(v, "id");
    u.name = str(v, "name");
    u.username = str(v, "username");
    u.bio = str(v, "bio");
    u.avatar = str(v, "avatar");
    u.color = json::getInt(v, "color");
    u.lastSeen = json::getInt(v, "last_seen");
    u.online = json::getBool(v, "online");
    u.deleted = json::getBool(v, "deleted");
    u.contact = json::getBool(v, "contact");
    u.contactName = str(v, "contact_name");
    u.blocked = json::getBool(v, "blocked");
    return u;
}

User User::fromJsonText(QByteArrayView text)
{
    return json::withObject(text, [](const Value &v) { return fromJson(v); });
}

// Whether the user is online is left out although fromJson reads it: the text keeps last_seen,
// while the flag falls back to its default when read again.
void User::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("id", id);
    w.member("name", name);
    w.optString("username", username);
    w.optString("bio", bio);
    w.optString("avatar", avatar);
    w.member("color", color);
    w.optInt("last_seen", lastSeen);
    w.optBool("deleted", deleted);
    w.optBool("contact", contact);
    w.optString("contact_name", contactName);
    w.optBool("blocked", blocked);
    w.endObject();
}

QByteArray User::toJsonText() const { return jsonOf(*this); }

Member Member::fromJson(const Value &v)
{
    Member m;
    m.userId = json::getInt(v, "user_id");
    // Without a text for the role, the one a new Member starts with stays.
    m.role = str(v, "role", m.role);
    return m;
}

// ---- AccountSettings, DeviceInfo ----

AccountSettings AccountSettings::fromJson(const Value &v)
{
    AccountSettings s;
    s.lastSeen = str(v, "last_seen", s.lastSeen);
    s.groups = str(v, "groups", s.groups);
    s.readReceipts = json::getBoolTrue(v, "read_receipts");
    // Passes the current value as the fallback, so settings without this member keep the initial
    // lifetime.
    s.accountTtl = json::getInt(v, "account_ttl", s.accountTtl);
    return s;
}

AccountSettings AccountSettings::fromJsonText(QByteArrayView text)
{
    return json::withObject(text, [](const Value &v) { return fromJson(v); });
}

void AccountSettings::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("last_seen", lastSeen);
    w.member("groups", groups);
    w.member("read_receipts", readReceipts);
    w.member("account_ttl", accountTtl);
    w.endObject();
}

QByteArray AccountSettings::toJsonText() const { return jsonOf(*this); }

// Times are taken over as the numbers they come as, without converting units, and current and
// online are likewise read from the record, not worked out here.
DeviceInfo DeviceInfo::fromJson(const Value &v)
{
    DeviceInfo d;
    d.id = json::getInt(v, "id");
    d.platform = str(v, "platform");
    d.name = str(v, "name");
    d.appVersion = str(v, "app_version");
    d.createdAt = json::getInt(v, "created_at");
    d.linkedAt = json::getInt(v, "linked_at");
    d.lastActive = json::getInt(v, "last_active");
    d.current = json::getBool(v, "current");
    d.online = json::getBool(v, "online");
    return d;
}

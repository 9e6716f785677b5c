#include "core/models.h"

#include <algorithm>

using json::Value;
using models::Form;

namespace {

// Text rule: a string as it is (also an empty one), else the field's default.
inline QString str(const Value &obj, std::string_view key, const QString &def = {})
{
    return json::getString(obj, key, def);
}

// List rule: the object elements of an array, in order; anything else is empty.
template <typename T, typename Read>
QList<T> readList(const Value &obj, std::string_view key, Read read)
{
    QList<T> out;
    const Value *v = json::field(obj, key);
    if (!v || !v->IsArray())
        return out;
    out.reserve(qsizetype(v->Size()));
    for (const Value &e : v->GetArray())
        if (e.IsObject())
            out.append(read(e));
    return out;
}

template <typename T>
void writeList(json::Writer &w, std::string_view key, const QList<T> &list)
{
    if (list.isEmpty())
        return;
    w.key(key);
    w.beginArray();
    for (const T &e : list)
        e.toJson(w);
    w.endArray();
}

template <typename T>
QByteArray textOf(const T &record)
{
    json::Writer w;
    record.toJson(w);
    return w.bytes();
}

template <typename T>
QByteArray textOf(const T &record, Form form)
{
    json::Writer w;
    record.toJson(w, form);
    return w.bytes();
}

} // namespace

namespace models {

json::DocPtr decodeMap(QByteArrayView text)
{
    return json::parseObject(text);
}

} // namespace models

// ---- Entity, Reaction, ReplyInfo, Forward ----

Entity Entity::fromJson(const Value &v)
{
    Entity e;
    e.type = str(v, "type");
    e.offset = json::getInt(v, "offset");
    e.length = json::getInt(v, "length");
    e.url = str(v, "url");
    e.userId = json::getInt(v, "user_id");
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

QByteArray Entity::toJsonText() const { return textOf(*this); }

Reaction Reaction::fromJson(const Value &v)
{
    Reaction r;
    r.emoji = str(v, "e");
    r.count = json::getInt(v, "c");
    r.me = json::getBool(v, "me");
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

QByteArray Reaction::toJsonText() const { return textOf(*this); }

ReplyInfo ReplyInfo::fromJson(const Value &v)
{
    ReplyInfo r;
    r.id = json::getInt(v, "id");
    r.senderId = json::getInt(v, "sender_id");
    r.type = str(v, "type");
    r.text = str(v, "text");
    r.thumb = str(v, "thumb");
    r.deleted = json::getBool(v, "deleted");
    return r;
}

void ReplyInfo::toJson(json::Writer &w) const
{
    w.beginObject();
    w.member("id", id);
    w.member("sender_id", senderId);
    w.member("type", type);
    w.optString("text", text);
    w.optString("thumb", thumb);
    w.optBool("deleted", deleted);
    w.endObject();
}

QByteArray ReplyInfo::toJsonText() const { return textOf(*this); }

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

QByteArray Forward::toJsonText() const { return textOf(*this); }

// ---- Media ----

Media Media::read(const Value &v, Form form)
{
    Media m;
    m.kind = str(v, "kind");
    m.fileId = str(v, "file_id");
    m.name = str(v, "name");
    m.size = json::getInt(v, "size");
    m.mime = str(v, "mime");
    m.w = json::getInt(v, "w");
    m.h = json::getInt(v, "h");
    m.dur = json::getDouble(v, "dur");
    m.thumb = str(v, "thumb");
    m.thumbId = str(v, "thumb_id");
    m.wave = str(v, "wave");
    if (form == Form::local) {
        const Value *p = json::field(v, "local_path");
        if (p && p->IsString())
            m.localPath = json::toQString(*p);
    }
    return m;
}

Media Media::fromJson(const Value &v) { return read(v, Form::plain); }
Media Media::fromLocalJson(const Value &v) { return read(v, Form::local); }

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
    w.member("kind", kind);
    w.member("file_id", fileId);
    w.optString("name", name);
    w.optInt("size", size);
    w.optString("mime", mime);
    w.optInt("w", this->w);
    w.optInt("h", h);
    w.optDouble("dur", dur);
    w.optString("thumb", thumb);
    w.optString("thumb_id", thumbId);
    w.optString("wave", wave);
    if (form == Form::local && localPath)
        w.member("local_path", *localPath);
    w.endObject();
}

QByteArray Media::toJsonText(Form form) const { return textOf(*this, form); }

bool Media::isVisual() const
{
    return kind == u"photo" || kind == u"video" || kind == u"gif";
}

// ---- Message ----

Message Message::read(const Value &v, Form form)
{
    Message m;
    if (!v.IsObject())
        return m;
    if (const Value *r = json::getObject(v, "reply_to"))
        m.reply = ReplyInfo::fromJson(*r);
    if (const Value *f = json::getObject(v, "fwd"))
        m.fwd = Forward::fromJson(*f);
    m.id = json::getInt(v, "id");
    m.chatId = json::getInt(v, "chat_id");
    m.senderId = json::getInt(v, "sender_id");
    m.date = json::getInt(v, "date");
    m.type = str(v, "type", m.type);
    m.text = str(v, "text");
    m.entities = readList<Entity>(v, "entities", &Entity::fromJson);
    m.media = readList<Media>(v, "media", [form](const Value &e) { return Media::read(e, form); });
    m.reactions = readList<Reaction>(v, "reactions", &Reaction::fromJson);
    if (const Value *s = json::getObject(v, "service"))
        m.service = json::RawObject::of(*s);
    m.edited = json::getInt(v, "edited");
    m.views = json::getInt(v, "views");
    m.pinned = json::getBool(v, "pinned");
    m.clientId = str(v, "client_id");
    if (form == Form::local) {
        m.error = str(v, "_error");
        m.state = SendState(std::clamp<qint64>(json::getInt(v, "_state"), 0, 2));
        m.replyToId = json::getInt(v, "_reply_to");
    }
    return m;
}

Message Message::fromJson(const Value &v) { return read(v, Form::plain); }
Message Message::fromLocalJson(const Value &v) { return read(v, Form::local); }

Message Message::fromJsonText(QByteArrayView text)
{
    return fromJson(*models::decodeMap(text));
}

Message Message::fromLocalJsonText(QByteArrayView text)
{
    return fromLocalJson(*models::decodeMap(text));
}

void Message::toJson(json::Writer &w, Form form) const
{
    w.beginObject();
    w.member("id", id);
    w.member("chat_id", chatId);
    w.member("sender_id", senderId);
    w.member("date", date);
    w.member("type", type);
    w.optString("text", text);
    writeList(w, "entities", entities);
    if (!media.isEmpty()) {
        w.key("media");
        w.beginArray();
        for (const Media &m : media)
            m.toJson(w, form);
        w.endArray();
    }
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
        if (state != SendState::sent)
            w.member("_state", int(state));
        w.optString("_error", error);
        w.optInt("_reply_to", replyToId);
    }
    w.endObject();
}

QByteArray Message::toJsonText(Form form) const { return textOf(*this, form); }

QDateTime Message::time() const
{
    return QDateTime::fromMSecsSinceEpoch(date);
}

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

QByteArray Draft::toJsonText() const { return textOf(*this); }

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

QByteArray Permissions::toJsonText() const { return textOf(*this); }

// ---- Chat ----

Chat Chat::fromJson(const Value &v)
{
    Chat c;
    if (!v.IsObject())
        return c;
    c.id = json::getInt(v, "id");
    c.type = str(v, "type", c.type);
    c.title = str(v, "title");
    c.about = str(v, "about");
    c.avatar = str(v, "avatar");
    c.username = str(v, "username");
    c.ownerId = json::getInt(v, "owner_id");
    c.peerId = json::getInt(v, "peer_id");
    c.membersCount = json::getInt(v, "members_count");
    c.createdAt = json::getInt(v, "created_at");
    if (const Value *p = json::getObject(v, "permissions"))
        c.permissions = Permissions::fromJson(*p);
    c.member = json::getBoolTrue(v, "member");
    c.role = str(v, "role", c.role);
    if (const Value *m = json::getObject(v, "last_message"))
        c.lastMessage = Message::fromJson(*m);
    c.unread = json::getInt(v, "unread");
    c.unreadMark = json::getBool(v, "unread_mark");
    c.readInboxMax = json::getInt(v, "read_inbox_max");
    c.readOutboxMax = json::getInt(v, "read_outbox_max");
    c.deliveredMax = json::getInt(v, "delivered_max");
    c.mutedUntil = json::getInt(v, "muted_until");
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
    return fromJson(*models::decodeMap(text));
}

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

QByteArray Chat::toJsonText() const { return textOf(*this); }

bool Chat::muted() const
{
    return mutedAt(QDateTime::currentSecsSinceEpoch());
}

bool Chat::canSend() const
{
    if (!member)
        return false;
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
    return fromJson(*models::decodeMap(text));
}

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

QByteArray User::toJsonText() const { return textOf(*this); }

Member Member::fromJson(const Value &v)
{
    Member m;
    m.userId = json::getInt(v, "user_id");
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
    s.accountTtl = json::getInt(v, "account_ttl", s.accountTtl);
    return s;
}

AccountSettings AccountSettings::fromJsonText(QByteArrayView text)
{
    return fromJson(*models::decodeMap(text));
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

QByteArray AccountSettings::toJsonText() const { return textOf(*this); }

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

#pragma once
// The data model: messages, chats, users and the account, each with one JSON form
// shared by server replies, live updates and store rows.
//
// Records are plain copyable values (no QObject): a message is shared between a
// chat's window and the outbox through `MessagePtr`. Readers never throw; they use
// the tolerant rules of json.h. Writers put keys in a fixed order and leave out
// optional keys that are empty, zero or false.
//
// Local-only keys ("_state", "_error", "_reply_to" and the media key "local_path")
// describe this device's own pending messages. They are read only by the
// `fromLocalJson` readers, which the store and the outbox use for rows this client
// wrote itself; `fromJson` drops them, so nothing from the server can mark a message
// as pending or point an attachment at a file on the user's disk.

#include "core/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Send state of a message, stored by its index.
enum class SendState : int {
    sent = 0,    // every message from the server
    sending = 1, // pending in the outbox
    failed = 2,  // the last attempt failed; Message::error says why
};

// The client's connection state.
enum class ConnState : int {
    offline = 0, // initial
    connecting = 1,
    updating = 2, // connected, not yet in step with the server
    online = 3,
};

// What a message is: plain text, a service notice, or the kind of its first
// attachment. Read from and written as its wire word only by the JSON layer; the
// facts of each type are in message_kinds.h.
enum class MessageType : quint8 {
    text,
    service,
    photo,
    video,
    gif,
    voice,
    audio,
    sticker,
    file,
    unknown, // a word this client does not know, kept beside it to be written back
};

// What an attachment holds. As with MessageType, the wire word is the JSON layer's.
enum class MediaKind : quint8 {
    photo,
    video,
    gif,
    voice,
    audio,
    sticker,
    file,
    unknown, // a word this client does not know, kept beside it to be written back
};

namespace models {

// Which JSON form a message is read or written in. `local` adds the keys that
// only this device's store and outbox hold.
enum class Form { plain, local };

// A store row or stored value as a JSON object: the parsed text when it is a JSON
// object, else an empty object. Never fails.
json::DocPtr decodeMap(QByteArrayView text);

} // namespace models

// A formatting or link range of a message text; offsets count UTF-16 code units.
struct Entity {
    QString type; // "bold", "italic", "underline", "strike", "spoiler", "code", "pre", "url", "mention", or kept as given
    qint64 offset = 0;
    qint64 length = 0;
    QString url;
    qint64 userId = 0;

    static Entity fromJson(const json::Value &v);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const Entity &) const = default;
};

// One emoji's reactions on a message.
struct Reaction {
    QString emoji;    // "e"
    qint64 count = 0; // "c"
    bool me = false;

    static Reaction fromJson(const json::Value &v);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const Reaction &) const = default;
};

// The server's summary of a quoted message.
struct ReplyInfo {
    qint64 id = 0;
    qint64 senderId = 0;
    MessageType type = MessageType::unknown; // a summary without a type reads as an empty word
    QString text;                            // a snippet
    QString thumb;                           // Base64 tiny preview of its first attachment
    bool deleted = false;
    QString unknownType; // the word when `type` is unknown

    static ReplyInfo fromJson(const json::Value &v);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const ReplyInfo &) const = default;
};

// Where a forwarded message came from. Every key is optional.
struct Forward {
    qint64 userId = 0;
    QString name;
    qint64 chatId = 0;
    QString chatTitle;
    qint64 date = 0; // as the server sent it, unconverted

    static Forward fromJson(const json::Value &v);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const Forward &) const = default;
};

// An attachment prepared on this device for sending; it has no JSON form.
struct OutgoingMedia {
    MediaKind kind = MediaKind::unknown; // set by whoever prepares it; a voice note only by the composer
    QString localPath;
    QString name;
    QString mime;
    qint64 size = 0;
    qint64 w = 0; // 0 when not measured
    qint64 h = 0;
    double dur = 0; // seconds, 0 when none
    QString thumb;  // Base64 tiny JPEG preview, empty when none
    QString wave;   // Base64 waveform of a voice note, empty when none

    bool operator==(const OutgoingMedia &) const = default;
};

// One attachment of a message.
struct Media {
    MediaKind kind = MediaKind::unknown; // an attachment without a kind reads as an empty word
    QString unknownKind;                 // the word when `kind` is unknown
    QString fileId;                      // empty until uploaded
    QString name;
    qint64 size = 0;
    QString mime;
    qint64 w = 0;
    qint64 h = 0;
    double dur = 0;
    QString thumb;                    // Base64 tiny JPEG preview
    QString thumbId;                  // server file id of a preview image
    QString wave;                     // Base64 waveform of a voice note
    std::optional<QString> localPath; // local form only: the file sent from this device

    // Server input: "local_path" is ignored.
    static Media fromJson(const json::Value &v);
    // A row this client wrote: "local_path" is read.
    static Media fromLocalJson(const json::Value &v);
    static Media read(const json::Value &v, models::Form form);
    // The attachment as it is queued: same values, no server file ids yet.
    static Media fromOutgoing(const OutgoingMedia &o);

    void toJson(json::Writer &w, models::Form form = models::Form::plain) const;
    QByteArray toJsonText(models::Form form = models::Form::plain) const;

    bool isVisual() const;
    bool operator==(const Media &) const = default;
};

// One chat message.
struct Message {
    qint64 id = 0;
    qint64 chatId = 0;
    qint64 senderId = 0;
    qint64 date = 0; // milliseconds since the epoch
    MessageType type = MessageType::text;
    QString unknownType; // the word when `type` is unknown
    QString text;        // without markup
    QList<Entity> entities;
    QList<Media> media;
    std::optional<ReplyInfo> reply; // "reply_to"
    std::optional<Forward> fwd;
    json::RawObject service; // the service action ("a" and its data), kept as it came
    qint64 edited = 0;       // as the server sent it; only tested for non-zero
    bool pinned = false;
    QList<Reaction> reactions;
    qint64 views = 0;
    QString clientId; // 24 hex digits on messages sent by this client
    // Local form only:
    SendState state = SendState::sent;
    QString error;        // why a send failed
    qint64 replyToId = 0; // the message a pending message answers
    // Never stored.
    double uploadProgress = 0;

    // Server input: the local-only keys are ignored.
    static Message fromJson(const json::Value &v);
    // A store or outbox row this client wrote: the local-only keys are read.
    static Message fromLocalJson(const json::Value &v);
    static Message read(const json::Value &v, models::Form form);
    // Convenience over models::decodeMap: a broken text reads as defaults.
    static Message fromJsonText(QByteArrayView text);
    static Message fromLocalJsonText(QByteArrayView text);

    void toJson(json::Writer &w, models::Form form = models::Form::plain) const;
    QByteArray toJsonText(models::Form form = models::Form::plain) const;

    // Local date and time of `date`.
    QDateTime time() const;
    // Stable key in lists of messages: "c" + client id, else "m" + id.
    QString key() const;

    bool operator==(const Message &) const = default;
};

using MessagePtr = std::shared_ptr<Message>;

// The unsent text of a chat, kept by the server for all the user's devices.
struct Draft {
    QString text;
    qint64 replyTo = 0;
    qint64 date = 0; // seconds

    static Draft fromJson(const json::Value &v);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const Draft &) const = default;
};

// What ordinary members of a group may do. A default value is the default
// permissions of a chat whose JSON has none.
struct Permissions {
    bool send = true;
    bool media = true;
    bool addUsers = true;
    bool pin = false;
    bool editInfo = false;

    static Permissions fromJson(const json::Value &v);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const Permissions &) const = default;
};

// A private chat, group, channel or the saved-messages chat.
struct Chat {
    qint64 id = 0;
    QString type = QStringLiteral("private"); // "private", "group", "channel" or "saved"
    QString title;
    QString about;
    QString avatar;   // server file id, empty: none
    QString username; // without "@"
    qint64 ownerId = 0;
    qint64 peerId = 0; // the other user of a private chat
    qint64 membersCount = 0;
    qint64 createdAt = 0; // seconds
    Permissions permissions;
    bool member = true;
    QString role = QStringLiteral("member"); // "owner", "admin" or "member"
    std::optional<Message> lastMessage;      // read and written in the plain form
    qint64 unread = 0;
    bool unreadMark = false;
    qint64 readInboxMax = 0;
    qint64 readOutboxMax = 0;
    qint64 deliveredMax = 0;
    qint64 mutedUntil = 0; // seconds
    qint64 pinned = 0;     // 0: not pinned; higher values first
    bool archived = false;
    std::optional<Draft> draft;
    qint64 pinnedCount = 0;
    QString invite;
    qint64 onlineCount = 0; // from the server only, never stored

    static Chat fromJson(const json::Value &v);
    static Chat fromJsonText(QByteArrayView text);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;

    // Notifications are off: `mutedUntil` is later than now (whole seconds).
    bool muted() const;
    bool mutedAt(qint64 nowSecs) const { return mutedUntil > nowSecs; }
    bool isGroup() const { return type == u"group"; }
    bool isChannel() const { return type == u"channel"; }
    bool isSaved() const { return type == u"saved"; }
    bool isAdmin() const { return role == u"admin" || role == u"owner"; }
    bool isOwner() const { return role == u"owner"; }
    // Not a member: no. Channel: admins. Group: admins or the send permission.
    // Private, saved and any other type: yes.
    bool canSend() const;

    bool operator==(const Chat &) const = default;
};

// A user as the current user sees them.
struct User {
    qint64 id = 0;
    QString name;
    QString username; // without "@"
    QString bio;
    QString avatar;      // server file id, empty: none
    qint64 color = 0;    // colour index of name and avatar
    qint64 lastSeen = 0; // seconds; -1: not disclosed; below 1: long ago
    bool online = false; // never stored
    bool deleted = false;
    bool contact = false;
    QString contactName;
    bool blocked = false;

    static User fromJson(const json::Value &v);
    static User fromJsonText(QByteArrayView text);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;

    // `color` modulo 8, never negative: the value comes from outside and indexes
    // fixed colour tables.
    int colorIndex() const { return int(((color % 8) + 8) % 8); }

    bool operator==(const User &) const = default;
};

// One member of a group or channel; read only.
struct Member {
    qint64 userId = 0;
    QString role = QStringLiteral("member");

    static Member fromJson(const json::Value &v);
    bool operator==(const Member &) const = default;
};

// The account's privacy settings. A default value is what the client holds before
// the server has sent any.
struct AccountSettings {
    QString lastSeen = QStringLiteral("everyone"); // "everyone", "contacts" or "nobody"
    QString groups = QStringLiteral("everyone");   // "everyone" or "contacts"
    bool readReceipts = true;
    qint64 accountTtl = 12; // months

    static AccountSettings fromJson(const json::Value &v);
    static AccountSettings fromJsonText(QByteArrayView text);
    void toJson(json::Writer &w) const;
    QByteArray toJsonText() const;
    bool operator==(const AccountSettings &) const = default;
};

// One device bound to the account; read only.
struct DeviceInfo {
    qint64 id = 0;
    QString platform; // "android", "ios", "windows", "macos" or "linux"
    QString name;
    QString appVersion;
    qint64 createdAt = 0;
    qint64 linkedAt = 0;
    qint64 lastActive = 0;
    bool current = false;
    bool online = false;

    static DeviceInfo fromJson(const json::Value &v);
    bool operator==(const DeviceInfo &) const = default;
};

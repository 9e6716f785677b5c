#pragma once
// What the client knows about each kind of attachment and each type of message, one
// row per kind. The rows are switches over the enums without a default, so a new
// enumerator does not build until its row says what every screen should do with it.
//
// The wire words are the JSON layer's business: the readers and writers of the records
// and the reports written as JSON use them; everything else decides from the enums and
// the facts here.

#include "core/models.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <string_view>

namespace message_kinds {

// A text in both languages. It is translated where it is shown, never here: the
// rows are constants and the language can change while the program runs.
struct Words {
    QStringView ru;
    QStringView en;

    QString text() const;
};

// How a bubble draws an attachment.
enum class Tile {
    visual, // a picture in the bubble's grid; opens in the viewer
    voice,  // a voice tile with its wave and player
    file,   // a file row: icon, name and size
};

// The tab of a chat's shared media that lists an attachment.
enum class SharedTab { media, files, voice };

struct MediaFacts {
    std::string_view wire;   // empty for a kind this client does not know
    MessageType messageType; // of a message whose first attachment is of this kind
    Tile tile;
    SharedTab sharedTab;
    Words label;       // in a message's one-line preview
    bool labelIsName;  // ... which shows the file's name instead when it has one
    bool quotesName;   // a reply to a message with no text quotes the file's name
    bool editable;     // a message holding it can still be edited
    bool opensPending; // opens in the viewer before the server has confirmed the message
    bool compressible; // the send preview offers to send it without compression
    QStringView icon;  // in the send preview's list when not shown as a picture
};

struct TypeFacts {
    std::string_view wire; // empty for a type this client does not know
    Words quoteLabel;      // a quote of such a message that carries no text
};

namespace detail {

inline constexpr Words kFileWords{u"Файл", u"File"};

constexpr MediaFacts row(MediaKind kind)
{
    constexpr MediaFacts file{.wire = "file",
                              .messageType = MessageType::file,
                              .tile = Tile::file,
                              .sharedTab = SharedTab::files,
                              .label = kFileWords,
                              .labelIsName = true,
                              .quotesName = true,
                              .editable = true,
                              .opensPending = false,
                              .compressible = false,
                              .icon = u"insert_drive_file"};
    switch (kind) {
    case MediaKind::photo:
        return {.wire = "photo",
                .messageType = MessageType::photo,
                .tile = Tile::visual,
                .sharedTab = SharedTab::media,
                .label = {u"Фото", u"Photo"},
                .labelIsName = false,
                .quotesName = false,
                .editable = true,
                // The only kind drawn from the local file until the upload is done.
                .opensPending = true,
                .compressible = true,
                .icon = u"insert_drive_file"};
    case MediaKind::video:
        return {.wire = "video",
                .messageType = MessageType::video,
                .tile = Tile::visual,
                .sharedTab = SharedTab::media,
                .label = {u"Видео", u"Video"},
                .labelIsName = false,
                .quotesName = false,
                .editable = true,
                .opensPending = false,
                .compressible = true,
                .icon = u"movie"};
    case MediaKind::gif:
        return {.wire = "gif",
                .messageType = MessageType::gif,
                .tile = Tile::visual,
                .sharedTab = SharedTab::media,
                .label = {u"GIF", u"GIF"},
                .labelIsName = false,
                .quotesName = false,
                .editable = true,
                .opensPending = false,
                .compressible = false,
                .icon = u"insert_drive_file"};
    case MediaKind::voice:
        return {.wire = "voice",
                .messageType = MessageType::voice,
                .tile = Tile::voice,
                .sharedTab = SharedTab::voice,
                .label = {u"Голосовое сообщение", u"Voice message"},
                .labelIsName = false,
                .quotesName = false,
                .editable = false,
                .opensPending = false,
                .compressible = false,
                .icon = u"insert_drive_file"};
    case MediaKind::audio:
        return {.wire = "audio",
                .messageType = MessageType::audio,
                .tile = Tile::file,
                .sharedTab = SharedTab::files,
                .label = {u"Аудио", u"Audio"},
                .labelIsName = true,
                .quotesName = true,
                .editable = true,
                .opensPending = false,
                .compressible = false,
                .icon = u"insert_drive_file"};
    case MediaKind::sticker:
        return {.wire = "sticker",
                .messageType = MessageType::sticker,
                .tile = Tile::file,
                .sharedTab = SharedTab::files,
                .label = {u"Стикер", u"Sticker"},
                .labelIsName = false,
                .quotesName = false,
                .editable = false,
                .opensPending = false,
                .compressible = false,
                .icon = u"insert_drive_file"};
    case MediaKind::file:
        return file;
    case MediaKind::unknown: {
        // A kind from a newer peer shows as a plain file; only the kinds named above
        // give a reply its file name.
        MediaFacts other = file;
        other.wire = {};
        other.messageType = MessageType::unknown;
        other.quotesName = false;
        return other;
    }
    }
    return file;
}

constexpr TypeFacts row(MessageType type)
{
    switch (type) {
    case MessageType::text:
        return {"text", kFileWords};
    case MessageType::service:
        return {"service", kFileWords};
    case MessageType::photo:
        return {"photo", {u"Фото", u"Photo"}};
    case MessageType::video:
        return {"video", {u"Видео", u"Video"}};
    case MessageType::gif:
        return {"gif", {u"GIF", u"GIF"}};
    case MessageType::voice:
        return {"voice", {u"Голосовое сообщение", u"Voice message"}};
    case MessageType::audio:
        return {"audio", kFileWords};
    case MessageType::sticker:
        return {"sticker", kFileWords};
    case MessageType::file:
        return {"file", kFileWords};
    case MessageType::unknown:
        return {{}, kFileWords};
    }
    return {{}, kFileWords};
}

template<typename Facts, typename Enum>
constexpr auto table()
{
    std::array<Facts, std::size_t(Enum::unknown) + 1> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = row(Enum(i));
    return rows;
}

inline constexpr auto kMedia = table<MediaFacts, MediaKind>();
inline constexpr auto kTypes = table<TypeFacts, MessageType>();

} // namespace detail

constexpr const MediaFacts &facts(MediaKind kind) { return detail::kMedia[std::size_t(kind)]; }
constexpr const TypeFacts &facts(MessageType type) { return detail::kTypes[std::size_t(type)]; }

// The JSON layer's side. Words match exactly: any other text, in another case or
// garbage, is a kind this client does not know.
MediaKind mediaKindOf(std::string_view wire);
MessageType messageTypeOf(std::string_view wire);
// The word to write: the row's, or the unknown word as it came.
QString wireWord(MediaKind kind, const QString &unknownWord);
QString wireWord(MessageType type, const QString &unknownWord);

} // namespace message_kinds

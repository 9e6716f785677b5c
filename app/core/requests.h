#pragma once
// The typed values a request is made of: screens and the core's operations (core/ops/)
// fill them in, and endpoints alone turns them into a path, a query or a body, so that no
// caller writes or reads the wire form.

#include "core/models.h"

#include <QString>

#include <optional>
#include <variant>

// What the chat editor changes: only the fields that are set go out, in this order; ""
// removes the photo or the public username. The permissions go as a whole.
struct ChatEdit {
    std::optional<QString> title;
    std::optional<QString> about;
    std::optional<QString> avatar; // a file id
    std::optional<QString> username;
    std::optional<Permissions> permissions;
    bool operator==(const ChatEdit &) const = default;
};

// The user's own settings of one chat. The server takes one of them per request: set
// exactly one.
struct ChatSettingsEdit {
    std::optional<bool> pinned{};
    std::optional<bool> archived{};
    std::optional<bool> unreadMark{};
    std::optional<qint64> mutedUntil{}; // Unix time in seconds; 0 unmutes
    bool operator==(const ChatSettingsEdit &) const = default;
};

// What the signed-in user's profile changes: only the fields that are set go out, in this
// order; an empty text is sent too ("" removes a username or the photo).
struct ProfileEdit {
    std::optional<QString> name;
    std::optional<QString> bio;
    std::optional<QString> username;
    std::optional<QString> avatar; // a file id
    bool operator==(const ProfileEdit &) const = default;
};

// One privacy setting of the account and its new value: "last_seen" and "groups" take a
// text, "read_receipts" a boolean, "account_ttl" whole months.
struct AccountSettingEdit {
    QString key;
    std::variant<QString, bool, qint64> value;
};

// Which page of a chat's history a request asks for.
enum class HistoryPage {
    newest, // the latest messages
    before, // older than the anchor id
    after,  // newer than the anchor id
    around, // the anchor id and its neighbours
};

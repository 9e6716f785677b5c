// Every record reader of the data model over hostile JSON. The first byte picks the
// record; the rest is the JSON text. A reader never fails; for the records that are
// written back, the text written reads back to the same record and writes the same
// text again, and the in-place text reader agrees with the shared-document one.

#include "fuzz_common.h"

#include "core/models.h"

using models::Form;

namespace {

json::DocPtr objectOf(QByteArrayView text)
{
    json::DocPtr doc = models::decodeMap(text);
    FUZZ_CHECK(doc && doc->IsObject());
    return doc;
}

// Read, write, read again: the same record and the same text.
template<typename R, typename Read, typename Write, typename Norm>
R roundTrip(QByteArrayView text, Read read, Write write, Norm norm)
{
    R first = read(*objectOf(text));
    const QByteArray out = write(first);
    json::DocPtr written = json::parse(out);
    FUZZ_CHECK(written && written->IsObject()); // the writer gives one valid object
    R second = read(*written);
    // Fields that are never stored come back with their defaults.
    norm(first);
    FUZZ_CHECK(second == first);
    FUZZ_CHECK(write(second) == out);
    return first;
}

template<typename R, typename Read, typename Write>
R roundTrip(QByteArrayView text, Read read, Write write)
{
    return roundTrip<R>(text, read, write, [](R &) {});
}

void chatNorm(Chat &c) { c.onlineCount = 0; }
void userNorm(User &u) { u.online = false; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView text = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 15) {
    case 0: {
        const Message m = roundTrip<Message>(text, &Message::fromJson,
                                             [](const Message &x) { return x.toJsonText(Form::plain); });
        FUZZ_CHECK(Message::fromJsonText(text) == m);
        // Nothing from the server marks a message as this device's own pending one.
        FUZZ_CHECK(m.state == SendState::sent && m.error.isEmpty() && m.replyToId == 0);
        for (const Media &x : m.media)
            FUZZ_CHECK(!x.localPath);
        break;
    }
    case 1: {
        const Message m = roundTrip<Message>(text, &Message::fromLocalJson,
                                             [](const Message &x) { return x.toJsonText(Form::local); });
        FUZZ_CHECK(Message::fromLocalJsonText(text) == m);
        FUZZ_CHECK(int(m.state) >= 0 && int(m.state) <= 2);
        break;
    }
    case 2:
        roundTrip<Media>(text, &Media::fromJson, [](const Media &x) { return x.toJsonText(Form::plain); });
        break;
    case 3:
        roundTrip<Media>(text, &Media::fromLocalJson, [](const Media &x) { return x.toJsonText(Form::local); });
        break;
    case 4:
        roundTrip<Entity>(text, &Entity::fromJson, [](const Entity &x) { return x.toJsonText(); });
        break;
    case 5:
        roundTrip<Reaction>(text, &Reaction::fromJson, [](const Reaction &x) { return x.toJsonText(); });
        break;
    case 6:
        roundTrip<ReplyInfo>(text, &ReplyInfo::fromJson, [](const ReplyInfo &x) { return x.toJsonText(); });
        break;
    case 7:
        roundTrip<Forward>(text, &Forward::fromJson, [](const Forward &x) { return x.toJsonText(); });
        break;
    case 8:
        roundTrip<Draft>(text, &Draft::fromJson, [](const Draft &x) { return x.toJsonText(); });
        break;
    case 9:
        roundTrip<Permissions>(text, &Permissions::fromJson, [](const Permissions &x) { return x.toJsonText(); });
        break;
    case 10: {
        const Chat c = roundTrip<Chat>(
                text, &Chat::fromJson, [](const Chat &x) { return x.toJsonText(); }, chatNorm);
        Chat inPlace = Chat::fromJsonText(text);
        chatNorm(inPlace);
        FUZZ_CHECK(inPlace == c);
        // The derived rules take any value.
        (void)c.canSend();
        (void)c.muted();
        break;
    }
    case 11: {
        const User u = roundTrip<User>(
                text, &User::fromJson, [](const User &x) { return x.toJsonText(); }, userNorm);
        User inPlace = User::fromJsonText(text);
        userNorm(inPlace);
        FUZZ_CHECK(inPlace == u);
        FUZZ_CHECK(u.colorIndex() >= 0 && u.colorIndex() < 8);
        break;
    }
    case 12: {
        const AccountSettings s = roundTrip<AccountSettings>(text, &AccountSettings::fromJson,
                                                             [](const AccountSettings &x) { return x.toJsonText(); });
        FUZZ_CHECK(AccountSettings::fromJsonText(text) == s);
        break;
    }
    case 13:
        // Read only: the reader alone must hold.
        (void)Member::fromJson(*objectOf(text));
        break;
    case 14:
        (void)DeviceInfo::fromJson(*objectOf(text));
        break;
    }
    return 0;
}

// The shell's rules without widgets: links, the page and layout choice, the incoming-
// message steps, the welcome page's name rules, the chat actions' texts, the spoiler-safe
// preview and the sound throttle.
#include "core/endpoints.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/screens/chats/welcome_rules.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/screens/shell/shell_rules.h"
#include "ui/widgets/plain_preview.h"
#include "ui/widgets/sounds.h"

#include <QTest>

using nav::ParsedLink;

namespace {

// Builds the value a parseLink row expects. It sets valid itself, so link(false) stands for a good
// link that names no target, while an unparsable text is written as ParsedLink{}. The strings go
// by position: a row that wants the chat invite passes {} for the user name and the invite.
ParsedLink link(bool own, QString u = {}, QString i = {}, QString t = {})
{
    ParsedLink l;
    l.valid = true;
    l.ownScheme = own;
    l.username = std::move(u);
    l.invite = std::move(i);
    l.chatInvite = std::move(t);
    return l;
}

// Stands in for the audio output and records each call. The list belongs to the test and is held
// by plain pointer, so it must outlive the Sounds object that owns this player.
struct FakePlayer : Sounds::Player {
    QStringList *played;
    explicit FakePlayer(QStringList *p) : played(p) {}
    void stop() override {}
    void play(const QString &file, double volume) override
    {
        // QString::number in its default format gives the short form, so 0.9 is logged as "@0.9"
        // and a row can compare file and volume as one string.
        played->append(file + QStringLiteral("@") + QString::number(volume));
    }
};

} // namespace

// These types travel through QTest::addColumn and QFETCH, which store values by meta-type.
Q_DECLARE_METATYPE(ParsedLink)
Q_DECLARE_METATYPE(shell::IncomingInput)
Q_DECLARE_METATYPE(std::optional<shell::Notification>)

class TestShellRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected labels and notification texts below are English, so the language is fixed once
    // before the first test runs.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    void parseLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("publicUrl");
        QTest::addColumn<ParsedLink>("expected");
        const QString pub = QStringLiteral("https://chat.example.org");
        const ParsedLink external = link(false);
        // The own scheme is recognised, yet no target field is filled: the values of c and s leave
        // no trace in the result.
        QTest::newRow("device link does nothing") << "qvrl://link?c=ABCD1234&s=x" << pub << link(true);
        QTest::newRow("join without token") << "qvrl://join" << pub << link(true);
        QTest::newRow("join token") << "qvrl://join?t=tok" << pub << link(true, {}, {}, "tok");
        QTest::newRow("user by name") << "qvrl://user?u=anna" << pub << link(true, "anna");
        // An empty u counts as absent, so the invite is taken. With a non-empty u, as in the next
        // row, the invite field stays empty even though the link carries one.
        QTest::newRow("empty name, invite") << "qvrl://user?u=&i=inv" << pub << link(true, {}, "inv");
        QTest::newRow("name wins over invite") << "qvrl://user?u=anna&i=inv" << pub << link(true, "anna");
        QTest::newRow("scheme and host in any case") << "QVRL://User?u=anna" << pub << link(true, "anna");
        // The query is percent-decoded as UTF-8: %D0%B0, %D0%BD and %D1%8F are the three Cyrillic
        // letters of the name.
        QTest::newRow("decoded query") << "qvrl://user?u=%D0%B0%D0%BD%D1%8F" << pub
                                       << link(true, QStringLiteral("аня"));
        QTest::newRow("web username") << "https://chat.example.org/u/anna" << pub << link(false, "anna");
        QTest::newRow("http counts as https") << "http://CHAT.example.org/u/anna" << pub << link(false, "anna");
        // Just the host of the public address takes part in the match. Neither its port 8443 nor
        // its path /base has to appear in the link.
        QTest::newRow("port of the public url ignored")
                << "https://chat.example.org/i/inv"
                << "https://chat.example.org:8443/base" << link(false, {}, "inv");
        QTest::newRow("web chat invite") << "https://chat.example.org/j/tok" << pub << link(false, {}, {}, "tok");
        // A web link needs exactly two path segments, a known first one and a value. More or fewer
        // make it an ordinary external link, which is still valid.
        QTest::newRow("third segment") << "https://chat.example.org/u/anna/x" << pub << external;
        QTest::newRow("trailing slash is a third segment") << "https://chat.example.org/u/anna/" << pub << external;
        // The path is split before it is decoded. Here "an%2Fna" is one segment that decodes to
        // "an/na"; in the next row "u%2Fanna" is a single segment, so there is no second one to
        // read a name from.
        QTest::newRow("encoded slash stays in its segment")
                << "https://chat.example.org/u/an%2Fna" << pub << link(false, "an/na");
        QTest::newRow("encoded slash does not make two") << "https://chat.example.org/u%2Fanna" << pub << external;
        QTest::newRow("other host") << "https://evil.example.org/u/anna" << pub << external;
        QTest::newRow("unknown first segment") << "https://chat.example.org/x/anna" << pub << external;
        QTest::newRow("one segment") << "https://chat.example.org/u" << pub << external;
        QTest::newRow("mailto") << "mailto:a@b.org" << pub << external;
        // A strict URL parser may refuse these characters in raw form. The link must still come
        // out valid, or a link that people do type would be dropped.
        QTest::newRow("pipe, braces and caret") << "https://example.org/a|b/{id}?q=x^2" << pub << external;
        QTest::newRow("own host with a pipe in the name")
                << "https://chat.example.org/u/an|na" << pub << link(false, "an|na");
        QTest::newRow("trimmed") << "  qvrl://user?u=anna \n" << pub << link(true, "anna");
        // Expects the blank value and not link(false), so a caller can tell text that is no link
        // from a link to some other place.
        QTest::newRow("unparsable") << "not a link" << pub << ParsedLink{};
        QTest::newRow("empty") << "" << pub << ParsedLink{};
    }
    void parseLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, publicUrl);
        QFETCH(ParsedLink, expected);
        // Compares the whole struct, so a field filled by mistake fails the row as surely as a
        // missing one.
        QCOMPARE(nav::parseLink(text, publicUrl), expected);
    }

    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("list");
        // 759 and 760 are the two sides of the wide layout's edge. The list widths fit 33 percent
        // of the width held between 300 and 400: 1000 gives 330, 800 would give 264 and is raised
        // to 300, 1500 would give 495 and is cut to 400.
        QTest::newRow("759") << 759 << false << 300;
        QTest::newRow("760") << 760 << true << 300;
        QTest::newRow("800") << 800 << true << 300;
        QTest::newRow("1000") << 1000 << true << 330;
        QTest::newRow("1500") << 1500 << true << 400;
    }
    void layout()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(int, list);
        QCOMPARE(shell::isWide(width), wide);
        QCOMPARE(shell::listPaneWidth(width), list);
    }

    void page()
    {
        // A false first argument decides alone here: the second is true, as in the Welcome case,
        // and the page is still Startup.
        QCOMPARE(shell::choosePage(false, true), shell::Page::Startup);
        QCOMPARE(shell::choosePage(true, true), shell::Page::Welcome);
        QCOMPARE(shell::choosePage(true, false), shell::Page::Chats);
    }

    void incoming_data()
    {
        QTest::addColumn<shell::IncomingInput>("in");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<QString>("bannerPreview");
        QTest::addColumn<std::optional<shell::Notification>>("notification");
        // The rows change single fields of this input and lean on the struct's defaults for the
        // rest. The row that passes base unchanged is the focused, wide case with sounds and
        // notifications on, so a changed default would shift many rows.
        shell::IncomingInput base;
        base.title = QStringLiteral("Team");
        base.sender = QStringLiteral("Anna Petrova");
        base.preview = QStringLiteral("hello");
        // The column holds an optional, so the empty case needs a named value of exactly that
        // type; std::nullopt would have another type.
        const std::optional<shell::Notification> none;
        // Works on a copy of base, so the changes made for one row cannot leak into the next.
        auto with = [&](auto f) {
            shell::IncomingInput in = base;
            f(in);
            return in;
        };
        // The layout is set to narrow on purpose. In a wide layout the banner would be missing
        // anyway, and the row would not show that the open chat suppresses it.
        QTest::newRow("focused, open chat: sound only") << with([](auto &i) {
            i.openChat = true;
            i.wide = false;
        }) << true << false << QString() << none;
        QTest::newRow("focused, narrow, other chat: sound and banner")
                << with([](auto &i) { i.wide = false; }) << true << true << "hello" << none;
        // The banner shortens the sender to the first word, "Anna Petrova" to "Anna", and adds it
        // because this is a group. The notification in the hidden group row keeps the full name.
        QTest::newRow("group banner: sender's first word") << with([](auto &i) {
            i.wide = false;
            i.group = true;
        }) << true << true << "Anna: hello" << none;
        QTest::newRow("focused, wide: sound only") << base << true << false << QString() << none;
        // This switch silences the sound and nothing else: the banner still appears in the narrow
        // layout.
        QTest::newRow("in-app sounds off") << with([](auto &i) {
            i.inAppSounds = false;
            i.wide = false;
        }) << false << true << "hello" << none;
        // Narrow again, so that a banner would be due if the message were not silent.
        QTest::newRow("focused, silent: nothing") << with([](auto &i) {
            i.silent = true;
            i.wide = false;
        }) << false << false << QString() << none;
        QTest::newRow("muted: nothing, not even the sound")
                << with([](auto &i) { i.muted = true; }) << false << false << QString() << none;
        QTest::newRow("notifications off: nothing") << with([](auto &i) {
            i.notifications = false;
            i.focused = false;
        }) << false << false << QString() << none;
        // In the background the outcome's own sound flag stays false. The notification carries the
        // sound instead: its last field is true when it should be silent, as the row with the
        // notify sound off shows.
        QTest::newRow("background: notification")
                << with([](auto &i) { i.focused = false; }) << false << false << QString()
                << std::optional(shell::Notification{"Team", "hello", false});
        // The window is not visible but focused keeps its default, so being hidden is enough by
        // itself to turn the banner into a notification.
        QTest::newRow("hidden group: full sender name") << with([](auto &i) {
            i.visible = false;
            i.group = true;
        }) << false << false << QString() << std::optional(shell::Notification{"Team", "Anna Petrova: hello", false});
        // The group flag is set to show that the sender goes away together with the text: a
        // generic line replaces both, while the chat title stays.
        QTest::newRow("no preview") << with([](auto &i) {
            i.focused = false;
            i.notifyPreview = false;
            i.group = true;
        }) << false << false << QString()
                                    << std::optional(shell::Notification{"Team", "New message", false});
        QTest::newRow("notify sound off: silent") << with([](auto &i) {
            i.focused = false;
            i.notifySound = false;
        }) << false << false << QString() << std::optional(shell::Notification{"Team", "hello", true});
        QTest::newRow("background, silent: nothing") << with([](auto &i) {
            i.focused = false;
            i.silent = true;
        }) << false << false << QString() << none;
    }
    void incoming()
    {
        QFETCH(shell::IncomingInput, in);
        QFETCH(bool, sound);
        QFETCH(bool, banner);
        QFETCH(QString, bannerPreview);
        QFETCH(std::optional<shell::Notification>, notification);
        const shell::IncomingOutcome out = shell::incoming(in);
        QCOMPARE(out.sound, sound);
        QCOMPARE(out.banner, banner);
        QCOMPARE(out.bannerPreview, bannerPreview);
        // Presence is compared first. QCOMPARE leaves the function on a mismatch, so the
        // dereference below is reached with both optionals filled.
        QCOMPARE(out.notification.has_value(), notification.has_value());
        if (notification)
            QCOMPARE(*out.notification, *notification);
        // The shell builds the texts only when asked: a case that shows a banner or a
        // notification must ask, and the silent, muted or open-chat cases must not.
        QCOMPARE(shell::incomingShowsText(in), banner || notification.has_value());
    }

    void deviceLinkedText()
    {
        QCOMPARE(shell::deviceLinkedText(QStringLiteral("Laptop")),
                 QStringLiteral("Device “Laptop” was linked to your account. If this was not you, disconnect it in "
                                "Settings → Devices."));
    }

    void limitName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The limit is 64 UTF-16 units, not 64 visible characters. The emoji in the later rows
        // takes two units, a surrogate pair.
        const QString a64(64, u'a');
        const QString emoji = QStringLiteral("😀");
        QTest::newRow("64 kept") << a64 << a64;
        QTest::newRow("65th refused") << a64 + u'b' << a64;
        // 62 letters and the pair make exactly 64 units, so nothing is cut.
        QTest::newRow("pair at the edge kept whole") << QString(62, u'a') + emoji << QString(62, u'a') + emoji;
        // 63 letters and the pair make 65. A cut at 64 would leave half a pair, which is not valid
        // text, so the whole emoji goes and 63 units remain.
        QTest::newRow("pair across the edge dropped") << QString(63, u'a') + emoji << QString(63, u'a');
    }
    void limitName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(welcome::limitName(text), expected);
    }

    void profileBody()
    {
        // Runs both steps of a profile save: profileChange turns the raw input into a change, and
        // endpoints::profileBody writes it as JSON.
        const auto body = [](const QString &name, const QString &avatar) {
            return endpoints::profileBody(welcome::profileChange(name, avatar));
        };
        // The name is trimmed, and an empty avatar leaves its key out of the body instead of
        // sending an empty value. The comparison is byte for byte, so the order of the keys counts
        // too.
        QCOMPARE(body(QStringLiteral("  Anna  "), {}), QByteArray(R"({"name":"Anna"})"));
        QCOMPARE(body(QStringLiteral("Anna"), QStringLiteral("f1")), QByteArray(R"({"name":"Anna","avatar":"f1"})"));
    }

    void plainPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        // Offset 4 and length 6 cover units 4 to 9: a, b, blank, c, line break, e. The blank
        // survives, but the line break inside the range is masked like a letter, which gives two
        // marks, a blank and three marks before "nd".
        QTest::newRow("spoiler hidden, blanks kept, line break masked")
                << "see ab c\nend" << 4 << 6 << QStringLiteral("see ▒▒ ▒▒▒nd");
        // Offsets and lengths count UTF-16 units. The emoji fills units 1 and 2 and yields one
        // mark for each.
        QTest::newRow("emoji of two units masked twice") << QStringLiteral("a😀b") << 1 << 2 << QStringLiteral("a▒▒b");
        QTest::newRow("line break outside becomes a blank") << "ab\ncd" << 0 << 1 << QStringLiteral("▒b cd");
        // The range 1 to 51 runs past a text of 3 units. It is cut at the end, so two marks follow
        // the "a" and nothing is read beyond the text.
        QTest::newRow("range past the end is clamped") << "abc" << 1 << 50 << QStringLiteral("a▒▒");
    }
    void plainPreview()
    {
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, length);
        QFETCH(QString, expected);
        Message m;
        m.text = text;
        m.entities.append(Entity{QStringLiteral("spoiler"), offset, length, {}, 0});
        // The preview takes a lookup from user id to name. These messages need no name, so an
        // empty answer will do.
        const auto names = [](qint64) { return QString(); };
        QCOMPARE(message_text::plainPreview(m, names), expected);
        // The same range under another entity type must hide nothing. The result then has to equal
        // the ordinary preview, which ties the two functions together for each row, including the
        // one whose range is too long.
        m.entities.first().type = QStringLiteral("bold");
        QCOMPARE(message_text::plainPreview(m, names), format::messagePreview(m, names));
    }

    void deleteChat_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("forAll");
        QTest::addColumn<bool>("box");
        QTest::newRow("private") << "private"
                                 << "member"
                                 << "Delete chat"
                                 << "Delete" << false << true;
        // The role is owner, as in the owned group, yet nothing is deleted for everyone: for this
        // type the type decides before the role does.
        QTest::newRow("saved") << "saved"
                               << "owner"
                               << "Delete chat"
                               << "Delete" << false << false;
        QTest::newRow("owned channel") << "channel"
                                       << "owner"
                                       << "Delete channel"
                                       << "Delete for everyone" << true << false;
        QTest::newRow("owned group") << "group"
                                     << "owner"
                                     << "Delete group"
                                     << "Delete for everyone" << true << false;
        // Ownership is what counts, not rank: an admin gets the same leave texts as a plain member
        // would.
        QTest::newRow("admin of a group leaves") << "group"
                                                 << "admin"
                                                 << "Leave group"
                                                 << "Leave" << false << false;
        QTest::newRow("channel reader") << "channel"
                                        << "member"
                                        << "Leave channel"
                                        << "Leave" << false << false;
    }
    void deleteChat()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(QString, label);
        QFETCH(QString, button);
        QFETCH(bool, forAll);
        QFETCH(bool, box);
        Chat chat;
        chat.type = type;
        chat.role = role;
        chat.title = QStringLiteral("News");
        QCOMPARE(flows::deleteChatLabel(chat), label);
        const flows::DeleteDialog d = flows::deleteDialog(chat);
        QCOMPARE(d.button, button);
        QCOMPARE(d.forAll, forAll);
        QCOMPARE(d.offersBox, box);
        // The dialog text is checked in two of the cases: deletion for all members, and leaving.
        // For private and saved chats it is left unchecked.
        if (forAll)
            QCOMPARE(d.text, QStringLiteral("“News” will be deleted for all members. This cannot be undone."));
        // Picks the leaving rows, groups and channels whose role is not owner. Their text is just
        // the title in angle quotes.
        if (role != u"owner" && type != u"saved" && type != u"private")
            QCOMPARE(d.text, QStringLiteral("«News»"));
    }

    void muteValues()
    {
        const qint64 noon = 1700000000;
        // The first three values are offsets from the given time, so 1700000000 gives 1700003600,
        // 1700028800 and 1700172800. The last is compared as an absolute number and not as an
        // offset.
        QCOMPARE(flows::muteValues(noon), (QList<qint64>{noon + 3600, noon + 28800, noon + 172800, 4102444800}));
    }

    void soundsThrottle_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("played");
        // The edge is inclusive: a gap of exactly 400 ms lets the second sound through, and one
        // millisecond less drops it.
        QTest::newRow("399 ms apart: one") << 399 << 1;
        QTest::newRow("400 ms apart: two") << 400 << 2;
    }
    void soundsThrottle()
    {
        QFETCH(int, gap);
        QFETCH(int, played);
        // A clock the test moves by hand. The lambda captures it by reference, so the += below is
        // seen by Sounds and no real waiting is needed.
        qint64 now = 1000;
        QStringList log;
        // The clock and the log are declared before this object and so are destroyed after it,
        // which keeps the reference and the pointer it was given valid.
        Sounds sounds(
                QStringLiteral("/a"), [&now] { return now; }, std::make_unique<FakePlayer>(&log));
        sounds.incoming();
        now += gap;
        // Uses a different sound on purpose: the throttle is shared between the sounds, not kept
        // for each of them.
        sounds.sent();
        QCOMPARE(log.size(), played);
        // The first sound is the one that survives, in both rows. Its file is looked up under the
        // folder given to the constructor.
        QCOMPARE(log.first(), QStringLiteral("/a/assets/sounds/incoming.wav@0.9"));
        if (played == 2)
            QCOMPARE(log.last(), QStringLiteral("/a/assets/sounds/sent.wav@0.5"));
    }
};

// The class with Q_OBJECT lives in this source file, so the moc include below has to stay or its
// meta-object code would not be built in.
QTEST_MAIN(TestShellRules)
#include "tst_shell_rules.moc"

// The composer's and the send preview's rules from tables: keys under both settings,
// where long texts are cut, which message arrow up and the menu may edit, when an edit
// changes nothing, and how attachments become messages.
#include "core/format.h"
#include "ui/screens/conversation/attach.h"
#include "ui/screens/conversation/composer_rules.h"

#include <QTest>

using composer::KeyAction;

// Test table columns keep their values in QVariant, which needs both types known as metatypes. The
// macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(KeyAction)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

QString repeated(QChar c, int n) { return QString(n, c); }

// Builds a plain text message from user 7, the id the edit tests pass as the reader's own. Age and
// clock are in milliseconds: an age of 1000 gives a message one second old.
Message own(qint64 id, qint64 ageMs, qint64 nowMs)
{
    Message m;
    m.id = id;
    m.senderId = 7;
    m.date = nowMs - ageMs;
    m.text = QStringLiteral("hi");
    return m;
}

} // namespace

// Checks the composer's and the attachment code's decisions as calls on plain values, without any
// widget. Most slots come in pairs: Qt Test runs the function once for each row that its _data
// twin adds, and QFETCH reads the columns by name, so names and types must agree in both. A slot
// builds its own messages and contexts; the only thing set for all of them is the interface
// language.
class TestComposerRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // titles() and tooLarge() compare English wording, so the language must not depend on the
    // machine.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<bool>("enterSends");
        QTest::addColumn<KeyAction>("action");
        const Qt::KeyboardModifiers none;
        const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
        const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        const auto meta = Qt::KeyboardModifiers(Qt::MetaModifier);
        const auto ctrlShift = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
        const auto ctrlAlt = Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
        const auto keypad = Qt::KeyboardModifiers(Qt::KeypadModifier);
        const auto keypadCtrl = Qt::KeyboardModifiers(Qt::KeypadModifier | Qt::ControlModifier);
        // Each case runs under both settings, which makes 22 rows. Plain Enter and Ctrl+Enter swap
        // roles between them: one sends and the other breaks the line.
        for (bool on : {true, false}) {
            // The suffix tells the two runs of a case apart in the test output.
            const QByteArray s = on ? " (enter sends)" : " (ctrl+enter sends)";
            QTest::newRow("enter" + s) << int(Qt::Key_Return) << none << on
                                       << (on ? KeyAction::Send : KeyAction::NewLine);
            // Qt reports the keypad's Enter as another key and with KeypadModifier set. That flag
            // must not count as a held modifier, or the key would stop acting like Return.
            QTest::newRow("keypad enter" + s)
                    << int(Qt::Key_Enter) << keypad << on << (on ? KeyAction::Send : KeyAction::NewLine);
            QTest::newRow("ctrl+enter" + s)
                    << int(Qt::Key_Return) << ctrl << on << (on ? KeyAction::NewLine : KeyAction::Send);
            // Meta counts like Ctrl. On macOS Qt reports the Command key as Control and the
            // Control key as Meta, so both work there.
            QTest::newRow("meta+enter" + s)
                    << int(Qt::Key_Return) << meta << on << (on ? KeyAction::NewLine : KeyAction::Send);
            QTest::newRow("keypad ctrl+enter" + s)
                    << int(Qt::Key_Enter) << keypadCtrl << on << (on ? KeyAction::NewLine : KeyAction::Send);
            // Shift or Alt is looked at first: never a send, whatever else is held.
            QTest::newRow("shift+enter" + s) << int(Qt::Key_Return) << shift << on << KeyAction::NewLine;
            QTest::newRow("alt+enter" + s) << int(Qt::Key_Return) << alt << on << KeyAction::NewLine;
            QTest::newRow("ctrl+shift+enter" + s) << int(Qt::Key_Return) << ctrlShift << on << KeyAction::NewLine;
            QTest::newRow("ctrl+alt+enter" + s) << int(Qt::Key_Enter) << ctrlAlt << on << KeyAction::NewLine;
            QTest::newRow("letter" + s) << int(Qt::Key_A) << none << on << KeyAction::PassOn;
            // Ctrl matters only together with Enter; other shortcuts such as paste must reach the
            // field.
            QTest::newRow("ctrl+v" + s) << int(Qt::Key_V) << ctrl << on << KeyAction::PassOn;
        }
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(bool, enterSends);
        QFETCH(KeyAction, action);
        composer::KeyContext ctx;
        ctx.enterSends = enterSends;
        // True then false in the last two places of the event is the fresh key-down. The two
        // checks after it flip one of them at a time, and each flip alone must turn every row into
        // PassOn.
        QCOMPARE(composer::keyAction({key, mods, true, false}, ctx), action);
        // Only a fresh key-down counts.
        QCOMPARE(composer::keyAction({key, mods, false, false}, ctx), KeyAction::PassOn);
        QCOMPARE(composer::keyAction({key, mods, true, true}, ctx), KeyAction::PassOn);
    }

    // The Escape rows switch on several states at once to fix their order: with an edit, a reply
    // and the emoji panel all active, one press ends just the edit. Each following row drops the
    // state handled before it.
    void escapeAndUp_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("replying");
        QTest::addColumn<bool>("emojiOpen");
        QTest::addColumn<bool>("fieldEmpty");
        QTest::addColumn<bool>("hasEditable");
        QTest::addColumn<KeyAction>("action");
        const int esc = Qt::Key_Escape, up = Qt::Key_Up;
        QTest::newRow("esc: edit first") << esc << true << true << true << false << true << KeyAction::EndEdit;
        QTest::newRow("esc: then reply") << esc << false << true << true << false << true << KeyAction::EndReply;
        QTest::newRow("esc: then emoji") << esc << false << false << true << false << true << KeyAction::CloseEmoji;
        QTest::newRow("esc: else on") << esc << false << false << false << true << true << KeyAction::PassOn;
        // A pending reply does not stop arrow up from starting an edit; an edit already under way
        // does, as the last row shows.
        QTest::newRow("up: empty field") << up << false << true << false << true << true << KeyAction::EditLast;
        QTest::newRow("up: text in field") << up << false << false << false << false << true << KeyAction::PassOn;
        QTest::newRow("up: nothing to edit") << up << false << false << false << true << false << KeyAction::PassOn;
        QTest::newRow("up: already editing") << up << true << false << false << true << true << KeyAction::PassOn;
    }
    void escapeAndUp()
    {
        QFETCH(int, key);
        composer::KeyContext ctx;
        QFETCH(bool, editing);
        QFETCH(bool, replying);
        QFETCH(bool, emojiOpen);
        QFETCH(bool, fieldEmpty);
        QFETCH(bool, hasEditable);
        QFETCH(KeyAction, action);
        ctx.editing = editing;
        ctx.replying = replying;
        ctx.emojiOpen = emojiOpen;
        ctx.fieldEmpty = fieldEmpty;
        ctx.hasEditable = hasEditable;
        // enterSends keeps its default here, since these rows look at Escape and arrow up alone.
        QCOMPARE(composer::keyAction({key, {}, true, false}, ctx), action);
    }

    // Lengths count UTF-16 units, as QString::size() does, so one emoji outside the basic plane
    // takes two. A part holds at most 4096 units.
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<bool>("entities"); // the first part keeps them
        const QChar a(u'a');
        QTest::newRow("4096: one part") << repeated(a, 4096) << QList<int>{4096} << true;
        QTest::newRow("4097: 4096 + 1") << repeated(a, 4097) << QList<int>{4096, 1} << false;
        QTest::newRow("8193: three parts") << repeated(a, 8193) << QList<int>{4096, 4096, 1} << false;
        // A line break is used as the cut only from index 2000 on. This one is at 1999, so the
        // 5000 units are cut at the limit: 4096, and 904 left.
        QTest::newRow("\\n at 1999: cut at 4096")
                << repeated(a, 1999) + u'\n' + repeated(a, 3000) << QList<int>{4096, 904} << false;
        // The first part ends before the break at index 2000. The break, two spaces and a tab are
        // dropped, 4 units in all, so the second part has exactly 3000.
        QTest::newRow("\\n at 2000: cut before it, blanks after it dropped")
                << repeated(a, 2000) + QStringLiteral("\n \t ") + repeated(a, 3000) << QList<int>{2000, 3000} << false;
        // The break is the first unit past a full part. It is dropped too, so the second part has
        // 10 units and not 11.
        QTest::newRow("\\n at 4096 itself")
                << repeated(a, 4096) + u'\n' + repeated(a, 10) << QList<int>{4096, 10} << false;
        // A cut between the halves of a pair moves back one unit; the pair opens the next part.
        const QString pair = QString::fromUcs4(U"\U0001F600");
        // The pair takes indexes 4095 and 4096, so a cut at 4096 would halve it. The first part
        // stops at 4095 and the second gets 2 + 5 = 7 units.
        QTest::newRow("surrogate pair at the cut")
                << repeated(a, 4095) + pair + repeated(a, 5) << QList<int>{4095, 7} << false;
        // Here the pair ends exactly at 4096, so the full length is used and nothing moves.
        QTest::newRow("pair just before the cut")
                << repeated(a, 4094) + pair + repeated(a, 5) << QList<int>{4096, 5} << false;
        // Empty text gives no parts at all, not one empty part, so the entities column has no part
        // to be compared with.
        QTest::newRow("empty") << QString() << QList<int>{} << false;
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, lengths);
        QFETCH(bool, entities);
        const QList<composer::TextPart> parts = composer::splitText(text);
        QList<int> got;
        QString joined;
        for (const composer::TextPart &p : parts) {
            got.append(int(p.text.size()));
            // Must come before the two checks below: front() and back() may not be called on an
            // empty string.
            QVERIFY(!p.text.isEmpty());
            QVERIFY2(!p.text.back().isHighSurrogate(), "a part ends in half a pair");
            QVERIFY2(!p.text.front().isLowSurrogate(), "a part starts with half a pair");
        }
        QCOMPARE(got, lengths);
        // Only the first part is marked first, and later parts never carry entities, whatever the
        // row says.
        for (int i = 0; i < parts.size(); ++i) {
            QCOMPARE(parts[i].first, i == 0);
            QCOMPARE(parts[i].withEntities, i == 0 && entities);
        }
    }

    // Markup is parsed before the cut; its entities go only with a text that fits.
    void splitMarkup()
    {
        const format::ParsedText small = format::parseMarkup(QStringLiteral("**bold** and __it__"));
        const QList<composer::TextPart> one = composer::splitText(small.text);
        QCOMPARE(one.size(), 1);
        QVERIFY(one.first().withEntities);
        QCOMPARE(small.entities.size(), 2);
        // The source has 5004 characters, but the four asterisks are gone before the cut. The
        // limit applies to the 5000 that remain, which split into 4096 and 904, and both parts
        // lose the bold.
        const format::ParsedText big
                = format::parseMarkup(QStringLiteral("**") + repeated(u'b', 5000) + QStringLiteral("**"));
        QCOMPARE(big.text.size(), 5000);
        const QList<composer::TextPart> two = composer::splitText(big.text);
        QCOMPARE(two.size(), 2);
        QVERIFY(!two[0].withEntities && !two[1].withEntities);
    }

    // The change column names the one thing that differs from a fresh text message of one's own,
    // so a refusal can have just one cause.
    void editRule_data()
    {
        QTest::addColumn<QString>("chatType");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("editable");
        QTest::newRow("own text, fresh") << "group"
                                         << "" << true;
        QTest::newRow("2 days and 1 s old in a group") << "group"
                                                       << "old" << false;
        // The age limit holds in groups; the saved chat and channels have none, so the same old
        // message stays editable there.
        QTest::newRow("old in the saved chat") << "saved"
                                               << "old" << true;
        QTest::newRow("old in a channel") << "channel"
                                          << "old" << true;
        QTest::newRow("someone else's") << "group"
                                        << "other" << false;
        QTest::newRow("pending (id 0)") << "group"
                                        << "pending" << false;
        QTest::newRow("service") << "group"
                                 << "service" << false;
        QTest::newRow("forwarded") << "group"
                                   << "fwd" << false;
        // The voice note and the sticker are fresh and in chats without an age limit, so only
        // their kind can be the reason for the refusal.
        QTest::newRow("voice note") << "saved"
                                    << "voice" << false;
        QTest::newRow("sticker") << "channel"
                                 << "sticker" << false;
        QTest::newRow("photo") << "group"
                               << "photo" << true;
        // A kind the program does not know does not block editing; only particular kinds do.
        QTest::newRow("unknown kind") << "group"
                                      << "unknown" << true;
    }
    void editRule()
    {
        QFETCH(QString, chatType);
        QFETCH(QString, change);
        QFETCH(bool, editable);
        const qint64 now = 1'800'000'000'000;
        Chat chat;
        chat.type = chatType;
        // The limit is 172800 seconds, two days. 172801000 ms is one second more, just enough to
        // be refused in a group.
        Message m = own(5, change == u"old" ? 172801000 : 1000, now);
        if (change == u"other")
            m.senderId = 8;
        if (change == u"pending")
            m.id = 0;
        if (change == u"service")
            m.type = MessageType::service;
        if (change == u"fwd")
            m.fwd = Forward{};
        static const QHash<QString, MediaKind> kinds{{QStringLiteral("voice"), MediaKind::voice},
                                                     {QStringLiteral("sticker"), MediaKind::sticker},
                                                     {QStringLiteral("photo"), MediaKind::photo},
                                                     {QStringLiteral("unknown"), MediaKind::unknown}};
        // Rows whose change is not a media kind, such as "old" or "fwd", leave the message without
        // media.
        if (kinds.contains(change)) {
            Media media;
            media.kind = kinds.value(change);
            m.media.append(media);
        }
        // The units differ: now is in milliseconds, the edit window in seconds.
        QCOMPARE(composer::canEdit(m, chat, 7, {now, 172800}), editable);
    }

    // Arrow up takes the newest editable own message, skipping newer ones it may not edit.
    void lastEditable()
    {
        // The list runs from oldest to newest and the search from its end. It passes over the
        // pending message with id 0, the one from user 9 and the voice note, and stops at the
        // first text, though that is the oldest.
        const qint64 now = 1'800'000'000'000;
        Chat group;
        group.type = QStringLiteral("group");
        auto oldest = std::make_shared<Message>(own(1, 1000, now));
        auto voice = std::make_shared<Message>(own(2, 900, now));
        Media note;
        note.kind = MediaKind::voice;
        voice->media.append(note);
        auto theirs = std::make_shared<Message>(own(3, 800, now));
        theirs->senderId = 9;
        auto pending = std::make_shared<Message>(own(0, 10, now));
        const QList<MessagePtr> list{oldest, voice, theirs, pending};
        QCOMPARE(composer::lastEditable(list, group, 7, {now, 172800}), oldest);
        // With 0 as the own id none of the messages is one's own, so the result is a null pointer.
        QCOMPARE(composer::lastEditable(list, group, 0, {now, 172800}), MessagePtr());
        // With a window of 0 even the text that is one second old is refused.
        QCOMPARE(composer::lastEditable(list, group, 7, {now, 0}), MessagePtr());
    }

    // Both the text and its entities must match. The first four rows all parse to "hello world",
    // so there only the formatting decides: its type, its range or whether it exists.
    void editUnchanged_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("same text and bold") << "**hello** world" << true;
        QTest::newRow("bold turned italic") << "__hello__ world" << false;
        QTest::newRow("bold moved") << "hello **world**" << false;
        QTest::newRow("formatting dropped") << "hello world" << false;
        QTest::newRow("text changed") << "**hello** there" << false;
    }
    void editUnchanged()
    {
        QFETCH(QString, typed);
        QFETCH(bool, unchanged);
        // The target gets the parsed form, text without markers plus entities, because what is
        // typed is parsed the same way before the comparison.
        const format::ParsedText original = format::parseMarkup(QStringLiteral("**hello** world"));
        Message target;
        target.text = original.text;
        target.entities = original.entities;
        const format::ParsedText now = format::parseMarkup(typed);
        QCOMPARE(composer::editUnchanged(target, now.text, now.entities), unchanged);
    }

    // Text that is only blanks, the no-break space included, does not count as typing. An empty
    // text still asks for the draft to be saved, so clearing the field reaches the draft as well.
    // With true as the second argument neither happens, even for real text.
    void draftEffects()
    {
        QCOMPARE(composer::textEffects(QStringLiteral("hi"), false).typing, true);
        QCOMPARE(composer::textEffects(QStringLiteral("hi"), false).saveDraft, true);
        QCOMPARE(composer::textEffects(QStringLiteral(" \n\u00a0"), false).typing, false);
        QCOMPARE(composer::textEffects(QString(), false).saveDraft, true);
        QCOMPARE(composer::textEffects(QStringLiteral("hi"), true).typing, false);
        QCOMPARE(composer::textEffects(QStringLiteral("hi"), true).saveDraft, false);
    }

    // 12 photos and 2 documents: an album of 10 with the caption and the reply, an album of
    // 2, then one message per document, in that order.
    void plan_data()
    {
        QTest::addColumn<QList<MediaKind>>("kinds");
        QTest::addColumn<QList<int>>("sizes");
        QList<MediaKind> twelvePlusTwo;
        for (int i = 0; i < 12; ++i)
            twelvePlusTwo << MediaKind::photo;
        // The file goes in among the photos, at index 3, so the test can tell whether the planner
        // moves it behind them. The audio is added last, which makes 14 items.
        twelvePlusTwo.insert(3, MediaKind::file);
        twelvePlusTwo << MediaKind::audio;
        QTest::newRow("12 photos, 2 files") << twelvePlusTwo << QList<int>{10, 2, 1, 1};
        QTest::newRow("files only") << QList{MediaKind::file, MediaKind::file} << QList<int>{1, 1};
        // A gif alone is a message of one, and it sorts with the photos and videos, not with the
        // files.
        QTest::newRow("one gif") << QList{MediaKind::gif} << QList<int>{1};
        QTest::newRow("video and photo") << QList{MediaKind::video, MediaKind::photo} << QList<int>{2};
        // No items plan no messages, so a caption alone does not produce one here.
        QTest::newRow("nothing") << QList<MediaKind>{} << QList<int>{};
    }
    void plan()
    {
        QFETCH(QList<MediaKind>, kinds);
        QFETCH(QList<int>, sizes);
        QList<OutgoingMedia> items;
        for (int i = 0; i < kinds.size(); ++i) {
            OutgoingMedia m;
            m.kind = kinds[i];
            m.name = QString::number(i);
            items.append(m);
        }
        // The caption goes in as markup and comes out parsed: "**look**" becomes the text "look"
        // with one entity.
        const QList<attach::PlannedMessage> plan = attach::planMessages(items, QStringLiteral("**look**"));
        QList<int> got;
        QList<MediaKind> order;
        for (const attach::PlannedMessage &p : plan) {
            got.append(int(p.media.size()));
            for (const OutgoingMedia &m : p.media)
                order.append(m.kind);
        }
        QCOMPARE(got, sizes);
        // Caption, entities and reply belong to the first message only, whatever its kind. In the
        // row with files only, the first file carries them.
        for (int i = 0; i < plan.size(); ++i) {
            QCOMPARE(plan[i].withReply, i == 0);
            QCOMPARE(plan[i].text, i == 0 ? QStringLiteral("look") : QString());
            QCOMPARE(plan[i].entities.size(), i == 0 ? 1 : 0);
        }
        // Visual items keep their order before the others.
        const auto visual
                = [](MediaKind k) { return k == MediaKind::photo || k == MediaKind::video || k == MediaKind::gif; };
        // Two passes over the input keep the order inside each group. For the 14 items that gives
        // twelve photos, then the file, then the audio.
        QList<MediaKind> expected;
        for (MediaKind k : kinds)
            if (visual(k))
                expected << k;
        for (MediaKind k : kinds)
            if (!visual(k))
                expected << k;
        QCOMPARE(order, expected);
    }

    // The single form is for exactly one photo or video that is not sent as a file. A lone gif
    // gets neither that form nor a title of its own.
    void titles_data()
    {
        QTest::addColumn<QList<MediaKind>>("kinds");
        QTest::addColumn<bool>("asFiles");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("single");
        QTest::newRow("one photo") << QList{MediaKind::photo} << false << "Send photo" << true;
        QTest::newRow("one photo as file") << QList{MediaKind::photo} << true << "Send file" << false;
        QTest::newRow("one video") << QList{MediaKind::video} << false << "Send video" << true;
        QTest::newRow("one gif") << QList{MediaKind::gif} << false << "Send file" << false;
        // A photo beside a file makes the title say "items". With asFiles set, or with nothing but
        // files and audio, it says "files".
        QTest::newRow("photo and file") << QList{MediaKind::photo, MediaKind::file} << false << "Send 2 items" << false;
        QTest::newRow("three as files") << QList{MediaKind::photo, MediaKind::video, MediaKind::file} << true
                                        << "Send 3 files" << false;
        QTest::newRow("two files") << QList{MediaKind::file, MediaKind::audio} << false << "Send 2 files" << false;
    }
    void titles()
    {
        QFETCH(QList<MediaKind>, kinds);
        QFETCH(bool, asFiles);
        QFETCH(QString, title);
        QFETCH(bool, single);
        QList<attach::PreparedMedia> items;
        for (MediaKind k : kinds) {
            attach::PreparedMedia p;
            // Only the kind is filled in; title and form must follow from it and the asFiles flag.
            p.media.kind = k;
            items.append(p);
        }
        QCOMPARE(attach::previewTitle(items, asFiles), title);
        QCOMPARE(attach::singleForm(items, asFiles), single);
    }

    void tooLarge()
    {
        // The number is the limit, not the size of the file. 2147483648 is one more than a signed
        // 32-bit integer holds, so it must stay 64 bits wide all the way. The expected text uses
        // formatSize() itself, which leaves the way sizes are written out of this test.
        QCOMPARE(attach::tooLargeText(QStringLiteral("big.iso"), 2147483648LL),
                 QStringLiteral("File is too large: big.iso. The limit is ") + format::formatSize(2147483648LL));
    }
};

// Starts a QCoreApplication only, so the rules tested here have to work without a GUI application;
// a test that needs a widget does not belong in this class.
QTEST_GUILESS_MAIN(TestComposerRules)
#include "tst_composer_rules.moc"

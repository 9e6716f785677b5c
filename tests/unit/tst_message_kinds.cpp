#include "core/format.h"
#include "core/message_kinds.h"
#include "core/models.h"

#include <QTest>

// Records are built with designated initializers; GCC 12 warns about every member
// they leave at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using message_kinds::SharedTab;
using message_kinds::Tile;
using models::Form;

Q_DECLARE_METATYPE(Tile)
Q_DECLARE_METATYPE(SharedTab)

namespace {

json::DocPtr doc(const QByteArray &text)
{
    json::DocPtr d = json::parse(text);
    if (!d)
        qFatal("fixture is not JSON: %s", text.constData());
    return d;
}

// The text under `key` of a written JSON object; a value that is not a text, or none,
// gives a marker no word equals.
QString wordAt(const QByteArray &object, const char *key)
{
    const json::DocPtr d = doc(object);
    const json::Value *v = json::field(*d, key);
    if (!v)
        return QStringLiteral("<absent>");
    return v->IsString() ? json::toQString(*v) : QStringLiteral("<not a text>");
}

} // namespace

class TestMessageKinds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase() { L::setLanguage(QStringLiteral("en")); }

    // What the server or the disk may put under "kind", and what the client makes of it:
    // only the exact words are known; everything else is kept to be written back as it came.
    void mediaWords_data()
    {
        QTest::addColumn<QByteArray>("value"); // JSON text of the "kind" value
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<QString>("word"); // written back, and kept beside an unknown kind
        const auto known = [](const char *word, MediaKind kind) {
            QTest::newRow(word) << QByteArray("\"") + word + '"' << kind << QString::fromLatin1(word);
        };
        known("photo", MediaKind::photo);
        known("video", MediaKind::video);
        known("gif", MediaKind::gif);
        known("voice", MediaKind::voice);
        known("audio", MediaKind::audio);
        known("sticker", MediaKind::sticker);
        known("file", MediaKind::file);
        const auto other = [](const char *name, const QByteArray &value, const QString &word) {
            QTest::newRow(name) << value << MediaKind::unknown << word;
        };
        other("new word", "\"hologram\"", QStringLiteral("hologram"));
        other("capitalised", "\"Photo\"", QStringLiteral("Photo"));
        other("upper case", "\"VIDEO\"", QStringLiteral("VIDEO"));
        other("padded", "\" file\"", QStringLiteral(" file"));
        other("longer", "\"photos\"", QStringLiteral("photos"));
        other("prefix", "\"vid\"", QStringLiteral("vid"));
        other("not latin", "\"фото\"", QStringLiteral("фото"));
        other("control characters", "\"ph\\u0000oto\\n\"", QStringLiteral("ph") + QChar(0) + QStringLiteral("oto\n"));
        other("empty", "\"\"", QString());
        // Not a text: read as the empty word, which is what is written back.
        other("a number", "7", QString());
        other("null", "null", QString());
        other("an object", "{\"kind\":\"photo\"}", QString());
    }
    void mediaWords()
    {
        QFETCH(QByteArray, value);
        QFETCH(MediaKind, kind);
        QFETCH(QString, word);
        const QByteArray text = R"({"kind":)" + value + '}';
        for (Form form : {Form::plain, Form::local}) {
            const Media m = Media::read(*doc(text), form);
            QCOMPARE(m.kind, kind);
            QCOMPARE(m.unknownKind, kind == MediaKind::unknown ? word : QString());
            const QByteArray out = m.toJsonText(form);
            QCOMPARE(wordAt(out, "kind"), word);
            // What was written reads back as the same record: nothing is lost on the disk.
            QCOMPARE(Media::read(*doc(out), form), m);
        }
    }

    void messageWords_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<MessageType>("type");
        QTest::addColumn<QString>("word");
        const auto known = [](const char *word, MessageType type) {
            QTest::newRow(word) << QByteArray("\"") + word + '"' << type << QString::fromLatin1(word);
        };
        known("text", MessageType::text);
        known("service", MessageType::service);
        known("photo", MessageType::photo);
        known("video", MessageType::video);
        known("gif", MessageType::gif);
        known("voice", MessageType::voice);
        known("audio", MessageType::audio);
        known("sticker", MessageType::sticker);
        known("file", MessageType::file);
        const auto other = [](const char *name, const QByteArray &value, const QString &word) {
            QTest::newRow(name) << value << MessageType::unknown << word;
        };
        other("new word", "\"poll\"", QStringLiteral("poll"));
        other("capitalised", "\"Service\"", QStringLiteral("Service"));
        other("trailing space", "\"text \"", QStringLiteral("text "));
        other("empty", "\"\"", QString());
        // A message whose type is not a text is a plain text, as when the key is absent.
        QTest::newRow("a number") << QByteArray("5") << MessageType::text << QStringLiteral("text");
        QTest::newRow("null") << QByteArray("null") << MessageType::text << QStringLiteral("text");
    }
    void messageWords()
    {
        QFETCH(QByteArray, value);
        QFETCH(MessageType, type);
        QFETCH(QString, word);
        const QByteArray text = R"({"id":4,"type":)" + value + R"(,"reply_to":{"id":3,"type":)" + value + "}}";
        for (Form form : {Form::plain, Form::local}) {
            const Message m = Message::read(*doc(text), form);
            QCOMPARE(m.type, type);
            QCOMPARE(m.unknownType, type == MessageType::unknown ? word : QString());
            const QByteArray out = m.toJsonText(form);
            QCOMPARE(wordAt(out, "type"), word);
            QVERIFY(m.reply);
            const QByteArray reply = m.reply->toJsonText();
            if (value.startsWith('"')) {
                QCOMPARE(m.reply->type, type);
                QCOMPARE(wordAt(reply, "type"), word);
            } else {
                // The summary's own rule: a type that is no text reads as the empty word.
                QCOMPARE(m.reply->type, MessageType::unknown);
                QCOMPARE(wordAt(reply, "type"), QString());
            }
            QCOMPARE(Message::read(*doc(out), form), m);
        }
    }

    // Every enumerator's row names a word that reads back as that enumerator, and no two
    // rows share a word; the unknown rows have none.
    void everyRowReadsBack()
    {
        QSet<std::string_view> media;
        for (int i = 0; i < int(MediaKind::unknown); ++i) {
            const auto kind = MediaKind(i);
            const std::string_view wire = message_kinds::facts(kind).wire;
            QVERIFY2(!wire.empty(), qPrintable(QString::number(i)));
            QCOMPARE(message_kinds::mediaKindOf(wire), kind);
            QVERIFY(!media.contains(wire));
            media.insert(wire);
            // The message whose first attachment this is has the type of the same word.
            QCOMPARE(message_kinds::facts(message_kinds::facts(kind).messageType).wire, wire);
        }
        QVERIFY(message_kinds::facts(MediaKind::unknown).wire.empty());
        QCOMPARE(message_kinds::facts(MediaKind::unknown).messageType, MessageType::unknown);
        QSet<std::string_view> types;
        for (int i = 0; i < int(MessageType::unknown); ++i) {
            const auto type = MessageType(i);
            const std::string_view wire = message_kinds::facts(type).wire;
            QVERIFY2(!wire.empty(), qPrintable(QString::number(i)));
            QCOMPARE(message_kinds::messageTypeOf(wire), type);
            QVERIFY(!types.contains(wire));
            types.insert(wire);
        }
        QVERIFY(message_kinds::facts(MessageType::unknown).wire.empty());
        QCOMPARE(message_kinds::mediaKindOf({}), MediaKind::unknown);
        QCOMPARE(message_kinds::messageTypeOf({}), MessageType::unknown);
        QCOMPARE(message_kinds::wireWord(MediaKind::unknown, QStringLiteral("hologram")), QStringLiteral("hologram"));
        QCOMPARE(message_kinds::wireWord(MediaKind::gif, QStringLiteral("stale")), QStringLiteral("gif"));
        QCOMPARE(message_kinds::wireWord(MessageType::unknown, QStringLiteral("poll")), QStringLiteral("poll"));
    }

    // What each kind of attachment decides. A kind from a newer peer behaves as a file,
    // except that a reply to it does not quote the file's name.
    void mediaFacts_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<Tile>("tile");
        QTest::addColumn<SharedTab>("tab");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::addColumn<bool>("labelIsName");
        QTest::addColumn<bool>("quotesName");
        QTest::addColumn<bool>("opensPending");
        QTest::addColumn<bool>("compressible");
        QTest::addColumn<QString>("icon");
        const QString fileIcon = QStringLiteral("insert_drive_file");
        QTest::newRow("photo") << MediaKind::photo << Tile::visual << SharedTab::media << true << "Photo"
                               << "Фото" << false << false << true << true << fileIcon;
        QTest::newRow("video") << MediaKind::video << Tile::visual << SharedTab::media << true << "Video"
                               << "Видео" << false << false << false << true << QStringLiteral("movie");
        QTest::newRow("gif") << MediaKind::gif << Tile::visual << SharedTab::media << true << "GIF"
                             << "GIF" << false << false << false << false << fileIcon;
        QTest::newRow("voice") << MediaKind::voice << Tile::voice << SharedTab::voice << false << "Voice message"
                               << "Голосовое сообщение" << false << false << false << false << fileIcon;
        QTest::newRow("audio") << MediaKind::audio << Tile::file << SharedTab::files << true << "Audio"
                               << "Аудио" << true << true << false << false << fileIcon;
        QTest::newRow("sticker") << MediaKind::sticker << Tile::file << SharedTab::files << false << "Sticker"
                                 << "Стикер" << false << false << false << false << fileIcon;
        QTest::newRow("file") << MediaKind::file << Tile::file << SharedTab::files << true << "File"
                              << "Файл" << true << true << false << false << fileIcon;
        QTest::newRow("unknown") << MediaKind::unknown << Tile::file << SharedTab::files << true << "File"
                                 << "Файл" << true << false << false << false << fileIcon;
    }
    void mediaFacts()
    {
        QFETCH(MediaKind, kind);
        const message_kinds::MediaFacts &f = message_kinds::facts(kind);
        QTEST(f.tile, "tile");
        QTEST(f.sharedTab, "tab");
        QTEST(f.editable, "editable");
        QTEST(f.labelIsName, "labelIsName");
        QTEST(f.quotesName, "quotesName");
        QTEST(f.opensPending, "opensPending");
        QTEST(f.compressible, "compressible");
        QTEST(f.icon.toString(), "icon");
        QCOMPARE(Media{.kind = kind}.isVisual(), f.tile == Tile::visual);
        // The label is translated when asked for, in the language of that moment.
        L::setLanguage(QStringLiteral("en"));
        QTEST(f.label.text(), "en");
        L::setLanguage(QStringLiteral("ru"));
        QTEST(f.label.text(), "ru");
    }

    // The label of a quoted message that has no text, by the quoted message's type.
    void quoteLabels_data()
    {
        QTest::addColumn<MessageType>("type");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("photo") << MessageType::photo << "Photo"
                               << "Фото";
        QTest::newRow("video") << MessageType::video << "Video"
                               << "Видео";
        QTest::newRow("voice") << MessageType::voice << "Voice message"
                               << "Голосовое сообщение";
        QTest::newRow("gif") << MessageType::gif << "GIF"
                             << "GIF";
        for (MessageType other : {MessageType::text, MessageType::service, MessageType::audio, MessageType::sticker,
                                  MessageType::file, MessageType::unknown})
            QTest::addRow("other %d", int(other)) << other << "File"
                                                  << "Файл";
    }
    void quoteLabels()
    {
        QFETCH(MessageType, type);
        const message_kinds::Words label = message_kinds::facts(type).quoteLabel;
        L::setLanguage(QStringLiteral("en"));
        QTEST(label.text(), "en");
        L::setLanguage(QStringLiteral("ru"));
        QTEST(label.text(), "ru");
    }

    // A message of a type and kinds this client does not know, as the server sent it,
    // goes into the store and comes out, and into a send body, with its words unchanged.
    void unknownWordsSurviveStoreAndResend()
    {
        const QByteArray server
                = R"({"id":9,"chat_id":2,"sender_id":3,"date":1,"type":"poll","text":"q?",)"
                  R"("media":[{"kind":"hologram","file_id":"h1","name":"a.holo"},{"kind":"photo","file_id":"p1"}],)"
                  R"("reply_to":{"id":8,"sender_id":3,"type":"Quiz"}})";
        const Message m = Message::fromJsonText(server);
        QCOMPARE(m.type, MessageType::unknown);
        QCOMPARE(m.media.first().kind, MediaKind::unknown);
        QCOMPARE(m.media.last().kind, MediaKind::photo);
        QCOMPARE(m.reply->type, MessageType::unknown);
        const QByteArray row = m.toJsonText(Form::local);
        const Message stored = Message::fromLocalJsonText(row);
        QCOMPARE(stored, m);
        // Written as it came: same keys, same order, same words.
        QCOMPARE(stored.toJsonText(Form::plain), server);
    }
};

QTEST_GUILESS_MAIN(TestMessageKinds)
#include "tst_message_kinds.moc"

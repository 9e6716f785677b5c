/*
 * Checks the one-line texts built for service messages and media previews, and the initials cut
 * from a name. Small helpers assemble a Message or Media in memory, and each _data slot fills a
 * table that Qt Test feeds row by row to the slot of the same name. nameOf is handed to the
 * formatters as their way to turn a user id into a name. The active language is shared state
 * behind L::setLanguage, so the two message tests set it before comparing, and English is put back
 * at the end.
 */
#include "core/format.h"
#include "core/message_kinds.h"

#include <QTest>

// Service texts, message previews and avatar initials.
namespace {

// Ids 1 to 3 have names here, while rows use 7, 8 and 9 as unknown users. Giving one of those a
// name would break the texts they expect.
QString nameOf(qint64 id)
{
    switch (id) {
    case 1:
        return QStringLiteral("Anna");
    case 2:
        return QStringLiteral("Boris");
    case 3:
        return QStringLiteral("Vera");
    default:
        return {}; // unknown users resolve to nothing
    }
}

// The sender defaults to 1, which nameOf turns into Anna, so a row about someone else has to pass
// its own id.
Message service(const char *json, qint64 sender = 1)
{
    Message m;
    m.type = MessageType::service;
    m.senderId = sender;
    m.service = json::RawObject::fromText(QByteArray(json));
    return m;
}

Media media(MediaKind kind, const char *name = "")
{
    Media m;
    m.kind = kind;
    m.name = QString::fromUtf8(name);
    return m;
}

// The first item alone decides the message type, looked up from its kind, so a photo followed by a
// file is typed by the photo.
Message withMedia(QList<Media> list, const QString &text = {})
{
    Message m;
    // Has to come before the move below, because list.first() must not be read from a moved-from
    // list.
    m.type = list.isEmpty() ? MessageType::text : message_kinds::facts(list.first().kind).messageType;
    m.media = std::move(list);
    m.text = text;
    return m;
}

} // namespace

class TestFormatPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once after the last test slot, not after each one; serviceTexts() and previews() leave
    // Russian active in between.
    void cleanupTestCase() { L::setLanguage(QStringLiteral("en")); }

    // Values in a row follow the order of the addColumn() calls, and Qt Test turns the literals
    // into QString. The comparison is exact, so quote marks and trailing spaces count.
    void serviceTexts_data()
    {
        QTest::addColumn<Message>("msg");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("create group") << service(R"({"a":"create_group","title":"Team"})")
                                      << "Anna created the group “Team”"
                                      << "Anna создал(а) группу «Team»";
        QTest::newRow("create group and invite") << service(R"({"a":"create_group","title":"Team","users":[2,3]})")
                                                 << "Anna created the group “Team” and invited Boris, Vera"
                                                 << "Anna создал(а) группу «Team» и пригласил(а) Boris, Vera";
        // User 9 has no name, so the whole invitation clause goes, not just the name after it.
        QTest::newRow("create group, invited unknown")
                << service(R"({"a":"create_group","title":"T","users":[9]})") << "Anna created the group “T”"
                << "Anna создал(а) группу «T»";
        // A title that is a number is treated as empty rather than printed as 5, and the quote
        // marks stay.
        QTest::newRow("create group without title")
                << service(R"({"a":"create_group","title":5})") << "Anna created the group “”"
                << "Anna создал(а) группу «»";
        QTest::newRow("create channel") << service(R"({"a":"create_channel"})") << "Channel created"
                                        << "Канал создан";
        // Five entries give two names: 2 is Boris, and "3" and 3.7 together yield a single Vera.
        // The null and the object add neither a name nor a stray comma.
        QTest::newRow("add") << service(R"({"a":"add","users":[2,"3",3.7,null,{}]})") << "Anna added Boris, Vera"
                             << "Anna добавил(а) Boris, Vera";
        // Unlike the group invitation above, the sentence is kept when no name resolves, and its
        // trailing space is part of the expected text.
        QTest::newRow("add, every name empty") << service(R"({"a":"add","users":[7,8]})") << "Anna added "
                                               << "Anna добавил(а) ";
        // An object in place of the array counts as no users, even though it holds the valid id 2.
        QTest::newRow("add, users not a list") << service(R"({"a":"add","users":{"0":2}})") << "Anna added "
                                               << "Anna добавил(а) ";
        QTest::newRow("remove") << service(R"({"a":"remove","user":2})") << "Anna removed Boris"
                                << "Anna удалил(а) Boris";
        QTest::newRow("remove, no user") << service(R"({"a":"remove"})") << "Anna removed "
                                         << "Anna удалил(а) ";
        QTest::newRow("leave") << service(R"({"a":"leave"})", 2) << "Boris left the group"
                               << "Boris покинул(а) группу";
        QTest::newRow("join") << service(R"({"a":"join"})", 3) << "Vera joined via invite link"
                              << "Vera присоединился(-ась) по ссылке-приглашению";
        QTest::newRow("title") << service(R"({"a":"title","title":"New"})") << "Anna renamed the group to “New”"
                               << "Anna переименовал(а) группу в «New»";
        QTest::newRow("avatar") << service(R"({"a":"avatar"})") << "Anna changed the group photo"
                                << "Anna изменил(а) фото группы";
        QTest::newRow("pin") << service(R"({"a":"pin"})") << "Anna pinned a message"
                             << "Anna закрепил(а) сообщение";
        // An action that is not recognised gives an empty text, not a generic sentence, and the
        // preview has to be empty as well.
        QTest::newRow("unknown action") << service(R"({"a":"dance"})") << ""
                                        << "";
        QTest::newRow("action not a text") << service(R"({"a":7})") << ""
                                           << "";
        QTest::newRow("no service map") << service("") << ""
                                        << "";
    }
    // For a service message the preview must equal the service text, which is checked in English
    // only. The same message is then formatted again in Russian, so the wording has to follow the
    // language active at the time of the call.
    void serviceTexts()
    {
        QFETCH(Message, msg);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::serviceText(msg, nameOf), en);
        QCOMPARE(format::messagePreview(msg, nameOf), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::serviceText(msg, nameOf), ru);
    }

    void previews_data()
    {
        QTest::addColumn<Message>("msg");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        // The type is left at its default, so this row also relies on a fresh Message being
        // previewed as plain text.
        Message text;
        text.text = QStringLiteral("line one\nline two");
        QTest::newRow("text lines joined") << text << "line one line two"
                                           << "line one line two";
        QTest::newRow("album") << withMedia({media(MediaKind::photo), media(MediaKind::photo), media(MediaKind::video)})
                               << "Album"
                               << "Альбом";
        // Mixed kinds still form an album as long as they are visual: photo, video and gif appear
        // together in these two rows.
        QTest::newRow("gif and photo are an album")
                << withMedia({media(MediaKind::gif), media(MediaKind::photo)}) << "Album"
                << "Альбом";
        // A file beside the photo prevents the album label. The first item then speaks for the
        // message, and the name a.pdf does not show.
        QTest::newRow("photo and file") << withMedia({media(MediaKind::photo), media(MediaKind::file, "a.pdf")})
                                        << "Photo"
                                        << "Фото";
        QTest::newRow("one photo is no album") << withMedia({media(MediaKind::photo)}) << "Photo"
                                               << "Фото";
        // The caption follows the label after a middle dot, with its line break turned into a
        // space just as in a plain text message.
        QTest::newRow("photo with text") << withMedia({media(MediaKind::photo)}, QStringLiteral("a\nb"))
                                         << "Photo · a b"
                                         << "Фото · a b";
        QTest::newRow("video") << withMedia({media(MediaKind::video)}) << "Video"
                               << "Видео";
        QTest::newRow("gif") << withMedia({media(MediaKind::gif)}) << "GIF"
                             << "GIF";
        QTest::newRow("voice") << withMedia({media(MediaKind::voice)}) << "Voice message"
                               << "Голосовое сообщение";
        // A name replaces the label altogether and so reads the same in both languages; the next
        // row shows the translated label used without one.
        QTest::newRow("audio with name") << withMedia({media(MediaKind::audio, "song.mp3")}) << "song.mp3"
                                         << "song.mp3";
        QTest::newRow("audio without name") << withMedia({media(MediaKind::audio)}) << "Audio"
                                            << "Аудио";
        QTest::newRow("sticker") << withMedia({media(MediaKind::sticker)}, QStringLiteral("hi")) << "Sticker · hi"
                                 << "Стикер · hi";
        QTest::newRow("file with name") << withMedia({media(MediaKind::file, "отчёт.docx")}) << "отчёт.docx"
                                        << "отчёт.docx";
        QTest::newRow("file without name") << withMedia({media(MediaKind::file)}) << "File"
                                           << "Файл";
        // An unknown kind is handled like a file: the file label when it has no name, otherwise
        // the name itself.
        QTest::newRow("unknown kind") << withMedia({media(MediaKind::unknown)}) << "File"
                                      << "Файл";
        QTest::newRow("unknown kind with name") << withMedia({media(MediaKind::unknown, "scene.holo")}) << "scene.holo"
                                                << "scene.holo";
        QTest::newRow("unknown kind is no album")
                << withMedia({media(MediaKind::photo), media(MediaKind::unknown)}) << "Photo"
                << "Фото";
    }
    void previews()
    {
        QFETCH(Message, msg);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::messagePreview(msg, nameOf), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::messagePreview(msg, nameOf), ru);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Four UTF-8 bytes encode one character that takes two UTF-16 units in a QString. Taking
        // just the first QChar as the initial would cut it in half.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // Two initials at most: petrova is dropped, and the repeated spaces do not count as empty
        // words.
        QTest::newRow("three words, extra spaces") << "  anna   maria  petrova "
                                                   << "AM";
        QTest::newRow("one word") << "boris"
                                  << "B";
        QTest::newRow("quotes only") << "\"«»“”'"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        // Besides the space and tab, the ideographic space U+3000 has to count as white space,
        // which leaves no word at all.
        QTest::newRow("white space only") << QString(" \t") + QChar(0x3000) << "";
        QTest::newRow("emoji first word") << emoji + " team" << emoji + "T";
        QTest::newRow("emoji alone") << emoji << emoji;
        QTest::newRow("quoted Cyrillic") << "«иван» (петров)"
                                         << "ИП";
        // The dashes are nothing but noise, so they do not use up one of the two places; the @ is
        // then skipped to reach the b.
        QTest::newRow("noise word dropped") << "-- @bob"
                                            << "B";
        // The whole run is joined to the x without a space. A single character missing from the
        // noise set would become the first initial instead of X.
        QTest::newRow("every noise character") << "\"'«»“”„‘’()[]{}<>.,:;!?#@*_-–—/|+=~`^&%$№x y"
                                               << "XY";
        QTest::newRow("number sign") << "№5 team"
                                     << "5T";
        QTest::newRow("accented") << "élan vital"
                                  << "ÉV";
        QTest::newRow("no-break space separates") << QString("a") + QChar(0xA0) + "b"
                                                  << "AB";
        // The apostrophe inside a word must not split it, or the result would be ON.
        QTest::newRow("inner noise kept") << "o'neil"
                                          << "O";
    }
    // No language is set here, as the expected initials do not depend on it.
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(format::initials(name), expected);
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFormatPreview)
#include "tst_format_preview.moc"

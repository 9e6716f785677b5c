/*
 * Checks how typed markers and entities turn into each other, how links are found in a text, and
 * how messages made of emoji alone are counted. parseMarkup() takes the markers out and returns
 * plain text with entities, toMarkup() writes them back, and the round-trip test joins the two.
 * Offsets and lengths are in UTF-16 units throughout, so an emoji such as U+1F600 takes two.
 * describe() and links() turn results into short strings, which keeps the tables readable and lets
 * a failed comparison print both sides. The last test feeds in random text and checks bounds
 * instead of exact results.
 */
#include "core/format.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// "bold 0 3, code 2 3": compact enough to keep the tables readable.
QString describe(const QList<Entity> &entities)
{
    QStringList parts;
    for (const Entity &e : entities)
        parts << QStringLiteral("%1 %2 %3").arg(e.type).arg(e.offset).arg(e.length);
    return parts.join(QStringLiteral(", "));
}

Entity entity(const char *type, qint64 offset, qint64 length)
{
    Entity e;
    e.type = QString::fromLatin1(type);
    e.offset = offset;
    e.length = length;
    return e;
}

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");    // U+1F600, two UTF-16 units
const QString kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D"); // U+1F44D
const QString kSkinTone = QString::fromUtf8("\xF0\x9F\x8F\xBD"); // U+1F3FD
const QString kZwj = QString(QChar(0x200D));

// Every capture of every linkRe match: "1:http://x.y", "2:@name", "3:a@b.c".
QStringList links(const QString &text)
{
    // Each entry also ends with the offset of the capture: "hi @abcd" gives "2:@abcd@3", group 2
    // starting at unit 3.
    QStringList found;
    auto it = format::findLinks(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Group 1 holds a link, 2 a username and 3 an e-mail address. A group that took no part in
        // the match has a start of -1 and is skipped.
        for (int g = 1; g <= 3; ++g)
            if (m.capturedStart(g) >= 0)
                found << QStringLiteral("%1:%2@%3")
                                 .arg(g)
                                 .arg(text.mid(m.capturedStart(g), m.capturedLength(g)))
                                 .arg(m.capturedStart(g));
    }
    return found;
}

} // namespace

class TestFormatMarkup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows describe one pass from left to right: a marker opens if the same marker follows
    // later with something in between, an open one closes at its next marker, and the ends of the
    // result are trimmed. Entities are listed by offset; at the same offset, the one that closed
    // first comes first.
    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entities");
        QTest::newRow("plain") << "hello"
                               << "hello"
                               << "";
        QTest::newRow("bold and italic words") << "**Hello** big __world__"
                                               << "Hello big world"
                                               << "bold 0 5, italic 10 5";
        QTest::newRow("opener without closer stays literal") << "**a"
                                                             << "**a"
                                                             << "";
        QTest::newRow("empty pair does not open") << "****"
                                                  << "****"
                                                  << "";
        // At the first asterisk the closer would follow at once, so that one character stays
        // literal and the search moves on by one. The pair at 1 and 2 then opens and closes at 5,
        // around "*x": the text is "**x" with bold at 1, length 2.
        QTest::newRow("four asterisks x two") << "****x**"
                                              << "**x"
                                              << "bold 1 2";
        QTest::newRow("bold inside code is literal") << "`a**b**c`"
                                                     << "a**b**c"
                                                     << "code 0 7";
        // Inside code no new marker opens, but one that is already open still closes. Bold
        // therefore ends after "a b" (0, 3), while code runs on over "b c" (2, 3).
        QTest::newRow("bold closes inside code") << "**a `b** c` d"
                                                 << "a b c d"
                                                 << "bold 0 3, code 2 3";
        QTest::newRow("white space inside markers trimmed") << "** b **"
                                                            << "b"
                                                            << "bold 0 1";
        QTest::newRow("pre") << "```x```"
                             << "x"
                             << "pre 0 1";
        QTest::newRow("double backtick is code") << "``x``"
                                                 << "`x`"
                                                 << "code 1 1";
        // Before trimming, bold sits at 5 and strike at 7; the three leading spaces that go are
        // taken off both, which gives 2 and 4.
        QTest::newRow("leading spaces shift entities") << "   a **b** ~~c~~"
                                                       << "a b c"
                                                       << "bold 2 1, strike 4 1";
        QTest::newRow("non-BMP emoji shifts by two") << kEmoji + " **b**" << kEmoji + " b"
                                                     << "bold 3 1";
        QTest::newRow("spoiler and strike") << "||s|| ~~t~~"
                                            << "s t"
                                            << "spoiler 0 1, strike 2 1";
        QTest::newRow("nested bold italic") << "**__x__**"
                                            << "x"
                                            << "italic 0 1, bold 0 1";
        QTest::newRow("overlapping ranges") << "**a __b** c__"
                                            << "a b c"
                                            << "bold 0 3, italic 2 3";
        // The opener looks ahead in the raw input and accepts the asterisks between the backticks.
        // Bold covers "a " and closes there, and the code around it is left with no text, so it
        // yields no entity. Both spaces stay: "a  b".
        QTest::newRow("closer is found in the raw input") << "**a `**` b"
                                                          << "a  b"
                                                          << "bold 0 2";
        // The second pair closes the bold, and the third finds no partner after it.
        QTest::newRow("marker after a closed pair stays literal") << "**a**b**"
                                                                  << "ab**"
                                                                  << "bold 0 1";
        QTest::newRow("pre wins over code") << "```a`b```"
                                            << "a`b"
                                            << "pre 0 3";
        QTest::newRow("italic inside pre is literal") << "```__x__```"
                                                      << "__x__"
                                                      << "pre 0 5";
        // The italic covers two spaces at offset 2, and trimming cuts the text back to length 1,
        // so nothing of the range is left.
        QTest::newRow("entity in trimmed tail dropped") << "a __  __"
                                                        << "a"
                                                        << "";
        QTest::newRow("entity over leading space clipped") << "** a** b"
                                                           << "a b"
                                                           << "bold 0 1";
        QTest::newRow("only white space") << " \t\u00A0\u3000 "
                                          << ""
                                          << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("line breaks kept inside") << "**a\nb**"
                                                 << "a\nb"
                                                 << "bold 0 3";
        // Lone surrogates that join once the markers go: no bound inside the pair.
        const QString high(QChar(0xd83d)), low(QChar(0xde00));
        // The code covers just the first half of the pair, units 2 to 3. Its end would fall inside
        // the pair and is moved back to 2, which leaves an empty range.
        QTest::newRow("code of half a pair is dropped") << "a `" + high + "`" + low + " b"
                                                        << "a " + high + low + " b"
                                                        << "";
        // Without the markers the bold would run from 3, between the two halves, to 5. A start
        // inside a pair moves forward, so it becomes 4 with length 1.
        QTest::newRow("bold opening inside a pair starts after it") << "a " + high + "**" + low + "x** b"
                                                                    << "a " + high + low + "x b"
                                                                    << "bold 4 1";
        // Both ranges meet at unit 2, in the middle of the pair: the end of the first moves back
        // to 1 and the start of the second forward to 3, so neither holds the emoji.
        QTest::newRow("two codes meeting inside a pair stay apart") << "`x" + high + "``" + low + "y`"
                                                                    << "x" + high + low + "y"
                                                                    << "code 0 1, code 3 1";
    }
    void parse()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, entities);
        const format::ParsedText parsed = format::parseMarkup(input);
        QCOMPARE(parsed.text, text);
        QCOMPARE(describe(parsed.entities), entities);
        // The markup has no way to write a link target or a user, so parsed entities must leave
        // both fields unset.
        for (const Entity &e : parsed.entities) {
            QVERIFY(e.url.isEmpty());
            QCOMPARE(e.userId, 0);
        }
    }

    // An entity that has no marker, is empty or does not fit into the text is left out whole, not
    // clipped. At a shared position the rest open in list order and close in reverse order.
    void toMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Entity>>("entities");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no entities") << "a**b" << QList<Entity>{} << "a**b";
        QTest::newRow("bold and italic over one word")
                << "hello" << QList<Entity>{entity("bold", 0, 5), entity("italic", 0, 5)} << "**__hello__**";
        QTest::newRow("beyond the text left out")
                << "hello" << QList<Entity>{entity("bold", 3, 5), entity("code", 0, 1)} << "`h`ello";
        QTest::newRow("url has no marker") << "see x" << QList<Entity>{entity("url", 4, 1)} << "see x";
        QTest::newRow("underline and mention have no marker")
                << "ab" << QList<Entity>{entity("underline", 0, 1), entity("mention", 1, 1)} << "ab";
        // Bold closes at 3 although italic, opened later at 2, is still open. The markers need not
        // nest, and parseMarkup() reads this form back.
        QTest::newRow("overlap interleaves")
                << "a b c" << QList<Entity>{entity("bold", 0, 3), entity("italic", 2, 3)} << "**a __b** c__";
        // At offset 1 one range ends and the next begins. With the opener written first, the
        // strike marker would land inside the bold.
        QTest::newRow("adjacent: closer before opener")
                << "ab" << QList<Entity>{entity("bold", 0, 1), entity("strike", 1, 1)} << "**a**~~b~~";
        QTest::newRow("later entity closes first")
                << "ab" << QList<Entity>{entity("spoiler", 0, 2), entity("pre", 0, 1)} << "||```a```b||";
        QTest::newRow("negative length left out") << "hello" << QList<Entity>{entity("bold", 3, -2)} << "hello";
        QTest::newRow("empty range left out") << "hello" << QList<Entity>{entity("bold", 2, 0)} << "hello";
        QTest::newRow("negative offset left out") << "hello" << QList<Entity>{entity("bold", -1, 2)} << "hello";
        // Offset 2 plus this length overflows qint64, so a bounds check that adds the two could
        // let the entity through.
        QTest::newRow("overflowing end left out")
                << "hello" << QList<Entity>{entity("bold", 2, std::numeric_limits<qint64>::max())} << "hello";
        // The range starts at the second half of the emoji, which occupies units 1 and 2. Here the
        // start moves back to take in the whole character, whereas parseMarkup() shrinks a range
        // in such a case.
        QTest::newRow("surrogate pair not split")
                << "a" + kEmoji << QList<Entity>{entity("bold", 2, 1)} << "a**" + kEmoji + "**";
        QTest::newRow("markers in text not escaped") << "**" << QList<Entity>{entity("code", 0, 2)} << "`**`";
    }
    void toMarkup()
    {
        QFETCH(QString, text);
        QFETCH(QList<Entity>, entities);
        QFETCH(QString, expected);
        QCOMPARE(format::toMarkup(text, entities), expected);
    }

    // Entities as the composer produces them survive editing: print, then parse back.
    void roundTrip_data()
    {
        // Texts here need to be free of markers and of spaces at either end: toMarkup() does not
        // escape the first, and parseMarkup() trims the second.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Entity>>("entities");
        QTest::newRow("single") << "hello world" << QList<Entity>{entity("bold", 6, 5)};
        QTest::newRow("every marker") << "a b c d e f" << QList<Entity>{entity("pre", 0, 1),     entity("bold", 2, 1),
                                                                        entity("italic", 4, 1),  entity("strike", 6, 1),
                                                                        entity("spoiler", 8, 1), entity("code", 10, 1)};
        QTest::newRow("nested") << "hello" << QList<Entity>{entity("bold", 0, 5), entity("italic", 1, 3)};
        QTest::newRow("overlapping") << "a b c" << QList<Entity>{entity("bold", 0, 3), entity("italic", 2, 3)};
        QTest::newRow("emoji offsets") << kEmoji + " x " + kEmoji
                                       << QList<Entity>{entity("bold", 0, 2), entity("strike", 3, 1)};
        QTest::newRow("cyrillic") << "Привет мир" << QList<Entity>{entity("italic", 7, 3)};
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QList<Entity>, entities);
        const format::ParsedText parsed = format::parseMarkup(format::toMarkup(text, entities));
        QCOMPARE(parsed.text, text);
        QList<Entity> sorted = entities;
        // The parser lists entities by offset, so the expected list is sorted the same way. No row
        // has two entities at one offset: the parser would list the inner one first, as "nested
        // bold italic" shows, while this stable sort keeps the order of the table.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Entity &a, const Entity &b) { return a.offset < b.offset; });
        QCOMPARE(describe(parsed.entities), describe(sorted));
    }

    void linkPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("link before full stop")
                << "see https://example.com/a." << QStringList{"1:https://example.com/a@4"};
        QTest::newRow("www in parentheses") << "(www.example.com)" << QStringList{"1:www.example.com@1"};
        QTest::newRow("trailing punctuation dropped") << "http://a.io/x?!, more" << QStringList{"1:http://a.io/x@0"};
        // Unlike the web links above, which lose their closing punctuation, an in-app link keeps
        // the exclamation mark.
        QTest::newRow("in-app link keeps mark") << "open qvrl://join?t=abc!" << QStringList{"1:qvrl://join?t=abc!@5"};
        QTest::newRow("schemes in any case")
                << "HTTPS://A.B WwW.c.d QVRL://x" << QStringList{"1:HTTPS://A.B@0", "1:WwW.c.d@12", "1:QVRL://x@20"};
        QTest::newRow("guillemets and quotes end a link")
                << "«http://a.b/c» \"http://d.e\"" << QStringList{"1:http://a.b/c@1", "1:http://d.e@16"};
        QTest::newRow("angle brackets end a link") << "<http://a.b>" << QStringList{"1:http://a.b@1"};
        QTest::newRow("Cyrillic path is part of the link")
                << "http://пример.рф/путь, да" << QStringList{"1:http://пример.рф/путь@0"};
        QTest::newRow("scheme alone is no link") << "http:// x" << QStringList{};
        QTest::newRow("no-break space ends a link")
                << QString("http://a.b") + QChar(0xA0) + "x" << QStringList{"1:http://a.b@0"};
        QTest::newRow("ideographic space ends a link")
                << QString("http://a.b") + QChar(0x3000) + "x" << QStringList{"1:http://a.b@0"};
        QTest::newRow("line separator ends in-app link")
                << QString("qvrl://u") + QChar(0x2028) + "x" << QStringList{"1:qvrl://u@0"};
        QTest::newRow("narrow no-break space ends a link")
                << QString("www.a.b") + QChar(0x202F) + "c" << QStringList{"1:www.a.b@0"};
        QTest::newRow("BOM ends a link") << QString("www.a.b") + QChar(0xFEFF) << QStringList{"1:www.a.b@0"};
        // Unicode case folding pairs U+017F with the letter s, so a search that ignores case could
        // otherwise read this as "https".
        QTest::newRow("long s is no s") << QString("http") + QChar(0x17F) + "://a.b" << QStringList{};
        QTest::newRow("three characters: nothing") << "hi @abc" << QStringList{};
        QTest::newRow("four characters: username") << "hi @abcd" << QStringList{"2:@abcd@3"};
        QTest::newRow("username at start and with digits")
                << "@user_1 and @b2345" << QStringList{"2:@user_1@0", "2:@b2345@12"};
        QTest::newRow("glued to a word character") << "x@abcd" << QStringList{};
        QTest::newRow("after an at sign") << "@@abcd" << QStringList{};
        QTest::newRow("after punctuation") << "(@abcd)" << QStringList{"2:@abcd@1"};
        QTest::newRow("must start with a letter") << "@1abc" << QStringList{};
        // A username has 4 to 32 characters after the at sign. A longer one gives no match at all
        // instead of being cut to its first 32.
        QTest::newRow("33 characters are too many") << "@a" + QString(32, u'b') << QStringList{};
        QTest::newRow("32 characters") << "@a" + QString(31, u'b') << QStringList{"2:@a" + QString(31, u'b') + "@0"};
        QTest::newRow("Cyrillic username is none") << "@Сергей" << QStringList{};
        // Word characters are the ASCII ones here, so a Cyrillic letter ends a username and, in
        // the next row, may stand right before one, while the "x" in "x@abcd" prevents the match.
        QTest::newRow("Cyrillic after username is no word character") << "@abcdя" << QStringList{"2:@abcd@0"};
        QTest::newRow("Cyrillic before username is no word character") << "я@abcd" << QStringList{"2:@abcd@1"};
        QTest::newRow("e-mail") << "mail a.b+c@ex-ample.co.uk." << QStringList{"3:a.b+c@ex-ample.co.uk@5"};
        QTest::newRow("e-mail needs a dot in the domain") << "a@localhost" << QStringList{};
        QTest::newRow("Cyrillic mailbox is no e-mail") << "имя@почта.рф" << QStringList{};
        // The two emoji take units 0 to 3 and the space 4, so the username starts at 5; a space
        // and a third emoji after it bring the link to 13.
        QTest::newRow("offsets after surrogate pairs")
                << kEmoji + kEmoji + " @abcd " + kEmoji + "www.x.y" << QStringList{"2:@abcd@5", "1:www.x.y@13"};
        // Regular expression matching on UTF-16 normally refuses a subject with half a pair in it.
        // The links must be found all the same, and at their offsets in the original text: 2 and
        // 14.
        QTest::newRow("unpaired surrogate does not hide links") << QString(QChar(0xD800)) + " http://a.b "
                        + QChar(0xDC00) + "@abcd" << QStringList{"1:http://a.b@2", "2:@abcd@14"};
    }
    void linkPattern()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QVERIFY(format::linkRe().isValid());
        // links() reads groups 1 to 3 by number, so another group in the pattern would shift what
        // the tables mean.
        QCOMPARE(format::linkRe().captureCount(), 3);
        QCOMPARE(links(text), expected);
    }

    // The count is of visible emoji, not of code points, and a single other character such as a
    // letter makes it 0. Spaces and line breaks are passed over.
    void emojiOnlyCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA"); // two regional indicators
        // Three emoji held together by two zero-width joiners, which have to count as one.
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8") + kZwj + QString::fromUtf8("\xF0\x9F\x91\xA9")
                + kZwj + QString::fromUtf8("\xF0\x9F\x91\xA7");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("spaces only") << "   " << 0;
        QTest::newRow("one") << kEmoji << 1;
        QTest::newRow("three with spaces") << kEmoji + " " + kThumbsUp + " " + kEmoji << 3;
        QTest::newRow("skin tone") << kThumbsUp + kSkinTone << 1;
        QTest::newRow("family joined") << family << 1;
        QTest::newRow("flag") << flag << 1;
        // Four regional indicators in a row are taken in pairs, so they give two flags and not one
        // or four.
        QTest::newRow("two flags") << flag + flag << 2;
        QTest::newRow("heart with selector") << QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F") << 1;
        QTest::newRow("letter") << kEmoji + "a" << 0;
        QTest::newRow("digit keycap is not emoji here") << QString::fromUtf8("1\xEF\xB8\x8F\xE2\x83\xA3") << 0;
        QTest::newRow("40 units") << QString(kEmoji).repeated(20) << 20;
        // Twenty emoji of two units each reach the limit of 40 exactly. The added space makes 41
        // and the result 0, so the length is measured with spaces included.
        QTest::newRow("41 units") << QString(kEmoji).repeated(20) + " " << 0;
        QTest::newRow("line break between") << kEmoji + "\n" + kEmoji << 2;
        QTest::newRow("tab and CR are no emoji") << kEmoji + "\t" + kEmoji + "\r\n" << 2;
        QTest::newRow("no-break space is no emoji") << kEmoji + QChar(0xA0) << 1;
        QTest::newRow("unpaired surrogate") << QString(QChar(0xD83D)) << 0;
        QTest::newRow("copyright sign") << QString(QChar(0xA9)) << 1;
    }
    void emojiOnlyCount()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(format::emojiOnlyCount(text), expected);
    }

    // Random text over the characters that matter (markers, spaces, surrogate halves,
    // link punctuation): nothing crashes and every range stays inside its text.
    void randomInputKeepsRangesInside()
    {
        // The fixed seed gives the same inputs on each run, so a failure can be repeated.
        QRandomGenerator rng(20240305);
        // The two halves of an emoji are separate entries, so the draws produce whole pairs as
        // well as lone and swapped halves.
        const QString alphabet = QStringLiteral("*_~|` a\n@.:/wh") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xA0);
        for (int round = 0; round < 5000; ++round) {
            QString input;
            // The bound is exclusive: lengths run from 0 to 47, so empty input occurs too.
            const int len = int(rng.bounded(48));
            for (int i = 0; i < len; ++i)
                input += alphabet[int(rng.bounded(alphabet.size()))];

            const format::ParsedText parsed = format::parseMarkup(input);
            QVERIFY(parsed.text.size() <= input.size());
            qint64 previous = 0;
            for (const Entity &e : parsed.entities) {
                // Entities must be in order of offset, not empty and inside the parsed text, which
                // can be shorter than the input. Equal offsets are allowed, since ranges may share
                // a start.
                QVERIFY2(e.offset >= previous && e.length > 0 && e.offset + e.length <= parsed.text.size(),
                         qPrintable(input));
                previous = e.offset;
            }
            const QString printed = format::toMarkup(parsed.text, parsed.entities);
            // Printing may add markers but must not lose text.
            QVERIFY(printed.size() >= parsed.text.size());

            auto it = format::findLinks(input);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                QVERIFY(m.capturedStart() >= 0 && m.capturedEnd() <= input.size());
            }
            QVERIFY(format::emojiOnlyCount(input) >= 0);
            // The size is in UTF-16 units, so four leave room for two characters outside the basic
            // plane.
            QVERIFY(format::initials(input).size() <= 4);
        }
    }
};

QTEST_GUILESS_MAIN(TestFormatMarkup)
#include "tst_format_markup.moc"

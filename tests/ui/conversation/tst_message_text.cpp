// The runs of a message text (entities, found links, surrogate pairs), the link filter,
// and the MessageText widget: spoilers, taps, line breaks, the trailing gap, caching.
#include "ui/widgets/message_text.h"

#include "core/format.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/timings.h"
#include "emoji_ink.h"
#include "toast_rig.h"

#include <QApplication>
#include <QTest>

using namespace message_text;

namespace {

// "type:offset:length[:url]" separated by ";".
QList<Entity> entities(const QString &list)
{
    QList<Entity> out;
    // Skipping empty parts makes an empty list give no entities, not one blank entity.
    for (const QString &part : list.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = part.split(u':');
        Entity e;
        e.type = f.value(0);
        // A missing or unreadable number becomes 0, while "-1" stays negative, which the
        // out-of-range cases use.
        e.offset = f.value(1).toLongLong();
        e.length = f.value(2).toLongLong();
        e.url = f.mid(3).join(u':');
        out.append(e);
    }
    return out;
}

// "start-end flags" per run, "|" between runs: b i u s m, S<key> for a spoiler, ><target>.
QString describe(const QList<Span> &spans)
{
    QStringList out;
    for (const Span &s : spans) {
        // Ends are exclusive, so each run starts with the number the one before ended with.
        QString d = QStringLiteral("%1-%2").arg(s.start).arg(s.end);
        QString flags;
        if (s.bold)
            flags += u'b';
        if (s.italic)
            flags += u'i';
        if (s.underline)
            flags += u'u';
        if (s.strike)
            flags += u's';
        if (s.mono)
            flags += u'm';
        // The key can be 0, for a spoiler at the very start, so only a negative value means "no
        // spoiler".
        if (s.spoiler >= 0)
            flags += QStringLiteral("S%1").arg(s.spoiler);
        if (!s.link.isEmpty())
            flags += u'>' + s.link;
        if (!flags.isEmpty())
            d += u' ' + flags;
        out.append(d);
    }
    return out.join(u'|');
}

// Content in the 15-px theme font, with entities in the short notation of entities(). `gap` is the
// room kept free after the last line.
Content plain(const QString &text, const QString &ents = {}, qreal gap = 0)
{
    Content c;
    c.text = text;
    c.entities = entities(ents);
    c.style.font = theme::font(15);
    c.trailingGap = gap;
    return c;
}

// A point one pixel into the given character, half way down the widget. It measures in the base
// font and on one line, so it suits single-line text without bold or code before the unit. Units
// are UTF-16, so an emoji outside the basic plane counts as two. The widget must already have its
// size.
QPoint centreOf(const MessageText &w, int unit)
{
    const QFontMetricsF fm(w.content().style.font);
    const qreal x = fm.horizontalAdvance(w.content().text.left(unit)) + 1;
    return QPoint(int(x), int(w.height() / 2));
}

} // namespace

// Checks buildSpans() and the link filter as plain functions first, then the widget through real
// clicks and grabbed pixels. Tests that compare widths or colours set their own content, so they
// do not depend on each other.
class TstMessageText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Line widths and click points come from font metrics, so one font is set for the whole run.
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }

    void spans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "hello"
                               << ""
                               << "0-5";
        // No text gives no runs at all, not one run of length zero.
        QTest::newRow("empty text") << ""
                                    << "bold:0:1"
                                    << "";
        // Bold covers 0 to 4 and italic 2 to 6; each start and end is a cut, which gives three
        // runs with both flags in the middle one.
        QTest::newRow("bold and italic overlap") << "abcdef"
                                                 << "bold:0:4;italic:2:4"
                                                 << "0-2 b|2-4 bi|4-6 i";
        QTest::newRow("nested strike in underline") << "abcdef"
                                                    << "underline:0:6;strike:2:2"
                                                    << "0-2 u|2-4 us|4-6 u";
        // Bold would end at 1 + 5 = 6 in a text of 3. The whole entity is dropped, not shortened
        // to fit.
        QTest::newRow("past the end ignored") << "abc"
                                              << "bold:1:5"
                                              << "0-3";
        QTest::newRow("zero length and negative ignored") << "abc"
                                                          << "bold:1:0;italic:-1:2"
                                                          << "0-3";
        QTest::newRow("unknown type ignored") << "abc"
                                              << "blink:0:3"
                                              << "0-3";
        QTest::newRow("ends exactly at the end") << "abc"
                                                 << "code:1:2"
                                                 << "0-1|1-3 m";
        // U+1F600 is two units at 1..3; bounds at 2 widen to the whole code point.
        QTest::newRow("start inside a pair widens") << QStringLiteral("a😀b") << "bold:2:2"
                                                    << "0-1|1-4 b";
        // The end at 2 splits the pair at 1 to 3, so italic grows to 3 and takes in the whole
        // emoji.
        QTest::newRow("end inside a pair widens") << QStringLiteral("a😀b") << "italic:0:2"
                                                  << "0-3 i|3-4";
        // Found whatever the case of "www"; the target gets a scheme in front and keeps the
        // letters as typed.
        QTest::newRow("www gets https") << "see WWW.x.org now"
                                        << ""
                                        << "0-4|4-13 >https://WWW.x.org|13-17";
        QTest::newRow("http is its own target") << "http://a.b/c"
                                                << ""
                                                << "0-12 >http://a.b/c";
        QTest::newRow("own scheme") << "qvrl://join?t=abc"
                                    << ""
                                    << "0-17 >qvrl://join?t=abc";
        // The @ belongs to the run but not to the target.
        QTest::newRow("mention") << "hi @anna_k"
                                 << ""
                                 << "0-3|3-10 >qvrl://user?u=anna_k";
        QTest::newRow("e-mail") << "to a.b@c.org"
                                << ""
                                << "0-3|3-12 >mailto:a.b@c.org";
        QTest::newRow("link in code is no link") << "x http://a.b y"
                                                 << "code:0:14"
                                                 << "0-14 m";
        // Code covers only the first 3 of the 10 characters, yet the link is dropped as a whole,
        // leaving the rest as plain text.
        QTest::newRow("link in pre is no link") << "http://a.b"
                                                << "pre:0:3"
                                                << "0-3 m|3-10";
        // Code ends at 4, exactly where the address starts. Touching is no overlap, so the link
        // stays.
        QTest::newRow("link at the end of code is a link") << "abc http://a.b"
                                                           << "code:0:4"
                                                           << "0-4 m|4-14 >http://a.b";
        // The address the reader sees decides the target, not a different one given by the entity.
        QTest::newRow("found link wins over entity link") << "http://a.b"
                                                          << "link:0:10:https://evil.example"
                                                          << "0-10 >http://a.b";
        // The covered text is taken as it stands, without a scheme added.
        QTest::newRow("entity link without url links its text") << "open me"
                                                                << "url:0:4"
                                                                << "0-4 >open|4-7";
        QTest::newRow("entity link with url") << "open me"
                                              << "link:5:2:https://x.y"
                                              << "0-5|5-7 >https://x.y";
        // Only the underline goes; bold on the same link stays and still cuts it in two.
        QTest::newRow("underline over a link dropped") << "http://a.b"
                                                       << "underline:0:10;bold:0:4"
                                                       << "0-4 b>http://a.b|4-10 >http://a.b";
        // Every run carries the start of its spoiler as the key, and the inner one wins where they
        // overlap. The outer spoiler comes back after it with key 1, so both its parts share one
        // revealed state.
        QTest::newRow("spoiler keys by its start") << "abcdef"
                                                   << "spoiler:1:4;spoiler:3:1"
                                                   << "0-1|1-3 S1|3-4 S3|4-5 S1|5-6";
    }
    void spans()
    {
        QFETCH(QString, text);
        QFETCH(QString, ents);
        QFETCH(QString, expected);
        // Comparing one string shows all the runs at once when a case fails.
        QCOMPARE(describe(buildSpans(text, entities(ents))), expected);
    }

    void allowedLinks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://a.b/c" << true;
        // The scheme is compared without regard to case.
        QTest::newRow("HTTP upper case") << "HTTP://a.b" << true;
        QTest::newRow("mailto") << "mailto:a@b.c" << true;
        QTest::newRow("own scheme") << "qvrl://user?u=anna" << true;
        // The scheme has to be one of those accepted above; paths, scripts and protocols of other
        // programs are refused.
        QTest::newRow("file") << "file:///C:/Windows/system32/calc.exe" << false;
        QTest::newRow("unc path") << "\\\\host\\share\\x.exe" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom protocol") << "ms-settings:privacy" << false;
        QTest::newRow("no scheme") << "example.com" << false;
    }
    void allowedLinks()
    {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedLinkTarget(target), allowed);
    }

    void spoilerRevealsThenLinkFollows()
    {
        MessageText w;
        QStringList taps;
        // The spoiler covers all 15 characters, link included, so the first click has two things
        // it could act on.
        w.setContent(plain(QStringLiteral("http://a.b tail"), QStringLiteral("spoiler:0:15")),
                     [&](const QString &t) { taps << t; });
        // centreOf() takes the widget's height, so the size has to be set before the first click.
        w.resize(w.sizeHint());
        QTest::mouseClick(&w, Qt::LeftButton, {}, centreOf(w, 3));
        QVERIFY(taps.isEmpty());
        // The first click only uncovers the text, under key 0, the spoiler's start; the second, at
        // the same point, follows the link.
        QCOMPARE(w.revealed(), QSet<int>{0});
        QTest::mouseClick(&w, Qt::LeftButton, {}, centreOf(w, 3));
        QCOMPARE(taps, QStringList{QStringLiteral("http://a.b")});
        // Plain text after the link does nothing.
        QTest::mouseClick(&w, Qt::LeftButton, {}, centreOf(w, 13));
        // Unit 13 is in "tail", also under the revealed spoiler, so a click there has nothing left
        // to do.
        QCOMPARE(taps.size(), 1);
    }

    void lineBreakAndGap()
    {
        MessageText w;
        w.setContent(plain(QStringLiteral("a\nb")));
        // 400 px is ample for both letters, so the second line can come only from the newline.
        const Layout &two = w.layoutFor(400);
        QCOMPARE(two.lineCount(), 2);

        w.setContent(plain(QStringLiteral("short"), {}, 60));
        const Layout &gap = w.layoutFor(400);
        QCOMPARE(gap.lineCount(), 1);
        // The gap is added before rounding up: a last line of 36.4 px would give 96.4 and so 97.
        QCOMPARE(gap.size().width(), std::ceil(gap.lastLineWidth() + 60));
        // Copied out now, so the comparison below does not need `gap` to outlive the next
        // layoutFor().
        const qreal oneLine = gap.size().height();
        // Not enough room beside the last line: the gap takes a line of its own.
        const Layout &wrapped = w.layoutFor(std::floor(gap.lastLineWidth() + 30));
        // Only 30 of the 60 px for the gap fit. The line count covers lines of text and stays 1,
        // while the height shows the added line; 1.9 rather than 2 leaves room for rounding.
        QCOMPARE(wrapped.lineCount(), 1);
        QVERIFY(wrapped.size().height() > oneLine * 1.9);
    }

    void widthIsLongestLine()
    {
        MessageText w;
        w.setContent(plain(QStringLiteral("hi")));
        // An upper limit only: the hint follows the text, not the 500 px allowed.
        w.setMaxWidth(500);
        QVERIFY(w.sizeHint().width() < 40);
        QCOMPARE(w.sizeHint().width(), int(std::ceil(QFontMetricsF(theme::font(15)).horizontalAdvance(u"hi"_qs))));
    }

    void spansCachedAndRevealKept()
    {
        MessageText w;
        w.setContent(plain(QStringLiteral("ab cd"), QStringLiteral("spoiler:0:2")));
        w.resize(w.sizeHint());
        QCOMPARE(w.spanBuilds(), 1);
        w.setContent(plain(QStringLiteral("ab cd"), QStringLiteral("spoiler:0:2")));
        // Setting equal content again must not build the spans a second time.
        QCOMPARE(w.spanBuilds(), 1);
        QTest::mouseClick(&w, Qt::LeftButton, {}, centreOf(w, 1));
        QCOMPARE(w.revealed(), QSet<int>{0});
        w.setContent(plain(QStringLiteral("ab cd!"), QStringLiteral("spoiler:0:2")));
        QCOMPARE(w.spanBuilds(), 2);
        // The text has changed and the spans were built again, but the spoiler still starts at 0,
        // so its key still matches and it stays open.
        QCOMPARE(w.revealed(), QSet<int>{0});
    }

    void refusedLinkSaysSo()
    {
        // The message is compared word for word, so the language is fixed first.
        L::setLanguage(QStringLiteral("en"));
        // The toast is read right after the call, without waiting for it to slide in.
        common::setAnimationsEnabled(false);
        ToastRig rig;
        // The target is one that allowedLinks() expects to be refused, so the call ends in a
        // message to the user.
        openMessageLink(rig.home, {}, QStringLiteral("file:///C:/Windows/system32/calc.exe"));
        QCOMPARE(rig.toast(), QStringLiteral("Could not open the link"));
    }

    void emojiDrawnInColour()
    {
        // A colour glyph has pixels that are neither grey nor the text colour.
        MessageText w;
        Content c = plain(QStringLiteral("ok 😀"));
        w.setContent(c);
        // Black text has equal red and blue even in its soft edges. The blue is for links, and
        // this text has none, so it cannot add coloured pixels.
        w.setColors(Qt::black, Qt::blue);
        w.resize(w.sizeHint());
        const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
        int coloured = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                // Yellow is strong in red and weak in blue: 255 against 50 differs by 205, far
                // over the limit, while any grey gives 0.
                coloured += (std::abs(px.red() - px.blue()) > 60) ? 1 : 0;
            }
        QVERIFY(coloured > 10);
    }

    // Colour glyphs ignore the pen: a hidden spoiler must leave them out, not paint them
    // in a transparent colour.
    void hiddenSpoilerHidesColourEmoji_data()
    {
        QTest::addColumn<bool>("reveal");
        QTest::newRow("hidden") << false;
        QTest::newRow("revealed") << true;
    }
    void hiddenSpoilerHidesColourEmoji()
    {
        QFETCH(bool, reveal);
        MessageText w;
        // The emoji takes 2 units, the space 1 and the word 8, so 11 covers the whole text.
        w.setContent(plain(QStringLiteral("🎉 surprise"), QStringLiteral("spoiler:0:11")));
        w.setColors(Qt::black, Qt::blue);
        w.resize(w.sizeHint());
        if (reveal)
            QTest::mouseClick(&w, Qt::LeftButton, {}, centreOf(w, 4));
        // Makes sure the click did reveal the text, or that nothing did, before the pixels are
        // judged.
        QCOMPARE(w.revealed().isEmpty(), !reveal);
        const QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
        int coloured = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                // The spread between the strongest and weakest channel, unlike red against blue
                // alone, also catches green, where those two can be equal. The comparison is made
                // before the addition, so each coloured pixel adds 1.
                coloured += std::max({px.red(), px.green(), px.blue()}) - std::min({px.red(), px.green(), px.blue()})
                        > 40;
            }
        // The hidden case allows no coloured pixel at all, so the cover drawn over the text has to
        // be close to grey as well.
        if (reveal)
            QVERIFY(coloured > 10);
        else
            QCOMPARE(coloured, 0);
    }

    // Code is one size below the text around it, whatever the text size.
    void codeOneSizeSmaller_data()
    {
        QTest::addColumn<qreal>("textSize");
        QTest::newRow("15") << qreal(15);
        QTest::newRow("20") << qreal(20);
        QTest::newRow("12") << qreal(12);
    }
    void codeOneSizeSmaller()
    {
        QFETCH(qreal, textSize);
        // Twelve letters magnify a wrong size: one pixel of font size changes a monospaced letter
        // by a little over half a pixel, which adds up to more than 6 px here, well past the 1.5
        // allowed below.
        const QString code = QStringLiteral("mmmmmmmmmmmm");
        Content c = plain(code, QStringLiteral("code:0:12"));
        c.style.font = theme::font(textSize);
        MessageText w;
        w.setContent(c);
        // Built apart from the widget, from the same family list, so only the size is being
        // tested.
        QFont mono = theme::font(textSize - 1);
        mono.setFamilies(monoFamilies());
        const qreal expected = QFontMetricsF(mono).horizontalAdvance(code);
        // At 1000 px the code stays on one line. The layout rounds its width up to a whole pixel,
        // which alone can take up to 1 px of the tolerance.
        QVERIFY2(std::abs(w.layoutFor(1000).size().width() - expected) <= 1.5,
                 qPrintable(QStringLiteral("%1 against %2").arg(w.layoutFor(1000).size().width()).arg(expected)));
    }

    // An emoji inside text is as tall as the text's size (its yellow face measured).
    void emojiAtTheTextSize_data()
    {
        QTest::addColumn<qreal>("textSize");
        QTest::newRow("15") << qreal(15);
        QTest::newRow("20") << qreal(20);
    }
    void emojiAtTheTextSize()
    {
        QFETCH(qreal, textSize);
        Content c = plain(QStringLiteral("Hi 😀 there"));
        c.style.font = theme::font(textSize);
        MessageText w;
        w.setContent(c);
        w.setColors(Qt::black, Qt::blue);
        w.resize(w.sizeHint());
        const int ink = emojiInkHeight(w.grab().toImage());
        QVERIFY(ink > 0);
        // Whole-pixel heights of 14 to 16 pass for size 15 and 19 to 21 for size 20. The ranges do
        // not meet, so an emoji of one fixed height cannot pass both rows.
        QVERIFY2(std::abs(ink - textSize) <= 1.5, qPrintable(QString::number(ink)));
    }

    void monoFamilyFallsBack()
    {
        const QStringList f = monoFamilies();
        QCOMPARE(f.value(0), QStringLiteral("Consolas"));
        // Consolas is not installed on every system, so another family must follow it. value(1) is
        // empty for a shorter list, which fails the check without reading past the end.
        QVERIFY(!f.value(1).isEmpty());
    }
};

// Supplies main() with an application object; the .moc include has to follow the class because
// Q_OBJECT is used in a .cpp.
QTEST_MAIN(TstMessageText)
#include "tst_message_text.moc"

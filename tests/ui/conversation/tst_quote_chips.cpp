// The reply quote's label and taps; the reaction chips' colours, flow and taps.
#include "ui/widgets/reaction_chips.h"
#include "ui/widgets/reply_quote.h"

#include "core/format.h"

#include "ui/theme.h"
#include "ui/widgets/timings.h"

#include <QApplication>
#include <QTest>

#include "emoji_ink.h"

// Checks the reply quote and the reaction chips at two levels: free functions for label text,
// sizes, colours and flow are compared with expected values, and real widgets are sized by hand,
// clicked and grabbed. Table-driven tests take their rows from the slot of the same name ending in
// _data. The interface language and the animation switch are process-wide, so a test that changes
// one sets it back at its end for the tests that follow.
class TstQuoteChips : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once, before the first test. The English column of label() counts on the
    // language chosen here.
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
    }

    void label_data()
    {
        QTest::addColumn<MessageType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("deleted beats text") << MessageType::text << "hi" << true << "Deleted message"
                                            << "Сообщение удалено";
        QTest::newRow("text on one line") << MessageType::text << "a\nb\nc" << false << "a b c"
                                          << "a b c";
        // From this row on the text is empty, so the label has to come from the message type
        // alone.
        QTest::newRow("photo") << MessageType::photo << "" << false << "Photo"
                               << "Фото";
        QTest::newRow("video") << MessageType::video << "" << false << "Video"
                               << "Видео";
        QTest::newRow("voice") << MessageType::voice << "" << false << "Voice message"
                               << "Голосовое сообщение";
        QTest::newRow("gif the same in both") << MessageType::gif << "" << false << "GIF"
                                              << "GIF";
        // Types without a wording of their own fall to the "File" label; the next row holds the
        // same for a type that was not recognised.
        QTest::newRow("anything else") << MessageType::sticker << "" << false << "File"
                                       << "Файл";
        QTest::newRow("a type this client does not know") << MessageType::unknown << "" << false << "File"
                                                          << "Файл";
    }
    void label()
    {
        QFETCH(MessageType, type);
        QFETCH(QString, text);
        QFETCH(bool, deleted);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        ReplyInfo r;
        r.type = type;
        r.text = text;
        r.deleted = deleted;
        QCOMPARE(reply_quote::label(r), en);
        // The same ReplyInfo is labelled again after the switch, so the wording has to be looked
        // up on each call and not kept from the first one.
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(reply_quote::label(r), ru);
        // Each data row runs this function anew and compares the English text first, so the
        // language must be English again when a row ends.
        L::setLanguage(QStringLiteral("en"));
    }

    // The name line is there only when there is a name to show.
    void nameLineOnlyWithAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<int>("lines");
        QTest::newRow("named") << QStringLiteral("Anna") << false << 2;
        QTest::newRow("nameless") << QString() << false << 1;
        // This row has a name and still expects one line: the deleted flag wins over the name.
        QTest::newRow("deleted") << QStringLiteral("Anna") << true << 1;
    }
    void nameLineOnlyWithAName()
    {
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        QFETCH(int, lines);
        const ReplyInfo r{5, 2, MessageType::text, QStringLiteral("Earlier words"), {}, deleted, {}};
        const qreal label = theme::lineHeight(theme::font(14), 1.3);
        const qreal nameLine = theme::lineHeight(theme::font(13.5, 600), 1.25);
        // The fixed parts add up to 16 px. One line gives 16 plus the label's line height; only
        // the named row adds the name's line height on top.
        QCOMPARE(reply_quote::size(r, name, false).height(), 2 + 4 + label + (lines == 2 ? nameLine : 0) + 5 + 5);
        // The widget without a client knows no name: one line, as laid out.
        ReplyQuote quote(UiContext(), r, false, {});
        // A size hint holds whole pixels while the computed height can be fractional, so it is
        // rounded up. The name passed is empty even in the named row, to match a widget that has
        // no client.
        QCOMPARE(quote.sizeHint().height(), int(std::ceil(reply_quote::size(r, QString(), false).height())));
    }

    // The live quote is clicked first to prove that a click at the centre reaches the callback.
    // Only then does an unchanged count on the deleted quote mean that the tap was ignored.
    void deletedQuoteIgnoresTaps()
    {
        int taps = 0;
        ReplyInfo r;
        r.id = 5;
        r.text = QStringLiteral("quoted");
        ReplyQuote live({}, r, false, [&] { ++taps; });
        // No layout sizes the widget here, so it takes its own hint before its centre is used as
        // the click point.
        live.resize(live.sizeHint());
        QTest::mouseClick(&live, Qt::LeftButton, {}, live.rect().center());
        QCOMPARE(taps, 1);
        r.deleted = true;
        ReplyQuote gone({}, r, false, [&] { ++taps; });
        gone.resize(gone.sizeHint());
        QTest::mouseClick(&gone, Qt::LeftButton, {}, gone.rect().center());
        QCOMPARE(taps, 1);
        // A deleted quote has no name line, whoever sent it (a name line needs a name: here
        // there is no client to give one, so both are one line).
        QCOMPARE(gone.sizeHint().height(),
                 int(std::ceil(reply_quote::size(r, QStringLiteral("Anna"), false).height())));
    }

    void chipColors_data()
    {
        // Colours are written as names because the theme is built only in the test, from the dark
        // column. A name ending in "@14" means that colour at 0.14 opacity.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("out");
        QTest::addColumn<bool>("me");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("count");
        QTest::newRow("dark out own: white chip") << true << true << true << "white"
                                                  << "bubbleOut";
        QTest::newRow("light out own: accentOut chip") << false << true << true << "accentOut"
                                                       << "white";
        QTest::newRow("in own: accent chip") << false << false << true << "accent"
                                             << "white";
        QTest::newRow("in other") << true << false << false << "accent@14"
                                  << "accent";
        QTest::newRow("dark out other") << true << true << false << "white@14"
                                        << "bubbleOutText";
        QTest::newRow("light out other") << false << true << false << "accentOut@14"
                                         << "bubbleOutText";
    }
    void chipColors()
    {
        QFETCH(bool, dark);
        QFETCH(bool, out);
        QFETCH(bool, me);
        QFETCH(QString, fill);
        QFETCH(QString, count);
        const QColors c = theme::buildTheme(0, dark).c;
        // Turns a column's name into a colour of the theme under test: "accent@14" splits into the
        // base "accent", then gets opacity 0.14. Only the presence of "@" counts, the digits after
        // it are not read. A base that matches none of the listed names resolves to bubbleOutText,
        // so a misspelt one raises no error.
        const auto named = [&](const QString &n) {
            const QString base = n.section(u'@', 0, 0);
            QColor col = base == u"white"  ? QColor(Qt::white)
                    : base == u"accent"    ? c.accent
                    : base == u"accentOut" ? c.accentOut
                    : base == u"bubbleOut" ? c.bubbleOut
                                           : c.bubbleOutText;
            return n.contains(u'@') ? theme::withOpacity(col, 0.14) : col;
        };
        const auto got = reaction_chips::colors(c, out, me);
        QCOMPARE(got.fill, named(fill));
        QCOMPARE(got.count, named(count));
    }

    void flow()
    {
        const QList<QSizeF> three(3, QSizeF(50, 24));
        // 50 + 5 + 50 + 5 + 50 = 160 fits; the gap of 30 does not and opens a line.
        auto f = reaction_chips::flow(three, 180, 30);
        QCOMPARE(f.chips.size(), 3);
        // The third chip starts after two chips and two spaces: 2 * (50 + 5) = 110.
        QCOMPARE(f.chips[2], QRectF(110, 0, 50, 24));
        QCOMPARE(f.size, QSizeF(160, 24 + 5 + 1)); // the gap box is 1 px high
        f = reaction_chips::flow(three, 200, 30);
        // Here the gap fits behind the chips: 160 + 5 + 30 = 195 is within 200, so it counts in
        // the width and the height stays at one line.
        QCOMPARE(f.size, QSizeF(195, 24));
        // Too narrow for two: one chip a line.
        f = reaction_chips::flow(three, 60, 0);
        // Two chips need 50 + 5 + 50 = 105, more than 60, so the second starts a line at 24 + 5 =
        // 29.
        QCOMPARE(f.chips[1].topLeft(), QPointF(0, 29));
    }

    // The chip's emoji is drawn 15 px tall (its yellow face measured), the chip as high
    // as a 15-px line of 1.2 with its padding.
    void chipEmojiFifteenPixels()
    {
        ReactionChips chips({{QStringLiteral("😀"), 3, false}}, false, {}, 0);
        chips.resize(chips.sizeHint());
        QCOMPARE(chips.sizeHint().height(), int(std::ceil(theme::lineHeight(theme::font(15), 1.2) + 7)));
        const int ink = emojiInkHeight(chips.grab().toImage());
        // Finding no ink at all fails here, apart from the check of the size below.
        QVERIFY(ink > 0);
        QVERIFY2(std::abs(ink - 15) <= 1, qPrintable(QString::number(ink)));
    }

    void chipsTapAndCount()
    {
        QStringList taps;
        ReactionChips chips({{QStringLiteral("👍"), 1500, false}, {QStringLiteral("🔥"), 2, true}}, false,
                            [&](const QString &e) { taps << e; });
        chips.resize(chips.sizeHint());
        const auto rects = chips.chipRects();
        QCOMPARE(rects.size(), 2);
        // The count text is formatCount's, so the chip is as wide as that text needs.
        const qreal countW = QFontMetricsF(theme::font(13, 600)).horizontalAdvance(format::formatCount(1500));
        // This is a lower bound: the emoji needs width as well, so the chip must be strictly wider
        // than its count and these margins.
        QVERIFY(rects[0].width() > countW + 7 + 9);
        QTest::mouseClick(&chips, Qt::LeftButton, {}, rects[1].center().toPoint());
        // Comparing the whole list also catches a tap reported twice or credited to the first
        // chip.
        QCOMPARE(taps, QStringList{QStringLiteral("🔥")});
    }

    void chipsAnimateToNewReactions()
    {
        common::setAnimationsEnabled(true);
        ReactionChips chips({{QStringLiteral("👍"), 1, false}}, false, {});
        chips.resize(chips.sizeHint());
        // Measured before the change, as the base for the comparison once the animation has ended.
        const qreal narrow = chips.chipRects()[0].width();
        chips.setReactions({{QStringLiteral("👍"), 1500, true}});
        // Read before the event loop runs again, while the animation can only have begun. The next
        // check spins the loop until it reaches the end, for two seconds at most.
        QVERIFY(chips.animationProgress() < 1);
        QTRY_COMPARE_WITH_TIMEOUT(chips.animationProgress(), 1.0, 2000);
        chips.resize(chips.sizeHint());
        // The count went from 1 to 1500, whose text is wider, so the settled chip must have grown.
        QVERIFY(chips.chipRects()[0].width() > narrow);
        // With animations off, new reactions must be in their final state as soon as setReactions
        // returns, so the progress is read without waiting.
        common::setAnimationsEnabled(false);
        chips.setReactions({{QStringLiteral("👍"), 2, false}});
        QCOMPARE(chips.animationProgress(), 1.0);
    }
};

// Supplies main(), which creates the application object that widgets and fonts need before it runs
// the slots.
QTEST_MAIN(TstQuoteChips)
#include "tst_quote_chips.moc"

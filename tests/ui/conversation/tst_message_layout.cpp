// The row layout without widgets: grouping, the width limit and corners, where each part
// of every kind of bubble goes at three widths, and the per-message cache.
#include "ui/screens/conversation/message_layout.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/reply_quote.h"
#include "core/format.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTest>
#include <QTimeZone>

using namespace bubble;

namespace {

// The ids behind the two sides: env() makes kMe the reader, so a message from kMe is an own one
// and one from kOther is incoming.
constexpr qint64 kMe = 1, kOther = 2;
// 12:00 Moscow time on 5 March 2026.
const qint64 kNoon = QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone("Europe/Moscow")).toMSecsSinceEpoch();

// The id comes from the date in whole seconds, so messages a second apart get different, rising
// ids, while equal dates give equal ids. Tests that need several messages therefore step by 1000
// ms.
Message msg(qint64 sender, qint64 date, const QString &text = QStringLiteral("Hello"))
{
    Message m;
    m.id = date / 1000;
    m.senderId = sender;
    m.date = date;
    m.text = text;
    return m;
}

// Width and height can stay zero for files and voice notes. Name and size are filled in for all
// kinds, so the kind alone has to decide how an item is laid out.
Media media(MediaKind kind, qint64 w = 0, qint64 h = 0)
{
    Media x;
    x.kind = kind;
    x.name = QStringLiteral("report.pdf");
    x.size = 12345;
    x.w = w;
    x.h = h;
    return x;
}

// A row environment seen by kMe. Just kOther has a proper name; other ids, kMe included, come out
// as "User" and the number. The text size is left at its default, which the cache test changes
// later.
RowEnv env(const char *chatType, qreal width)
{
    RowEnv e;
    e.chatType = QString::fromLatin1(chatType);
    e.me = kMe;
    e.width = width;
    e.nameOf = [](qint64 id) {
        return id == kOther ? QStringLiteral("Anna Petrova") : QStringLiteral("User %1").arg(id);
    };
    return e;
}

// An empty inner rectangle counts as inside, because a part that a message lacks has an empty
// rectangle. The hundredth of a pixel on each side absorbs floating-point rounding.
bool inside(const QRectF &outer, const QRectF &inner)
{
    return inner.isEmpty() || outer.adjusted(-0.01, -0.01, 0.01, 0.01).contains(inner);
}

} // namespace

// The tests build messages by hand, pass them to layoutRow with their neighbours above and below,
// and compare the rectangles that come back. A null neighbour means that nothing is there, so a
// row laid out with two nulls is both first and last in its group.
class TstMessageLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The font has to be set before a width is measured, since the expected numbers are computed
    // from the same metrics that the layout uses.
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }

    void grouping_data()
    {
        QTest::addColumn<qint64>("lowerSender");
        QTest::addColumn<qint64>("upperDate");
        QTest::addColumn<qint64>("lowerDate");
        QTest::addColumn<MessageType>("upperType");
        QTest::addColumn<MessageType>("lowerType");
        QTest::addColumn<bool>("grouped");
        const MessageType text = MessageType::text, service = MessageType::service;
        // Two minutes before midnight in Moscow. Adding 180000 ms gives 00:01 on the next day,
        // well within the time limit, so that row can fail just because of the date. In UTC the
        // two are 20:58 and 21:01 of one day, so cutting days by UTC would wrongly join them.
        const qint64 late = QDateTime(QDate(2026, 3, 5), QTime(23, 58), QTimeZone("Europe/Moscow")).toMSecsSinceEpoch();
        // Five minutes exactly still joins two messages; the next row shows that one millisecond
        // more does not.
        QTest::newRow("same sender, 300000 ms") << kOther << kNoon << kNoon + 300000 << text << text << true;
        QTest::newRow("same sender, 300001 ms") << kOther << kNoon << kNoon + 300001 << text << text << false;
        // The dates run backwards here, and the rows still join: the distance in time counts, not
        // its sign.
        QTest::newRow("lower above in time") << kOther << kNoon + 300000 << kNoon << text << text << true;
        QTest::newRow("another sender") << kMe << kNoon << kNoon + 1000 << text << text << false;
        QTest::newRow("service above") << kOther << kNoon << kNoon + 1000 << service << text << false;
        QTest::newRow("service below") << kOther << kNoon << kNoon + 1000 << text << service << false;
        QTest::newRow("23:58 and 00:01") << kOther << late << late + 180000 << text << text << false;
        // The counterpart of the row above: the same start, but both times on one day.
        QTest::newRow("23:58 and 23:59") << kOther << late << late + 60000 << text << text << true;
    }
    void grouping()
    {
        QFETCH(qint64, lowerSender);
        QFETCH(qint64, upperDate);
        QFETCH(qint64, lowerDate);
        QFETCH(MessageType, upperType);
        QFETCH(MessageType, lowerType);
        QFETCH(bool, grouped);
        // The upper message comes from kOther in all rows of the table, so lowerSender alone says
        // whether the senders match.
        Message upper = msg(kOther, upperDate), lower = msg(lowerSender, lowerDate);
        upper.type = upperType;
        lower.type = lowerType;
        QCOMPARE(groupedWith(upper, lower), grouped);
    }

    void widthLimitAndCorners()
    {
        // The first and third values fit 0.72 × (width − 70): 730 × 0.72 = 525.6 and 230 × 0.72 =
        // 165.6. The second is far below 0.72 of its width, because the limit stops at 540.
        QCOMPARE(widthLimit(800, true), 525.6);
        QCOMPARE(widthLimit(1000, false), 540.0);
        QCOMPARE(widthLimit(300, true), 165.6);
        // Away from the sender 18; on its side 18/6 on top, 4 (tail)/6 at the bottom.
        QCOMPARE(cornerRadii(false, false, false), (Corners{6, 18, 18, 6}));
        // The arguments are own side, first and last in the group; the radii run clockwise from
        // the top left. This is an incoming bubble that stands alone, so its left side has the 18
        // of a first row on top and the tail's 4 below. For own bubbles the same rule moves to the
        // right side.
        QCOMPARE(cornerRadii(false, true, true), (Corners{18, 18, 18, 4}));
        QCOMPARE(cornerRadii(true, true, false), (Corners{18, 18, 6, 18}));
        QCOMPARE(cornerRadii(true, false, true), (Corners{18, 6, 4, 18}));
    }

    void metaWidthAndMeasureCache()
    {
        Message m = msg(kMe, kNoon);
        const qreal time = _measure(format::formatTime(m.time()));
        // The entry count is compared with itself around a repeated measurement instead of with a
        // fixed number, because earlier tests may already have filled the cache.
        const int entries = _textWidthsSize();
        QCOMPARE(_measure(format::formatTime(m.time())), time);
        QCOMPARE(_textWidthsSize(), entries);
        QCOMPARE(metaWidth(m, false, QStringLiteral("private")), time + 6);
        m.edited = 1;
        m.views = 1200;
        // The 1200 views don't count in a group. What adds up is the time, its 6, the edited mark
        // with its 5, and 19 for an own message.
        QCOMPARE(metaWidth(m, true, QStringLiteral("group")), time + 6 + _measure(editedText()) + 5 + 19);
        // In a channel the views do count: the number is measured as formatted text and 20 is
        // added. The message isn't laid out as an own one here, so the 19 is absent.
        QCOMPARE(metaWidth(m, false, QStringLiteral("channel")),
                 time + 6 + _measure(editedText()) + 5 + _measure(format::formatCount(1200)) + 20);
    }

    // Every kind at three widths: the parts lie inside the bubble in their order, the
    // bubble keeps to the limit, and each part is found where it is.
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qreal>("width");
        // The position in this list is the case number in kinds(), so the two must be changed
        // together. "text" is 0 and has no case of its own: it falls to the default. Twelve names
        // at three widths make 36 rows, named like "photo@360".
        const char *names[] = {"text",    "photo", "photo+caption", "album+file", "files",   "voice",
                               "forward", "reply", "reactions",     "emoji",      "service", "name"};
        for (qreal w : {360.0, 600.0, 1000.0})
            for (int k = 0; k < int(std::size(names)); ++k)
                QTest::addRow("%s@%d", names[k], int(w)) << k << w;
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(qreal, width);
        // Cases that don't clear or replace this text keep it, which is how the photo in case 2
        // gets its caption.
        Message m = msg(kOther, kNoon,
                        QStringLiteral("A message long enough to wrap over more than one line at the "
                                       "narrowest of the widths tried here"));
        const char *chat = "private";
        QString part; // the part that must be found at its rect's centre
        switch (kind) {
        case 1:
            m.text.clear();
            m.media = {media(MediaKind::photo, 800, 600)};
            part = QStringLiteral("grid");
            break;
        case 2:
            m.media = {media(MediaKind::photo, 800, 600)};
            part = QStringLiteral("grid");
            break;
        case 3:
            // The voice note shares the message with photos. The check at the end expects it as an
            // ordinary file tile, unlike the lone note of case 5.
            m.media = {media(MediaKind::photo, 800, 600), media(MediaKind::photo, 600, 800), media(MediaKind::voice)};
            part = QStringLiteral("tile");
            break;
        case 4:
            m.text.clear();
            m.media = {media(MediaKind::file), media(MediaKind::file)};
            part = QStringLiteral("tile");
            break;
        case 5:
            m.text.clear();
            m.media = {media(MediaKind::voice)};
            part = QStringLiteral("tile");
            break;
        case 6:
            m.fwd = Forward{kOther, {}, 0, {}, 0};
            part = QStringLiteral("forward");
            break;
        case 7:
            m.reply = ReplyInfo{5, kOther, MessageType::text, QStringLiteral("Earlier words"), {}, false, {}};
            part = QStringLiteral("quote");
            break;
        case 8:
            m.reactions = {{QStringLiteral("👍"), 3, true}, {QStringLiteral("🔥"), 1, false}};
            part = QStringLiteral("reactions");
            break;
        case 9:
            m.text = QStringLiteral("😀");
            break;
        case 10:
            m.type = MessageType::service;
            break;
        case 11:
            // The other kinds use a private chat, where no sender name is shown. The group also
            // brings the avatar column, which moves the bubble's left edge.
            chat = "group";
            part = QStringLiteral("name");
            break;
        default:
            part = QStringLiteral("text");
        }
        const RowLayout l = layoutRow(m, nullptr, nullptr, env(chat, width));
        // A service row has no bubble, so it is checked on its own and the test ends here. Even a
        // point in the middle of the pill belongs to no part.
        if (kind == 10) {
            QCOMPARE(l.kind, RowKind::service);
            QCOMPARE(l.height, l.pill.height() + 10);
            QCOMPARE(l.partAt(l.pill.center()), QString());
            return;
        }
        // Large emoji stand without a bubble, with the time 2 px below them. The height is rounded
        // up to whole pixels after 1 px is added: a time line ending at 80.4 gives a row of 82,
        // and 80.4 lies between 80 and 81.
        if (kind == 9) {
            QCOMPARE(l.kind, RowKind::emoji);
            QVERIFY(l.bubble.isEmpty());
            QCOMPARE(l.meta.top(), l.text.bottom() + 2);
            QVERIFY(l.meta.bottom() <= l.height - 1 && l.meta.bottom() > l.height - 2); // whole pixels
            return;
        }
        QCOMPARE(l.kind, RowKind::bubble);
        QVERIFY2(l.bubble.width() <= l.limit + 0.01, qPrintable(QString::number(l.bubble.width())));
        // In the group the avatar column takes the place of the 6 px margin, so the sum becomes
        // kAvatarColumn + kTailSpace.
        QCOMPARE(l.bubble.left(), 6.0 + kTailSpace + (kind == 11 ? kAvatarColumn - 6 : 0));
        QCOMPARE(l.height, l.bubble.bottom() + 1); // first and last: 5 above, 1 below
        QCOMPARE(l.bubble.top(), 5.0);
        // y moves down to the bottom of the last part met, and the next part must not start above
        // it. The list below is thus the required order from top to bottom. Empty parts are
        // skipped and leave y alone.
        qreal y = l.bubble.top();
        for (const QRectF *r : {&l.name, &l.forward, &l.quote, &l.grid, &l.text, &l.reactions}) {
            QVERIFY(inside(l.bubble, *r));
            if (!r->isEmpty()) {
                QVERIFY2(r->top() >= y - 0.01, "parts overlap or stand out of order");
                y = r->bottom();
            }
        }
        // File and voice tiles have their own list and aren't in the order check above, so here
        // they are held to the bubble's bounds.
        for (const TileBox &t : l.tiles)
            QVERIFY(inside(l.bubble, t.rect));
        QVERIFY(inside(l.bubble, l.meta));
        // Picks the rectangle that belongs to the expected name. For tiles it is the first one,
        // which the three kinds that name a tile do have.
        const QRectF target = part == u"tile" ? l.tiles.first().rect
                : part == u"grid"             ? l.grid
                : part == u"name"             ? l.name
                : part == u"forward"          ? l.forward
                : part == u"quote"            ? l.quote
                : part == u"reactions"        ? l.reactions
                                              : l.text;
        // partAt has to agree with the rectangles: the centre of a part gives its name, and a
        // point 20 px right of the bubble gives nothing.
        QCOMPARE(l.partAt(target.center()), part);
        QCOMPARE(l.partAt(QPointF(l.bubble.right() + 20, l.bubble.center().y())), QString());
        if (kind == 3) // a voice note after photos is a file tile
            QVERIFY(!l.tiles.first().voice);
        if (kind == 5)
            QVERIFY(l.tiles.first().voice);
    }

    void timePlacement()
    {
        const RowEnv e = env("private", 800);
        // A short line keeps the time beside it: text + gap + inner space.
        const RowLayout shortOne = layoutRow(msg(kOther, kNoon, QStringLiteral("Hi")), nullptr, nullptr, e);
        QCOMPARE(shortOne.textLayout->lineCount(), 1);
        const qreal hi = shortOne.textLayout->lastLineWidth();
        // The 22 is the inner space on both sides together, and the width is rounded up twice.
        // With a line of 15.3 and a time width of 36.2, the sum 51.5 becomes 52 and the bubble 74.
        QCOMPARE(shortOne.bubble.width(), std::ceil(std::ceil(hi + shortOne.metaWidth) + 22));
        // Equal bottoms mean that the time stands on the text's own line, so it adds no height:
        // the bubble is the text and 13 px.
        QCOMPARE(shortOne.meta.bottom(), shortOne.text.bottom());
        QCOMPARE(shortOne.bubble.height(), shortOne.text.height() + 13);
        // A last line that leaves less than the time's width: the time gets its own line.
        QString full = QStringLiteral("w");
        const qreal inner = shortOne.limit - 22;
        const QFontMetricsF fm(theme::font(15));
        // Adds letters until one more would come within 2 px of the inner width. The result still
        // fits on one line but leaves less room than the time needs.
        while (fm.horizontalAdvance(full + u'w') < inner - 2)
            full += u'w';
        const RowLayout longOne = layoutRow(msg(kOther, kNoon, full), nullptr, nullptr, e);
        QCOMPARE(longOne.textLayout->lineCount(), 1);
        // The text has one line, as checked above, so the added height can come from nothing but
        // the separate line for the time. The factor 1.5 leaves room for rounding.
        QVERIFY(longOne.text.height() > shortOne.text.height() * 1.5);
        QCOMPARE(longOne.bubble.width(), std::ceil(std::min(inner, longOne.text.width()) + 22));
    }

    void mediaTime()
    {
        Message m = msg(kOther, kNoon, QString());
        m.media = {media(MediaKind::photo, 800, 600)};
        const RowLayout bare = layoutRow(m, nullptr, nullptr, env("private", 800));
        // With no caption there is no text line to hold the time, so it lies over the picture, 6
        // px in from the right and bottom edges.
        QVERIFY(bare.metaOverlay);
        QCOMPARE(bare.meta.right(), bare.grid.right() - 6);
        QCOMPARE(bare.meta.bottom(), bare.grid.bottom() - 6);
        QCOMPARE(bare.gridRadii.topLeft, 15.0);   // outer 18 − 3 without headers
        QCOMPARE(bare.gridRadii.bottomLeft, 1.0); // the tail corner 4 − 3
        m.text = QStringLiteral("Caption");
        // A group this time, so the sender name stands above the picture and the caption below.
        // The grid then touches none of the bubble's outer corners and gets the small radius on
        // top and at the bottom.
        const RowLayout captioned = layoutRow(m, nullptr, nullptr, env("group", 800));
        QVERIFY(!captioned.metaOverlay);
        QVERIFY(captioned.meta.top() > captioned.grid.bottom());
        QCOMPARE(captioned.gridRadii.topLeft, 6.0); // under the sender name
        QCOMPARE(captioned.gridRadii.bottomRight, 6.0);
    }

    void largeEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<qreal>("size");
        // The spaces around the emoji don't count, and emojiText is expected without them. A size
        // of zero in this table means an ordinary bubble.
        QTest::newRow("one") << QStringLiteral(" 😀 ") << false << 52.0;
        // What counts is the emoji a reader sees, not the code points: the thumb with its skin
        // tone is one, and so are the flag of two code points and the heart with its variation
        // selector in the next row. From four on, the text is laid out as usual.
        QTest::newRow("two") << QStringLiteral("😀👍🏽") << false << 42.0;
        QTest::newRow("three") << QStringLiteral("😀🇫🇷❤️") << false << 34.0;
        QTest::newRow("four") << QStringLiteral("😀😀😀😀") << false << 0.0;
        QTest::newRow("one with a reply") << QStringLiteral("😀") << true << 0.0;
        QTest::newRow("text") << QStringLiteral("😀 ok") << false << 0.0;
    }
    void largeEmoji()
    {
        QFETCH(QString, text);
        QFETCH(bool, reply);
        QFETCH(qreal, size);
        Message m = msg(kMe, kNoon, text);
        if (reply)
            m.reply = ReplyInfo{5, kOther, MessageType::text, QStringLiteral("x"), {}, false, {}};
        const RowLayout l = layoutRow(m, nullptr, nullptr, env("group", 700));
        // A reply also rules out the large form, even for a single emoji, since the quote has to
        // stand in a bubble.
        QCOMPARE(l.kind, size > 0 ? RowKind::emoji : RowKind::bubble);
        QCOMPARE(l.emojiSize, size);
        if (size > 0) {
            QCOMPARE(l.emojiText, text.trimmed());
            QCOMPARE(l.text.right(), 700.0 - 6 - 6); // own: at the right, 6 px inside the column
            QCOMPARE(l.meta.right(), l.text.right());
        }
    }

    void sidesAvatarAndName()
    {
        // One second apart, so time never separates them. The sender alone splits own from theirs
        // and joins theirs with more.
        const Message own = msg(kMe, kNoon), theirs = msg(kOther, kNoon + 1000), more = msg(kOther, kNoon + 2000);
        // An own channel post stands on the incoming side, without avatar column.
        const RowLayout channelPost = layoutRow(own, nullptr, nullptr, env("channel", 800));
        QVERIFY(!channelPost.out);
        QVERIFY(!channelPost.avatarColumn);
        // The time is measured as for an incoming message although the sender is the reader, which
        // leaves out the extra width of the own side.
        QCOMPARE(channelPost.metaWidth, metaWidth(own, false, QStringLiteral("channel")));
        QVERIFY(layoutRow(own, nullptr, nullptr, env("private", 800)).out);
        // A group: the own message has no column; the others' group has the name on its
        // first and the avatar on its last.
        const RowEnv group = env("group", 800);
        const RowLayout mine = layoutRow(own, nullptr, &theirs, group);
        QVERIFY(mine.out && !mine.avatarColumn && mine.avatar.isEmpty() && mine.name.isEmpty());
        // The own message above doesn't join, so this row starts the group and carries the name.
        // The avatar is left to the row below.
        const RowLayout top = layoutRow(theirs, &own, &more, group);
        QVERIFY(top.first && !top.last && top.showName && top.avatar.isEmpty());
        QCOMPARE(top.nameText, QStringLiteral("Anna Petrova"));
        const RowLayout bottom = layoutRow(more, &theirs, nullptr, group);
        QVERIFY(!bottom.first && bottom.last && !bottom.showName && bottom.name.isEmpty());
        QCOMPARE(bottom.avatar, QRectF(8, bottom.height - 1 - 1 - kAvatarSize, kAvatarSize, kAvatarSize));
        QCOMPARE(bottom.bubble.left(), kAvatarColumn + kTailSpace);
        QCOMPARE(top.bubble.top(), 5.0);
        QCOMPARE(bottom.bubble.bottom(), bottom.height - 1); // below the 1.5 inset, level with the avatar
        // A row that isn't first has 1.5 px above the bubble. When the avatar makes the row taller
        // than a short bubble needs, the bubble sits at the bottom: a 30 px bubble in a 40 px row
        // starts at 40 − 1 − 30 = 9.
        QCOMPARE(bottom.bubble.top(), std::max(1.5, bottom.height - 1 - bottom.bubble.height()));
        // Not first but last on the incoming side: 6 at the top left, the tail's 4 at the bottom
        // left, 18 on the right.
        QCOMPARE(bottom.radii, cornerRadii(false, false, true));
        // A failed own message: the mark 4 px before the bubble, 6 above the bottom.
        Message failed = own;
        failed.state = SendState::failed;
        const RowLayout f = layoutRow(failed, nullptr, nullptr, env("private", 800));
        QCOMPARE(f.failMark.right(), f.bubble.left() - 4);
        QCOMPARE(f.failMark.bottom(), f.height - 1 - 6);
    }

    // Headers keep their natural width under a wide text, so that the quote box and the
    // name's tap area end where their content does; the plain and the media layout alike.
    void headersAsNarrowAsTheirContent_data()
    {
        QTest::addColumn<bool>("photo");
        QTest::newRow("plain") << false;
        QTest::newRow("media") << true;
    }
    void headersAsNarrowAsTheirContent()
    {
        QFETCH(bool, photo);
        // A long text over a two-letter quote: the text alone makes the bubble wide, so a header
        // stretched to the bubble would stand out.
        Message m
                = msg(kOther, kNoon, QStringLiteral("A long answer that takes the whole width of the bubble and more"));
        m.reply = ReplyInfo{5, kOther, MessageType::text, QStringLiteral("Ok"), {}, false, {}};
        if (photo)
            m.media = {media(MediaKind::photo, 1200, 800)};
        const RowLayout l = layoutRow(m, nullptr, nullptr, env("group", 800));
        const QSizeF natural = reply_quote::size(*m.reply, QStringLiteral("Anna Petrova"), false);
        // The quote takes its natural width rounded up, unless that is below the minimum for a
        // quote.
        QCOMPARE(l.quote.width(), std::max(std::ceil(natural.width()), reply_quote::minimumWidth(false)));
        // The 40 px make sure that the quote really ends short of the text and doesn't just differ
        // by rounding.
        QVERIFY(l.quote.right() < l.text.right() - 40);
        // The font has to be the one the layout uses for names, size 14 and weight 600, or the
        // widths won't match.
        QCOMPARE(l.name.width(), std::ceil(QFontMetricsF(theme::font(14, 600)).horizontalAdvance(u"Anna Petrova"_qs)));
    }

    // A file's name takes the width the bubble gives it; only the limit cuts it.
    void fileNameTakesTheBubbleWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::newRow("wide row") << qreal(1000);
        QTest::newRow("narrow row") << qreal(420);
    }
    void fileNameTakesTheBubbleWidth()
    {
        QFETCH(qreal, width);
        Message m = msg(kOther, kNoon, QString());
        m.media = {media(MediaKind::file)};
        // Long and without spaces, so the name asks for a wide tile and can't wrap between words.
        m.media[0].name = QStringLiteral("quarterly_report_of_the_northern_branch_2026_final.pdf");
        const RowLayout l = layoutRow(m, nullptr, nullptr, env("private", width));
        QCOMPARE(l.tiles.size(), 1);
        // The tile wants 54 px besides the name, which is measured on one line.
        const qreal wanted
                = 44 + 10 + std::ceil(QFontMetricsF(theme::font(15, 500)).horizontalAdvance(m.media[0].name));
        const qreal inner = std::max<qreal>(1, l.limit - 22);
        // The smaller of the wanted width and the room inside the bubble is expected, give or take
        // a pixel for rounding. On failure the message prints all three numbers, because the
        // metrics depend on the installed fonts.
        QVERIFY2(std::abs(l.tiles[0].rect.width() - std::min(wanted, inner)) <= 1,
                 qPrintable(
                         QStringLiteral("%1, wanted %2, room %3").arg(l.tiles[0].rect.width()).arg(wanted).arg(inner)));
    }

    void forwardName_data()
    {
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // The rows show which name wins. A user id is looked up first, even when a title is
        // present; without an id the chat title is used; and with neither, the name stored in the
        // forward is shown.
        QTest::newRow("user") << kOther << QStringLiteral("News") << QStringLiteral("Anna Petrova");
        QTest::newRow("chat") << qint64(0) << QStringLiteral("News") << QStringLiteral("News");
        QTest::newRow("stored name") << qint64(0) << QString() << QStringLiteral("Stored");
    }
    void forwardName()
    {
        QFETCH(qint64, userId);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        Message m = msg(kOther, kNoon);
        m.fwd = Forward{userId, QStringLiteral("Stored"), 9, title, 0};
        const RowLayout l = layoutRow(m, nullptr, nullptr, env("private", 600));
        QCOMPARE(l.forwardName, expected);
        // The pointer is tested first, so a missing layout fails the check and doesn't crash the
        // test.
        QVERIFY(l.forwardLayout && l.forwardLayout->lineCount() <= 2);
        // A name too long for two lines is cut.
        m.fwd = Forward{0, {}, 9, QString(300, u'x'), 0};
        // Exactly two lines: the 300 letters do go on to a second line, and the rest is cut there.
        QCOMPARE(layoutRow(m, nullptr, nullptr, env("private", 600)).forwardLayout->lineCount(), 2);
    }

    // The cache relays out exactly the rows whose inputs changed.
    void cache()
    {
        // layoutCount() grows by one for each layout really computed and isn't reset here, so
        // every expected number below is the one before it plus the rows that had to change.
        RowLayoutCache cache;
        const RowEnv e = env("group", 700);
        Message a = msg(kOther, kNoon, QStringLiteral("one")), b = msg(kOther, kNoon + 1000, QStringLiteral("two"));
        Message pending = msg(kMe, kNoon + 2000, QStringLiteral("mine"));
        // A message that is still being sent has no id yet. The client id gives it a key that
        // stays the same once the server's id arrives.
        pending.id = 0;
        pending.clientId = QStringLiteral("0123456789abcdef01234567");
        pending.state = SendState::sending;
        // Lays out the three rows in order, as a list would. Only what stands below the last one
        // can vary, which is how a new message is brought in later.
        const auto all = [&](const Message *below) {
            cache.layout(a, nullptr, &b, e);
            cache.layout(b, &a, &pending, e);
            cache.layout(pending, &b, below, e);
        };
        all(nullptr);
        QCOMPARE(cache.layoutCount(), 3);
        all(nullptr);
        QCOMPARE(cache.layoutCount(), 3); // nothing changed: no layout

        // Changing a message affects its own row alone. Although a is also the upper neighbour of
        // b, its text has no part in how b is laid out, so the count goes up by one.
        a.text = QStringLiteral("one, edited");
        a.edited = 1;
        all(nullptr);
        QCOMPARE(cache.layoutCount(), 4);
        b.reactions = {{QStringLiteral("👍"), 1, false}};
        all(nullptr);
        QCOMPARE(cache.layoutCount(), 5);
        QVERIFY(!cache.find(b.key())->reactions.isEmpty());

        // Confirmed: the key (client id) stays, the state changes.
        const QString key = pending.key();
        // The id goes from 0 to 77 under the same key. The old entry is therefore replaced and the
        // size stays at three, where a key made from the id would have left a fourth.
        pending.id = 77;
        pending.state = SendState::sent;
        all(nullptr);
        QCOMPARE(pending.key(), key);
        QCOMPARE(cache.layoutCount(), 6);
        QCOMPARE(cache.size(), 3);

        // A new own message below ends the group of the one above it: only that row changes.
        const Message next = msg(kMe, kNoon + 3000, QStringLiteral("again"));
        QVERIFY(cache.find(key)->last);
        // The new message has the same sender and comes a second later, so it joins the pending
        // row's group. That row loses its place as the last one and is laid out again; the two
        // above keep their layouts.
        all(&next);
        QCOMPARE(cache.layoutCount(), 7);
        QVERIFY(!cache.find(key)->last);

        // Width and text size are inputs; another width relays out every row.
        RowEnv wider = e;
        wider.width = 900;
        // One row is asked for at the new width, so the count rises by one.
        cache.layout(a, nullptr, &b, wider);
        QCOMPARE(cache.layoutCount(), 8);
        RowEnv bigger = e;
        bigger.textSize = 18;
        // The height is copied out at once, because the next call lays out the same row again with
        // the normal text size.
        const qreal big = cache.layout(a, nullptr, &b, bigger).text.height();
        const qreal normal = cache.layout(a, nullptr, &b, e).text.height();
        QVERIFY(big > normal);
    }
};

// Text can't be measured without the application object that this macro creates, even though no
// widget is shown.
QTEST_MAIN(TstMessageLayout)
#include "tst_message_layout.moc"

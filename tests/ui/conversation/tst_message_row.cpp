// The message row as a widget: where taps and right clicks go (selection mode, service
// rows, the name, avatar and forward line), the tint, and refreshing in place.
#include "ui/screens/conversation/message_row.h"
#include "ui/widgets/message_text.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/voice_tile.h"
#include "ui/widgets/reaction_chips.h"
#include "ui/widgets/timings.h"
#include "ui/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace {

// Records what the row reports, in the order it arrives. The callbacks capture `this`, so the
// object must stay in place after connect() and be alive whenever the row gets input. Nothing is
// reset between clicks: tests compare running totals.
struct Taps {
    int tap = 0;
    QList<QPoint> context;
    QStringList links;
    QList<qint64> users;
    void connect(MessageRow &row)
    {
        row.onTap = [this] { ++tap; };
        row.onContext = [this](const QPoint &p) { context.append(p); };
        row.onLink = [this](const QString &t) { links.append(t); };
        row.onOpenUser = [this](qint64 id) { users.append(id); };
    }
};

// Sender 1 is the own user in show() and any other id is somebody else. The id is always 10, so
// two messages made here pass for the same one; a test that needs a different message changes the
// id on a copy.
MessagePtr message(qint64 sender, const QString &text)
{
    auto m = std::make_shared<Message>();
    m->id = 10;
    m->senderId = sender;
    // A fixed moment, so the time shown and the width it takes do not depend on when the test
    // runs.
    m->date = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    m->text = text;
    return m;
}

// The message's first `length` characters hidden as a spoiler.
void hideStart(const MessagePtr &m, int length)
{
    Entity spoiler;
    spoiler.type = QStringLiteral("spoiler");
    spoiler.offset = 0;
    spoiler.length = length;
    // Replaces the whole entity list, so earlier formatting of the message is lost.
    m->entities = {spoiler};
}

// Does the work a caller of setMessage() has to do first: lay the message out for 600 px, sign the
// layout, then hand message, chat and layout over together. Calling it again on the same row is
// how the tests refresh or reuse that row. With no `prev` the message has no neighbour above it.
void show(MessageRow &row, const MessagePtr &m, const char *chatType, const Message *prev = nullptr)
{
    Chat chat;
    chat.type = QString::fromLatin1(chatType);
    bubble::RowEnv env;
    env.chatType = chat.type;
    env.me = 1;
    env.width = 600;
    // One name for every id, so the measured name line is the same whoever the sender is.
    env.nameOf = [](qint64) { return QStringLiteral("Anna"); };
    bubble::RowLayout l = bubble::layoutRow(*m, prev, nullptr, env);
    // The signature must come from the same message, neighbours and env as the layout it is stored
    // in, or it would describe another state than the one laid out.
    l.signature = bubble::signature(*m, prev, nullptr, env);
    row.setMessage(m, chat, l);
}

// Delivers a click the way the window system would. QTest::mouseClick sends the event to exactly
// the widget it is given and does not look for a child under the point, so the child is found here
// and the point translated into its coordinates. `pos` is in the coordinates of `w`.
void click(QWidget *w, QPointF pos, Qt::MouseButton button = Qt::LeftButton)
{
    // childAt() skips hidden children and those transparent to the mouse, so the row must be shown
    // before a click can reach its parts. A null result means the point is on the row itself.
    QWidget *target = w->childAt(pos.toPoint());
    if (!target)
        target = w;
    const QPoint local = target->mapFrom(w, pos.toPoint());
    // QTest takes a null point as "the middle of the widget", so a click that maps to exactly (0,
    // 0) of the target would land in its centre instead.
    QTest::mouseClick(target, button, {}, local);
}

} // namespace

// Each test builds its own row, so the only state they share is the application font and the
// animation switch set in initTestCase(). A slot ending in _data supplies the rows for the test of
// the same name.
class TstMessageRow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Click positions such as "80 px into the text" depend on the glyph widths, so the font is
        // pinned for the whole run.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        // Tests read slotWidth() straight after setSelecting() and do not wait for a slide to
        // finish, so the final value has to be there at once.
        common::setAnimationsEnabled(false);
    }

    void linkTapsAndSelection()
    {
        MessageRow row{UiContext()};
        Taps taps;
        taps.connect(row);
        show(row, message(2, QStringLiteral("see https://example.org now")), "private");
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(row.textView());
        // The link's middle: the first line, past "see ".
        const QRectF text = row.layout().text;
        // Has to fall past the 4 characters of "see " and within the 19 of the address, on the
        // first line. Another font or text needs another offset.
        const QPointF onLink(text.left() + 80, text.top() + 10);
        click(&row, onLink);
        QCOMPARE(taps.links, QStringList{QStringLiteral("https://example.org")});
        QCOMPARE(taps.tap, 0);
        // In selection mode the same click toggles the selection and leaves the link.
        row.setSelecting(true);
        // The slot is at its full width immediately, which the shifted click below counts on.
        QCOMPARE(row.slotWidth(), bubble::kSlotWidth);
        // layout() does not include the selection slot, while the row paints its content moved
        // right by it. Without adding the slot width the click would no longer be on the link, and
        // the test would not show that the link is ignored.
        click(&row, onLink + QPointF(bubble::kSlotWidth, 0));
        QCOMPARE(taps.links.size(), 1);
        // The link count stays at 1 from the first click while the tap count goes from 0 to 1: the
        // same spot now reports to onTap.
        QCOMPARE(taps.tap, 1);
        // A right click reports where it happened on the screen.
        click(&row, QPointF(300, 10), Qt::RightButton);
        // The row is still in selection mode here, so this also shows that the right click keeps
        // working in it. Comparing the whole list requires exactly one report.
        QCOMPARE(taps.context, QList<QPoint>{row.mapToGlobal(QPoint(300, 10))});
    }

    // A service row takes no part in selection: it opens no slot, reports neither taps nor right
    // clicks and gets no tint, even after setSelecting(true).
    void serviceRowIgnoresInput()
    {
        MessageRow row{UiContext()};
        Taps taps;
        taps.connect(row);
        auto m = message(2, QString());
        m->type = MessageType::service;
        m->service = json::RawObject::fromText(R"({"a":"create_channel"})");
        show(row, m, "channel");
        row.show();
        row.setSelecting(true);
        // Comparing with 0.0 is exact in QCOMPARE, since its tolerance is relative to the smaller
        // value. With no slot, the pill needs no shift in the clicks below.
        QCOMPARE(row.slotWidth(), 0.0);
        click(&row, row.layout().pill.center());
        click(&row, row.layout().pill.center(), Qt::RightButton);
        QCOMPARE(taps.tap, 0);
        QVERIFY(taps.context.isEmpty());
        QCOMPARE(row.tint(), 0.0);
    }

    void pillAndDivider()
    {
        ServicePill pill(QStringLiteral("Channel created"));
        // 5 outside, 4.5 inside, one line of 13 × 1.25, in whole pixels.
        QCOMPARE(pill.heightForWidth(400), int(std::ceil(13 * 1.25)) + 9 + 10);
        // A long text wraps inside the 24-px outer space and grows the pill.
        pill.setText(QString(40, u'w') + u' ' + QString(40, u'w'));
        // At 2000 px both 40-letter words fit on one line, at 300 px they cannot. Only the growth
        // is checked, not an exact height, as that depends on the glyph widths.
        QVERIFY(pill.heightForWidth(300) > pill.heightForWidth(2000));
        UnreadDivider divider;
        // The spacing alone adds up to 22 px; a hint above that leaves height for the text line.
        QVERIFY(divider.sizeHint().height() > 6 + 5 + 5 + 6);
        QCOMPARE(bubble::unreadText(), QStringLiteral("New messages"));
    }

    void namesOpenUsers_data()
    {
        QTest::addColumn<qint64>("forwardUser");
        QTest::addColumn<QList<qint64>>("users");
        QTest::addColumn<int>("taps");
        // Users are listed in click order: avatar and name both give sender 2, then the forward
        // line gives 7. None of the three clicks counts as a plain tap.
        QTest::newRow("from a user") << qint64(7) << QList<qint64>{2, 2, 7} << 0;
        // With forward user 0 there is nobody to open, so the third click falls through to onTap:
        // two users and one tap.
        QTest::newRow("from a chat") << qint64(0) << QList<qint64>{2, 2} << 1;
    }
    void namesOpenUsers()
    {
        QFETCH(qint64, forwardUser);
        QFETCH(QList<qint64>, users);
        QFETCH(int, taps);
        MessageRow row{UiContext()};
        Taps t;
        t.connect(row);
        auto m = message(2, QStringLiteral("news"));
        // Only the user id differs between the data rows, so it alone decides what the forward
        // line does.
        m->fwd = Forward{forwardUser, QStringLiteral("Stored"), 5, QStringLiteral("City News"), 0};
        show(row, m, "group");
        row.show();
        // A reference into the row, good for as long as no other message is set on it.
        const bubble::RowLayout &l = row.layout();
        // An empty rectangle still has a centre, and a click there would hit some other part. The
        // check stops the test before that can pass for a result. A group chat and a sender other
        // than the own user are what bring out the avatar and the name.
        QVERIFY(!l.avatar.isEmpty() && !l.name.isEmpty() && !l.forward.isEmpty());
        click(&row, l.avatar.center());
        click(&row, l.name.center());
        click(&row, QPointF(l.forward.left() + 5, l.forward.center().y()));
        QCOMPARE(t.users, users);
        QCOMPARE(t.tap, taps);
    }

    // The hand shows only over what reacts to a tap.
    void handOnlyOverWhatReacts_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("hand");
        QTest::newRow("name") << QStringLiteral("name") << false << true;
        QTest::newRow("avatar") << QStringLiteral("avatar") << false << true;
        QTest::newRow("text") << QStringLiteral("text") << false << false;
        QTest::newRow("time") << QStringLiteral("meta") << false << false;
        QTest::newRow("beside the bubble") << QStringLiteral("outside") << false << false;
        // The same text gives no hand in the row above; in selection mode a tap on it toggles the
        // selection, so it does here.
        QTest::newRow("selection mode") << QStringLiteral("text") << true << true;
    }
    void handOnlyOverWhatReacts()
    {
        QFETCH(QString, part);
        QFETCH(bool, selecting);
        QFETCH(bool, hand);
        MessageRow row{UiContext()};
        show(row, message(2, QStringLiteral("plain words")), "group");
        // show() lays out for 600 px but does not size the widget, and the "outside" point at x =
        // 590 has to lie within the row.
        row.resize(600, row.sizeHint().height());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        row.setSelecting(selecting);
        const bubble::RowLayout &l = row.layout();
        // Zero outside selection mode, so it moves the point only in the last data row.
        const QPointF shift(row.slotWidth(), 0);
        // Any part not named here, such as "outside", becomes a point 10 px from the right edge,
        // which the short incoming bubble does not reach.
        const QPointF at = part == u"name" ? l.name.center()
                : part == u"avatar"        ? l.avatar.center()
                : part == u"text"          ? l.text.center()
                : part == u"meta"          ? l.meta.center()
                                           : QPointF(590, l.bubble.center().y());
        // Sent straight to the row, so neither the real pointer's position nor a child under the
        // point affects the result. sendEvent() returns after the event is handled, so the cursor
        // can be read on the next line.
        QMouseEvent move(QEvent::MouseMove, at + shift, row.mapToGlobal(at + shift), Qt::NoButton, {}, {});
        QCoreApplication::sendEvent(&row, &move);
        // cursor() on a widget without its own cursor returns an inherited one. WA_SetCursor tells
        // the two apart, so a row that has unset its cursor counts as showing no hand.
        QCOMPARE(row.testAttribute(Qt::WA_SetCursor) && row.cursor().shape() == Qt::PointingHandCursor, hand);
    }

    // A new message object with the same media (a reaction arrived) keeps the tiles and
    // the album, each now holding the new object: a note that loads or plays goes on.
    void mediaKeptForAReplacedMessage_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::newRow("voice") << MediaKind::voice;
        QTest::newRow("file") << MediaKind::file;
        QTest::newRow("photo") << MediaKind::photo;
    }
    void mediaKeptForAReplacedMessage()
    {
        QFETCH(MediaKind, kind);
        MessageRow row{UiContext()};
        auto m = message(2, QStringLiteral("caption")); // the reaction leaves the tiles' gaps as they are
        Media media;
        // The rest of the media is the same in every data row; only the kind chooses between a
        // tile of its own and the photo grid.
        media.kind = kind;
        media.fileId = QStringLiteral("f1");
        media.name = QStringLiteral("a.pdf");
        media.w = 800;
        media.h = 600;
        m->media = {media};
        show(row, m, "private");
        row.show();
        // A QPointer goes null when its widget is deleted. A raw pointer could not tell a kept
        // widget from a new one created at the same address. value(0) gives null for an empty
        // list, which the next check catches.
        const QPointer<QWidget> before
                = kind == MediaKind::photo ? static_cast<QWidget *>(row.grid()) : row.tiles().value(0);
        QVERIFY(before);
        // Same id and same file in a new object. The copy leaves the first message untouched, so
        // the row can compare old and new.
        auto changed = std::make_shared<Message>(*m);
        changed->reactions = {{QStringLiteral("👍"), 1, false}};
        show(row, changed, "private");
        QWidget *const after = kind == MediaKind::photo ? static_cast<QWidget *>(row.grid()) : row.tiles().value(0);
        QVERIFY(before);
        QCOMPARE(after, before.data());
        // The checks below compare the shared pointers, not the contents: a tile still holding the
        // old message fails even though its media is equal. For a photo the grid is the kept
        // widget and its first tile holds the message.
        if (auto *voice = qobject_cast<VoiceTile *>(after))
            QCOMPARE(voice->message(), changed);
        else if (auto *file = qobject_cast<FileTile *>(after))
            QCOMPARE(file->message(), changed);
        else
            QCOMPARE(row.grid()->tiles().value(0)->message(), changed);
        // Other media: made anew.
        const QPointer<QWidget> kept(after);
        auto other = std::make_shared<Message>(*changed);
        // Works on a copy, so `changed`, which the row still shows, keeps "f1" and the file id is
        // a real difference.
        other->media[0].fileId = QStringLiteral("f2");
        show(row, other, "private");
        // No event loop runs between show() and this line, so the old widget has to be deleted
        // directly; one handed to deleteLater() would still be alive here.
        QVERIFY(!kept);
    }

    // Under large emoji the time pill is one colour, read ticks included; in a bubble the
    // read ticks keep their own colour.
    void emojiPillRecoloursTheTicks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readColour");
        QTest::newRow("large emoji") << QStringLiteral("😀") << false;
        QTest::newRow("bubble") << QStringLiteral("words") << true;
    }
    void emojiPillRecoloursTheTicks()
    {
        QFETCH(QString, text);
        QFETCH(bool, readColour);
        MessageRow row{UiContext()};
        // Sender 1 is the own user, as ticks belong to outgoing messages.
        auto m = message(1, text);
        Chat chat;
        chat.type = QStringLiteral("private");
        // The other side has read up to this very id, 10, which turns the ticks to their read
        // state. The chat built in show() carries no such mark, so the row is set up by hand here.
        chat.readOutboxMax = m->id;
        bubble::RowEnv env;
        env.chatType = chat.type;
        env.me = 1;
        env.width = 600;
        bubble::RowLayout l = bubble::layoutRow(*m, nullptr, nullptr, env);
        l.signature = bubble::signature(*m, nullptr, nullptr, env);
        row.setMessage(m, chat, l);
        row.resize(600, row.sizeHint().height());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // Found by its object name; renaming "timeLine" in the row makes the next check fail.
        QWidget *line = row.findChild<QWidget *>(QStringLiteral("timeLine"));
        QVERIFY(line);
        // Taken from the palette in effect for this row rather than written as a number, so a
        // change of theme colours does not break the test.
        const QColor read = QColors::of(&row).readTicks;
        const QImage img = line->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
        int near = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                // Adds 1 for each pixel whose three channel differences sum to less than 60,
                // because the comparison is made before the addition. A pixel off by 19 in every
                // channel (57) counts, one off by 20 (60) does not, which lets slightly blended
                // edges of the ticks in.
                near += std::abs(px.red() - read.red()) + std::abs(px.green() - read.green())
                                + std::abs(px.blue() - read.blue())
                        < 60;
            }
        // Up to three similar pixels are put down to chance; ticks in the read colour have to give
        // more.
        QCOMPARE(near > 3, readColour);
    }

    void tint_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("opacity");
        QTest::newRow("selected dark") << true << false << true << 0.22;
        // Both flags are set and the selected value 0.14 is expected, not the highlighted 0.16:
        // selection wins.
        QTest::newRow("selected light") << true << true << false << 0.14;
        QTest::newRow("highlighted dark") << false << true << true << 0.25;
        QTest::newRow("highlighted light") << false << true << false << 0.16;
        QTest::newRow("none") << false << false << true << 0.0;
    }
    void tint()
    {
        QFETCH(bool, selected);
        QFETCH(bool, highlighted);
        QFETCH(bool, dark);
        QFETCH(double, opacity);
        QCOMPARE(bubble::tintOpacity(selected, highlighted, dark), opacity);
    }

    // The row paints the very layout it measured its text with: another accent, the dark
    // theme or a revealed spoiler repaints the text in its new colours and lays nothing
    // out again.
    void recolourWithoutRelayout_data()
    {
        QTest::addColumn<int>("accent");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("reveal");
        QTest::newRow("another accent") << 3 << false << false;
        QTest::newRow("dark theme") << 0 << true << false;
        QTest::newRow("spoiler revealed") << 0 << false << true;
    }
    void recolourWithoutRelayout()
    {
        QFETCH(int, accent);
        QFETCH(bool, dark);
        QFETCH(bool, reveal);
        // The starting look, accent 0 in the light theme. In the spoiler row `next` is built from
        // the same values and so equals it.
        const QColors first = theme::buildTheme(0, false).c;
        const QColors next = theme::buildTheme(accent, dark).c;
        MessageRow row{UiContext()};
        // Set before the first paint, so the pixels counted at the start are already in the
        // colours of `first`.
        theme::setPaletteOverride(&row, first);
        auto m = message(2, QStringLiteral("secret, then https://example.org/a/b"));
        // Hides just "secret"; the comma, the words after it and the link stay visible.
        hideStart(m, 6);
        show(row, m, "private");
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        auto *text = row.textView();
        QVERIFY(text);
        // Kept only to compare addresses at the end. The row owns the layout, so this pointer must
        // not outlive it.
        const message_text::Layout *measured = row.layout().textLayout.get();
        // Mapped into the row's coordinates because the row is what gets grabbed, with its bubble
        // behind the text.
        const QRect box(text->mapTo(&row, QPoint()), text->size());
        // Pixels within a small distance of `c` in the text's box.
        const auto near = [&](const QColor &c) {
            // RGB32 has no transparency, so the pixels compare as plain opaque colours.
            const QImage img = row.grab(box).toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor px = img.pixelColor(x, y);
                    n += std::abs(px.red() - c.red()) + std::abs(px.green() - c.green())
                                    + std::abs(px.blue() - c.blue())
                            < 30;
                }
            return n;
        };
        // Shows that the old link colour is really on screen; without it, finding none of it later
        // would prove nothing.
        QVERIFY(near(first.linkIn) > 10);
        const QImage hidden = row.grab(box).toImage();
        if (reveal) {
            // 10 px from the left is inside the hidden first word.
            click(&row, QPointF(box.left() + 10, box.center().y()));
            QCOMPARE(text->revealed().size(), 1);
        } else {
            // Two palettes with the same link colour could not show whether the text was
            // repainted.
            QVERIFY(next.linkIn != first.linkIn);
            theme::setPaletteOverride(&row, next);
        }
        const QColor link = reveal ? first.linkIn : next.linkIn;
        QVERIFY(near(link) > 10);
        // For the reveal, the right halves are compared: the spoiler is the first 6 of 36
        // characters, so it lies wholly in the left half and nothing to the right may change.
        if (!reveal)
            QCOMPARE(near(first.linkIn), 0);
        else // the block gave way to the word; the rest is as it was
            QCOMPARE(row.grab(box).toImage().copy(box.width() / 2, 0, box.width() / 2, box.height()),
                     hidden.copy(box.width() / 2, 0, box.width() / 2, box.height()));
        // Zero even after the first paint: the text view has never built a layout of its own, and
        // used the row's all along.
        QCOMPARE(text->layoutBuilds(), 0);
        // The very same object, not an equal one, is what the view uses at its current width.
        QCOMPARE(&text->layoutFor(text->width()), measured);
        QCOMPARE(text->size(), box.size());
    }

    // A new reaction refreshes the row in place: the text view and its revealed
    // spoiler stay, the chips follow.
    void refreshInPlace()
    {
        MessageRow row{UiContext()};
        auto m = message(1, QStringLiteral("secret word here"));
        hideStart(m, 6);
        show(row, m, "private");
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(row.out());
        auto *text = row.textView();
        // 10 px right and 8 px down from the text's corner is inside "secret".
        click(&row, row.layout().text.topLeft() + QPointF(10, 8));
        QCOMPARE(text->revealed().size(), 1);
        auto changed = std::make_shared<Message>(*m);
        changed->reactions = {{QStringLiteral("👍"), 1, false}};
        show(row, changed, "private");
        QCOMPARE(row.textView(), text);
        // The copy has the same id, so the spoiler stays open although the message object is new.
        QCOMPARE(text->revealed().size(), 1);
        QVERIFY(row.chips());
        // The chips are placed from the new layout. Widget geometry is in whole pixels, so the
        // fraction of the layout's value is cut off.
        QCOMPARE(row.chips()->geometry().top(), int(row.layout().reactions.top()));
        // The row taken by another message (as the list reuses rows) shows its spoilers hidden.
        auto other = std::make_shared<Message>(*m);
        // Text and spoiler are equal to the first message's; the id alone makes the row hide the
        // word again.
        other->id = 11;
        show(row, other, "private");
        QCOMPARE(row.textView(), text);
        QVERIFY(text->revealed().isEmpty());
        // An own post in a channel stands on the incoming side.
        show(row, changed, "channel");
        // The sender is still the own user, and only the chat type has changed from "private".
        QVERIFY(!row.out());
    }

    // The bubble kept as a picture looks as the path painted in place: at a fraction of a
    // pixel, on either side, with its tail and shadow, at both pixel ratios. It is drawn
    // again only when what it shows changes.
    void keptBubbleLooksAsPainted_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("out");
        QTest::addColumn<bool>("tail");
        QTest::addColumn<bool>("shadow");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("whole pixels, incoming with shadow") << QPointF(20, 10) << false << true << true << qreal(1);
        QTest::newRow("fractions, outgoing") << QPointF(20.37, 10.5) << true << true << false << qreal(1);
        QTest::newRow("fractions, no tail") << QPointF(33.8, 7.25) << false << false << true << qreal(1);
        // Doubled, 20.3 and 10.75 become 40.6 and 21.5 device pixels, so the position is
        // fractional at this ratio too.
        QTest::newRow("ratio 2, fractions") << QPointF(20.3, 10.75) << false << true << true << qreal(2);
        QTest::newRow("ratio 2, outgoing") << QPointF(41.5, 3.5) << true << true << false << qreal(2);
    }
    void keptBubbleLooksAsPainted()
    {
        QFETCH(QPointF, at);
        QFETCH(bool, out);
        QFETCH(bool, tail);
        QFETCH(bool, shadow);
        QFETCH(qreal, dpr);
        // The half pixel of width puts the right edge between pixels even at a whole position: 20
        // + 240.5 = 260.5.
        const QRectF box(at, QSizeF(240.5, 96));
        const bubble::Corners radii{18, 18, 6, 18};
        const QColor fill(0xE8, 0xF5, 0xD7);
        // The size is in device pixels, 320 × 140 or 640 × 280, while painting stays in logical
        // ones. The opaque, coloured ground makes differences in the shadow and the soft edges
        // visible.
        const auto canvas = [dpr] {
            QImage image(QSize(320, 140) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(QColor(0x7A, 0x90, 0xB0));
            return image;
        };
        QImage direct = canvas(), kept = canvas();
        {
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(3, 0); // the row's content shift
            bubble::paintBubble(p, box, fill, radii, out, tail, shadow);
        }
        // Lives outside the lambda, so each paint finds the picture left by the one before.
        bubble::BubbleCache cache;
        const auto paintKept = [&](QImage &target, const QColor &colour) {
            QPainter p(&target);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(3, 0);
            bubble::paintBubble(p, box, colour, radii, out, tail, shadow, cache);
        };
        paintKept(kept, fill);
        int worst = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb a = direct.pixel(x, y), b = kept.pixel(x, y);
                // Keeps the largest difference of any single channel over the whole image, so one
                // bad pixel is enough to fail; an average would hide it.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // 2 steps of 255 leave room for rounding when the kept picture is blended onto the ground.
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1").arg(worst)));

        // cacheKey() changes when an image is replaced or painted on, so an equal key after the
        // next paint means the picture was reused.
        const qint64 picture = cache.image.cacheKey();
        QImage again = canvas();
        paintKept(again, fill);
        QCOMPARE(cache.image.cacheKey(), picture);
        // Exact equality this time: both images come from the same kept picture.
        QCOMPARE(again, kept);
        paintKept(again, QColor(Qt::white));
        // Only the fill colour differs, and that has to be enough to draw the picture anew.
        QVERIFY(cache.image.cacheKey() != picture);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its .moc has to be included here, after the class.
QTEST_MAIN(TstMessageRow)
#include "tst_message_row.moc"

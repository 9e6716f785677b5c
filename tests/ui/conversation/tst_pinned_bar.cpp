// The pinned bar as the user meets it: its preview cut to the width the bar has after any
// resize, the unpin icon's size, a jump from the bar to a tall pinned album that shows the
// album whole (or its top), and a pinned list whose load failed coming back with the
// connection. The screens run against the local test server.

#include "../chats/pages_rig.h"
#include "../details/details_rig.h"
#include "../gallery.h"

#include "ui/icons.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/chat_screen_rules.h"
#include "ui/screens/conversation/message_list.h"
#include "ui/screens/conversation/pinned_bar.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QJsonArray>
#include <QPainter>
#include <QVBoxLayout>

using conversation::ChatScreen;
using conversation::PinnedBar;
using testserver::Match;

namespace {

// The box of the pixels that differ from the top-left one.
QRect inkBox(const QImage &img)
{
    const QRgb bg = img.pixel(0, 0);
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage iconAt(QSize size, QRgb bg, const QColor &color, qreal px)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(bg);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    icons::paint(p, QRectF(QPointF(0, 0), size), u"close", color, px);
    return img;
}

struct Rig {
    Rig()
    {
        auto *l = new QVBoxLayout(p.home);
        l->setContentsMargins(0, 0, 0, 0);
        p.r->context.isForeground = [] { return true; };
    }
    ChatScreen *openChat(qint64 chatId, bool waitForHistory = true)
    {
        delete screen;
        screen = new ChatScreen(p.context(), chatId, true, {}, p.home);
        p.home->layout()->addWidget(screen);
        if (waitForHistory
            && !testwait::until([this] { return !screen->ctl()->messages().isEmpty() && !screen->ctl()->loading(); }))
            qWarning("the chat did not load");
        return screen;
    }
    QRect rowOf(qint64 id) const
    {
        for (QWidget *w : screen->list()->liveRows())
            if (w->property("messageId").toLongLong() == id)
                return w->geometry();
        return {};
    }
    testserver::TestServer &server() { return p.server(); }

    PagesRig p;
    QPointer<ChatScreen> screen;
};

// Anna's group with this client's user in it, holding a few lines.
qint64 group(Rig &r, qint64 anna, int lines)
{
    const qint64 g = r.server().createGroup(anna, QStringLiteral("Photo walks"), {r.p.me()});
    for (int i = 0; i < lines; ++i)
        r.server().sendMessage(anna, g, QStringLiteral("line %1").arg(i));
    if (!r.p.r->waitChat(g))
        qWarning("the group did not arrive");
    return g;
}

} // namespace

class TstPinnedBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }

    // The preview is cut for the width the bar has now, whichever width it had when the
    // message was set.
    void previewFollowsTheWidth_data()
    {
        QTest::addColumn<int>("setAt");
        QTest::addColumn<int>("thenAt");
        QTest::newRow("set wide, then narrowed") << 900 << 320;
        QTest::newRow("set narrow, then widened") << 320 << 900;
        QTest::newRow("set narrow, then narrower") << 420 << 260;
    }
    void previewFollowsTheWidth()
    {
        QFETCH(int, setAt);
        QFETCH(int, thenAt);
        const QString text = QStringLiteral("Meet at the north gate at nine, bring water and a map");
        PinnedBar bar([](const Message &m) { return m.text; });
        bar.resize(setAt, PinnedBar::kHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        Message m;
        m.id = 7;
        m.text = text;
        bar.set(m, 0, 1, true);
        auto *label = bar.findChild<common::ElidedLabel *>(QStringLiteral("pinnedText"));
        QVERIFY(label);
        const auto fits = [&] {
            const QString shown = bar.shownText();
            const bool whole = QFontMetrics(label->font()).horizontalAdvance(text) <= label->width();
            return QFontMetrics(label->font()).horizontalAdvance(shown) <= label->width()
                    && (whole ? shown == text : shown.endsWith(u'…') && text.startsWith(shown.chopped(1)));
        };
        QVERIFY(fits());
        bar.resize(thenAt, PinnedBar::kHeight);
        QVERIFY(testwait::until([&] { return label->width() < thenAt && label->width() > thenAt - 120; }));
        QVERIFY2(fits(), qPrintable(bar.shownText()));
        QCOMPARE(bar.text(), text);
        QCOMPARE(bar.shownText() == text, thenAt == 900);
    }

    // The close icon of the unpin button is drawn at 20 px.
    void unpinIconIsTwentyPixels()
    {
        PinnedBar bar([](const Message &m) { return m.text; });
        bar.resize(500, PinnedBar::kHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        Message m;
        m.id = 7;
        m.text = QStringLiteral("hello");
        bar.set(m, 0, 1, true);
        common::IconButton *unpin = bar.unpinButton();
        QVERIFY(unpin->isVisible());
        QCOMPARE(unpin->iconName(), QStringLiteral("close"));
        const QImage drawn = unpin->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb bg = drawn.pixel(0, 0);
        const QColor hint = QColors::of(unpin).textHint;
        const QRect box = inkBox(drawn);
        QVERIFY(!box.isEmpty());
        QCOMPARE(box.size(), inkBox(iconAt(drawn.size(), bg, hint, PinnedBar::kUnpinIcon)).size());
        QVERIFY(box.size() != inkBox(iconAt(drawn.size(), bg, hint, 24)).size());
    }

    // A tap on the bar brings a pinned album taller than the room above the usual jump
    // line into view whole, under the bar and clear of the floating day label; an album
    // taller than the whole list shows its top (the sender and the first photos).
    void jumpShowsATallTarget_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<bool>("fits");
        QTest::newRow("album fits the list") << 640 << true;
        QTest::newRow("album taller than the list") << 420 << false;
    }
    void jumpShowsATallTarget()
    {
        QFETCH(int, windowHeight);
        QFETCH(bool, fits);
        Rig r;
        const qint64 anna = r.server().createUser(QStringLiteral("Anna Peer")).userId;
        const qint64 g = group(r, anna, 5);
        testserver::OutgoingMessage album;
        album.text = QStringLiteral("From the ridge");
        for (const QColor &c : {QColor(0x3a7bd5), QColor(0xd53a7b), QColor(0x7bd53a)}) {
            const QByteArray jpeg = jpegBytes(c, {60, 80});
            const QString id = r.server().addFile(jpeg, QStringLiteral("ridge.jpg"), QStringLiteral("image/jpeg"));
            album.media.append(mediaJson(QStringLiteral("photo"), id, QStringLiteral("ridge.jpg"),
                                         QStringLiteral("image/jpeg"), jpeg.size(), 900, 1200));
        }
        const qint64 albumId = r.server().sendMessage(anna, g, album).value("id").toInteger();
        QVERIFY(albumId > 0);
        for (int i = 0; i < 80; ++i)
            r.server().sendMessage(anna, g, QStringLiteral("later line %1").arg(i));
        r.server().pinMessage(anna, albumId, true);
        QVERIFY(r.p.r->waitChat(g, [](const Chat &c) { return c.pinnedCount == 1; }));
        r.p.root->resize(1000, windowHeight);
        ChatScreen *s = r.openChat(g);
        QTRY_VERIFY(s->pinnedBar()->isVisible());
        QTest::mouseClick(s->pinnedBar(), Qt::LeftButton, {}, QPoint(200, PinnedBar::kHeight / 2));
        QTRY_COMPARE(s->flashId(), std::optional<qint64>(albumId));
        const int h = s->list()->height();
        // The list takes its new place from the event loop after the reset.
        const auto placed = [&] {
            const QRect row = r.rowOf(albumId);
            if (!row.isValid())
                return false;
            return row.height() <= h ? row.top() >= 0 && row.bottom() < h : qAbs(row.top()) <= 1;
        };
        const bool ok = testwait::until(placed);
        const QRect row = r.rowOf(albumId);
        QVERIFY2(ok, qPrintable(QStringLiteral("%1..%2 of %3").arg(row.top()).arg(row.bottom()).arg(h)));
        // The usual line would have cut it: its bottom 40 % above the list's bottom.
        QVERIFY2(row.height() > 0.6 * h, qPrintable(QStringLiteral("%1 of %2").arg(row.height()).arg(h)));
        QCOMPARE(row.height() <= h, fits);
        if (fits) // under the floating day label's band
            QVERIFY(row.top() >= conversation::kJumpTopGap - 1);
        // The bar and the header are above the list, not over it.
        QVERIFY(s->pinnedBar()->mapTo(s, QPoint(0, PinnedBar::kHeight)).y() <= s->list()->mapTo(s, QPoint(0, 0)).y());
        s->grab().save(galleryDir()
                       + QStringLiteral("/conversation_pinned_album_%1.png").arg(fits ? u"whole" : u"top"));
    }

    // A pinned list whose load failed (the server down when the count changed, or when the
    // screen opened) is asked for again when the connection comes back.
    void failedLoadComesBackWithTheConnection_data()
    {
        QTest::addColumn<bool>("atOpen");
        QTest::newRow("failed when the count changed") << false;
        QTest::newRow("failed when the screen opened") << true;
    }
    void failedLoadComesBackWithTheConnection()
    {
        QFETCH(bool, atOpen);
        Rig r;
        const qint64 anna = r.server().createUser(QStringLiteral("Anna Peer")).userId;
        const qint64 g = group(r, anna, 12);
        const qint64 target = r.server().messageIds(g).at(3);
        const QString messages = QStringLiteral("/api/v1/chats/%1/messages").arg(g);
        ChatScreen *s = nullptr;
        if (atOpen) {
            r.server().pinMessage(anna, target, true);
            QVERIFY(r.p.r->waitChat(g, [](const Chat &c) { return c.pinnedCount == 1; }));
            // Everything the screen asks for the chat's messages as it opens fails: its
            // page of history and its list of pins.
            r.server().failRequests(503, {}, Match(messages, QStringLiteral("GET"), 2));
            s = r.openChat(g, false);
        } else {
            s = r.openChat(g);
            r.server().failRequests(503, {}, Match(messages, QStringLiteral("GET"), 1));
            r.server().pinMessage(anna, target, true);
        }
        QTRY_VERIFY(s->pinned()->failed());
        QVERIFY(!s->pinnedBar()->isVisibleTo(s));
        // The live connection drops and comes back: the list is asked for once more.
        r.server().dropSockets(r.p.me());
        QTRY_VERIFY(s->pinnedBar()->isVisible());
        QCOMPARE(s->pinned()->pinned().size(), 1);
        QCOMPARE(s->pinned()->pinned().first().id, target);
        QCOMPARE(s->pinnedBar()->title(), QStringLiteral("Pinned message"));
        QVERIFY(!s->pinned()->failed());
    }
};

QTEST_MAIN(TstPinnedBar)
#include "tst_pinned_bar.moc"

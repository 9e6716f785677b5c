// The shared media page against the local test server: every tab pages through a long
// history as the user scrolls, asking for each older page before the oldest loaded id;
// a window tall enough for a whole first page still pages on; tiles open the viewer in
// its order; entries show in their conversation; failures end a tab.
#include "details_rig.h"

#include "ui/screens/details/row_window.h"
#include "ui/screens/details/shared_media_rows.h"
#include "ui/screens/details/shared_media_screen.h"
#include "ui/screens/details/shared_media_state.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_tiles.h"

#include <QAbstractButton>
#include <QScrollBar>

using namespace details;
using testserver::Match;

class TstSharedMedia : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void cleanup() { p.reset(); }

    void pagesThroughEveryTab();
    void tallWindowPagesOn();
    void tilesOpenTheViewer();
    void entriesShowInChat();
    void failures_data();
    void failures();
    void emptyAndTitles();

private:
    SharedMediaScreen *open(qint64 chatId)
    {
        p->server().clearRequests();
        return p->open(new SharedMediaScreen(p->context(), chatId));
    }
    QList<testserver::LoggedRequest> pageRequests(qint64 chat, const QString &filter) const
    {
        QList<testserver::LoggedRequest> out;
        for (const auto &q : p->requests(QStringLiteral("/api/v1/chats/%1/messages").arg(chat), QStringLiteral("GET")))
            if (q.query.queryItemValue(QStringLiteral("filter")) == filter)
                out.append(q);
        return out;
    }
    // The tab's window has looked at its end, and a page it asked for then has come: a
    // request it would send has been sent by now.
    bool lookedAtTheEnd(SharedMediaScreen *page, int tab) const
    {
        return testwait::until([&] {
                   return !page->pane(tab)->window()->endCheckPending() && !page->state()->busy(sharedFilters()[tab]);
               })
                && p->idle();
    }
    std::unique_ptr<DetailsRig> p;
};

void TstSharedMedia::pagesThroughEveryTab()
{
    p = std::make_unique<DetailsRig>();
    const SharedSeed seed = seedShared(*p, 130);
    SharedMediaScreen *page = open(seed.chat);
    QCOMPARE(page->bar()->title(), QStringLiteral("Media and files"));
    for (int tab = 0; tab < 4; ++tab) {
        const QString filter = sharedFilters()[tab];
        // A tab that was never shown has asked for nothing.
        QVERIFY2(pageRequests(seed.chat, filter).isEmpty() || tab == 0, qPrintable(filter));
        page->tabs()->setCurrent(tab);
        SharedTabPane *pane = page->pane(tab);
        QVERIFY(pane && pane->isVisible());
        QTRY_VERIFY(page->state()->items(filter));
        // Scroll to the end until the tab has ended.
        for (int guard = 0; guard < 10 && !page->state()->done(filter); ++guard) {
            QTRY_VERIFY(!page->state()->busy(filter));
            QScrollBar *bar = pane->window()->verticalScrollBar();
            bar->setValue(bar->maximum());
            QTRY_VERIFY(!pane->window()->endCheckPending());
        }
        QTRY_VERIFY(page->state()->done(filter));
        const QList<MessagePtr> &items = *page->state()->items(filter);
        QCOMPARE(int(items.size()), seed.messages.value(filter));
        for (int i = 1; i < items.size(); ++i)
            QVERIFY(items[i - 1]->id < items[i]->id);

        const auto asked = pageRequests(seed.chat, filter);
        QCOMPARE(asked.size(), 3); // 60, 60, 10
        QVERIFY(!asked[0].query.hasQueryItem(QStringLiteral("before")));
        for (const auto &q : asked)
            QCOMPARE(q.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("60"));
        // Each older page before the oldest id then loaded: the first of the previous pages' union.
        QCOMPARE(asked[1].query.queryItemValue(QStringLiteral("before")).toLongLong(), items[70]->id);
        QCOMPARE(asked[2].query.queryItemValue(QStringLiteral("before")).toLongLong(), items[10]->id);

        // Only the rows near the view exist, whatever was loaded.
        RowWindow *window = pane->window();
        QVERIFY(!window->liveRows().isEmpty());
        QVERIFY(window->liveRows().size() < (filter == u"media" ? seed.pictures / 4 : 130));
        if (filter == u"media")
            QVERIFY(window->rowWidget(window->liveRows().last())->findChild<VisualTile *>());
    }
    // Scrolling an ended tab asks for nothing more.
    p->server().clearRequests();
    page->tabs()->setCurrent(0);
    page->pane(0)->window()->verticalScrollBar()->setValue(0);
    page->pane(0)->window()->verticalScrollBar()->setValue(page->pane(0)->window()->verticalScrollBar()->maximum());
    QVERIFY(lookedAtTheEnd(page, 0));
    QVERIFY(p->requests(QStringLiteral("/api/v1/chats/%1/messages").arg(seed.chat), QStringLiteral("GET")).isEmpty());
}

void TstSharedMedia::tallWindowPagesOn()
{
    // 700 px wide: six columns of 114 px tiles, so the first 60 pictures take ten rows and
    // fit in a window 1600 px high, with nothing to scroll.
    p = std::make_unique<DetailsRig>(700);
    p->root->resize(700, 1600);
    const SharedSeed seed = seedShared(*p, 130);
    SharedMediaScreen *page = open(seed.chat);
    SharedTabPane *pane = page->pane(0);
    QTRY_COMPARE(pageRequests(seed.chat, QStringLiteral("media")).size(), 2);
    QTRY_VERIFY(!page->state()->busy(QStringLiteral("media")));
    // With two pages more than 400 px lie below the view: no third until the user scrolls.
    QVERIFY(lookedAtTheEnd(page, 0));
    QCOMPARE(pageRequests(seed.chat, QStringLiteral("media")).size(), 2);
    QVERIFY(pane->window()->contentHeight() - pane->window()->viewport()->height() >= kLoadAheadPx);
    QScrollBar *bar = pane->window()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_VERIFY(page->state()->done(QStringLiteral("media")));
    QCOMPARE(pageRequests(seed.chat, QStringLiteral("media")).size(), 3);

    // 60 file rows are taller than the window: one page, no more until the user scrolls.
    page->tabs()->setCurrent(1);
    QTRY_VERIFY(page->state()->items(QStringLiteral("files")));
    QVERIFY(lookedAtTheEnd(page, 1));
    QCOMPARE(pageRequests(seed.chat, QStringLiteral("files")).size(), 1);

    // Taller still, two pages fit: the second page asks for the third on its own.
    p = std::make_unique<DetailsRig>(700);
    p->root->resize(700, 3200);
    const SharedSeed tall = seedShared(*p, 130);
    page = open(tall.chat);
    QTRY_VERIFY(page->state()->done(QStringLiteral("media")));
    QCOMPARE(pageRequests(tall.chat, QStringLiteral("media")).size(), 3);
    QCOMPARE(page->pane(0)->window()->verticalScrollBar()->value(), 0);

    // A window that grows past what is loaded asks again on its own.
    p = std::make_unique<DetailsRig>(700);
    p->root->resize(700, 700);
    const SharedSeed again = seedShared(*p, 130);
    page = open(again.chat);
    QTRY_COMPARE(pageRequests(again.chat, QStringLiteral("media")).size(), 1);
    QTRY_VERIFY(!page->state()->busy(QStringLiteral("media")));
    QVERIFY(lookedAtTheEnd(page, 0));
    QCOMPARE(pageRequests(again.chat, QStringLiteral("media")).size(), 1);
    p->root->resize(700, 1600);
    QTRY_COMPARE(pageRequests(again.chat, QStringLiteral("media")).size(), 2);
}

void TstSharedMedia::tilesOpenTheViewer()
{
    p = std::make_unique<DetailsRig>();
    const SharedSeed seed = seedShared(*p, 10);
    SharedMediaScreen *page = open(seed.chat);
    QTRY_VERIFY(page->state()->done(QStringLiteral("media")));
    QTRY_VERIFY(page->findChild<VisualTile *>(QStringLiteral("tile.2")));
    VisualTile *tile = page->findChild<VisualTile *>(QStringLiteral("tile.2"));
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_COMPARE(p->viewers.size(), 1);
    const pages::MediaViewer &v = p->viewers.first();
    QCOMPARE(int(v.items.size()), seed.pictures);
    QCOMPARE(v.initialIndex, seed.pictures - 3);
    // Newest message first in the grid: the third tile is the newest message's third picture
    // (message 9 holds one, 8 one, 7 is an album), and the viewer starts on that same one.
    const QList<MessagePtr> &items = *page->state()->items(QStringLiteral("media"));
    QCOMPARE(v.items[v.initialIndex].message->id, items[items.size() - 3]->id);
    QCOMPARE(v.items[v.initialIndex].media.name, QStringLiteral("a.jpg"));
    QCOMPARE(v.items.last().message->id, items.last()->id);
    QVERIFY(v.onShowInChat && !v.onForward && !v.onDelete);
    v.onShowInChat(v.items[v.initialIndex].message);
    QCOMPARE(p->nav->chat(), std::optional<qint64>(seed.chat));
}

void TstSharedMedia::entriesShowInChat()
{
    p = std::make_unique<DetailsRig>();
    const SharedSeed seed = seedShared(*p, 6);
    SharedMediaScreen *page = open(seed.chat);
    page->tabs()->setCurrent(2);
    QTRY_VERIFY(page->state()->done(QStringLiteral("links")));
    const QList<MessagePtr> &links = *page->state()->items(QStringLiteral("links"));
    QTRY_VERIFY(page->pane(2)->window()->rowWidget(0));
    auto *row = qobject_cast<ListRow *>(page->pane(2)->window()->rowWidget(0));
    QVERIFY(row);
    QCOMPARE(row->message()->id, links.last()->id); // newest first
    QVERIFY(!row->linkRect().isEmpty());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->inChatRect().center().toPoint());
    QTRY_COMPARE(p->nav->chat(), std::optional<qint64>(seed.chat));
    QCOMPARE((p->nav->focus() ? p->nav->focus()->messageId : 0), links.last()->id);

    // A long press on a file row's tile shows the message and does not open the file.
    p->nav->closeChat();
    p->root->stack()->popToFirst();
    page = open(seed.chat);
    page->tabs()->setCurrent(1);
    QTRY_VERIFY(page->pane(1)->window()->rowWidget(1));
    row = qobject_cast<ListRow *>(page->pane(1)->window()->rowWidget(1));
    QVERIFY(row && row->tile());
    const qint64 expected = page->state()->items(QStringLiteral("files"))->at(4)->id;
    QPointer<QWidget> tile(row->tile());
    p->server().clearRequests();
    QTest::mousePress(tile, Qt::LeftButton);
    QTRY_COMPARE(p->nav->chat(), std::optional<qint64>(seed.chat));
    QCOMPARE((p->nav->focus() ? p->nav->focus()->messageId : 0), expected);
    // Showing the message closes the page; a release that still reaches the tile opens nothing.
    if (tile)
        QTest::mouseRelease(tile, Qt::LeftButton);
    QVERIFY(p->idle());
    QVERIFY(p->server().requests(QStringLiteral("/api/v1/files/")).isEmpty());
}

void TstSharedMedia::failures_data()
{
    QTest::addColumn<bool>("onFirst");
    QTest::newRow("first page refused: its text and another try") << true;
    QTest::newRow("second page refused: the list stays") << false;
}

void TstSharedMedia::failures()
{
    QFETCH(bool, onFirst);
    p = std::make_unique<DetailsRig>();
    const SharedSeed seed = seedShared(*p, 70);
    const QString path = QStringLiteral("/api/v1/chats/%1/messages").arg(seed.chat);
    if (onFirst)
        p->server().failRequests(500, QStringLiteral("boom"), Match(path, QStringLiteral("GET")),
                                 QStringLiteral("Сбой"));
    SharedMediaScreen *page = open(seed.chat);
    if (onFirst) {
        QTRY_VERIFY(page->state()->done(QStringLiteral("media")));
        QVERIFY(!page->state()->items(QStringLiteral("media")));
        // No spinner turning for good: the server's text, with a way to ask again.
        QCOMPARE(page->pane(0)->shows(), SharedTabPane::Shows::error);
        QCOMPARE(page->pane(0)->errorPage()->title(), QStringLiteral("Сбой"));
        auto *retry = page->pane(0)->errorPage()->findChild<QAbstractButton *>(QStringLiteral("retry"));
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Try again"));
        // Another tab is not affected.
        page->tabs()->setCurrent(1);
        QTRY_VERIFY(page->state()->items(QStringLiteral("files")));
        QCOMPARE(page->pane(1)->shows(), SharedTabPane::Shows::rows);
        QCOMPARE(pageRequests(seed.chat, QStringLiteral("media")).size(), 1);
        // Another try loads the first page as the first request would have.
        page->tabs()->setCurrent(0);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(page->pane(0)->shows(), SharedTabPane::Shows::rows);
        QCOMPARE(page->state()->items(QStringLiteral("media"))->size(), 60);
        QVERIFY(!page->state()->error(QStringLiteral("media")));
        QVERIFY(!page->state()->done(QStringLiteral("media")));
        const auto asked = pageRequests(seed.chat, QStringLiteral("media"));
        QCOMPARE(asked.size(), 2);
        QVERIFY(!asked[1].query.hasQueryItem(QStringLiteral("before")));
        return;
    }
    QTRY_VERIFY(page->state()->items(QStringLiteral("media")));
    QTRY_VERIFY(!page->state()->busy(QStringLiteral("media")));
    p->server().failRequests(500, QStringLiteral("boom"), Match(path, QStringLiteral("GET")), QStringLiteral("Сбой"));
    QScrollBar *bar = page->pane(0)->window()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_VERIFY(page->state()->done(QStringLiteral("media")));
    QCOMPARE(page->state()->items(QStringLiteral("media"))->size(), 60);
    QCOMPARE(page->pane(0)->shows(), SharedTabPane::Shows::rows);
    QVERIFY(!page->state()->error(QStringLiteral("media")));
}

void TstSharedMedia::emptyAndTitles()
{
    p = std::make_unique<DetailsRig>();
    const qint64 saved = p->server().privateChat(p->me(), p->me());
    p->server().sendMessage(p->me(), saved, QStringLiteral("note to self"));
    QVERIFY(p->r->waitChat(saved));
    SharedMediaScreen *page = open(saved);
    QCOMPARE(page->bar()->title(), QStringLiteral("Saved Messages"));
    QTRY_VERIFY(page->state()->done(QStringLiteral("media")));
    QCOMPARE(page->pane(0)->shows(), SharedTabPane::Shows::empty);
    // A short first page ends the tab: one request, however far one scrolls.
    QCOMPARE(pageRequests(saved, QStringLiteral("media")).size(), 1);
    p->root->stack()->popToFirst();
    QCOMPARE(open(987654)->bar()->title(), QStringLiteral("Media and files"));
}

QTEST_MAIN(TstSharedMedia)
#include "tst_shared_media.moc"

// The chat list model on a client that is never started, its changes signalled as the
// client signals them: each change of one chat becomes
// one row signal (a change, a move, an insert or a removal), the archive entry comes and
// goes as row 0, and only a reload resets.
#include "../../unit/chat_fixture.h"

#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_tile.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace chats;

namespace {

Chat chatOf(qint64 id, qint64 lastMs, qint64 pinned = 0)
{
    Chat c;
    c.id = id;
    c.type = QStringLiteral("group");
    c.title = QStringLiteral("Chat %1").arg(id);
    c.pinned = pinned;
    Message m;
    m.id = id * 10;
    m.chatId = id;
    m.senderId = 2;
    m.date = lastMs;
    m.text = QStringLiteral("text %1").arg(id);
    c.lastMessage = m;
    return c;
}

using Moves = QList<QPair<qint64, qint64>>; // a chat and its new last-message time

// Every row signal as a short text: "move 3>0", "change 0", "insert 0", "remove 2", "reset".
struct Recorder {
    explicit Recorder(QAbstractItemModel *m)
    {
        QObject::connect(m, &QAbstractItemModel::rowsMoved, m,
                         [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                             log << QStringLiteral("move %1>%2").arg(from).arg(to);
                         });
        QObject::connect(m, &QAbstractItemModel::dataChanged, m, [this](const QModelIndex &a, const QModelIndex &b) {
            log << (a.row() == b.row() ? QStringLiteral("change %1").arg(a.row())
                                       : QStringLiteral("change %1-%2").arg(a.row()).arg(b.row()));
        });
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m,
                         [this](const QModelIndex &, int a, int) { log << QStringLiteral("insert %1").arg(a); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m,
                         [this](const QModelIndex &, int a, int) { log << QStringLiteral("remove %1").arg(a); });
        QObject::connect(m, &QAbstractItemModel::modelReset, m, [this] { log << QStringLiteral("reset"); });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

} // namespace

class TstChatListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }
    void oneSignalPerChange();
    void archiveEntry();
    void muteRunsOut();
    void rowsFollowTheOpenChat();
    void typingLineNamesWhoStartedFirst_data();
    void typingLineNamesWhoStartedFirst();
    void emojiInRowsAreInColour_data();
    void emojiInRowsAreInColour();
    void movesKeepEveryRowFound_data();
    void movesKeepEveryRowFound();
    void tiesKeepEveryRowFound();
    void fullCacheKeepsRowsNearTheView();
};

void TstChatListModel::oneSignalPerChange()
{
    IdleClient f;
    QClient *c = f.client.get();
    for (int i = 1; i <= 4; ++i)
        inside(c).chats().set(i, chatOf(i, 1000 * i));
    inside(c).chats().set(9, chatOf(9, 100, 2)); // pinned: first whatever its age
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.chatIds(), (QList<qint64>{9, 4, 3, 2, 1}));
    Recorder rec(&model);

    // A new message in the oldest chat: it moves under the pinned one.
    inside(c).chats().set(1, chatOf(1, 9000));
    Q_EMIT c->chatChanged(1, allChatChanges);
    QCOMPARE(rec.take(), (QStringList{"move 4>1", "change 1"}));
    QCOMPARE(model.chatIds(), (QList<qint64>{9, 1, 4, 3, 2}));
    // A change that keeps the place: one row changes.
    Chat same = *inside(c).chats().find(3);
    same.unread = 5;
    inside(c).chats().set(3, same);
    Q_EMIT c->chatChanged(3, allChatChanges);
    QCOMPARE(rec.take(), QStringList{"change 3"});
    // A new chat, a chat left, a chat removed.
    inside(c).chats().set(7, chatOf(7, 8000));
    Q_EMIT c->chatChanged(7, allChatChanges);
    QCOMPARE(rec.take(), QStringList{"insert 2"});
    Chat left = *inside(c).chats().find(4);
    left.member = false;
    inside(c).chats().set(4, left);
    Q_EMIT c->chatChanged(4, allChatChanges);
    QCOMPARE(rec.take(), QStringList{"remove 3"});
    inside(c).chats().erase(2);
    Q_EMIT c->chatRemoved(2);
    QCOMPARE(rec.take(), QStringList{"remove 4"});
    QCOMPARE(model.chatIds(), (QList<qint64>{9, 1, 7, 3}));
    // Unpinned, the old chat goes to its place by activity.
    Chat unpinned = *inside(c).chats().find(9);
    unpinned.pinned = 0;
    inside(c).chats().set(9, unpinned);
    Q_EMIT c->chatChanged(9, allChatChanges);
    QCOMPARE(rec.take(), (QStringList{"move 0>4", "change 3"}));
    QCOMPARE(model.chatIds(), (QList<qint64>{1, 7, 3, 9}));
    // Typing and the selection touch one row each; only a reload resets.
    Q_EMIT c->typingChanged(7);
    model.setSelectedChat(3);
    QCOMPARE(rec.take(), (QStringList{"change 1", "change 2"}));
    Q_EMIT c->chatsReset();
    QCOMPARE(rec.take(), QStringList{"reset"});
}

void TstChatListModel::archiveEntry()
{
    IdleClient f;
    QClient *c = f.client.get();
    inside(c).chats().set(1, chatOf(1, 1000));
    inside(c).chats().set(2, chatOf(2, 2000));
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    ChatListModel archive(ui, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester archiveTester(&archive, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy empty(&archive, &ChatListModel::emptyChanged);
    Recorder rec(&model);
    QVERIFY(!model.hasArchiveRow());

    // Archiving the first chat: its row goes, the archive entry comes as row 0.
    Chat a = *inside(c).chats().find(2);
    a.archived = true;
    a.unreadMark = true;
    inside(c).chats().set(2, a);
    Q_EMIT c->chatChanged(2, allChatChanges);
    QCOMPARE(rec.take(), (QStringList{"remove 0", "insert 0"}));
    QVERIFY(model.hasArchiveRow());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.chatIdAt(1), qint64(1));
    QCOMPARE(model.data(model.index(0), ChatListModel::ArchiveRole).value<ArchiveRowView>().badge, 1);
    QCOMPARE(archive.chatIds(), QList<qint64>{2});
    QCOMPARE(empty.size(), 1);

    // A change inside the archive repaints the entry only.
    a.unreadMark = false;
    inside(c).chats().set(2, a);
    Q_EMIT c->chatChanged(2, allChatChanges);
    QCOMPARE(rec.take(), QStringList{"change 0"});
    QCOMPARE(model.data(model.index(0), ChatListModel::ArchiveRole).value<ArchiveRowView>().badge, 0);

    // Unarchived again: the entry goes and the chat comes back in its place.
    a.archived = false;
    inside(c).chats().set(2, a);
    Q_EMIT c->chatChanged(2, allChatChanges);
    QCOMPARE(rec.take(), (QStringList{"insert 1", "remove 0"}));
    QCOMPARE(model.chatIds(), (QList<qint64>{2, 1}));
    QVERIFY(archive.isEmpty());
    QCOMPARE(empty.size(), 2);
}

void TstChatListModel::muteRunsOut()
{
    IdleClient f;
    QClient *c = f.client.get();
    Chat muted = chatOf(1, 1000);
    muted.mutedUntil = 5000;
    inside(c).chats().set(1, muted);
    inside(c).chats().set(2, chatOf(2, 500));
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    qint64 now = 4000;
    int looks = 0;
    model.setClock([&now, &looks] {
        ++looks;
        return now;
    });
    model.setClockCheckInterval(20);
    QVERIFY(model.data(model.index(0), ChatListModel::TileRole).value<ChatTileView>().muted);
    model.data(model.index(1), ChatListModel::TileRole);
    Recorder rec(&model);
    // A few checks of the clock have passed.
    const int seen = looks;
    QTRY_VERIFY(looks >= seen + 3);
    QVERIFY(rec.take().isEmpty());
    // The mute runs out with no change of the chat: the row shows it within one check.
    now = 5001;
    QTRY_COMPARE(rec.log, QStringList{"change 0"});
    QVERIFY(!model.data(model.index(0), ChatListModel::TileRole).value<ChatTileView>().muted);
}

namespace {
ChatPreview previewOf(const ChatListModel &model, qint64 chatId)
{
    const int row = int(model.chatIds().indexOf(chatId));
    return model.data(model.index(row, 0), ChatListModel::TileRole).value<ChatTileView>().preview;
}
} // namespace

// The draft shows only outside the open chat: opening another chat changes two rows,
// with nothing else said about either.
void TstChatListModel::rowsFollowTheOpenChat()
{
    IdleClient f;
    QClient *c = f.client.get();
    Chat a = chatOf(1, 1000);
    a.draft = Draft{QStringLiteral("half a thought"), 0, 0};
    inside(c).chats().set(1, a);
    inside(c).chats().set(2, chatOf(2, 2000));
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    Recorder rec(&model);

    c->setOpenChat(1);
    QCOMPARE(rec.take(), QStringList{"change 1"});
    QCOMPARE(previewOf(model, 1).kind, ChatPreview::Kind::Message);
    c->setOpenChat(2);
    QCOMPARE(rec.take(), (QStringList{"change 1", "change 0"}));
    QCOMPARE(previewOf(model, 1).kind, ChatPreview::Kind::Draft);
    QCOMPARE(previewOf(model, 1).text, QStringLiteral("half a thought"));
    c->setOpenChat(2);
    QCOMPARE(rec.take(), QStringList{});
    c->setOpenChat(std::nullopt);
    QCOMPARE(rec.take(), QStringList{"change 0"});
}

// Frames as "user action" in arrival order; the row names the first of those still
// typing to have started, whatever their ids.
void TstChatListModel::typingLineNamesWhoStartedFirst_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<qint64>("first");
    QTest::newRow("higher id first") << QStringList{"5 typing", "3 typing"} << qint64(5);
    QTest::newRow("a renewal keeps the place") << QStringList{"5 typing", "3 typing", "5 typing"} << qint64(5);
    QTest::newRow("another action keeps the place") << QStringList{"5 typing", "3 typing", "5 voice"} << qint64(5);
    QTest::newRow("the first stops") << QStringList{"5 typing", "3 typing", "5 cancel"} << qint64(3);
    QTest::newRow("back after stopping comes last")
            << QStringList{"5 typing", "3 typing", "5 cancel", "5 typing"} << qint64(3);
    QTest::newRow("three, the middle one stops")
            << QStringList{"7 typing", "5 typing", "3 typing", "5 cancel", "7 cancel"} << qint64(3);
}

void TstChatListModel::typingLineNamesWhoStartedFirst()
{
    QFETCH(QStringList, frames);
    QFETCH(qint64, first);
    IdleClient f;
    QClient *c = f.client.get();
    inside(c).chats().set(1, chatOf(1, 1000));
    for (const QString &frame : std::as_const(frames))
        inside(c).marks().onTyping(1, frame.section(u' ', 0, 0).toLongLong(), frame.section(u' ', 1));
    const RowFacts facts = rowFacts(*c, *inside(c).chats().find(1));
    QVERIFY(!facts.typers.isEmpty());
    QCOMPARE(facts.typers.first(), first);
}

// A title or preview with emoji shows them in colour, as the bubble does: the row's own
// font has grey outlines for many of them. Counted as strongly coloured pixels of the
// row, whose texts are all drawn in greys.
void TstChatListModel::emojiInRowsAreInColour_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preview");
    QTest::newRow("preview") << QStringLiteral("Anna") << QStringLiteral("party \U0001F600\U0001F603 tonight");
    QTest::newRow("title") << QStringLiteral("Anna \U0001F600\U0001F60D") << QStringLiteral("see you");
    QTest::newRow("a long preview cut") << QStringLiteral("Anna")
                                        << QString(QStringLiteral("\U0001F600 words ")).repeated(20);
}

void TstChatListModel::emojiInRowsAreInColour()
{
    QFETCH(QString, title);
    QFETCH(QString, preview);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    ChatTileView v;
    v.chatId = 1;
    v.title = title;
    v.preview.kind = ChatPreview::Kind::Message;
    v.preview.text = preview;
    QColors c = QColors::light(QColor(0x33, 0x90, 0xEC));
    c.text = c.textSecondary = c.textHint = QColor(0x55, 0x55, 0x55);
    c.accent = QColor(0x55, 0x55, 0x55);
    const TileStyle style;
    QImage img(400, int(tileHeight(style)), QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // The avatar's place is left empty: only the texts can bring colour.
        p.setClipRect(QRect(80, 0, img.width() - 80, img.height()));
        paintChatTile(p, QRectF(img.rect()), v, style, c);
    }
    int coloured = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 80; x < img.width(); ++x)
            coloured += QColor(img.pixel(x, y)).hsvSaturation() > 120 ? 1 : 0;
    QVERIFY2(coloured > 40, qPrintable(QString::number(coloured)));
}

QTEST_MAIN(TstChatListModel)
#include "tst_chat_list_model.moc"

// A move renumbers only the rows between its two ends: every chat, moved or not, must
// still be found at its row afterwards, up, down, to either end and across the list.
void TstChatListModel::movesKeepEveryRowFound_data()
{
    QTest::addColumn<Moves>("moves");
    QTest::newRow("oldest to the top") << Moves{{1, 100000}};
    QTest::newRow("newest to the bottom") << Moves{{30, 5}};
    QTest::newRow("middle up by one") << Moves{{10, 11500}};
    QTest::newRow("middle down by one") << Moves{{20, 19500}};
    QTest::newRow("a run of moves") << Moves{{3, 100000}, {29, 1}, {15, 100001}, {3, 15500}, {16, 16000}};
}

void TstChatListModel::movesKeepEveryRowFound()
{
    QFETCH(Moves, moves);
    IdleClient f;
    QClient *c = f.client.get();
    for (int i = 1; i <= 30; ++i)
        inside(c).chats().set(i, chatOf(i, 1000 * i));
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const auto &[id, at] : moves) {
        inside(c).chats().set(id, chatOf(id, at));
        Q_EMIT c->chatChanged(id, allChatChanges);
        QList<qint64> expected(inside(c).chats().keys().begin(), inside(c).chats().keys().end());
        std::sort(expected.begin(), expected.end(), [&](qint64 a, qint64 b) {
            return inside(c).chats().find(a)->lastMessage->date > inside(c).chats().find(b)->lastMessage->date;
        });
        QCOMPARE(model.chatIds(), expected);
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(model.rowOf(expected[row]), row);
    }
}

// Rows are found by their rank: among chats that rank equal (three to a date here) the
// search must still find each one, whichever way it moved into or out of the tie.
void TstChatListModel::tiesKeepEveryRowFound()
{
    IdleClient f;
    QClient *c = f.client.get();
    for (int i = 1; i <= 30; ++i)
        inside(c).chats().set(i, chatOf(i, 1000 * ((i + 2) / 3)));
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QList<std::pair<qint64, qint64>> moves{{1, 10000}, {30, 1000},  {14, 5000},
                                                 {2, 10000}, {10, 10000}, {29, 7000}};
    for (const auto &[id, at] : moves) {
        inside(c).chats().set(id, chatOf(id, at));
        Q_EMIT c->chatChanged(id, allChatChanges);
        const QList<qint64> ids = model.chatIds();
        QCOMPARE(ids.size(), 30);
        for (int row = 0; row < ids.size(); ++row) {
            QCOMPARE(model.rowOf(ids[row]), row);
            if (row > 0)
                QVERIFY(inside(c).chats().find(ids[row - 1])->lastMessage->date
                        >= inside(c).chats().find(ids[row])->lastMessage->date);
        }
    }
    // A chat that leaves the list is not found, and the rest still are.
    inside(c).chats().find(14)->member = false;
    Q_EMIT c->chatChanged(14, allChatChanges);
    QCOMPARE(model.rowOf(14), -1);
    const QList<qint64> ids = model.chatIds();
    for (int row = 0; row < ids.size(); ++row)
        QCOMPARE(model.rowOf(ids[row]), row);
}

// Scrolling a long list past what the tile cache holds drops the tiles far from the
// rows being drawn, not the ones beside them (a tile rebuilt gets a new version).
void TstChatListModel::fullCacheKeepsRowsNearTheView()
{
    IdleClient f;
    QClient *c = f.client.get();
    constexpr int kChats = 1000;
    for (int i = 1; i <= kChats; ++i)
        inside(c).chats().set(i, chatOf(i, 1000LL * i));
    UiContext ui;
    ui.client = c;
    ChatListModel model(ui, false);
    auto version = [&](int row) { return model.data(model.index(row), ChatListModel::VersionRole).toULongLong(); };
    // The view scrolls down row by row, drawing a window of 12 rows.
    QHash<int, quint64> seen;
    for (int top = 0; top + 12 <= kChats; top += 4)
        for (int row = top; row < top + 12; ++row) {
            const quint64 v = version(row);
            // The rows the previous window drew as well.
            if (top > 0 && row < top + 8)
                QVERIFY2(seen.value(row) == v,
                         qPrintable(QStringLiteral("row %1 rebuilt at top %2").arg(row).arg(top)));
            seen.insert(row, v);
        }
    // Near the bottom now: the top of the list was let go, the bottom kept.
    const quint64 bottom = version(kChats - 1);
    QCOMPARE(version(kChats - 1), bottom);
    const quint64 firstBefore = seen.value(0);
    QVERIFY(version(0) != firstBefore);
}

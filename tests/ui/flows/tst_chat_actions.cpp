// The whole-chat actions against the local test server, through their real dialogs and
// sheet: which request each choice sends ("for_all" only where it belongs), the mute
// values, and nothing at all once the calling view has gone or the user cancelled.
#include "../conversation/composer_rig.h"

#include "core/app.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/routes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QTest>

namespace {

// The exact comparison of path and method keeps a request to the chat's /clear or /settings
// address from counting as one to the chat itself. Matches stay in the order of the server's log.
QList<testserver::LoggedRequest> requestsTo(testserver::TestServer &s, const QString &method, const QString &path)
{
    QList<testserver::LoggedRequest> out;
    for (const auto &r : s.requests(path))
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

} // namespace

// A test starts a flow, answers its dialog or sheet by clicking the real buttons, then reads the
// server's log. Qt Test runs init() and cleanup() around every data row, so a chat deleted or
// muted by one row is back to its initial state for the next.
class TstChatActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init();
    void cleanup() { r.reset(); }
    void confirmSends_data();
    void confirmSends();
    void muteValues_data();
    void muteValues();
    void goneViewSendsNothing();

private:
    // The chat of a row: "private", "saved", "own group", "admin group", "channel".
    Chat chatNamed(const QString &name);
    // A count of 1 means that nothing lies over the home view; an open confirm dialog makes it 2.
    // The tests use this both to wait for a dialog and to see that it closed.
    common::RouteStack *stack() { return r->root.stack(); }

    std::unique_ptr<ComposerRig> r;
    // Server ids by row name, refilled by init() because a new rig means new chats.
    QHash<QString, qint64> chats;
};

// Builds one chat for every combination of type and role that the data rows name, then waits until
// the client knows them. A failed check here makes Qt Test skip the test function.
void TstChatActions::init()
{
    r = std::make_unique<ComposerRig>();
    chats.clear();
    chats.insert(QStringLiteral("private"), r->chatId);
    // The saved chat is a private chat in which both sides are the same user.
    chats.insert(QStringLiteral("saved"), r->server.privateChat(r->me(), r->me()));
    chats.insert(QStringLiteral("own group"), r->server.createGroup(r->me(), QStringLiteral("Mine"), {r->peer}));
    // The peer creates this group so that the test user is not its owner; the role is then raised
    // to admin. That separates the "admin group" rows from "own group", where the user is the
    // owner.
    const qint64 admin = r->server.createGroup(r->peer, QStringLiteral("Theirs"), {r->me()});
    r->server.setRole(r->peer, admin, r->me(), QStringLiteral("admin"));
    chats.insert(QStringLiteral("admin group"), admin);
    const qint64 channel = r->server.createChannel(r->peer, QStringLiteral("News"));
    r->server.addMembers(r->peer, channel, {r->me()});
    chats.insert(QStringLiteral("channel"), channel);
    for (qint64 id : chats)
        r->client()->refreshDialog(id, true);
    // The group may reach the client before the new role does, so its presence is not enough: the
    // flow would then see a plain member instead of an admin.
    QVERIFY(r->waitChat(admin, [](const Chat &c) { return c.role == u"admin"; }));
    for (qint64 id : chats)
        QVERIFY(r->waitChat(id));
}

// Returns a copy, which keeps the state of the moment it was taken while the client's own entry
// moves on. The name must be one of the keys set in init(), since the result of find() is
// dereferenced unchecked.
Chat TstChatActions::chatNamed(const QString &name) { return *r->client()->chats().find(chats.value(name)); }

void TstChatActions::confirmSends_data()
{
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("forAll"); // the query value, or the body for a clear
    QTest::newRow("private, box unticked") << "private"
                                           << "delete" << false << "Delete chat?"
                                           << "";
    QTest::newRow("private, box ticked") << "private"
                                         << "delete" << true << "Delete chat?"
                                         << "1";
    QTest::newRow("saved") << "saved"
                           << "delete" << false << "Delete chat?"
                           << "";
    // An owner gets no box to tick, yet the request still asks for removal for everyone.
    QTest::newRow("owner of a group") << "own group"
                                      << "delete" << false << "Delete group?"
                                      << "1";
    // Same chat type as the row above, but the role turns deletion into leaving: the title changes
    // and for_all is no longer expected.
    QTest::newRow("admin, not owner, leaves") << "admin group"
                                              << "delete" << false << "Leave group?"
                                              << "";
    QTest::newRow("channel reader leaves") << "channel"
                                           << "delete" << false << "Leave channel?"
                                           << "";
    QTest::newRow("clear the saved chat") << "saved"
                                          << "clear" << false << "Clear history?"
                                          << R"({"for_all":true})";
    // Ownership matters for deleting but not for clearing: the same group that is deleted with
    // for_all=1 is cleared with for_all false.
    QTest::newRow("clear a group") << "own group"
                                   << "clear" << false << "Clear history?"
                                   << R"({"for_all":false})";
    QTest::newRow("clear private, ticked") << "private"
                                           << "clear" << true << "Clear history?"
                                           << R"({"for_all":true})";
}

void TstChatActions::confirmSends()
{
    QFETCH(QString, chat);
    QFETCH(QString, action);
    QFETCH(bool, tick);
    QFETCH(QString, title);
    QFETCH(QString, forAll);
    const Chat c = chatNamed(chat);
    const QString path = QStringLiteral("/api/v1/chats/") + QString::number(c.id);
    // Building the rig and its chats has already filled the log; the counts below must see this
    // flow's requests alone.
    r->server.clearRequests();
    // The flow stays suspended until its dialog is answered, so it is spawned rather than awaited;
    // awaiting it would leave nobody to click.
    if (action == u"delete")
        app::spawn(QStringLiteral("t"), flows::deleteChat(r->home, r->context, c));
    else
        app::spawn(QStringLiteral("t"), flows::clearHistory(r->home, r->context, c));
    QTRY_COMPARE(stack()->count(), 2);
    QCOMPARE(stack()->top()->findChild<QLabel *>(QStringLiteral("qvConfirmTitle"))->text(), title);
    auto *box = stack()->top()->findChild<QCheckBox *>();
    // The box must exist for private chats and be absent elsewhere. This also requires the saved
    // chat to carry a type other than "private", although it was made through privateChat().
    QCOMPARE(bool(box), c.type == u"private");
    // The rows with a tick are both private, so the check above has already proved that box is not
    // null.
    if (tick)
        box->setChecked(true);
    QTest::mouseClick(stack()->top()->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction")), Qt::LeftButton);
    if (action == u"delete") {
        QTRY_COMPARE(requestsTo(r->server, QStringLiteral("DELETE"), path).size(), 1);
        // queryItemValue() returns an empty string when the key is absent, so one comparison
        // serves the rows with and without for_all.
        QCOMPARE(requestsTo(r->server, QStringLiteral("DELETE"), path)
                         .first()
                         .query.queryItemValue(QStringLiteral("for_all")),
                 forAll);
    } else {
        // Clearing is a POST to its own address and carries the choice in the body. The body is
        // compared as text, so spacing and extra keys count too.
        const QString clear = path + QStringLiteral("/clear");
        QTRY_COMPARE(requestsTo(r->server, QStringLiteral("POST"), clear).size(), 1);
        QCOMPARE(QString::fromUtf8(requestsTo(r->server, QStringLiteral("POST"), clear).first().body), forAll);
    }
}

void TstChatActions::muteValues_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<qint64>("offset"); // from the moment the sheet opened; -1: "Forever"
    // Offsets are in seconds: 8 hours is 8 × 3600 = 28800, 2 days is 2 × 86400 = 172800.
    QTest::newRow("for 1 hour") << 0 << qint64(3600);
    QTest::newRow("for 8 hours") << 1 << qint64(28800);
    QTest::newRow("for 2 days") << 2 << qint64(172800);
    QTest::newRow("forever") << 3 << qint64(-1);
}

void TstChatActions::muteValues()
{
    QFETCH(int, choice);
    QFETCH(qint64, offset);
    const Chat c = chatNamed(QStringLiteral("own group"));
    const QString path = QStringLiteral("/api/v1/chats/%1/settings").arg(c.id);
    r->server.clearRequests();
    // Together with the later reading this brackets the opening of the sheet. If the readings are
    // 1000 and 1001, "for 1 hour" must send 4600 or 4601.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    app::spawn(QStringLiteral("t"), flows::toggleMute(r->home, r->context, c));
    QAbstractButton *row = nullptr;
    // The assignment sits inside the macro so that the lookup is repeated until the sheet has
    // built its row.
    QTRY_VERIFY((row = r->root.findChild<QAbstractButton *>(QStringLiteral("qvChoice%1").arg(choice))));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_COMPARE(requestsTo(r->server, QStringLiteral("PATCH"), path).size(), 1);
    const qint64 sent
            = requestsTo(r->server, QStringLiteral("PATCH"), path).first().json().value("muted_until").toInteger();
    if (offset < 0) {
        QCOMPARE(sent, flows::kMuteForever);
    } else {
        QVERIFY(sent >= before + offset && sent <= after + offset);
    }
    // The request reaching the server is not the end: the client must also take in the reply,
    // because the next toggle chooses its direction from the chat it is given.
    QTRY_VERIFY(r->client()->chats().find(c.id)->muted());

    // Muted: the next toggle unmutes at once, without a sheet.
    r->server.clearRequests();
    // The chat is looked up again because c is still the unmuted copy. Awaiting directly works
    // here since no sheet is expected to need an answer.
    await(flows::toggleMute(r->home, r->context, *r->client()->chats().find(c.id)));
    QCOMPARE(requestsTo(r->server, QStringLiteral("PATCH"), path).first().body, QByteArray(R"({"muted_until":0})"));
    QCOMPARE(stack()->count(), 1);
}

// Cancelled dialogs and sheets, and any whose calling view went away while they were
// open, send nothing; a flag asked for by a hidden view is not sent either.
void TstChatActions::goneViewSendsNothing()
{
    const Chat c = chatNamed(QStringLiteral("own group"));
    // Cleared once for the whole run of steps, so the count near the end covers the cancelled
    // dialog, the deleted view, the hidden view and the view never shown.
    r->server.clearRequests();
    app::spawn(QStringLiteral("t"), flows::deleteChat(r->home, r->context, c));
    QTRY_COMPARE(stack()->count(), 2);
    QTest::mouseClick(stack()->top()->findChild<QAbstractButton *>(QStringLiteral("qvConfirmCancel")), Qt::LeftButton);
    // The next step recognises its own dialog by a count of 2, so this one must have closed first.
    QTRY_COMPARE(stack()->count(), 1);

    auto *view = new QWidget(r->home);
    view->show();
    app::spawn(QStringLiteral("t"), flows::clearHistory(view, r->context, c));
    QTRY_COMPARE(stack()->count(), 2);
    // The view goes while the dialog is still open, and the dialog is then confirmed, not
    // cancelled. What holds the request back is therefore the missing view alone.
    delete view;
    QTest::mouseClick(stack()->top()->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction")), Qt::LeftButton);
    QTRY_COMPARE(stack()->count(), 1);

    auto *sheetView = new QWidget(r->home);
    sheetView->show();
    app::spawn(QStringLiteral("t"), flows::toggleMute(sheetView, r->context, c));
    QAbstractButton *row = nullptr;
    QTRY_VERIFY((row = r->root.findChild<QAbstractButton *>(QStringLiteral("qvChoice0"))));
    // Here the view still exists and is merely hidden before the choice is clicked, which must
    // stop the request just as deletion does.
    sheetView->hide();
    QTest::mouseClick(row, Qt::LeftButton);

    // Never shown, so the flag is refused and the awaited result is false.
    auto *hidden = new QWidget(r->home);
    QVERIFY(!await(flows::setChatFlag(hidden, r->context, c, ChatSettingsEdit{.archived = true})));
    QVERIFY(r->idle()); // whatever the steps above sent has reached the server
    int sent = 0;
    // GET requests are left out because reading the chat changes nothing; one request with another
    // method is enough to fail.
    for (const auto &req : r->server.requests(QStringLiteral("/api/v1/chats/") + QString::number(c.id)))
        sent += req.method != u"GET";
    QCOMPARE(sent, 0);
    // A shown view's flag goes out and the reply is adopted.
    QVERIFY(await(flows::setChatFlag(r->home, r->context, c, ChatSettingsEdit{.archived = true})));
    // Read without a retry, so the flow must have updated the client's chat by the time its result
    // arrives.
    QVERIFY(r->client()->chats().find(c.id)->archived);
}

QTEST_MAIN(TstChatActions)
#include "tst_chat_actions.moc"

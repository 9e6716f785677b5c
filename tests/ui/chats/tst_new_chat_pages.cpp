// The new-chat page, the people and chat pickers and the group and channel forms against
// the local test server: people are found by username once per pause, picked people
// reach the group, the bodies carry what the server expects, and a failed or unreadable
// reply leaves the form usable.
#include "pages_rig.h"

#include "core/app.h"
#include "core/ops/users.h"
#include "core/client_wire.h"

#include "ui/screens/chats/chat_picker_screen.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/chats/my_link_screen.h"
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/screens/chats/new_chat_screen.h"
#include "ui/screens/chats/new_group_screen.h"
#include "ui/screens/chats/lookup_search.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/screens/chats/picker_parts.h"
#include "ui/screens/chats/user_picker_screen.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/search_field.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace pickers;
using namespace new_chat;
using testserver::Match;

namespace {

// Ids come in model order, so comparing the result with a list checks the order of the rows as
// well as their presence. Shortcuts and section titles are left out unless their kind is asked
// for.
QList<qint64> rowIds(const PickListModel *model, PickItem::Kind kind = PickItem::Kind::Row)
{
    QList<qint64> out;
    for (const PickItem &i : model->items())
        if (i.kind == kind)
            out.append(i.id);
    return out;
}

QStringList titles(const PickListModel *model, PickItem::Kind kind)
{
    QStringList out;
    for (const PickItem &i : model->items())
        if (i.kind == kind)
            out.append(i.title);
    return out;
}

// What a page gave through closePage, once it has closed.
template<typename T>
struct PageResult {
    // Stays empty if the page closed without a value or with one of another type; `done` tells
    // that apart from a page still open.
    std::optional<T> value;
    bool done = false;
};
// The callback and the caller share the result, so it stays valid whichever of them goes first.
// The pointer form of any_cast gives null on a type mismatch instead of throwing, so T has to be
// exactly the type the page closes with.
template<typename T>
std::shared_ptr<PageResult<T>> openFor(QWidget *home, QWidget *page, int height = common::kDefaultCardHeight)
{
    auto out = std::make_shared<PageResult<T>>();
    common::openPageThen(home, page, height, [out](std::any v) {
        if (const T *t = std::any_cast<T>(&v))
            out->value = *t;
        out->done = true;
    });
    return out;
}

// The row is looked up at the moment of the tap, since typing a query moves and hides rows. A
// missing row marks the test as failed and skips the tap, but the return leaves only this helper:
// the calling test goes on.
void tapId(chats::ChatListView *list, PickListModel *model, qint64 id)
{
    const int row = model->rowOf(id);
    QVERIFY2(row >= 0, qPrintable(QStringLiteral("no row for %1").arg(id)));
    list->tap(model->index(row));
}

// toInteger() keeps 64-bit ids exact, where a double would lose digits above 2^53. A value that is
// not an array gives an empty list, and an element that is not a whole number gives 0.
QList<qint64> jsonIds(const QJsonValue &v)
{
    QList<qint64> out;
    for (const QJsonValue &e : v.toArray())
        out.append(e.toInteger());
    return out;
}

} // namespace

// Pages are reached in two ways: p->open() where only the page itself matters, and openFor() or
// startNewGroup() where the value it hands back on closing is part of the test.
class TstNewChatPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init() { p = std::make_unique<PagesRig>(); }
    void cleanup() { p.reset(); }

    void knownPeopleFollowTheClient();
    void newChatFindsByUsername();
    void newChatOwnAccountOpensSaved();
    void groupWithTwoPeople();
    void groupWithNobody();
    void groupFailuresLeaveTheFormUsable_data();
    void groupFailuresLeaveTheFormUsable();
    void channel_data();
    void channel();
    void pickerForAddingMembers();
    void chatPicker();
    void staleSearchIsAdoptedNotShown();
    void chatListOpensThePages();

private:
    std::unique_ptr<PagesRig> p;
};

void TstNewChatPages::knownPeopleFollowTheClient()
{
    // Peers of main private chats first; contacts in the order the client took them in.
    const qint64 bob = p->knownUser(QStringLiteral("Bob Stone"));
    const qint64 carl = p->knownUser(QStringLiteral("Carl Archived"));
    // With his chat archived and no contact entry, Carl has no ground to be listed, though the
    // client knows him.
    p->r->patchSettings(p->client()->privateChatWith(carl), "{\"archived\":true}");
    QList<qint64> contacts;
    // The names are out of alphabetical order on purpose of the check: sorted by name they would
    // come as Amy, Max, Zed, while Zed, Amy, Max is expected.
    for (const QString &name : {QStringLiteral("Zed"), QStringLiteral("Amy"), QStringLiteral("Max")}) {
        contacts.append(p->server().createUser(name).userId);
        p->server().setContact(p->me(), contacts.last());
    }
    QJsonArray list;
    for (qint64 id : contacts)
        list.append(p->server().userJson(id, p->me()));
    // All three contacts are handed over in one call, in the order of `contacts`, which is the
    // order the final comparison relies on. The array passes through text because json::parse
    // makes the value adoptUsers() takes.
    client_wire::adoptUsers(*p->client(), *json::parse(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    // Polled, because the archive setting may reach the client late, and until then Carl could
    // count as a fifth. The 4 are Bob and the three contacts.
    QTRY_COMPARE(pickers::knownPeople(*p->client()).size(), 4);
    QList<qint64> known;
    for (const User &u : pickers::knownPeople(*p->client()))
        known.append(u.id);
    QCOMPARE(known, (QList<qint64>{bob, contacts[0], contacts[1], contacts[2]}));
}

void TstNewChatPages::newChatFindsByUsername()
{
    const qint64 anna = p->knownUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna"));
    // Zelda has no chat with the user, so she is absent from the people listed at first and can
    // only come from the server.
    const qint64 zelda = p->server().createUser(QStringLiteral("Zelda Stone"), QStringLiteral("zelda")).userId;
    auto *page = p->open(new NewChatScreen(p->context()));
    QTRY_VERIFY(page->isVisible());
    // The wide layout gives the field the focus.
    QTRY_VERIFY(page->searchField()->lineEdit()->hasFocus());
    QCOMPARE(rowIds(page->model(), PickItem::Kind::Shortcut),
             (QList<qint64>{NewChatScreen::NewGroup, NewChatScreen::NewChannel, NewChatScreen::MyLink}));
    QCOMPARE(titles(page->model(), PickItem::Kind::Section), QStringList{QStringLiteral("People")});
    QCOMPARE(rowIds(page->model()), QList<qint64>{anna});
    // From here on the log holds only what typing causes.
    p->server().clearRequests();
    QLineEdit *edit = page->searchField()->lineEdit();

    // "@" alone is an empty query: the shortcuts stay and nobody is asked.
    QTest::keyClicks(edit, QStringLiteral("@"));
    // The keystrokes add up in the field: "@" here, then "@ze", then "@zel".
    QCOMPARE(rowIds(page->model(), PickItem::Kind::Shortcut).size(), 3);
    // Two letters filter locally only.
    QTest::keyClicks(edit, QStringLiteral("ze"));
    QVERIFY(rowIds(page->model(), PickItem::Kind::Shortcut).isEmpty());
    // A search armed by them would have been asked and answered by now.
    QTRY_VERIFY(!page->search()->debouncePending() && !page->search()->searching());
    QVERIFY(p->idle());
    QVERIFY(p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).isEmpty());
    // The third letter asks once, 350 ms after the last keystroke, with the "@" kept. From
    // the keystroke on the page says it is searching, not that no one was found.
    QTest::keyClicks(edit, QStringLiteral("l"));
    // The two flags cover different stretches: debouncePending() the pause after a keystroke,
    // searching() the time the request is out. The page has to show "Searching…" in both, and this
    // is the first.
    QVERIFY(page->search()->debouncePending() && !page->search()->searching());
    // One item in all: the shortcuts are gone, and Anna does not match "@zel".
    QCOMPARE(page->model()->items().size(), 1);
    QCOMPARE(page->model()->items()[0].title, QStringLiteral("Searching…"));
    QTRY_COMPARE(rowIds(page->model()), QList<qint64>{zelda});
    const auto asked = p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET"));
    QCOMPARE(asked.size(), 1);
    // Decoded fully, so the comparison holds whether or not the "@" travelled percent-encoded.
    QCOMPARE(asked[0].query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("@zel"));
    QCOMPARE(asked[0].query.queryItemValue(QStringLiteral("limit")), QStringLiteral("1"));
    QCOMPARE(titles(page->model(), PickItem::Kind::Section), QStringList{QStringLiteral("Found by username")});
    // A found person is taken into the client's users before any chat with her exists.
    QVERIFY(p->client()->users().contains(zelda));

    // The tap opens the private chat, created on the server, and the card goes.
    page->listView()->tap(page->model()->index(page->model()->rowOf(zelda)));
    QTRY_VERIFY(p->nav->chat().has_value());
    const Chat *opened = p->client()->chats().find(*p->nav->chat());
    // find() may give null, so the pointer is tested before its fields.
    QVERIFY(opened && opened->type == u"private" && opened->peerId == zelda);
    QTRY_COMPARE(p->root->stack()->count(), 1);
}

// The user's own username is a valid query and its row can be tapped, but the tap must lead to the
// saved chat, not to a private chat with oneself.
void TstNewChatPages::newChatOwnAccountOpensSaved()
{
    p->server().updateProfile(p->me(), QJsonObject{{QStringLiteral("username"), QStringLiteral("milas")}});
    QTRY_COMPARE(p->client()->me()->username, QStringLiteral("milas"));
    auto *page = p->open(new NewChatScreen(p->context(), 20));
    QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("@milas"));
    QTRY_COMPARE(rowIds(page->model()), QList<qint64>{p->me()});
    page->listView()->tap(page->model()->index(page->model()->rowOf(p->me())));
    QTRY_VERIFY(p->nav->chat().has_value());
    QVERIFY(p->client()->chats().find(*p->nav->chat())->isSaved());
}

void TstNewChatPages::groupWithTwoPeople()
{
    const testserver::Actor annaActor = p->server().createUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna"));
    const qint64 anna = annaActor.userId;
    const qint64 boris = p->knownUser(QStringLiteral("Boris Orlov"), QStringLiteral("boris"));
    const qint64 annaChat = p->server().privateChat(anna, p->me());
    p->server().sendMessage(anna, annaChat, QStringLiteral("hello"));
    // The picker lists the people the client already knows, so Anna's chat has to be there before
    // it opens; the count of 2 rows below depends on it.
    QVERIFY(p->r->waitChat(annaChat));
    // Boris lets only his contacts add him to groups.
    p->server().updateSettings(boris, QJsonObject{{QStringLiteral("groups"), QStringLiteral("contacts")}});
    // Anna gets a client of her own, so the end of the test can show that the group reached a
    // member and not just its creator.
    ClientRig annaDevice(&p->server(), p->server().addDevice(anna).deviceId);
    QClient *annaClient = annaDevice.startOnline();
    // Set up before the flow starts, so that a notice sent at any point of it is caught.
    QSignalSpy events(p->client(), &QClient::appEvent);

    // Spawned, because the flow goes on through the picker and the form and needs the taps below;
    // awaiting it here would leave nobody to make them.
    app::spawn(QStringLiteral("async"), startNewGroup(p->home, p->context()));
    UserPickerScreen *picker = nullptr;
    // The assignment runs again on each poll until the page is shown. The second pair of
    // parentheses marks it as an assignment, not a mistyped comparison.
    QTRY_VERIFY((picker = p->shown<UserPickerScreen>()));
    QCOMPARE(picker->args().pageTitle, QStringLiteral("New group"));
    QVERIFY(picker->confirmButton()->isVisible()); // minimum 0
    QCOMPARE(rowIds(picker->model()).size(), 2);

    // Taps toggle; a person taken out and picked again goes to the end.
    tapId(picker->listView(), picker->model(), anna);
    tapId(picker->listView(), picker->model(), boris);
    tapId(picker->listView(), picker->model(), anna);
    tapId(picker->listView(), picker->model(), anna);
    // After each of the four taps the selection was: Anna; Anna, Boris; Boris; Boris, Anna.
    QCOMPARE(picker->selected(), (QList<qint64>{boris, anna}));
    QCOMPARE(picker->chips()->shownIds(), (QList<qint64>{boris, anna}));
    // The selection outlives a query that hides the row; chips and checks agree.
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("bor"));
    QCOMPARE(rowIds(picker->model()), QList<qint64>{boris});
    QVERIFY(picker->model()->items()[0].checked);
    QCOMPARE(picker->chips()->shownIds(), (QList<qint64>{boris, anna}));
    // Anna's row is hidden by the query at this point, so her chip is the only way to take her
    // out.
    QTest::mouseClick(picker->chips()->chipOf(anna)->findChild<QAbstractButton *>(QStringLiteral("chipRemove")),
                      Qt::LeftButton);
    QCOMPARE(picker->selected(), QList<qint64>{boris});
    // The query has to go first: tapId() needs a row for Anna, and "bor" hides it.
    QTest::mouseClick(picker->searchField()->clearButton(), Qt::LeftButton);
    tapId(picker->listView(), picker->model(), anna);
    QCOMPARE(picker->model()->items()[picker->model()->rowOf(anna)].checked, true);
    QCOMPARE(picker->selected(), (QList<qint64>{boris, anna}));
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);

    NewGroupScreen *form = nullptr;
    QTRY_VERIFY((form = p->shown<NewGroupScreen>()));
    // The order of picking is carried from the picker to the form and on into the request.
    QCOMPARE(form->pickedUserIds(), (QList<qint64>{boris, anna}));
    // Two picked people and the user make 3.
    QCOMPARE(form->summary()->text(), format::countMembers(3) + QStringLiteral(": you, Boris Orlov, Anna Petrova"));
    QTRY_VERIFY(form->nameField()->hasFocus());
    // Enter twice while the first creation runs: one group.
    p->server().delayReplies(300, Match(QStringLiteral("/api/v1/chats/group"), QStringLiteral("POST")));
    // The spaces around the name are there to be trimmed: the request below carries "Weekend
    // trip".
    QTest::keyClicks(form->nameField(), QStringLiteral("  Weekend trip "));
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    // Checked straight after the key, with no wait: the form turns busy at once. The delayed reply
    // keeps it so while the second Enter arrives, and that one must be ignored.
    QVERIFY(form->busy());
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(p->nav->chat().has_value(), 5000);
    const auto posts = p->requests(QStringLiteral("/api/v1/chats/group"), QStringLiteral("POST"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0].json().value(u"title").toString(), QStringLiteral("Weekend trip"));
    // Boris is sent along with Anna. The form knows nothing of his setting; leaving him out is the
    // server's decision, and the notice below tells of it.
    QCOMPARE(jsonIds(posts[0].json().value(u"member_ids")), (QList<qint64>{boris, anna}));
    // With no picture chosen the key is left out altogether, not sent empty.
    QVERIFY(!posts[0].json().contains(u"avatar"));
    const qint64 group = *p->nav->chat();
    QCOMPARE(p->client()->chats().find(group)->title, QStringLiteral("Weekend trip"));
    QTRY_COMPARE(p->root->stack()->count(), 1);
    // Boris was skipped: the notice follows the opening. Anna's own client gets the group.
    QTRY_COMPARE(eventsOf<Notice>(events).size(), 1);
    QCOMPARE(eventsOf<Notice>(events)[0].text, skippedNoticeText());
    // find() gives null until the group has come over Anna's own connection.
    QTRY_VERIFY_WITH_TIMEOUT(annaClient->chats().find(group), 5000);
    QCOMPARE(annaClient->chats().find(group)->title, QStringLiteral("Weekend trip"));
}

void TstNewChatPages::groupWithNobody()
{
    // Watched from the start, to show at the end that a group with nobody skipped brings no
    // notice.
    QSignalSpy events(p->client(), &QClient::appEvent);
    app::spawn(QStringLiteral("async"), startNewGroup(p->home, p->context()));
    UserPickerScreen *picker = nullptr;
    QTRY_VERIFY((picker = p->shown<UserPickerScreen>()));
    QCOMPARE(picker->emptyState()->title(), QStringLiteral("No one here yet"));
    // With nobody to pick, the button must still lead on to the form.
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    NewGroupScreen *form = nullptr;
    QTRY_VERIFY((form = p->shown<NewGroupScreen>()));
    QCOMPARE(form->summary()->text(),
             QStringLiteral("You will be the only member for now. Add people later or invite them with a link."));
    // A blank name is refused before anything is sent.
    QTest::keyClicks(form->nameField(), QStringLiteral("   "));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    QCOMPARE(p->toast(), QStringLiteral("Enter a group name"));
    // The name is refused before the form turns busy, so it can be corrected and sent straight
    // away.
    QVERIFY(!form->busy());
    QVERIFY(p->requests(QStringLiteral("/api/v1/chats/group"), QStringLiteral("POST")).isEmpty());
    // 130 letters are cut to 128 as they are typed.
    form->nameField()->clear();
    QTest::keyClicks(form->nameField(), QString(130, u'g'));
    // The body checked below is built with a literal 128, so a change of kTitleMax has to be made
    // there too.
    QCOMPARE(form->nameField()->text().size(), kTitleMax);
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(p->nav->chat().has_value(), 5000);
    const auto posts = p->requests(QStringLiteral("/api/v1/chats/group"), QStringLiteral("POST"));
    QCOMPARE(posts.size(), 1);
    // Compared byte for byte: this fixes the order of the keys, shows that no other key is sent,
    // and that an empty selection goes out as an empty array instead of being left out.
    QCOMPARE(posts[0].body, QByteArray("{\"title\":\"") + QByteArray(128, 'g') + "\",\"member_ids\":[]}");
    const Chat *group = p->client()->chats().find(*p->nav->chat());
    QVERIFY(group && group->isGroup() && group->role == u"owner");
    // The notice about skipped people comes after the chat opens, so its absence means something
    // only once all is quiet.
    QVERIFY(p->idle());
    QVERIFY(eventsOf<Notice>(events).isEmpty());
}

void TstNewChatPages::groupFailuresLeaveTheFormUsable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("toast");
    // A refusal brings its own text and the toast repeats it. The two rows with status 200 bring
    // none, so they expect the generic text.
    QTest::newRow("refused") << 400 << QByteArray("{\"error\":\"Слишком много групп\",\"code\":\"limit\"}")
                             << QStringLiteral("Слишком много групп");
    // A reply that comes back but cannot be read opens nothing.
    QTest::newRow("unreadable") << 200 << QByteArray("<html>proxy</html>") << Api::genericErrorText();
    // Well-formed JSON, but with no chat to open, so it must end like the unreadable reply.
    QTest::newRow("no chat in it") << 200 << QByteArray("{\"skipped\":[]}") << Api::genericErrorText();
}

void TstNewChatPages::groupFailuresLeaveTheFormUsable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, toast);
    auto *form = p->open(new NewGroupScreen(p->context(), {}), kGroupCardHeight);
    QTRY_VERIFY(form->isVisible());
    // The fault is used up by one request, which is why the second try below succeeds without
    // clearing it.
    p->server().failRequestsRaw(status, body, "application/json",
                                Match(QStringLiteral("/api/v1/chats/group"), QStringLiteral("POST")));
    QTest::keyClicks(form->nameField(), QStringLiteral("Trip"));
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    QTRY_COMPARE(p->toast(), toast);
    QVERIFY(!form->busy());
    QVERIFY(form->createButton()->isEnabled());
    // The typed name has to survive the failure, since the second click sends it again without any
    // typing.
    QCOMPARE(form->nameField()->text(), QStringLiteral("Trip"));
    QVERIFY(!p->nav->chat());
    // The next try goes through.
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(p->nav->chat().has_value(), 5000);
}

void TstNewChatPages::channel_data()
{
    QTest::addColumn<QString>("about");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QByteArray>("sent");
    // An empty description is still sent as "", while an empty username leaves its key out.
    QTest::newRow("without username") << QString() << QString()
                                      << QByteArray("{\"title\":\"Hiking news\",\"about\":\"\"}");
    // Both values lose the spaces at their ends, so " hikers " becomes "hikers". The line break
    // inside the description stays and travels as an escaped \n.
    QTest::newRow("with username") << QStringLiteral(" Routes\nand weather ") << QStringLiteral(" hikers ")
                                   << QByteArray("{\"title\":\"Hiking news\",\"about\":\"Routes\\nand "
                                                 "weather\",\"username\":\"hikers\"}");
}

void TstNewChatPages::channel()
{
    QFETCH(QString, about);
    QFETCH(QString, username);
    QFETCH(QByteArray, sent);
    auto *form = p->open(new NewChannelScreen(p->context()));
    QTRY_VERIFY(form->nameField()->hasFocus());
    QTest::keyClicks(form->nameField(), QStringLiteral("Hiking news"));
    // No field submits on Enter; the description takes it as a line break.
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    QTest::keyClick(form->usernameField(), Qt::Key_Return);
    QVERIFY(p->idle()); // a form sent would have reached the server
    QVERIFY(!form->busy());
    QVERIFY(p->requests(QStringLiteral("/api/v1/chats/channel"), QStringLiteral("POST")).isEmpty());
    // Line breaks are typed as the Enter key, so the text is split first: " Routes" and "and
    // weather " in the second row. An empty description splits into one empty line, and nothing is
    // typed.
    const QStringList lines = about.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(form->aboutField(), Qt::Key_Return);
        QTest::keyClicks(form->aboutField(), lines[i]);
    }
    // The field still holds the text with its outer spaces; they are trimmed only in what is sent.
    QCOMPARE(form->aboutField()->toPlainText(), about);
    QTest::keyClicks(form->usernameField(), username);
    QTest::mouseClick(form->createButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(p->nav->chat().has_value(), 5000);
    const auto posts = p->requests(QStringLiteral("/api/v1/chats/channel"), QStringLiteral("POST"));
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0].body, sent);
    const Chat *made = p->client()->chats().find(*p->nav->chat());
    QVERIFY(made && made->isChannel());
    // In the row without a username both sides are empty.
    QCOMPARE(made->username, username.trimmed());
}

void TstNewChatPages::pickerForAddingMembers()
{
    const qint64 anna = p->knownUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna"));
    const qint64 boris = p->knownUser(QStringLiteral("Boris Orlov"), QStringLiteral("boris"));
    // A person the user blocked, known from a chat and found by username alike.
    const qint64 spam = p->knownUser(QStringLiteral("Spam Bot"), QStringLiteral("spambot"));
    // Awaited, so the client knows of the block before the picker builds its list.
    await(ops::users::setBlocked(p->client(), spam, true));
    QVERIFY(p->client()->user(spam)->blocked);
    // Boris is passed as already a member, to be left out. The last value is the fewest people to
    // pick: 1 here against 0 in the new-group flow, so the button starts hidden.
    UserPickerArgs args{QStringLiteral("Add members"), {boris}, QStringLiteral("Add"), 1};
    auto *picker = new UserPickerScreen(p->context(), args, 20);
    // Opened through openFor(), because the list the picker closes with is what this test checks
    // last.
    const auto result = openFor<QList<qint64>>(p->home, picker);
    QTRY_VERIFY(picker->isVisible());
    // Neither the excluded member nor the blocked shows among the known or the found people.
    QCOMPARE(rowIds(picker->model()), QList<qint64>{anna});
    for (const char *name : {"@boris", "@spambot"}) {
        p->server().clearRequests();
        picker->searchField()->lineEdit()->clear();
        QTest::keyClicks(picker->searchField()->lineEdit(), QString::fromLatin1(name));
        // The request is awaited before its end: searching() is also false during the pause after
        // typing, so the other order could pass before anything was asked.
        QTRY_VERIFY(!p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).isEmpty());
        QTRY_VERIFY(!picker->search()->searching());
        // The search itself did find the person. The empty foundPeople() next to it shows that the
        // picker drops them, not the server.
        QVERIFY2(!picker->search()->found().people.isEmpty(), name);
        QVERIFY2(picker->foundPeople().isEmpty(), name);
        QCOMPARE(picker->emptyState()->title(), QStringLiteral("No one found"));
    }
    QTest::mouseClick(picker->searchField()->clearButton(), Qt::LeftButton);

    // The button shows from the first pick on and goes with the last chip.
    QVERIFY(!picker->confirmButton()->isVisible());
    tapId(picker->listView(), picker->model(), anna);
    QVERIFY(picker->confirmButton()->isVisible());
    QTest::mouseClick(picker->chips()->chipOf(anna)->findChild<QAbstractButton *>(QStringLiteral("chipRemove")),
                      Qt::LeftButton);
    // Taking out the one picked person falls below the minimum of 1, so the button goes again.
    QVERIFY(!picker->confirmButton()->isVisible());
    QVERIFY(!picker->chips()->isVisible());
    // Removing the chip must clear the check mark in the list as well, though the row itself was
    // not tapped.
    QVERIFY(!picker->model()->items()[0].checked);
    tapId(picker->listView(), picker->model(), anna);
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(result->done);
    QCOMPARE(result->value, std::optional<QList<qint64>>(QList<qint64>{anna}));
}

void TstNewChatPages::chatPicker()
{
    const qint64 anna = p->knownUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna"));
    const qint64 dmitri = p->server().createUser(QStringLiteral("Dmitri")).userId;
    // Dmitri owns this channel and the user is only a member, so it must not be offered, unlike
    // the group, where members may write.
    const qint64 news = p->server().createChannel(dmitri, QStringLiteral("News"));
    p->server().addMembers(dmitri, news, {p->me()});
    const qint64 club = p->server().createGroup(dmitri, QStringLiteral("Book club"), {p->me()});
    QVERIFY(p->r->waitChat(news) && p->r->waitChat(club));
    // The rest depends on this: with no saved chat yet, the first row has to create one when
    // tapped.
    QVERIFY(!pickers::savedChat(p->client()->chats()));
    // The server refuses messages to a person the user blocked: that chat is no target.
    const qint64 spam = p->knownUser(QStringLiteral("Spam Bot"), QStringLiteral("spambot"));
    await(ops::users::setBlocked(p->client(), spam, true));
    // The chat with the blocked person does exist in the client, so its absence from the list
    // comes from the block and not from a missing chat.
    QVERIFY(p->client()->privateChatWith(spam));

    auto *picker = new ChatPickerScreen(p->context(), QStringLiteral("Forward to…"));
    const auto result = openFor<Chat>(p->home, picker);
    QTRY_VERIFY(picker->isVisible());
    // The saved row, then the chats the user may write to: not the channel of another.
    const QList<PickItem> &items = picker->model()->items();
    QCOMPARE(items[0].title, QStringLiteral("Saved Messages"));
    QCOMPARE(items[0].subtitle, QStringLiteral("keep for yourself"));
    // The first row is the saved one, which has no chat yet and so carries the id 0; it is cut off
    // before comparing.
    QList<qint64> chatsOffered = rowIds(picker->model()).mid(1);
    std::sort(chatsOffered.begin(), chatsOffered.end());
    QList<qint64> expected{p->client()->privateChatWith(anna), club};
    // Both lists are sorted, so only the set of chats is checked and not their order.
    std::sort(expected.begin(), expected.end());
    QCOMPARE(chatsOffered, expected);
    picker->searchField()->lineEdit()->setFocus();
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("SAVED"));
    // The capitals show that the match ignores case.
    QCOMPARE(rowIds(picker->model()), QList<qint64>{0});
    // Typed after what is already there, so the query is "SAVEDzzz".
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("zzz"));
    QVERIFY(picker->nothingFound()->isVisible());
    QTest::mouseClick(picker->searchField()->clearButton(), Qt::LeftButton);

    // Without a saved chat the row makes one; a refusal keeps the page open.
    p->server().failRequests(503, QStringLiteral("busy"),
                             Match(QStringLiteral("/api/v1/chats/private"), QStringLiteral("POST")),
                             QStringLiteral("Попробуйте позже"));
    // The saved chat is made through the same request as a private chat, so the fault armed above
    // meets this first tap. It is used up by it, and the second tap goes through.
    picker->tapRow(0);
    QTRY_COMPARE(p->toast(), QStringLiteral("Попробуйте позже"));
    QVERIFY(picker->isVisible());
    picker->tapRow(0);
    QTRY_VERIFY(result->done);
    // The page closes with the chat itself, and the client must already hold that chat by then.
    QVERIFY(result->value && result->value->isSaved());
    QVERIFY(p->client()->chats().find(result->value->id));
}

void TstNewChatPages::staleSearchIsAdoptedNotShown()
{
    const qint64 anton = p->server().createUser(QStringLiteral("Anton Reed"), QStringLiteral("anton")).userId;
    const qint64 zelda = p->server().createUser(QStringLiteral("Zelda Stone"), QStringLiteral("zelda")).userId;
    // The search is driven directly, without a page, so the order of queries and replies is fully
    // in the test's hands.
    chats::LookupSearch search(p->client(), peopleLookup(20));
    p->server().delayReplies(600, Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    search.onQuery(QStringLiteral("anton"));
    // The request for "anton" must be out before the next query. Within the pause after typing,
    // "zelda" would simply replace it and no late reply would exist.
    QTRY_VERIFY(search.searching());
    search.onQuery(QStringLiteral("zelda"));
    QTRY_COMPARE(search.found().people.size(), 1);
    QCOMPARE(search.found().people[0].id, zelda);
    // The late reply to "anton": its people become known, the found list stays Zelda.
    QTRY_VERIFY_WITH_TIMEOUT(p->client()->users().contains(anton), 3000);
    QTRY_VERIFY(!search.searching());
    QCOMPARE(search.found().people.size(), 1);
    QCOMPARE(search.found().people[0].id, zelda);
    // A failure is silent and keeps what was found; a short query empties it.
    p->server().failRequests(500, QStringLiteral("boom"),
                             Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET")));
    // The log is not cleared in this test, so the count is taken first and compared with one more.
    const qsizetype asked = p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).size();
    search.onQuery(QStringLiteral("zeld"));
    QTRY_COMPARE(p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).size(), asked + 1);
    QTRY_VERIFY(!search.searching());
    QCOMPARE(search.found().people.size(), 1);
    // Three characters but only two letters: the "@" does not count, so the query is too short.
    // The list empties at once, which is why there is no wait here.
    search.onQuery(QStringLiteral("@ze"));
    QVERIFY(search.found().people.isEmpty() && !search.debouncePending());

    // A reply to an older query that arrives before the current one leaves the search
    // running: the page does not flash "No one found" meanwhile.
    p->server().clearFaults();
    // The two delays are used up in order: 200 ms for "latecomer", 1500 ms for "zelda", so the
    // older query is answered first.
    p->server().delayReplies(200, Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    p->server().delayReplies(1500, Match(QStringLiteral("/api/v1/search"), QStringLiteral("GET"), 1));
    const qint64 late = p->server().createUser(QStringLiteral("Late Comer"), QStringLiteral("latecomer")).userId;
    const qsizetype before = p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).size();
    search.onQuery(QStringLiteral("latecomer"));
    // Each request is awaited before the next query is given. Otherwise the pause after typing
    // could swallow "latecomer", and the delays would fall on the wrong requests.
    QTRY_COMPARE(p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).size(), before + 1);
    search.onQuery(QStringLiteral("zelda"));
    QTRY_COMPARE(p->requests(QStringLiteral("/api/v1/search"), QStringLiteral("GET")).size(), before + 2);
    QTRY_VERIFY_WITH_TIMEOUT(p->client()->users().contains(late), 3000);
    // Late Comer's arrival proves that the older reply has been handled, while the current one is
    // still more than a second away.
    QVERIFY(search.searching());
    QTRY_VERIFY_WITH_TIMEOUT(!search.searching(), 4000);
    QCOMPARE(search.found().people.size(), 1);
    // The short query before had emptied the list, so Zelda can only be here from the last reply.
    QCOMPARE(search.found().people[0].id, zelda);
}

void TstNewChatPages::chatListOpensThePages()
{
    // The chat list of a new account: its empty state's buttons and its menu open the pages.
    auto *screen = new chats::ChatsScreen(p->context(), false);
    auto *layout = new QVBoxLayout(p->home);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    QTRY_VERIFY(screen->isVisible());
    // The button is missing until the empty state has been built, so it is awaited before the
    // click.
    QTRY_VERIFY(screen->findChild<QAbstractButton *>(QStringLiteral("findPeople")));
    screen->findChild<QAbstractButton *>(QStringLiteral("findPeople"))->click();
    QTRY_VERIFY(p->shown<NewChatScreen>());
    // Back to the bare list before each next step, so that a page left open cannot pass for the
    // one expected.
    p->root->stack()->popToFirst();
    screen->findChild<QAbstractButton *>(QStringLiteral("myLink"))->click();
    MyLinkScreen *link = nullptr;
    QTRY_VERIFY((link = p->shown<MyLinkScreen>()));
    QTRY_VERIFY(link->link().has_value());
    p->root->stack()->popToFirst();
    // Menu rows are addressed by position, so an entry added above these two shifts the numbers.
    // The pages are found by object name, which lets one loop serve two page types.
    const QList<std::pair<int, QString>> entries{{0, QStringLiteral("userPicker")}, {1, QStringLiteral("newChannel")}};
    for (const auto &[row, page] : entries) {
        screen->showMainMenu(QPointF(20, 20));
        // The menu is a route on the same stack as the pages, so right after the call it is on
        // top; the cast gives null if anything else is.
        auto *route = qobject_cast<menus::MenuRoute *>(p->root->stack()->top());
        QVERIFY(route);
        route->tapRow(row);
        QTRY_VERIFY(p->root->findChild<QWidget *>(page) && p->root->findChild<QWidget *>(page)->isVisible());
        p->root->stack()->popToFirst();
    }
}

QTEST_MAIN(TstNewChatPages)
#include "tst_new_chat_pages.moc"

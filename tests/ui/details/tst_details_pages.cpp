// The details pages, the conversation header and the pinned bar driven as a user would,
// against the local test server: details from the header, adding members through the
// people picker, leaving a group as a member and as its owner, blocking from the profile,
// ownership passing between two clients, long member lists, the in-chat search over a
// long history and pins made elsewhere.
// Each page is also drawn, light and dark, into the gallery.

#include "../chats/pages_rig.h"
#include "../gallery.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/client.h"
#include "ui/page_registry.h"
#include "ui/screens/conversation/chat_header.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/chat_search.h"
#include "ui/screens/conversation/pinned_bar.h"
#include "ui/screens/details/chat_details_screen.h"
#include "ui/screens/details/chat_details_state.h"
#include "ui/screens/details/chat_editor_screen.h"
#include "ui/screens/details/details_pages.h"
#include "ui/screens/details/invite_link_screen.h"
#include "ui/screens/details/member_list.h"
#include "ui/screens/details/profile_header.h"
#include "ui/screens/details/user_profile_screen.h"
#include "ui/screens/details/user_profile_state.h"
#include "ui/theme.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/pages.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QVBoxLayout>

using conversation::ChatHeader;
using conversation::ChatScreen;
using details::ChatDetailsScreen;
using details::UserProfileScreen;
using testserver::Match;

namespace {

struct Rig {
    explicit Rig(int width = 1000) : p(width)
    {
        // The details pages are the real ones; the two registrations that follow fill in for their
        // neighbours.
        details::registerPages(registry);
        // The shared media page belongs to another area; here it only has to be asked for.
        registry.addCard<pages::SharedMedia>([this](UiContext, const pages::SharedMedia &p) {
            sharedMedia.append(p.chatId);
            auto *w = new QWidget;
            // The name is how a test finds this bare widget among the window's children.
            w->setObjectName(QStringLiteral("sharedMediaStub"));
            return w;
        });
        // So is the people picker: it gives what the test set.
        registry.add<pages::UserPicker>([this](QWidget *, UiContext, pages::UserPicker page) -> QCoro::Task<std::any> {
            // Keeps the request for the test to look at and answers at once, without any page.
            // While pickerAnswer is empty, this is what a picker closed without a choice looks
            // like to the caller.
            userPickers.append(page);
            co_return pickerAnswer;
        });
        // The context holds a pointer to this rig's registry and not a copy, so a test can still
        // register another page after the rig is built.
        p.r->context.pages = &registry;
        // The app counts as being in front whether or not the test's window really has the focus.
        p.r->context.isForeground = [] { return true; };
        auto *l = new QVBoxLayout(p.home);
        l->setContentsMargins(0, 0, 0, 0);
    }

    QClient *client() const { return p.client(); }
    testserver::TestServer &server() { return p.server(); }
    qint64 me() const { return p.me(); }

    // Puts a conversation into the home page in place of the previous one and waits for its
    // history. The chat needs at least one message, since an empty list counts as not loaded and
    // ends in null after 8 seconds; groupWith() sends "welcome" into its groups, which meets this.
    ChatScreen *openChat(qint64 chatId)
    {
        // The old screen has to go first, as both would otherwise share the home page's layout. On
        // the first call the pointer is null and nothing happens.
        delete screen;
        conversation::ChatScreenTimings timings;
        // Shortens the pause between typing and searching to 30 ms, so search tests do not sit
        // waiting for it.
        timings.searchDelayMs = 30;
        screen = new ChatScreen(p.context(), chatId, true, timings, p.home);
        p.home->layout()->addWidget(screen);
        // Null when the history never came.
        if (!testwait::until([this] { return !screen->ctl()->messages().isEmpty() && !screen->ctl()->loading(); },
                             8000))
            return nullptr;
        return screen;
    }
    template<typename T>
    T *shown() const
    {
        return p.shown<T>();
    }
    // The confirming button of the dialog on top.
    bool confirm()
    {
        // Dialogs come up some time after the click that asked for them, so the button is looked
        // for again and again for up to 3 seconds. When several are visible the last one found is
        // pressed; false means that none appeared.
        QAbstractButton *b = nullptr;
        if (!testwait::until(
                    [&] {
                        // Cleared on each try, so a button seen in an earlier round is not
                        // mistaken for a current one.
                        b = nullptr;
                        for (auto *c : p.root->findChildren<QAbstractButton *>(QStringLiteral("qvConfirmAction")))
                            if (c->isVisible())
                                b = c;
                        return b != nullptr;
                    },
                    3000))
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }
    // Gives the open menu or null, without waiting. A menu that is closing may still be visible
    // for a moment, hence the second condition.
    menus::MenuRoute *menu() const
    {
        for (auto *m : p.root->findChildren<menus::MenuRoute *>())
            if (m->isVisible() && !m->isClosed())
                return m;
        return nullptr;
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Clicks a child by its object name. It must exist and be visible, and a failure reports the
    // name that was looked for.
    void clickChild(QWidget *in, const QString &name)
    {
        auto *w = in->findChild<QWidget *>(name);
        QVERIFY2(w && w->isVisible(), qPrintable(name));
        click(w);
    }

    PagesRig p;
    pages::Registry registry;
    // Chat ids for which the shared media page was asked, in order.
    QList<qint64> sharedMedia;
    // The picker requests in order, with the people they exclude and the smallest choice they
    // accept.
    QList<pages::UserPicker> userPickers;
    // What the people picker returns: a list of user ids, or nothing at all to stand for a closed
    // picker. It has to be set before the picker is asked for.
    std::any pickerAnswer;
    // Guarded, because the home page owns the screen and may destroy it before the rig lets go of
    // it.
    QPointer<ChatScreen> screen;
};

// A user the client knows, with a private chat.
qint64 peer(Rig &r, const QString &name, qint64 *chat = nullptr)
{
    const qint64 id = r.p.knownUser(name);
    if (chat)
        *chat = r.client()->privateChatWith(id);
    return id;
}

// Creates a group on the server with one message in it and returns once the rig's client knows of
// it. The rig's own account therefore has to be the owner or among the members, or the chat would
// never reach the client.
qint64 groupWith(Rig &r, qint64 owner, const QList<qint64> &members, const QString &title = QStringLiteral("Team"))
{
    const qint64 g = r.server().createGroup(owner, title, members);
    r.server().sendMessage(owner, g, QStringLiteral("welcome"));
    r.p.r->waitChat(g);
    return g;
}

} // namespace

// Each test builds its own Rig, so no chats, pages or requests carry over from one to the next.
// Most effects arrive through the server, so checks that depend on an answer poll with the QTRY
// macros, while plain checks are kept for what must hold at that very moment.
class TestDetailsPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }

    // The header's avatar and title open the page the chat's type asks for.
    void detailsFromTheHeader()
    {
        Rig r;
        qint64 privateChat = 0;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"), &privateChat);
        // Anna owns the group, so the viewer is a plain member. That is why the link tile is
        // expected hidden and the add tile visible further down.
        const qint64 group = groupWith(r, anna, {r.me()});

        ChatScreen *s = r.openChat(group);
        QVERIFY(s);
        QCOMPARE(s->header()->mode(), ChatHeader::Mode::Normal);
        r.clickChild(s->header(), QStringLiteral("chatTitleArea"));
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        ChatDetailsScreen *d = r.shown<ChatDetailsScreen>();
        QCOMPARE(d->chatId(), group);
        // The page opens before its member list has loaded; two are Anna and the viewer.
        QTRY_COMPARE(d->members()->members().size(), 2);
        QVERIFY(!d->findChild<QWidget *>(QStringLiteral("actionLink"))->isVisible());
        QVERIFY(d->findChild<QWidget *>(QStringLiteral("actionAdd"))->isVisible());
        // The details page covers the conversation, so it goes before another chat is opened and
        // clicked.
        r.p.root->stack()->popToFirst();

        s = r.openChat(privateChat);
        QVERIFY(s);
        r.clickChild(s->header(), QStringLiteral("chatTitleArea"));
        QTRY_VERIFY(r.shown<UserProfileScreen>());
        QCOMPARE(r.shown<UserProfileScreen>()->userId(), anna);
        QTRY_COMPARE(r.shown<UserProfileScreen>()->header()->title(), QStringLiteral("Anna Peer"));
        r.p.root->stack()->popToFirst();

        // The header's menu offers the chat's own actions.
        r.clickChild(s->header(), QStringLiteral("chatMenu"));
        QTRY_VERIFY(r.menu());
        // A fourth row with an area of its own means the menu has at least four entries.
        QCOMPARE(r.menu()->rowRect(3).isEmpty(), false); // profile, mute, clear, delete
        // Row 0 is the profile, which has to lead to the same page as the title did.
        r.menu()->tapRow(0);
        QTRY_VERIFY(r.shown<UserProfileScreen>());
    }

    // "Add" asks the people picker for someone not in the group yet and adds whom it gives.
    void addMembersThroughThePicker_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a person chosen") << true;
        QTest::newRow("the picker closed") << false;
    }
    void addMembersThroughThePicker()
    {
        QFETCH(bool, chosen);
        Rig r;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"));
        const qint64 boris = peer(r, QStringLiteral("Boris Other"));
        const qint64 group = groupWith(r, r.me(), {anna});
        // Left unset in the other row, which makes the rig's picker answer as if it had been
        // closed.
        if (chosen)
            r.pickerAnswer = QList<qint64>{boris};
        pages::show(r.p.home, r.p.context(), pages::ChatDetails{group});
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        ChatDetailsScreen *d = r.shown<ChatDetailsScreen>();
        // Whom to exclude is taken from the members, so the list has to be there before "Add" is
        // pressed.
        QTRY_COMPARE(d->members()->members().size(), 2);
        r.clickChild(d, QStringLiteral("actionAdd"));
        QTRY_COMPARE(r.userPickers.size(), 1);
        // Both present members are left out of the choice, the viewer included; Boris is not among
        // them and can be picked.
        QCOMPARE(r.userPickers[0].excludedUserIds, (QSet<qint64>{r.me(), anna}));
        QCOMPARE(r.userPickers[0].minSelection, 1);
        const QString path = QStringLiteral("/api/v1/chats/%1/members").arg(group);
        if (chosen) {
            // The viewer, Anna and now Boris, added with a single request.
            QTRY_COMPARE(d->members()->members().size(), 3);
            QCOMPARE(r.p.requests(path, QStringLiteral("POST")).size(), 1);
        } else {
            QVERIFY(r.p.idle()); // an addition sent would have reached the server
            // Nothing chosen means no request at all, not one with an empty list.
            QVERIFY(r.p.requests(path, QStringLiteral("POST")).isEmpty());
            QCOMPARE(d->members()->members().size(), 2);
        }
    }

    void leaveAGroup_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::newRow("as a member, through the delete row") << false;
        QTest::newRow("as the owner, keeping it") << true;
    }
    void leaveAGroup()
    {
        QFETCH(bool, owner);
        Rig r;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"));
        // The owner row makes the viewer the group's owner with Anna as a member; the other row
        // swaps the two.
        const qint64 group = owner ? groupWith(r, r.me(), {anna}) : groupWith(r, anna, {r.me()});
        // With an admin in the group there is someone to take it over when the owner goes.
        if (owner)
            r.server().setRole(r.me(), group, anna, QStringLiteral("admin"));
        // Opened through ChatInfo here, while other tests use ChatDetails; for a group both lead
        // to the same screen.
        pages::show(r.p.home, r.p.context(), pages::ChatInfo{group});
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        ChatDetailsScreen *d = r.shown<ChatDetailsScreen>();
        // Leaving closes the page, which may be destroyed while the checks below run. They
        // therefore go through this pointer and accept either a page that is gone or one that is
        // closed.
        QPointer<ChatDetailsScreen> page(d);
        QTRY_COMPARE(d->members()->members().size(), 2);
        auto *keep = d->findChild<QWidget *>(QStringLiteral("detailsLeaveKeep"));
        // The row for leaving while the group is kept belongs to the owner alone; a member leaves
        // through the delete row.
        QCOMPARE(keep->isVisible(), owner);
        r.clickChild(d, owner ? QStringLiteral("detailsLeaveKeep") : QStringLiteral("detailsDelete"));
        QVERIFY(r.confirm());
        // Leaving takes the chat out of the client's list, and the page follows from that.
        QTRY_VERIFY(!r.client()->chats().contains(group));
        QTRY_VERIFY(!page || !page->isVisible());
        QVERIFY(!page || page->closed());
        if (owner) {
            // The group lives on with the admin as its owner.
            QJsonObject info;
            // The messages are still on the server, so the owner's leaving did not delete the
            // group.
            QTRY_VERIFY(r.server().messageIds(group).size() >= 1);
        }
    }

    // A group that goes while a page opened from its details is on top takes the details
    // page with it, and everything it opened: nothing of it stays behind.
    void vanishedGroupClosesWhatItOpened_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("onTop");
        // Two layouts with five pages on top make ten rows: at 1000 pages open as cards, at 600
        // they fill the window.
        for (const int width : {1000, 600}) {
            const char *layout = width == 1000 ? "card" : "full page";
            for (const char *onTop : {"profile", "editor", "link", "media", "picker"})
                QTest::addRow("%s, %s on top", layout, onTop) << width << QString::fromLatin1(onTop);
        }
    }
    void vanishedGroupClosesWhatItOpened()
    {
        QFETCH(int, width);
        QFETCH(QString, onTop);
        Rig r(width);
        // The people picker stays open until the test says, as a person would keep it.
        r.registry.add<pages::UserPicker>([](QWidget *context, UiContext, pages::UserPicker) {
            // Takes the place of the rig's own picker, which answers at once and would leave no
            // page on top of the details.
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("pickerStub"));
            // The task ends when the page closes, so the code that asked for people is still
            // waiting when the group vanishes.
            return common::openPage(context, page);
        });
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"));
        const qint64 group = groupWith(r, anna, {r.me()});
        // As an admin the viewer is offered the editor, the link and adding people, all of which
        // the rows below need.
        r.server().setRole(anna, group, r.me(), QStringLiteral("admin"));
        // The role reaches the client later than the server; a page opened too early would still
        // lack those buttons.
        QTRY_VERIFY(r.client()->chats().find(group)->isAdmin());
        pages::show(r.p.home, r.p.context(), pages::ChatDetails{group});
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        QPointer<ChatDetailsScreen> d = r.shown<ChatDetailsScreen>();
        QTRY_COMPARE(d->members()->members().size(), 2);
        // The page opened on top, found differently in each branch but checked in the same way
        // afterwards.
        QWidget *above = nullptr;
        if (onTop == u"profile") {
            const QList<Member> &m = d->members()->members();
            // The order of the two members is not taken for granted: Anna is in row 0 or else in
            // row 1.
            const int row = m[0].userId == anna ? 0 : 1;
            // The row is opened by giving the view's own signal, so no position on screen has to
            // be worked out.
            Q_EMIT d->members()->view()->tapped(d->members()->model()->index(row));
            QTRY_VERIFY((above = r.shown<UserProfileScreen>()) != nullptr);
        } else if (onTop == u"editor") {
            r.clickChild(d, QStringLiteral("detailsEdit"));
            QTRY_VERIFY((above = r.shown<details::EditChatScreen>()) != nullptr);
        } else if (onTop == u"link") {
            r.clickChild(d, QStringLiteral("actionLink"));
            QTRY_VERIFY((above = r.shown<details::InviteLinkScreen>()) != nullptr);
        } else if (onTop == u"media") {
            r.clickChild(d, QStringLiteral("actionMedia"));
            QTRY_VERIFY((above = r.p.root->findChild<QWidget *>(QStringLiteral("sharedMediaStub"))) != nullptr);
        } else {
            r.clickChild(d, QStringLiteral("actionAdd"));
            QTRY_VERIFY((above = r.p.root->findChild<QWidget *>(QStringLiteral("pickerStub"))) != nullptr);
        }
        // Guarded like d, because both pages are to be destroyed and the last checks ask whether
        // they are.
        QPointer<QWidget> top(above);
        QTRY_VERIFY(top->isVisible());
        // The details page is covered but still alive, which is the state the test is about.
        QVERIFY(!d->isVisible());

        // The group is left through the client and not through a button, so the pages have to
        // notice by themselves that it went.
        await(ops::chats::leave(r.client(), group));
        QTRY_VERIFY(!r.client()->chats().contains(group));
        // Only the window's first page is left; the details page closed once.
        QTRY_COMPARE(r.p.root->stack()->count(), 1);
        // Hidden is not enough: both pages must be destroyed, and the home page visible again.
        QTRY_VERIFY(!d && !top);
        QVERIFY(r.p.home->isVisible());
    }

    // A members page the server refuses says why under the heading, with another try,
    // instead of a heading over nothing; the try lists them.
    void refusedMembersOfferAnotherTry()
    {
        Rig r;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"));
        const qint64 group = groupWith(r, anna, {r.me()});
        const QString path = QStringLiteral("/api/v1/chats/%1/members").arg(group);
        // Set before the page opens, since the page asks for its members right away. The refusal
        // is used up by that first load, so the retry further down gets a real answer.
        r.server().failRequests(500, QStringLiteral("internal"), Match(path, QStringLiteral("GET")),
                                QStringLiteral("Сервер не смог ответить"));
        pages::show(r.p.home, r.p.context(), pages::ChatDetails{group});
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        ChatDetailsScreen *d = r.shown<ChatDetailsScreen>();
        details::MemberSection *m = d->members();
        QTRY_VERIFY(!m->loading());
        QTRY_VERIFY(m->errorView()->isVisible());
        // The server's own message is the title, shown as it came, while the button's label is the
        // app's and in English.
        QCOMPARE(m->errorView()->title(), QStringLiteral("Сервер не смог ответить"));
        QVERIFY(!m->findChild<QWidget *>(QStringLiteral("membersSpinner"))->isVisible());
        QVERIFY(m->findChild<QWidget *>(QStringLiteral("membersHeading"))->isVisible());
        auto *retry = m->errorView()->findChild<QAbstractButton *>(QStringLiteral("retry"));
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Try again"));
        // The block is whole within the page: its button is not cut off.
        QVERIFY(retry->visibleRegion().boundingRect().size() == retry->size());

        // Empties the log, so that the count of 1 below covers the retry and not the refused load.
        r.p.server().clearRequests();
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(m->members().size(), 2);
        QVERIFY(!m->errorView()->isVisible());
        QVERIFY(!m->error());
        QCOMPARE(r.p.requests(path, QStringLiteral("GET")).size(), 1);

        // With members listed, a refused page keeps them and says why in a toast.
        r.server().failRequests(500, QStringLiteral("internal"), Match(path, QStringLiteral("GET")),
                                QStringLiteral("Сервер не смог ответить"));
        // The load is started without being awaited; the toast tells that its refusal has arrived.
        app::spawn(QStringLiteral("t"), m->load(false));
        QTRY_COMPARE(r.p.toast(), QStringLiteral("Сервер не смог ответить"));
        // The two members from before are still listed, and the error block stays away, as it is
        // meant for a list with nothing in it.
        QCOMPARE(m->members().size(), 2);
        QVERIFY(!m->errorView()->isVisible());
    }

    // Blocking from the profile turns the conversation's bottom into "Unblock" at once.
    void blockFromTheProfile()
    {
        Rig r;
        qint64 chat = 0;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"), &chat);
        ChatScreen *s = r.openChat(chat);
        QVERIFY(s);
        // The starting state, so that the later change to "Unblock" is known to come from
        // blocking.
        QCOMPARE(s->panel(), conversation::BottomPanel::Composer);
        r.clickChild(s->header(), QStringLiteral("chatTitleArea"));
        QTRY_VERIFY(r.shown<UserProfileScreen>());
        UserProfileScreen *profile = r.shown<UserProfileScreen>();
        r.clickChild(profile, QStringLiteral("profileBlock"));
        // Blocking asks for confirmation first; unblocking through the same row, further down,
        // does not.
        QVERIFY(r.confirm());
        QTRY_VERIFY(r.client()->user(anna)->blocked);
        // The conversation lies under the profile all this time and still has to follow the
        // change.
        QTRY_COMPARE(s->panel(), conversation::BottomPanel::Unblock);
        QTRY_COMPARE(profile->findChild<details::ActionTile *>(QStringLiteral("actionMessage")) != nullptr, true);
        // Unblocking asks nothing.
        r.clickChild(profile, QStringLiteral("profileBlock"));
        QTRY_VERIFY(!r.client()->user(anna)->blocked);
        QTRY_COMPARE(s->panel(), conversation::BottomPanel::Composer);
    }

    // The owner hands the group to a member; the other client sees itself the owner.
    void ownershipPassesBetweenClients()
    {
        Rig r;
        // A second client on the same server. It is declared after r and so destroyed before it,
        // while the server it points to still exists.
        ClientRig anna(&r.server());
        anna.startOnline();
        const qint64 annaId = anna.userId();
        const qint64 group = groupWith(r, r.me(), {annaId});
        // Both clients have to know the group before ownership moves: groupWith() waited for the
        // first, this waits for the second.
        QTRY_VERIFY(anna.client->chats().contains(group));
        pages::show(r.p.home, r.p.context(), pages::ChatDetails{group});
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        ChatDetailsScreen *d = r.shown<ChatDetailsScreen>();
        details::MemberSection *m = d->members();
        QTRY_COMPARE(m->members().size(), 2);
        // Looked up by id, since the order of the list is not assumed. With two members the viewer
        // is in the other row, 1 - row.
        int row = -1;
        for (int i = 0; i < m->members().size(); ++i)
            if (m->members()[i].userId == annaId)
                row = i;
        QVERIFY(row >= 0);
        // The own row opens nothing.
        m->openMenu(1 - row, QPoint(200, 200));
        // A menu shows at once, before its choice is awaited.
        QVERIFY(!r.menu());
        // The menu opens at a point given in screen coordinates, here just inside the list.
        m->openMenu(row, m->view()->mapToGlobal(QPoint(100, 30)));
        QTRY_VERIFY(r.menu());
        // Row 3, counted from 0, is the transfer. The order comes from the list that memberMenu()
        // gives an owner for a plain member, so a new entry above it changes this number.
        r.menu()->tapRow(3); // profile, message, make admin, transfer ownership, remove
        QVERIFY(r.confirm());
        // The handover is checked in three places: the new owner's client, the former owner's
        // client, where the role falls to admin, and the member list of the open page.
        QTRY_COMPARE(anna.client->chats().find(group)->role, QStringLiteral("owner"));
        QTRY_COMPARE(r.client()->chats().find(group)->role, QStringLiteral("admin"));
        QTRY_VERIFY(std::any_of(m->members().begin(), m->members().end(),
                                [&](const Member &x) { return x.userId == annaId && x.role == u"owner"; }));
        // The viewer is no longer the owner: no "keep it" row.
        QTRY_VERIFY(!d->findChild<QWidget *>(QStringLiteral("detailsLeaveKeep"))->isVisible());
    }

    // 250 members: quick repeated presses fetch what is missing once, listing nobody twice.
    void longMemberListsAppendOnce()
    {
        Rig r;
        QList<qint64> people;
        // 249 people and the owner make 250: two full pages of 100 and a last one of 50.
        for (int i = 0; i < 249; ++i)
            people.append(r.server().createUser(QStringLiteral("Person %1").arg(i)).userId);
        const qint64 group = groupWith(r, r.me(), people);
        pages::show(r.p.home, r.p.context(), pages::ChatDetails{group});
        QTRY_VERIFY(r.shown<ChatDetailsScreen>());
        details::MemberSection *m = r.shown<ChatDetailsScreen>()->members();
        // The first page alone; the rest waits for a press of "Show more".
        QTRY_COMPARE(m->members().size(), 100);
        QVERIFY(m->more());
        QVERIFY(m->showMore()->isVisible());
        // Counts the requests made so far, so that the two presses below can be told from the
        // page's own load.
        const int before
                = r.p.requests(QStringLiteral("/api/v1/chats/%1/members").arg(group), QStringLiteral("GET")).size();
        m->showMore()->click();
        m->showMore()->click(); // before the first page arrives: the same offset again
        QTRY_COMPARE(r.p.requests(QStringLiteral("/api/v1/chats/%1/members").arg(group), QStringLiteral("GET")).size(),
                     before + 2);
        // 100 from the first page and 100 from the first press. The second press brought the same
        // people and adds nobody.
        QTRY_COMPARE(m->members().size(), 200);
        // Without this wait the check below could pass before the second answer had any chance to
        // add its people again.
        QVERIFY(r.p.idle()); // the second answer taken in as well
        QCOMPARE(m->members().size(), 200);
        m->showMore()->click();
        // The last page has 50 people, less than a full 100, so there is nothing more to offer.
        QTRY_COMPARE(m->members().size(), 250);
        QTRY_VERIFY(!m->more());
        QSet<qint64> ids;
        for (const Member &x : m->members())
            ids.insert(x.userId);
        // A set keeps an id once, so 250 ids among 250 rows mean that nobody is listed twice.
        QCOMPARE(ids.size(), 250);
        // The list is as tall as all its rows together, which leaves the scrolling to the page
        // around it.
        QCOMPARE(m->view()->height(), 250 * details::MemberDelegate::kRowHeight);
        // A change of a member's record repaints the rows where they are.
        QSignalSpy changed(m->model(), &QAbstractItemModel::dataChanged);
        // Rows taken out or a model reset would lose the reader's place in the list, so neither
        // may happen for a changed name.
        QSignalSpy removed(m->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(m->model(), &QAbstractItemModel::modelReset);
        // Changes the client's record directly, with no request to the server. The person created
        // first stands in row 1, below the owner in row 0.
        QVERIFY(r.client()->updateUser(people[0], [](User &u) { u.contactName = QStringLiteral("First"); }));
        QTRY_VERIFY(changed.size() >= 1);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(m->model()->data(m->model()->index(1), Qt::DisplayRole).toString(), QStringLiteral("First"));
    }

    // The search over a long history steps back to hits far outside the loaded window.
    void searchSteppingToOldHits()
    {
        Rig r;
        qint64 chat = 0;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"), &chat);
        QList<qint64> needles;
        for (int i = 0; i < 1000; ++i) {
            // True for 7, 107 and so on up to 907, which gives ten hits spaced 100 messages apart.
            const bool needle = i % 100 == 7;
            const QJsonObject m = r.server().sendMessage(i % 2 ? anna : r.me(), chat,
                                                         needle ? QStringLiteral("needle %1").arg(i)
                                                                : QStringLiteral("hay %1").arg(i));
            if (needle)
                needles.prepend(m.value(QStringLiteral("id")).toInteger());
        }
        // The client receives the messages one after another; the last one here means that the
        // whole history has come.
        QTRY_VERIFY(r.client()->chats().find(chat)->lastMessage->text == u"hay 999");
        ChatScreen *s = r.openChat(chat);
        QVERIFY(s);
        r.clickChild(s->header(), QStringLiteral("searchInChat"));
        QCOMPARE(s->header()->mode(), ChatHeader::Mode::Search);
        QLineEdit *field = s->header()->searchField();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("needle"));
        // All ten are found although the conversation has loaded just a part of the 1000 messages.
        QTRY_COMPARE(s->search()->hits().size(), 10);
        auto *counter = s->header()->findChild<QLabel *>(QStringLiteral("searchCounter"));
        QTRY_COMPARE(counter->text(), QStringLiteral("1 / 10"));
        // The search starts at the newest hit, message 907, and has to have it loaded.
        QTRY_VERIFY(s->ctl()->indexOfId(needles.first()) >= 0);
        auto *older = s->header()->findChild<QAbstractButton *>(QStringLiteral("searchOlder"));
        // One step goes back 100 messages, and the next waits until the hit is in the loaded list.
        // The counter runs from "1 / 10" to "10 / 10" in nine steps.
        for (int i = 1; i < 10; ++i) {
            r.click(older);
            QTRY_VERIFY2(s->ctl()->indexOfId(needles[i]) >= 0, qPrintable(QString::number(i)));
        }
        QCOMPARE(counter->text(), QStringLiteral("10 / 10"));
        // The oldest hit is the end: the button goes off and does not wrap around, unlike the
        // pinned bar.
        QVERIFY(!older->isEnabled());
        // Back leaves the search, and the bar shows the chat again.
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_COMPARE(s->header()->mode(), ChatHeader::Mode::Normal);
        QVERIFY(!s->search()->searching());
    }

    // Three pins made on another device: the bar starts at the last and steps back,
    // wrapping, each tap bringing the shown one into view; the search hides it.
    void pinsFromAnotherClient()
    {
        Rig r;
        qint64 chat = 0;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"), &chat);
        QList<qint64> ids;
        for (int i = 0; i < 120; ++i)
            ids.append(r.server().sendMessage(anna, chat, QStringLiteral("line %1").arg(i)).value("id").toInteger());
        ChatScreen *s = r.openChat(chat);
        QVERIFY(s);
        // Asks whether the bar itself is hidden, apart from whether the window around it is on
        // screen.
        QVERIFY(!s->pinnedBar()->isVisibleTo(s));
        for (int i : {0, 1, 2})
            r.server().pinMessage(anna, ids[i * 10], true);
        QTRY_COMPARE(s->pinned()->pinned().size(), 3);
        QTRY_VERIFY(s->pinnedBar()->isVisible());
        QCOMPARE(s->pinnedBar()->title(), QStringLiteral("Pinned message 3 of 3"));
        // Taken before the click, because a tap goes to the message shown and moves the bar on to
        // the one before it. After the first tap the title says 2 of 3 while the view goes to the
        // third.
        const qint64 last = s->pinned()->pinned().last().id;
        r.click(s->pinnedBar());
        QCOMPARE(s->pinnedBar()->title(), QStringLiteral("Pinned message 2 of 3"));
        QTRY_VERIFY(s->ctl()->indexOfId(last) >= 0);
        // Two more taps go from 2 to 1 and from 1 round to 3.
        r.click(s->pinnedBar());
        r.click(s->pinnedBar());
        QCOMPARE(s->pinnedBar()->title(), QStringLiteral("Pinned message 3 of 3"));
        // The search takes the bar's place, and leaving it brings the bar back at the position it
        // had.
        s->startSearch();
        QTRY_VERIFY(!s->pinnedBar()->isVisible());
        s->back();
        QTRY_VERIFY(s->pinnedBar()->isVisible());
        QCOMPARE(s->pinnedBar()->title(), QStringLiteral("Pinned message 3 of 3"));
        // Unpinned elsewhere: the list follows the count.
        r.server().pinMessage(anna, ids[0], false);
        QTRY_COMPARE(s->pinned()->pinned().size(), 2);
        // The last two go as well, and with nothing pinned the bar disappears.
        for (int i : {1, 2})
            r.server().pinMessage(anna, ids[i * 10], false);
        QTRY_VERIFY(!s->pinnedBar()->isVisible());
    }

    // The pages' states pass on only their own chat's and user's changes, as the parts
    // they draw: h header, t tiles, r rows (and b bar, m members on a group's page); one
    // group of letters per signal the state gave.
    void statesFollowTheirOwnChanges_data()
    {
        QTest::addColumn<QString>("page");
        // Which client signal is given: "user", "chat", "removed" or, for anything else, the reset
        // of all chats.
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("of"); // "own" chat or user, or "other"
        QTest::addColumn<int>("changes");
        QTest::addColumn<QStringList>("parts");
        const int presence = int(UserChanges(UserChange::presence).toInt());
        // A new message changes the last message and the unread count together, and no details
        // page shows either.
        const int message = int(ChatChanges(ChatChange::lastMessage | ChatChange::unread).toInt());
        const int muted = int(ChatChanges(ChatChange::settings).toInt());
        const int title = int(ChatChanges(ChatChange::title).toInt());
        QTest::newRow("profile: the user's presence") << "profile"
                                                      << "user"
                                                      << "own" << presence << QStringList{"h"};
        QTest::newRow("profile: another user") << "profile"
                                               << "user"
                                               << "other" << presence << QStringList{};
        QTest::newRow("profile: a message in the private chat") << "profile"
                                                                << "chat"
                                                                << "own" << message << QStringList{};
        QTest::newRow("profile: the private chat muted") << "profile"
                                                         << "chat"
                                                         << "own" << muted << QStringList{"t"};
        QTest::newRow("profile: another chat muted") << "profile"
                                                     << "chat"
                                                     << "other" << muted << QStringList{};
        // One signal with both letters: tiles and rows depend on the chat being there, and they
        // are redrawn in one go.
        QTest::newRow("profile: the private chat removed") << "profile"
                                                           << "removed"
                                                           << "own" << 0 << QStringList{"tr"};
        QTest::newRow("profile: another chat removed") << "profile"
                                                       << "removed"
                                                       << "other" << 0 << QStringList{};
        // A reload may have changed anything, so all the parts but the groups in common are drawn
        // again. The "own" in this row has no effect, since the reset names no chat.
        QTest::newRow("profile: everything reloaded") << "profile"
                                                      << "reset"
                                                      << "own" << 0 << QStringList{"htr"};
        QTest::newRow("group: a message") << "group"
                                          << "chat"
                                          << "own" << message << QStringList{};
        QTest::newRow("group: its title") << "group"
                                          << "chat"
                                          << "own" << title << QStringList{"h"};
        QTest::newRow("group: another chat's title") << "group"
                                                     << "chat"
                                                     << "other" << title << QStringList{};
        // The group's page redraws every part when its chat goes, as it does when the role
        // changes.
        QTest::newRow("group: removed") << "group"
                                        << "removed"
                                        << "own" << 0 << QStringList{"bhtrm"};
        QTest::newRow("group: another chat removed") << "group"
                                                     << "removed"
                                                     << "other" << 0 << QStringList{};
        QTest::newRow("group: everything reloaded") << "group"
                                                    << "reset"
                                                    << "own" << 0 << QStringList{"bhtrm"};
    }
    void statesFollowTheirOwnChanges()
    {
        QFETCH(QString, page);
        QFETCH(QString, signal);
        QFETCH(QString, of);
        QFETCH(int, changes);
        Rig r;
        qint64 privateChat = 0;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"), &privateChat);
        qint64 otherChat = 0;
        const qint64 boris = peer(r, QStringLiteral("Boris Other"), &otherChat);
        const qint64 group = groupWith(r, anna, {r.me()});
        // Parent of the state and receiver of its signal. Declared after the rig, it is destroyed
        // before it, and the state goes with it while the client still exists.
        QWidget view;
        QStringList parts;
        if (page == u"profile") {
            auto *state = new details::UserProfileState(r.p.context(), anna, &view);
            // One string is added for each signal, even an empty one, so two signals in place of
            // one would show up as an extra entry in the list.
            connect(state, &details::UserProfileState::changed, &view, [&](details::ProfileParts p) {
                QString s;
                for (const auto &[part, ch] : {std::pair{details::ProfilePart::header, u'h'},
                                               {details::ProfilePart::tiles, u't'},
                                               {details::ProfilePart::rows, u'r'},
                                               {details::ProfilePart::common, u'c'}})
                    if (p & part)
                        s += ch;
                parts.append(s);
            });
        } else {
            auto *state = new details::ChatDetailsState(r.p.context(), group, &view);
            connect(state, &details::ChatDetailsState::changed, &view, [&](details::ChatDetailsParts p) {
                QString s;
                for (const auto &[part, ch] : {std::pair{details::ChatDetailsPart::bar, u'b'},
                                               {details::ChatDetailsPart::header, u'h'},
                                               {details::ChatDetailsPart::tiles, u't'},
                                               {details::ChatDetailsPart::rows, u'r'},
                                               {details::ChatDetailsPart::members, u'm'}})
                    if (p & part)
                        s += ch;
                parts.append(s);
            });
        }
        // The chat the signal names: a stranger's for "other", otherwise the one the page is
        // about, which for a profile is the private chat with that user.
        const qint64 chat = of == u"other" ? otherChat : page == u"profile" ? privateChat : group;
        QClient *client = r.client();
        // The signals are given by hand and the client's records stay as they are, so the test
        // sees just how the states filter and translate them.
        if (signal == u"user")
            Q_EMIT client->userChanged(of == u"other" ? boris : anna, UserChanges::fromInt(uint(changes)));
        else if (signal == u"chat")
            Q_EMIT client->chatChanged(chat, ChatChanges::fromInt(uint(changes)));
        else if (signal == u"removed")
            Q_EMIT client->chatRemoved(chat);
        else
            Q_EMIT client->chatsReset();
        // Compared with no waiting: the states have to answer within the signal itself.
        QTEST(parts, "parts");
    }

    // What the profile set going and the server answers after the page closed reaches the
    // record and nothing on screen: no toast, no page closed in its stead.
    void answerAfterTheProfileClosed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("groups in common") << "common";
        QTest::newRow("contact removed") << "removeContact";
        QTest::newRow("contact renamed") << "renameContact";
    }
    void answerAfterTheProfileClosed()
    {
        QFETCH(QString, action);
        Rig r;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"));
        // Makes Anna a contact on the server, since there would otherwise be nothing to remove or
        // rename.
        r.server().setContact(r.me(), anna, QStringLiteral("Annie"));
        // A page under the profile, which a stray close would take away.
        QPointer<QWidget> below = r.p.open(new QWidget);
        QTRY_VERIFY(below->isVisible());
        const QString contact = QStringLiteral("/api/v1/contacts/%1").arg(anna);
        // Set before the profile opens, because the page itself asks for the groups in common
        // while loading. The other two requests are sent later, by the action of their row.
        r.server().holdRequests(action == u"common" ? Match(QStringLiteral("/api/v1/users/%1/common-chats").arg(anna),
                                                            QStringLiteral("GET"))
                                        : action == u"removeContact" ? Match(contact, QStringLiteral("DELETE"))
                                                                     : Match(contact, QStringLiteral("PUT")));
        pages::show(below, r.p.context(), pages::UserProfile{anna});
        QTRY_VERIFY(r.shown<UserProfileScreen>());
        QPointer<UserProfileScreen> page = r.shown<UserProfileScreen>();
        // The profile's own load brings the contact.
        QTRY_VERIFY(page->user() && page->user()->contact);
        if (action == u"removeContact") {
            r.clickChild(page, QStringLiteral("profileRemoveContact"));
        } else if (action == u"renameContact") {
            // The page is passed as an argument and not captured: a coroutine keeps its arguments
            // for as long as it runs, while captures would go with the lambda.
            app::spawn(QStringLiteral("test"), [](QPointer<UserProfileScreen> page) -> QCoro::Task<> {
                if (page)
                    page->editContact();
                co_return;
            }(page));
            // The dialog opens a little later, so the field is looked for until it is visible.
            QLineEdit *field = nullptr;
            QVERIFY(testwait::until([&] {
                field = r.p.root->findChild<QLineEdit *>(QStringLiteral("contactName"));
                return field && field->isVisible();
            }));
            field->setText(QStringLiteral("Anya"));
            r.clickChild(r.p.root.get(), QStringLiteral("contactSave"));
        }
        // The request has reached the server and is waiting there, which has to be so before the
        // page closes.
        QTRY_COMPARE(r.server().heldCount(), 1);
        // The order matters here: the page is closed, then known to be destroyed, and just then
        // the answer is let go.
        common::closePage(page);
        QTRY_VERIFY(!page);
        r.server().releaseHeld();
        // The change still has to reach the client's record. The groups in common leave nothing
        // there to check, so that row goes straight on.
        if (action == u"removeContact")
            QTRY_VERIFY(!r.client()->user(anna)->contact);
        else if (action == u"renameContact")
            QTRY_COMPARE(r.client()->user(anna)->contactName, QStringLiteral("Anya"));
        // Waits until the answer has been dealt with; before that, a missing toast would prove
        // nothing.
        QVERIFY(r.p.idle());
        QVERIFY(below && below->isVisible());
        QCOMPARE(r.p.toast(), QString());
    }

    void gallery_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dark");
        // Six kinds in two themes, twelve pictures in all.
        for (const char *kind :
             {"details-owner", "details-member", "profile", "header-search", "header-selection", "pinned"})
            for (bool dark : {false, true})
                QTest::newRow(
                        qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(kind), dark ? u"dark" : u"light")))
                        << QString::fromLatin1(kind) << dark;
    }
    void gallery()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dark);
        Rig r;
        // The theme is set on the window before any page is opened in it.
        const theme::Theme t = theme::buildTheme(0, dark);
        theme::setPaletteOverride(r.p.root.get(), t.c);
        r.p.root->setStyleSheet(t.styleSheet);
        qint64 chat = 0;
        const qint64 anna = peer(r, QStringLiteral("Anna Peer"), &chat);
        const qint64 boris = peer(r, QStringLiteral("Boris Other"));
        if (kind.startsWith(u"details")) {
            const bool owner = kind == u"details-owner";
            // The same three people in both pictures. The viewer owns the group in one and is a
            // plain member in the other, with Anna as the owner.
            const qint64 g = owner ? groupWith(r, r.me(), {anna, boris}, QStringLiteral("Weekend hiking club"))
                                   : groupWith(r, anna, {r.me(), boris}, QStringLiteral("Weekend hiking club"));
            // With Anna an admin and Boris a member, the owner's picture shows all three roles.
            if (owner)
                r.server().setRole(r.me(), g, anna, QStringLiteral("admin"));
            pages::show(r.p.home, r.p.context(), pages::ChatDetails{g});
            QTRY_VERIFY(r.shown<ChatDetailsScreen>());
            QTRY_COMPARE(r.shown<ChatDetailsScreen>()->members()->members().size(), 3);
        } else if (kind == u"profile") {
            r.server().setContact(r.me(), anna, QStringLiteral("Annie"));
            pages::show(r.p.home, r.p.context(), pages::UserProfile{anna});
            QTRY_VERIFY(r.shown<UserProfileScreen>());
            // The title turns to the contact's name once the profile has loaded, so the picture is
            // not taken too early.
            QTRY_COMPARE(r.shown<UserProfileScreen>()->header()->title(), QStringLiteral("Annie"));
        } else {
            QList<qint64> ids;
            // Twelve messages by turns: the even ones are the viewer's, the odd ones Anna's, so
            // both sides of the conversation are drawn.
            for (int i = 0; i < 12; ++i)
                ids.append(r.server()
                                   .sendMessage(i % 2 ? anna : r.me(), chat, QStringLiteral("Message number %1").arg(i))
                                   .value("id")
                                   .toInteger());
            ChatScreen *s = r.openChat(chat);
            QVERIFY(s);
            if (kind == u"pinned") {
                r.server().pinMessage(anna, ids[3], true);
                r.server().pinMessage(anna, ids[7], true);
                QTRY_VERIFY(s->pinnedBar()->isVisible());
            } else if (kind == u"header-search") {
                s->startSearch();
                QTest::keyClicks(s->header()->searchField(), QStringLiteral("number"));
                // Each of the twelve messages contains "number", so the counter in the picture has
                // something to count.
                QTRY_COMPARE(s->search()->hits().size(), 12);
            } else {
                // Two selected messages are enough to turn the header to its selection mode.
                s->ctl()->toggleSelect(s->ctl()->messages()[2]);
                s->ctl()->toggleSelect(s->ctl()->messages()[3]);
                QTRY_COMPARE(s->header()->mode(), ChatHeader::Mode::Selection);
            }
        }
        QVERIFY(r.p.idle()); // the photos drawn
        const QImage img = r.p.root->grab().toImage();
        // The kind goes in whole, so "profile" in light gives "details-profile-light.png", and
        // "details-owner" in dark gives "details-details-owner-dark.png".
        QVERIFY(img.save(QStringLiteral("%1/details-%2-%3.png").arg(galleryDir(), kind, dark ? u"dark" : u"light")));
    }
};

QTEST_MAIN(TestDetailsPages)
#include "tst_details_pages.moc"

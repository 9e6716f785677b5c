#pragma once
// The chat list's secondary pages against the local test server: a real client, the
// root view with its route stack and toasts, and the navigation state the pages open
// chats through.

#include "chats_rig.h"

#include "ui/nav.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/toasts.h"

#include <QAbstractButton>
#include <QTest>

struct PagesRig {
    explicit PagesRig(int width = 1000)
    {
        r = std::make_unique<ChatsRig>();
        nav = std::make_unique<Nav>();
        root = std::make_unique<common::RootView>();
        nav->setRootStack(root->stack());
        r->context.nav = nav.get();
        root->resize(width, 760);
        home = new QWidget;
        root->setHome(home);
        root->show();
        if (!QTest::qWaitForWindowExposed(root.get()))
            qWarning("root view not exposed");
    }
    ~PagesRig()
    {
        root.reset();
        nav.reset();
        r.reset();
    }

    QClient *client() const { return r->client(); }
    const UiContext &context() const { return r->context; }
    testserver::TestServer &server() const { return r->server; }
    qint64 me() const { return r->me(); }
    QString toast() const { return root->toasts()->currentText(); }

    // Opens `page` from the home page as a card (wide) or a page (narrow).
    template<typename T>
    T *open(T *page, int height = common::kDefaultCardHeight)
    {
        common::openPageThen(home, page, height, {});
        return page;
    }
    // The visible page of that type, when one shows.
    template<typename T>
    T *shown() const
    {
        const QList<T *> all = root->findChildren<T *>();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return nullptr;
    }
    // The requests to `path` with that method.
    QList<testserver::LoggedRequest> requests(const QString &path, const QString &method) const
    {
        QList<testserver::LoggedRequest> out;
        for (const auto &q : r->server.requests(path))
            if (q.method == method && q.path == path)
                out.append(q);
        return out;
    }
    // Waits until none of the client's requests (pictures too) is in flight, when a page
    // drawn now shows all the server gave it.
    [[nodiscard]] bool idle() const { return r->idle(); }
    // A user the client knows, by a private chat with a message in it; 0 when the client
    // never learnt of them.
    qint64 knownUser(const QString &name, const QString &username = {})
    {
        const qint64 id = r->server.createUser(name, username).userId;
        const qint64 chat = r->server.privateChat(id, me());
        r->server.sendMessage(id, chat, QStringLiteral("hi"));
        if (!r->waitChat(chat) || !testwait::until([&] { return client()->users().contains(id); })) {
            qWarning("the client never learnt of %s", qPrintable(name));
            return 0;
        }
        return id;
    }

    std::unique_ptr<ChatsRig> r;
    std::unique_ptr<Nav> nav;
    std::unique_ptr<common::RootView> root;
    QWidget *home = nullptr;
};

// Taps the shown dialog's button of that name (a dialog that is closing may linger, hidden);
// false when no dialog showed it.
inline bool tapConfirm(QWidget *root, const char *name)
{
    QAbstractButton *b = nullptr;
    const bool shown = testwait::until([&] {
        b = nullptr;
        for (QAbstractButton *c : root->findChildren<QAbstractButton *>(QString::fromLatin1(name)))
            if (c->isVisible())
                b = c;
        return b != nullptr;
    });
    if (!shown)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

#pragma once
// A real client against the local test server for the chat list's screen tests, with
// the typing entries kept long enough to be looked at, and a few helpers that act as
// the client's own user through the server's API. The context opens the chat list's own
// pages; a test puts its own openers in the registry.

#include "../../integration/fake_device.h"

#include "core/format.h"
#include "core/client_wire.h"
#include "ui/page_registry.h"
#include "ui/screens/chats/chats_pages.h"
#include "ui/ui_context.h"
#include "ui/widgets/common.h"

#include <QApplication>
#include <QJsonArray>

struct ChatsRig {
    ChatsRig()
    {
        if (!server.start())
            qFatal("test server did not start");
        rig = std::make_unique<ClientRig>(&server);
        ClientOptions o = rig->options();
        o.timings.typingExpiryMs = 60000;
        // The test server answers on this thread: a machine busy with parallel tests can
        // starve it for seconds, and a request timed out meanwhile drops the user's action
        // with a toast (seen as a block from the profile that never arrived).
        o.timings.api.headers = std::chrono::seconds(30);
        o.timings.api.body = std::chrono::seconds(30);
        rig->client = std::make_unique<QClient>(rig->prefs.get(), &rig->device, o);
        await(rig->client->init());
        if (!testwait::until([this] { return client()->conn() == ConnState::online; }, 5000))
            qWarning("client did not get online");
        context.client = client();
        context.files = client()->files();
        chats::registerPages(registry);
        context.pages = &registry;
    }

    QClient *client() const { return rig->client.get(); }
    qint64 me() const { return rig->userId(); }
    // No request in flight (ClientRig::idle); nothing set going left (quiet()).
    [[nodiscard]] bool idle() const { return rig->idle(); }
    [[nodiscard]] bool settle() const { return quiet(client()); }

    // Waits until the client holds the chat (with `pred` true of it when given).
    bool waitChat(qint64 chatId, std::function<bool(const Chat &)> pred = {}, int ms = 8000)
    {
        return testwait::until(
                [&] {
                    const Chat *c = client()->chats().find(chatId);
                    return c && (!pred || pred(*c));
                },
                ms);
    }

    // PATCH of the chat's settings as this client's user, the reply adopted.
    void patchSettings(qint64 chatId, const QByteArray &body)
    {
        json::DocPtr reply
                = await(inside(client()).api()->patch(QStringLiteral("/api/v1/chats/%1/settings").arg(chatId), body));
        client_wire::adoptChat(*client(), *reply);
    }

    testserver::TestServer server;
    std::unique_ptr<ClientRig> rig;
    pages::Registry registry;
    UiContext context;
};

inline void fixUiForTests()
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    L::setLanguage(QStringLiteral("en"));
    common::setAnimationsEnabled(false);
}

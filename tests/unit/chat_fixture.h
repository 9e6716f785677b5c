#pragma once
// A client that is never started (no server, no store) for the pure rules of chat
// lists, names and message windows, and a view delegate that records every call.

#include "core/chat_controller.h"
#include "../client_access.h"
#include "core/client.h"
#include "core/prefs.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class IdleDevice : public DeviceServices {
public:
    void useDataDir(const QString &) override {}
    QCoro::Task<DeviceIdentity> identity() override { co_return DeviceIdentity{}; }
    QCoro::Task<std::optional<QString>> readToken() override { co_return std::nullopt; }
    QCoro::Task<> writeToken(std::optional<QString>) override { co_return; }
    QCoro::Task<> configureService(ServiceConfig) override { co_return; }
    QCoro::Task<> setAppVisible(bool) override { co_return; }
    QCoro::Task<> setOpenChat(qint64) override { co_return; }
    QCoro::Task<bool> notificationsAllowed() override { co_return true; }
};

struct IdleClient {
    IdleClient()
    {
        prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        client = std::make_unique<QClient>(prefs.get(), &device);
        User self;
        self.id = kMe;
        self.name = QStringLiteral("Me");
        inside(client).me() = self;
    }
    static constexpr qint64 kMe = 1;
    QTemporaryDir dir;
    IdleDevice device;
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<QClient> client;
};

// Every delegate call and typed signal as a short text, in order: "reset", "reset 12",
// "append 1 mine", "append 3", "prepend 50", "remove 1", "window", "selection",
// "composing", "chat".
class RecordingView : public ChatViewDelegate {
public:
    explicit RecordingView(ChatController *c) : ctl(c)
    {
        c->attach(this);
        const auto record = [this, c](auto signal, const char *name) {
            QObject::connect(c, signal, c, [this, name] { calls << QString::fromLatin1(name); });
        };
        record(&ChatController::windowChanged, "window");
        record(&ChatController::selectionChanged, "selection");
        record(&ChatController::composingChanged, "composing");
        record(&ChatController::chatChanged, "chat");
    }
    void didReset(std::optional<qint64> anchor) override
    {
        calls << (anchor ? QStringLiteral("reset %1").arg(*anchor) : QStringLiteral("reset"));
    }
    void didAppend(int count, bool mine) override
    {
        calls << QStringLiteral("append %1%2").arg(count).arg(mine ? QStringLiteral(" mine") : QString());
    }
    void didPrepend(int count) override { calls << QStringLiteral("prepend %1").arg(count); }
    void didRemoveAt(int index) override { calls << QStringLiteral("remove %1").arg(index); }

    // The calls since the last take.
    QStringList take()
    {
        QStringList out = calls;
        calls.clear();
        return out;
    }

    ChatController *ctl;
    QStringList calls;
};

inline MessagePtr serverMessage(qint64 id, qint64 sender = 2, const QString &clientId = {}, qint64 chatId = 100)
{
    auto m = std::make_shared<Message>();
    m->id = id;
    m->chatId = chatId;
    m->senderId = sender;
    m->date = 1700000000000 + id;
    m->text = QStringLiteral("m%1").arg(id);
    m->clientId = clientId;
    return m;
}

inline MessagePtr pendingMessage(const QString &clientId, qint64 chatId = 100)
{
    auto m = std::make_shared<Message>();
    m->chatId = chatId;
    m->senderId = IdleClient::kMe;
    m->clientId = clientId;
    m->state = SendState::sending;
    m->text = clientId;
    return m;
}

// The window as ids, pending messages by their client id: "10 11 P1".
inline QString shape(const ChatController &c)
{
    QStringList parts;
    for (const MessagePtr &m : c.messages())
        parts << (m->id ? QString::number(m->id) : m->clientId);
    return parts.join(u' ');
}

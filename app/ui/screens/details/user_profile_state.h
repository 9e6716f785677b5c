#pragma once
// What another user's profile page knows and does: the user and the private chat as the
// client holds them, the groups in common fetched once, and the contact and blocking
// actions. It follows the client and says which parts of the page to draw again; the
// page draws and asks.

#include "details_rules.h"

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QClient;
class QWidget;

namespace details {

class UserProfileState : public QObject {
    Q_OBJECT
public:
    // `view` is the page: the parent, and what the actions' errors show on.
    UserProfileState(const UiContext &ctx, qint64 userId, QWidget *view);

    qint64 userId() const { return _userId; }
    std::optional<User> user() const;
    // The private chat with the user, or null.
    const Chat *chat() const;
    const QList<Chat> &commonChats() const { return _common; }
    // The user and the groups in common have answered (a failed load leaves it false).
    bool loaded() const { return _loaded; }

    // Fetches the user afresh and the groups in common; what fails leaves the page as it is.
    void load();
    void setContactName(const QString &name);
    void removeContact();
    void setBlocked(bool blocked);

Q_SIGNALS:
    void changed(ProfileParts parts);

private:
    static QCoro::Task<QList<Chat>> fetchCommon(QPointer<QClient> client, qint64 userId);
    void onChat(qint64 chatId, ChatChanges changes);
    void onChatRemoved(qint64 chatId);

    QPointer<QClient> _client;
    QWidget *_view;
    qint64 _userId;
    QList<Chat> _common;
    bool _loaded = false;
    qint64 _chatId = 0; // the private chat's, once the client has it
};

} // namespace details

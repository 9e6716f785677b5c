#pragma once
// Another user's profile: photo, name and presence, Message / Mute / Media, the name of
// their own profile under a contact name, username, bio, the contact rows, the groups in
// common, blocking and the private chat's deletion. What it knows and does is its state
// (user_profile_state.h); each change of the record draws again the parts it names, in
// place; it never closes itself.

#include "details_rules.h"

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QClient;
class QVBoxLayout;

namespace common {
class PageBar;
class Spinner;
} // namespace common
namespace shared {
class MenuRow;
class SectionText;
} // namespace shared

namespace details {

class ActionTile;
class ProfileHeader;
class UserProfileState;

class UserProfileScreen : public QWidget {
    Q_OBJECT
public:
    UserProfileScreen(UiContext ctx, qint64 userId, QWidget *parent = nullptr);

    qint64 userId() const { return _userId; }
    std::optional<User> user() const;
    // The private chat with the user, or null.
    const Chat *chat() const;
    const QList<Chat> &commonChats() const;
    UserProfileState *state() const { return _state; }
    ProfileHeader *header() const { return _header; }
    void refresh(ProfileParts parts = allProfileParts);

    void editContact();
    void removeContact();
    void toggleBlock();

private:
    static QCoro::Task<> runEditContact(QPointer<UserProfileScreen> self);
    static QCoro::Task<> runBlock(QPointer<UserProfileScreen> self);
    void rebuildCommon();

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _userId;
    UserProfileState *_state;
    common::PageBar *_bar = nullptr;
    common::Spinner *_spinner = nullptr;
    QWidget *_body = nullptr;
    QWidget *_scroll = nullptr;
    ProfileHeader *_header = nullptr;
    QWidget *_actions = nullptr;
    ActionTile *_message = nullptr;
    ActionTile *_mute = nullptr;
    ActionTile *_media = nullptr;
    shared::MenuRow *_profileName = nullptr;
    shared::MenuRow *_username = nullptr;
    shared::MenuRow *_bio = nullptr;
    QWidget *_contactDivider = nullptr;
    shared::MenuRow *_contact = nullptr;
    shared::MenuRow *_removeContact = nullptr;
    shared::SectionText *_commonTitle = nullptr;
    QWidget *_commonRows = nullptr;
    QVBoxLayout *_commonLayout = nullptr;
    QWidget *_blockDivider = nullptr;
    shared::MenuRow *_block = nullptr;
    shared::MenuRow *_deleteChat = nullptr;
};

} // namespace details

#pragma once
// The signed-in user's own profile as the settings edit it: the username's normal form,
// the availability question, and the one request that saves what changed, its reply
// taken into the record so that every view of the user follows.

#include "core/models.h"
#include "core/requests.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QClient;

namespace ops::profile {

// Blanks at both ends removed, then the first "@", wherever it stands ("a@b" is "ab",
// "@@x" is "@x"). The server alone judges the rest.
QString normalizeUsername(const QString &text);

// The editor's fields as they stand.
struct Fields {
    QString name;
    QString bio;
    QString username; // as typed; normalised here
    QString avatar;   // a file id; empty removes the photo
};
// What goes out: only the fields that differ; an empty text is sent too.
using Change = ProfileEdit;
// The trimmed name and bio, the normalised username and the avatar, each compared
// exactly with the profile as it is.
Change changedFields(const User &me, const Fields &edited);

struct UsernameAnswer {
    bool available = false; // only a literal true
    QString reason;         // the server's verdict; may be empty
};
// Asks the server about a normalised username. Throws ApiException as the API does.
QCoro::Task<UsernameAnswer> checkUsername(QClient *client, QString username);

// Sends the change (also an empty one) and adopts the reply's user, which replaces the
// signed-in user. Throws ApiException with the server's message on refusal.
QCoro::Task<void> save(QClient *client, Change change);

} // namespace ops::profile

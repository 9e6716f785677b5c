#pragma once
// In-memory chat server on 127.0.0.1 for tests and manual runs. It speaks the client's HTTP API under
// "/api/v1" and the live WebSocket at "/api/v1/ws" on one port, keeps its whole world in memory (files in a
// temporary directory) and runs on the event loop of the thread that owns it. Tests act as other users through
// the same state, push arbitrary updates and inject faults; every fault is bounded in count and in time.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace testserver {

// One signed-in device of an account: what a client would hold after a device login.
struct Actor {
    qint64 userId = 0;
    qint64 deviceRecordId = 0; // the integer id of DELETE /devices/{id}
    QString deviceId;          // the 64-hex device id of the login body
    QString token;             // bearer token; empty when the device holds none
    bool isValid() const { return userId != 0; }
};

// One request as the server received it.
struct LoggedRequest {
    QString method;
    QString path; // without the query
    QUrlQuery query;
    QByteArray authorization; // raw header values ("" when absent)
    QByteArray range;
    QByteArray contentType;
    qint64 contentLength = 0;
    QByteArray body;          // kept for JSON/text bodies; empty for application/octet-stream
    QJsonObject json() const; // the body as a JSON object ({} when it is not one)
};

// Which requests a fault applies to: the next `count` requests whose path (without query) starts with
// `pathPrefix` and whose method equals `method` (both optional), while `ttlMs` has not passed.
// QNetworkAccessManager silently resends a request when a connection closes before the reply is complete (for
// GET even after part of the body arrived, and it may then finish without an error on a short body), so a
// fault that closes connections needs a count of 3 for the failure to reach the caller.
struct Match {
    Match(QString prefix = {}, QString onlyMethod = {}, int times = 1, int ttl = 120000)
        : pathPrefix(std::move(prefix)), method(std::move(onlyMethod)), count(times), ttlMs(ttl)
    {}
    QString pathPrefix;
    QString method;
    int count;
    int ttlMs;
};

// What a test user sends; the server fills in id, date, type and the reply summary.
struct OutgoingMessage {
    QString text;
    QJsonArray entities;
    QJsonArray media; // plain Media objects with "file_id"
    qint64 replyTo = 0;
    QString clientId; // empty = none
};

class TestServer : public QObject {
    Q_OBJECT
public:
    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port cannot be bound.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    QString baseUrlText() const;

    // ---- configuration --------------------------------------------------------------------------------------
    void setConfig(const QJsonObject &config); // the "config" map of login replies and GET /me
    QJsonObject config() const;
    void setSyncPageSize(int updates);     // updates per /sync page (default 100)
    void setTooLongGap(qint64 gap);        // /sync answers "too_long" when the gap exceeds it (default 100000)
    void setLinkCodeLifetime(int seconds); // default 300; negative issues codes already expired
    enum class LinkUri { Full, WithoutServer, None }; // the link code's "uri": with "s=<base>", without, absent
    void setLinkCodeUri(LinkUri form);
    void setNextMessageId(qint64 id);     // e.g. above 2^53 to check 64-bit handling
    void setPongEnabled(bool on);         // answer {"t":"ping"} with {"t":"pong"} (default on)
    void setMaxUploadPiece(qint64 bytes); // largest accepted PATCH piece (default 2 MiB)
    // Tokens stop working this long after they were issued (0, the default: never); the
    // device login of the same device then issues a new one for the same account.
    void setTokenLifetime(int ms);
    // Called with the user id of every account created by a device login (the demo world greets newcomers).
    void setNewAccountHook(std::function<void(qint64 userId)> hook);
    // Seeds a small demo world: a few accounts, chats and messages; newcomers get a chat and a group.
    struct DemoWorld {
        qint64 alice = 0, boris = 0, vera = 0; // users
        qint64 group = 0, channel = 0;         // chats
    };
    DemoWorld seedDemo();

    // ---- acting as users and devices --------------------------------------------------------------------------
    Actor createUser(const QString &name, const QString &username = {});
    Actor addDevice(qint64 userId, const QString &deviceName = {});
    Actor actorForDevice(const QString &deviceId) const; // a device that logged in over HTTP
    Actor actorForToken(const QString &token) const;
    qint64 userIdForToken(const QString &token) const;
    void updateProfile(qint64 userId, const QJsonObject &fields);  // as PATCH /me
    void updateSettings(qint64 userId, const QJsonObject &fields); // as PATCH /me/settings
    void setContact(qint64 userId, qint64 contactId, const QString &name = {});
    void setBlocked(qint64 userId, qint64 otherId, bool blocked);

    qint64 privateChat(qint64 userId, qint64 otherId); // existing or new; own id gives the saved chat
    qint64 createGroup(qint64 ownerId, const QString &title, const QList<qint64> &memberIds);
    qint64 createChannel(qint64 ownerId, const QString &title, const QString &username = {});
    void addMembers(qint64 actorId, qint64 chatId, const QList<qint64> &userIds);
    void setRole(qint64 actorId, qint64 chatId, qint64 userId, const QString &role);

    // Posts like POST /chats/{id}/messages (dedupe by client id included); returns the stored message as the
    // sender sees it, or {} when refused.
    QJsonObject sendMessage(qint64 senderId, qint64 chatId, const QString &text);
    QJsonObject sendMessage(qint64 senderId, qint64 chatId, const OutgoingMessage &message);
    QJsonObject editMessage(qint64 userId, qint64 messageId, const QString &text, const QJsonArray &entities = {});
    void deleteMessages(qint64 userId, qint64 chatId, const QList<qint64> &ids, bool forAll);
    void react(qint64 userId, qint64 messageId, const QString &emoji);
    void pinMessage(qint64 userId, qint64 messageId, bool pinned);
    void typing(qint64 userId, qint64 chatId, const QString &action = QStringLiteral("typing"));
    void markRead(qint64 userId, qint64 chatId, qint64 maxId);                          // as POST /chats/{id}/read
    void ackDelivered(qint64 userId, qint64 chatId, qint64 maxId);                      // as the "ack" frame
    void setOnline(qint64 userId, bool online);                                         // presence without a socket
    QString addFile(const QByteArray &bytes, const QString &name, const QString &mime); // file id

    // ---- inspection ------------------------------------------------------------------------------------------
    qint64 pts(qint64 userId) const;
    QJsonObject userJson(qint64 userId, qint64 viewerId) const;
    QJsonObject chatJson(qint64 chatId, qint64 viewerId) const;
    QJsonObject messageJson(qint64 messageId, qint64 viewerId) const; // {} when unknown
    QList<qint64> messageIds(qint64 chatId) const;                    // ascending, deleted-for-all excluded
    QList<QJsonObject> updatesOf(qint64 userId) const;                // the numbered stream, oldest first
    int socketCount(qint64 userId) const;
    QByteArray fileBytes(const QString &fileId) const; // for small test files
    bool hasUpload(const QString &uploadId) const;
    qint64 uploadReceived(const QString &uploadId) const; // -1 when unknown

    QList<LoggedRequest> requests(const QString &pathPrefix = {}) const;
    void clearRequests();

    // ---- pushes ----------------------------------------------------------------------------------------------
    qint64 pushUpdate(qint64 userId, const QJsonObject &update);   // numbered; gives its pts
    void pushUnnumbered(qint64 userId, const QJsonObject &update); // a "u" frame without "pts"
    void sendFrame(qint64 userId, const QJsonObject &frame);       // any frame to every socket of the user
    void sendRawText(qint64 userId, const QString &text);          // a text frame as is (malformed input)

    // ---- faults ----------------------------------------------------------------------------------------------
    void expireToken(const QString &token);                 // next request with it gets 401; device login renews it
    void expireTokens(qint64 userId);                       // every token of the account
    void removeDevice(qint64 deviceRecordId);               // as DELETE /devices/{id}: token revoked, "logout" frame,
                                                            // next device login lands in a new empty account
    void refuseUpgrades(int count = 1, int ttlMs = 120000); // next upgrades get "HTTP/1.1 401"
    void dropSockets(qint64 userId);                        // abort every socket of the account
    // Answer `status` instead of handling. Body: {"error": error, "code": code} with the given keys; both
    // empty gives an empty body.
    void failRequests(int status, const QString &code, const Match &match, const QString &error = {});
    void failRequestsRaw(int status, const QByteArray &body, const QByteArray &contentType, const Match &match);
    void stallReplies(const Match &match, int holdMs = 120000);                 // never answer; close after holdMs
    void stallBody(qint64 afterBytes, const Match &match, int holdMs = 120000); // stop mid-body, then close
    void cutUpload(qint64 afterBytes, const Match &match);   // close after K bytes of the request body
    void cutDownload(qint64 afterBytes, const Match &match); // close after K bytes of the reply body
    void ignoreRange(const Match &match);                    // 200 with the whole file instead of 206
    void wrongContentRange(const Match &match);              // 206 with a Content-Range that starts elsewhere
    void omitContentLength(const Match &match);              // body without Content-Length, ended by closing
    void delayReplies(int ms, const Match &match);           // handle and answer after ms
    void delayAnswers(int ms, const Match &match);           // handle at once, answer after ms
    void dropReplyAfterHandling(const Match &match);         // handle (store), then close without an answer
    // Keeps the matching requests unanswered (and unhandled) until releaseHeld(), which handles each one
    // then, against the world as it is by that time (a token revoked meanwhile gets its 401).
    void holdRequests(const Match &match);
    void holdAnswers(const Match &match); // handle at once, keep the answer until releaseHeld()
    int heldCount() const;                // requests and answers held now
    void releaseHeld();
    void skipPts(qint64 userId, int count = 1);      // the account's sequence jumps by count
    void withholdLive(qint64 userId, int count = 1); // next numbered updates are stored but not sent live
    void answerTooLong(int count = 1);               // next /sync replies say "too_long"
    void clearFaults();

Q_SIGNALS:
    void requestReceived(const QString &method, const QString &path);
    void frameReceived(qint64 userId, const QJsonObject &frame); // a text frame from a client socket
    void socketOpened(qint64 userId);
    void socketClosed(qint64 userId);

private:
    friend class ServerImpl;
    std::unique_ptr<class ServerImpl> d;
};

} // namespace testserver

#pragma once
// Internals of the test server: the in-memory world, the HTTP connection and the fault table.

#include "testserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace testserver {

constexpr qint64 kWholeUploadMax = 6291456; // POST /files takes at most this many bytes
constexpr qint64 kPieceDefault = 2097152;
constexpr qint64 kJsonBodyMax = 1 << 20;
constexpr int kHeadMax = 64 * 1024;
constexpr qint64 kStreamBlock = 64 * 1024;
constexpr qint64 kStreamHighWater = 512 * 1024; // at most this much is queued on a socket at once

qint64 nowSecs();
qint64 nowMs();

// ---- HTTP ------------------------------------------------------------------------------------------------------

struct Request {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    qint64 contentLength = 0;
    QByteArray header(const QByteArray &name) const { return headers.value(name); }
    QJsonObject json() const;
    bool jsonOk() const; // body is empty or a JSON object
};

struct Response {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A file body streamed from disk instead of `body`.
    QString filePath;
    qint64 fileOffset = 0;
    qint64 fileLength = -1;
    // Faults applied while writing.
    qint64 cutAfter = -1;   // close after this many body bytes
    qint64 stallAfter = -1; // stop after this many body bytes, close after stallHoldMs
    int stallHoldMs = 0;
    bool noContentLength = false;
    bool close = false;

    static Response json(int status, const QJsonObject &obj);
    static Response error(int status, const QString &error, const QString &code = {});
    void setHeader(const QByteArray &name, const QByteArray &value);
};

class ServerImpl;

// One keep-alive HTTP/1.1 connection: reads one request at a time, hands it to the server, writes the answer.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, ServerImpl *server);
    ~HttpConnection() override;
    void respond(const Response &r);
    void closeNow();            // abort without answering
    void holdThenClose(int ms); // answer nothing; close after ms
    QTcpSocket *socket() const { return m_sock; }
    quint64 serial() const { return m_serial; } // request number on this connection

private:
    void onReadyRead();
    void pump();
    void finishResponse();
    bool parseHead(const QByteArray &head);

    enum class State { Head, Body, Handling, Writing, Done };
    QTcpSocket *m_sock;
    ServerImpl *m_srv;
    State m_state = State::Head;
    Request m_req;
    qint64 m_bodyLimit = 0;
    qint64 m_filled = 0;
    qint64 m_cutUploadAfter = -1;
    quint64 m_serial = 0;
    // streaming state
    std::unique_ptr<QFile> m_file;
    qint64 m_toWrite = 0;
    qint64 m_written = 0;
    qint64 m_cutAfter = -1;
    qint64 m_stallAfter = -1;
    int m_stallHoldMs = 0;
    bool m_closeAfter = false;
    QTimer m_holdTimer;
};

class Listener : public QTcpServer {
    Q_OBJECT
public:
    explicit Listener(ServerImpl *s) : m_srv(s) {}

protected:
    void incomingConnection(qintptr fd) override;

private:
    ServerImpl *m_srv;
};

// ---- world -----------------------------------------------------------------------------------------------------

struct AccountSettings {
    QString lastSeen = QStringLiteral("everyone");
    QString groups = QStringLiteral("everyone");
    bool readReceipts = true;
    int accountTtl = 12;
    QJsonObject toJson() const;
};

struct Device {
    qint64 id = 0;
    QString deviceId;
    QString platform, name, appVersion;
    qint64 createdAt = 0, linkedAt = 0, lastActive = 0;
    qint64 userId = 0; // 0 = detached: the next device login creates a fresh account
    QString token;
    qint64 tokenIssuedMs = 0; // when `token` was issued (its lifetime counts from here)
};

struct User {
    qint64 id = 0;
    QString name, username, bio, avatar;
    int color = 0;
    qint64 lastSeen = 0;
    qint64 createdAt = 0;
    bool deleted = false;
    bool forcedOnline = false;
    AccountSettings settings;
    QHash<qint64, QString> contacts; // contact id -> contact name
    QSet<qint64> blocked;
    QString inviteToken;
    // the account's numbered update stream
    qint64 pts = 0;
    std::deque<std::pair<qint64, QJsonObject>> updates;
    int withholdLive = 0;
    qint64 pinCounter = 0;
};

struct Member {
    qint64 userId = 0;
    QString role = QStringLiteral("member");
    qint64 joinedAt = 0;
    qint64 readInboxMax = 0;
    qint64 readShownMax = 0; // what the other members see (read receipts off keeps it still)
    qint64 deliveredMax = 0;
    qint64 mutedUntil = 0;
    qint64 pinned = 0;
    bool archived = false;
    bool unreadMark = false;
    QJsonObject draft;     // {} = none
    bool hidden = false;   // private chat deleted "for me": back with the next message
    qint64 clearedMax = 0; // history cleared up to this id for this member
};

struct Permissions {
    bool send = true, media = true, addUsers = true, pin = false, editInfo = false;
    QJsonObject toJson() const;
};

struct Chat {
    qint64 id = 0;
    QString type; // "private", "group", "channel", "saved"
    QString title, about, avatar, username;
    qint64 ownerId = 0;
    qint64 createdAt = 0;
    Permissions perms;
    QList<qint64> memberOrder;
    QHash<qint64, Member> members;
    QList<qint64> messages; // ascending ids
    QString inviteToken;
    bool isMember(qint64 uid) const { return members.contains(uid); }
};

struct Message {
    qint64 id = 0, chatId = 0, senderId = 0;
    qint64 date = 0; // ms
    QString type = QStringLiteral("text");
    QString text;
    QJsonArray entities, media;
    qint64 replyTo = 0;
    QJsonObject fwd, service;
    qint64 edited = 0;
    bool pinned = false;
    QList<QPair<qint64, QString>> reactions; // user -> emoji, in order of reacting
    QSet<qint64> viewers;
    QString clientId;
    QSet<qint64> hiddenFor;
};

struct StoredFile {
    QString id, name, mime, path;
    qint64 size = 0;
    qint64 ownerId = 0;
    QHash<int, QByteArray> thumbs;
    QJsonObject toJson() const;
};

struct Upload {
    QString id, name, mime, path;
    qint64 size = 0, received = 0, ownerId = 0;
};

struct LinkCode {
    QString code;
    qint64 userId = 0;
    qint64 expires = 0;
};

// ---- faults ----------------------------------------------------------------------------------------------------

struct Fault {
    enum class Kind {
        Fail,
        Stall,
        StallBody,
        CutUpload,
        CutDownload,
        IgnoreRange,
        WrongRange,
        NoLength,
        Delay,
        DelayAnswer,
        DropReply,
        Hold,
        HoldAnswer
    };
    Kind kind;
    Match match;
    qint64 deadline = 0; // ms since epoch
    int status = 0;
    QByteArray body, contentType;
    qint64 bytes = 0;
    int ms = 0;
};

// ---- the server ------------------------------------------------------------------------------------------------

struct WsClient {
    QPointer<QWebSocket> ws;
    qint64 deviceRecordId = 0;
    qint64 userId = 0;
    bool active = false;
};

class ServerImpl : public QObject {
    Q_OBJECT
public:
    explicit ServerImpl(TestServer *q);
    ~ServerImpl() override;

    TestServer *q;
    Listener listener{this};
    QWebSocketServer wsServer{QStringLiteral("quorvel-test-server"), QWebSocketServer::NonSecureMode};
    QTemporaryDir storage;
    QSet<HttpConnection *> connections;
    QList<WsClient> sockets;

    // world
    QJsonObject config;
    QMap<qint64, User> users;
    QMap<qint64, Device> devices;
    QHash<QString, qint64> deviceByHexId;
    QHash<QString, qint64> deviceByToken;
    qint64 tokenLifetimeMs = 0; // 0: tokens stay good until revoked
    QMap<qint64, Chat> chats;
    std::map<qint64, Message> messages;
    QHash<QString, StoredFile> files;
    QHash<QString, Upload> uploads;
    QHash<QString, LinkCode> linkCodes;
    QHash<QString, qint64> clientIds; // "sender:chat:client id" -> message id
    qint64 nextUserId = 1001, nextChatId = 50001, nextMessageId = 1, nextDeviceId = 1, nextFile = 1;
    int syncPageSize = 100;
    qint64 tooLongGap = 100000;
    int linkCodeLifetime = 300;
    using LinkUri = TestServer::LinkUri;
    LinkUri linkCodeUri = LinkUri::Full;
    bool pong = true;
    qint64 maxPiece = kPieceDefault;
    std::function<void(qint64)> newAccountHook;

    // faults and log
    QList<Fault> faults;
    int refuseUpgradeCount = 0;
    qint64 refuseUpgradeDeadline = 0;
    int tooLongCount = 0;
    // Requests kept unanswered until the test lets them go, then handled as usual.
    struct HeldRequest {
        QPointer<HttpConnection> conn;
        Request req;
    };
    QList<HeldRequest> held;
    // Answers of requests already handled, kept until the test lets them go.
    struct HeldAnswer {
        QPointer<HttpConnection> conn;
        Response response;
    };
    QList<HeldAnswer> heldAnswers;
    QList<LoggedRequest> log;

    // ---- lifecycle and transport (server_core.cpp)
    bool start(quint16 port);
    QString publicUrl() const;
    void stop();
    void acceptSocket(QTcpSocket *sock);
    void onHead(HttpConnection *c, const Request &req, qint64 *cutUploadAfter);
    void handleRequest(HttpConnection *c, const Request &req);
    // Routes the request and writes its answer, with the faults that apply to it.
    void answer(HttpConnection *c, const Request &req);
    void handleUpgrade(QTcpSocket *sock, const Request &head);
    void onWsConnection();
    void onWsText(QWebSocket *ws, const QString &text);
    void onWsClosed(QWebSocket *ws);
    void logRequest(const Request &req);
    std::optional<Fault> takeFault(const Request &req, std::initializer_list<Fault::Kind> kinds);
    void applyWriteFaults(const Request &req, Response &r);

    // ---- accounts and update streams (server_core.cpp)
    Device *deviceForToken(const QByteArray &authorization);
    qint64 newAccount();
    Device &deviceFor(const QJsonObject &body, bool *isNew);
    QString issueToken(Device &d);
    void revokeToken(Device &d);
    qint64 emitUpdate(qint64 uid, const QJsonObject &update);
    void sendUnnumbered(qint64 uid, const QJsonObject &update);
    void sendToUser(qint64 uid, const QJsonObject &frame, qint64 exceptDevice = 0);
    void sendToDevice(qint64 deviceRecordId, const QJsonObject &frame);
    bool userOnline(qint64 uid) const;
    void presenceChanged(qint64 uid);
    QSet<qint64> peersOf(qint64 uid) const; // users sharing a chat

    // ---- JSON views (views.cpp)
    QJsonObject userView(qint64 uid, qint64 viewer) const;
    QJsonObject chatView(const Chat &c, qint64 viewer) const;
    QJsonObject messageView(const Message &m, qint64 viewer) const;
    QJsonObject chatWithUsers(const Chat &c, qint64 viewer) const; // {"chat", "users"}
    QJsonArray usersArray(const QSet<qint64> &ids, qint64 viewer) const;
    QJsonObject deviceView(const Device &d, qint64 askingDevice) const;
    QJsonObject authReply(const Device &d) const;
    QJsonObject meReply(const Device &d) const;
    QJsonObject replyInfo(qint64 mid) const;
    qint64 unreadFor(const Chat &c, qint64 viewer) const;
    bool visibleTo(const Message &m, qint64 viewer) const;
    QSet<qint64> chatUserIds(const Chat &c, qint64 viewer) const;

    // ---- state changes shared by HTTP routes and test hooks (world.cpp)
    Chat &createChat(const QString &type, qint64 owner, const QString &title);
    void addMember(Chat &c, qint64 uid, const QString &role);
    qint64 privateChatFor(qint64 a, qint64 b);
    bool mayJoinGroup(qint64 inviter, qint64 uid) const;
    QString usernameError(const QString &name, qint64 selfUser, qint64 selfChat) const;
    Message *postMessage(qint64 sender, Chat &c, const QJsonObject &body, QString *error, int *status,
                         const QJsonObject &fwd = {});
    bool joinChat(qint64 uid, Chat &c);
    void leaveChat(qint64 uid, Chat &c);
    QList<qint64> addMembersTo(qint64 actor, Chat &c, const QList<qint64> &ids, QList<qint64> *skipped);
    void removeMember(qint64 actor, Chat &c, qint64 uid);
    Response err(int status, const QString &error, const QString &code = {}) const;
    Message &storeMessage(Chat &c, qint64 sender, Message m);
    Message &serviceMessage(Chat &c, qint64 actor, const QJsonObject &service);
    void broadcastChat(const Chat &c); // "chat" update to every member
    void broadcastChatInfo(const Chat &c);
    void broadcastMessage(const Message &m, const QString &type);
    void deleteMessagesFor(qint64 uid, Chat &c, const QList<qint64> &ids, bool forAll);
    void readChat(qint64 uid, Chat &c, qint64 maxId, qint64 *unread);
    void ackChat(qint64 uid, Chat &c, qint64 maxId);
    void reactTo(qint64 uid, Message &m, const QString &emoji);
    void pinTo(qint64 uid, Message &m, bool pinned);
    void removeChatFor(qint64 uid, Chat &c); // chat_delete to that user
    void deleteChatForAll(Chat &c);
    void clearHistory(qint64 uid, Chat &c, bool forAll);
    void relayTyping(qint64 uid, qint64 chatId, const QString &action);
    void patchProfile(qint64 uid, const QJsonObject &body, QString *error);
    void patchSettings(qint64 uid, const QJsonObject &body, QString *error);
    void detachAccount(qint64 uid, bool deleteIt);
    void logoutDevice(Device &d, bool sendLogoutFrame);
    QString storeFile(const QString &srcPath, const QByteArray *bytes, const QString &name, const QString &mime,
                      qint64 owner);

    // ---- HTTP routes (routes_*.cpp); each fills `out`
    void route(HttpConnection *c, const Request &req, Response &out);
    bool routeAccount(Device *dev, const Request &req, const QStringList &seg, Response &out);
    bool routeChats(Device *dev, const Request &req, const QStringList &seg, Response &out);
    bool routeMessages(Device *dev, const Request &req, const QStringList &seg, Response &out);
    bool routeFiles(Device *dev, HttpConnection *c, const Request &req, const QStringList &seg, Response &out);
    Response historyPage(const Chat &c, qint64 viewer, const QUrlQuery &q) const;
    Response syncPage(qint64 uid, const QUrlQuery &q);
};

QString randomHex(int chars);
QString randomToken();
bool readInt(const QJsonValue &v, qint64 *out);
qint64 toInt(const QJsonValue &v, qint64 def = 0);
QJsonArray idsArray(const QList<qint64> &ids);

} // namespace testserver

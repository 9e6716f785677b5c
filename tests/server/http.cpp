// A small HTTP/1.1 server side: one request at a time per keep-alive connection, Content-Length bodies only,
// file bodies streamed in blocks so that a large download never sits in memory. Written by hand rather than
// taken from a framework so that faults (stalls, cuts, wrong headers) can be placed at any byte.

#include "server_p.h"

#include <QJsonParseError>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace testserver {

namespace {

// The phrase is for human readers, as clients go by the number. An unlisted status gets a neutral
// word, so the status line still has its three parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 418:
        return "I'm a teapot";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// Clients that leave Nagle on (QNetworkAccessManager does) hold the tail of a body until it is acknowledged;
// a delayed ACK would cost ~40 ms per request, so acknowledge at once while reading.
void ackPromptly(QTcpSocket *sock)
{
#ifdef __linux__
    // Linux does not keep this option set for good, so onReadyRead() calls this on every run. The
    // descriptor is -1 when the socket is not open.
    const qintptr fd = sock->socketDescriptor();
    if (fd >= 0) {
        int one = 1;
        ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
#else
    Q_UNUSED(sock);
#endif
}

} // namespace

// An empty body, broken JSON and a non-object such as [1,2] all give an empty object. A route that
// must tell these apart asks jsonOk() first.
QJsonObject Request::json() const
{
    if (body.isEmpty())
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    return doc.isObject() ? doc.object() : QJsonObject{};
}

// An empty body counts as valid, matching the empty object that json() returns for it. A
// well-formed array does not pass, because the top level has to be an object.
bool Request::jsonOk() const
{
    if (body.isEmpty())
        return true;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    return err.error == QJsonParseError::NoError && doc.isObject();
}

Response Response::json(int status, const QJsonObject &obj)
{
    Response r;
    r.status = status;
    r.body = QJsonDocument(obj).toJson(QJsonDocument::Compact);
    r.setHeader("Content-Type", "application/json; charset=utf-8");
    return r;
}

// An empty text leaves its key out altogether, so error(500, "x") with no code gives
// {"error":"x"}.
Response Response::error(int status, const QString &error, const QString &code)
{
    QJsonObject o;
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    if (!code.isEmpty())
        o.insert(QStringLiteral("code"), code);
    return json(status, o);
}

// Names match without regard to case, so setting "content-type" on a json() response replaces the
// value rather than adding a second header. The first spelling and its position are kept.
void Response::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void Listener::incomingConnection(qintptr fd)
{
    auto *sock = new QTcpSocket;
    // The socket has no parent yet, so it has to be deleted by hand when it cannot adopt the
    // descriptor. Otherwise it is passed on to acceptSocket().
    if (!sock->setSocketDescriptor(fd)) {
        delete sock;
        return;
    }
    m_srv->acceptSocket(sock);
}

// Takes ownership of the socket and drives it by signals. readyRead moves the state from Head
// through Body to Handling, respond() sets Writing, and bytesWritten keeps pump() going until
// finishResponse() returns to Head or the connection ends in Done.
HttpConnection::HttpConnection(QTcpSocket *socket, ServerImpl *server) : m_sock(socket), m_srv(server)
{
    m_sock->setParent(this);
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_holdTimer, &QTimer::timeout, this, &HttpConnection::closeNow);
    connect(m_sock, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_sock, &QTcpSocket::bytesWritten, this, &HttpConnection::pump);
    // The usual end of a connection, whichever side closed it. Deletion is deferred because this
    // may run inside one of the object's own methods, for example when closeNow() aborts the
    // socket.
    connect(m_sock, &QTcpSocket::disconnected, this, [this] {
        m_state = State::Done;
        m_srv->connections.remove(this);
        deleteLater();
    });
    m_srv->connections.insert(this);
    // Bytes may have arrived before readyRead was connected, and no further signal need come for
    // them. The queued call looks once the constructor has returned; with no complete head there
    // it just waits for more.
    QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

// Covers a deletion that did not come through the disconnected signal. The server is used here, so
// it must outlive its connections.
HttpConnection::~HttpConnection() { m_srv->connections.remove(this); }

// Expects the head without its closing blank line and fills m_req from scratch. On false m_req may
// be half filled, and the caller answers 400 and closes.
bool HttpConnection::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    // Trimming takes off the carriage return left by splitting at the line feed. Exactly three
    // parts are required, so a doubled space between them gives a fourth, empty part and is
    // refused.
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return false;
    m_req = Request{};
    m_req.method = first[0];
    const QUrl url = QUrl::fromEncoded(first[1]);
    if (!url.isValid())
        return false;
    m_req.path = url.path();
    m_req.query = QUrlQuery(url);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        // Refuses a line with no colon as well as one with an empty name.
        if (colon <= 0)
            return false;
        // Names are stored in lower case, which is how onReadyRead() and respond() look them up.
        // The split is at the first colon, so "Host: localhost:8080" keeps its port.
        m_req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return true;
}

// Acts in the states Head and Body. While a request is being handled or answered, new bytes stay
// in the socket, and finishResponse() picks them up.
void HttpConnection::onReadyRead()
{
    if (!m_sock)
        return;
    ackPromptly(m_sock);
    if (m_state == State::Head) {
        // Peeking leaves the bytes in place until the head is complete, which also lets an upgrade
        // be handed on untouched. The extra 4 bytes leave room for the blank line after a head of
        // exactly kHeadMax bytes.
        const QByteArray peeked = m_sock->peek(kHeadMax + 4);
        const int end = peeked.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peeked.size() > kHeadMax) {
                Response r = Response::error(431, QStringLiteral("Request head too large"));
                r.close = true;
                m_state = State::Handling;
                respond(r);
            }
            return;
        }
        const QByteArray head = peeked.left(end);
        if (!parseHead(head)) {
            m_sock->read(end + 4);
            Response r = Response::error(400, QStringLiteral("Malformed request"));
            r.close = true;
            m_state = State::Handling;
            respond(r);
            return;
        }
        if (m_req.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            // The WebSocket server reads the handshake from the socket itself, so nothing is consumed here.
            QTcpSocket *sock = m_sock;
            // The signals are cut and the parent removed before deleteLater(), or the socket would
            // be destroyed along with this object. With m_sock null, a call that is still queued
            // returns at once.
            disconnect(sock, nullptr, this, nullptr);
            sock->setParent(nullptr);
            m_sock = nullptr;
            m_state = State::Done;
            m_srv->connections.remove(this);
            m_srv->handleUpgrade(sock, m_req);
            deleteLater();
            return;
        }
        m_sock->read(end + 4);
        ++m_serial;
        // Without a Content-Length the end of this body cannot be found, nor the start of a next
        // request, so the connection closes after the answer.
        if (m_req.headers.contains("transfer-encoding")) {
            Response r = Response::error(411, QStringLiteral("Chunked request bodies are not supported"));
            r.close = true;
            m_state = State::Handling;
            respond(r);
            return;
        }
        bool ok = true;
        const QByteArray cl = m_req.header("content-length");
        // A missing header means no body. Text that is not a number clears ok, and a negative
        // number is refused with it below.
        m_req.contentLength = cl.isEmpty() ? 0 : cl.toLongLong(&ok);
        if (!ok || m_req.contentLength < 0) {
            Response r = Response::error(400, QStringLiteral("Bad Content-Length"));
            r.close = true;
            m_state = State::Handling;
            respond(r);
            return;
        }
        // Bodies are held whole (one piece per request at most), so each route has its cap.
        const bool raw = m_req.path.startsWith(QLatin1String("/api/v1/files"))
                || m_req.path.startsWith(QLatin1String("/api/v1/uploads/"));
        // Raising maxPiece above kWholeUploadMax raises the cap for raw bodies; a smaller maxPiece
        // does not lower it.
        m_bodyLimit = raw ? qMax(kWholeUploadMax, m_srv->maxPiece) : kJsonBodyMax;
        // Checked before the buffer is sized, so an oversized announcement allocates nothing, and
        // before 100 Continue, so a client that waits for it does not send the body.
        if (m_req.contentLength > m_bodyLimit) {
            Response r
                    = Response::error(413, QStringLiteral("Тело запроса слишком большое"), QStringLiteral("too_large"));
            r.close = true;
            m_state = State::Handling;
            respond(r);
            return;
        }
        // Reset for each request, since the connection is reused. onHead() can set a byte count
        // through the pointer before any of the body is read.
        m_cutUploadAfter = -1;
        m_srv->onHead(this, m_req, &m_cutUploadAfter);
        if (m_req.contentLength > 0 && m_req.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            m_sock->write("HTTP/1.1 100 Continue\r\n\r\n");
        // Read straight into the final buffer: a piece arrives in many small reads.
        m_req.body.resize(m_req.contentLength);
        m_filled = 0;
        m_state = State::Body;
    }
    // Deliberately not an else: the body may have come in the same packet as the head, and an
    // empty body brings no further signal.
    if (m_state == State::Body) {
        // Reading stops at the announced length, so the bytes of a following request stay in the
        // socket.
        const qint64 want = m_req.contentLength - m_filled;
        if (want > 0) {
            const qint64 n = m_sock->read(m_req.body.data() + m_filled, want);
            if (n > 0)
                m_filled += n;
        }
        // With 0 the connection is cut as soon as the head has been read. A count equal to the
        // full length still cuts, and the request is then not handled.
        if (m_cutUploadAfter >= 0 && m_filled >= m_cutUploadAfter) {
            closeNow();
            return;
        }
        if (m_filled < m_req.contentLength)
            return;
        // Set before the call, because an answer given from within it moves the state on to
        // Writing.
        m_state = State::Handling;
        m_srv->handleRequest(this, m_req);
    }
}

// An answer that comes after the connection has ended is dropped. Otherwise this sends the head,
// with the body if that is in memory, and leaves a file to pump().
void HttpConnection::respond(const Response &r)
{
    if (!m_sock || m_state == State::Done)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    qint64 length = r.body.size();
    if (!r.filePath.isEmpty()) {
        m_file = std::make_unique<QFile>(r.filePath);
        if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(r.fileOffset)) {
            m_file.reset();
            // The error response names no file, so this calls itself just once. Nothing of the
            // first response has been sent by then.
            respond(Response::error(500, QStringLiteral("File storage failed")));
            return;
        }
        // A negative length means up to the end of the file: 1000 bytes from offset 200 give 800.
        length = r.fileLength >= 0 ? r.fileLength : m_file->size() - r.fileOffset;
    }
    for (const auto &h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Without a Content-Length the client knows the end of the body by the close alone, so such an
    // answer cannot keep the connection.
    m_closeAfter
            = r.close || r.noContentLength || m_req.header("connection").compare("close", Qt::CaseInsensitive) == 0;
    if (!r.noContentLength)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (m_closeAfter)
        head += "Connection: close\r\n";
    else
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
    // pump() does nothing in any other state, so this and the counters are set before the first
    // write.
    m_state = State::Writing;
    m_written = 0;
    m_toWrite = length;
    m_cutAfter = r.cutAfter;
    m_stallAfter = r.stallAfter;
    m_stallHoldMs = r.stallHoldMs;
    if (!m_file) {
        // Head and body in one write: two small segments would wait on the peer's delayed ACK.
        qint64 limit = r.body.size();
        // The announced length stays whole while fewer bytes go out. With a body of 100, a cut at
        // 40 and a stall at 60, the head says 100, 40 bytes are sent and pump() then ends the
        // connection.
        if (m_cutAfter >= 0)
            limit = qMin(limit, m_cutAfter);
        if (m_stallAfter >= 0)
            limit = qMin(limit, m_stallAfter);
        head.append(r.body.constData(), limit);
        m_written = limit;
    }
    m_sock->write(head);
    pump();
}

// Runs once from respond() and again whenever the socket has passed bytes on. It tops up file data
// and then decides whether the response is cut, stalled or finished.
void HttpConnection::pump()
{
    if (!m_sock || m_state != State::Writing)
        return;
    // Stops once enough is waiting in the socket; the next bytesWritten resumes here. A body from
    // memory skips the loop, as it was written with the head.
    while (m_file && m_written < m_toWrite && m_sock->bytesToWrite() < kStreamHighWater) {
        qint64 n = qMin(kStreamBlock, m_toWrite - m_written);
        if (m_cutAfter >= 0)
            n = qMin(n, m_cutAfter - m_written);
        if (m_stallAfter >= 0)
            n = qMin(n, m_stallAfter - m_written);
        if (n <= 0)
            break;
        const QByteArray block = m_file->read(n);
        // The file ended before the length already promised, so the connection is aborted to keep
        // the client from taking the part for the whole.
        if (block.isEmpty()) {
            closeNow();
            return;
        }
        m_sock->write(block);
        m_written += block.size();
    }
    // A cut at or past the end has no effect: at 100 of 100 bytes the response finishes normally.
    // If cut and stall fall on the same byte, the cut wins.
    if (m_cutAfter >= 0 && m_written >= m_cutAfter && m_written < m_toWrite) {
        // Let the cut bytes leave, then end the connection mid-body.
        m_state = State::Done;
        m_file.reset();
        m_sock->disconnectFromHost();
        return;
    }
    // The socket stays open but silent. In the Done state nothing more is written, and the hold
    // timer ends the connection later.
    if (m_stallAfter >= 0 && m_written >= m_stallAfter && m_written < m_toWrite) {
        m_state = State::Done;
        m_file.reset();
        holdThenClose(m_stallHoldMs);
        return;
    }
    // The next request is taken up only when the socket has nothing left to send. Until then
    // bytesWritten leads back here.
    if (m_written >= m_toWrite && m_sock->bytesToWrite() == 0)
        finishResponse();
    else if (m_written >= m_toWrite && m_closeAfter) {
        // A closing response need not wait for that, because disconnectFromHost() sends what is
        // still pending first.
        m_state = State::Done;
        m_file.reset();
        m_sock->disconnectFromHost();
    }
}

void HttpConnection::finishResponse()
{
    m_file.reset();
    if (m_closeAfter) {
        m_state = State::Done;
        m_sock->disconnectFromHost();
        return;
    }
    m_state = State::Head;
    m_req = Request{};
    // A request sent ahead had its readyRead while this one was busy, and that signal does not
    // come again. The queued call also keeps a row of such requests from nesting ever deeper
    // through respond() and pump().
    if (m_sock->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

// Drops unsent data, unlike disconnectFromHost(). Done is set first because abort() can emit
// disconnected before it returns.
void HttpConnection::closeNow()
{
    m_state = State::Done;
    m_file.reset();
    if (m_sock)
        m_sock->abort();
}

void HttpConnection::holdThenClose(int ms)
{
    m_state = State::Done;
    // A negative time counts as 0. If the client hangs up earlier, the disconnected handler cleans
    // up and the timer goes with this object.
    m_holdTimer.start(qMax(0, ms));
}

} // namespace testserver

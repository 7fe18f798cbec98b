#include "helper/source_server.h"

#include "helper/request_guard.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace soravel::helper {

SourceServer::SourceServer(QObject* parent)
    : QObject(parent), m_source_password(DEFAULT_SOURCE_PASSWORD)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SourceServer::accept_connections);
}

SourceServer::~SourceServer()
{
    // Sockets are children of the server object and go with it; only their signals must not reach
    // this half-destroyed object.
    for (const Waiting& waiting : m_waiting) {
        if (waiting.socket)
            waiting.socket->disconnect(this);
    }
    if (m_source)
        m_source->disconnect(this);
}

void SourceServer::set_source_password(const QByteArray& password)
{
    m_source_password = password.isEmpty() ? QByteArray(DEFAULT_SOURCE_PASSWORD) : password;
}

bool SourceServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool SourceServer::address_in_use() const
{
    return m_server.serverError() == QAbstractSocket::AddressInUseError;
}

void SourceServer::accept_connections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        make_room();
        socket->setReadBufferSize(SOCKET_BUFFER_BYTES);
        m_waiting.push_back(Waiting{socket, {}, 0, ++m_events, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_head(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { forget_waiting(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(HEAD_TIMEOUT_MS, socket, [this, socket] {
            const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                         [socket](const Waiting& w) { return w.socket == socket; });
            if (it != m_waiting.end()) {
                m_waiting.erase(it);
                socket->abort();
            }
        });
        if (socket->bytesAvailable() > 0)
            read_head(socket);
    }
}

void SourceServer::make_room()
{
    std::erase_if(m_waiting, [](const Waiting& w) { return w.socket.isNull(); });
    const auto competing = std::count_if(m_waiting.begin(), m_waiting.end(),
                                         [](const Waiting& w) { return !w.vouched; });
    if (competing < MAX_WAITING_CONNECTIONS)
        return;
    // Whoever opens connections without finishing a request does not get to hold many: the one
    // that has been silent longest goes.
    const auto quietest = std::min_element(
        m_waiting.begin(), m_waiting.end(), [](const Waiting& a, const Waiting& b) {
            return std::pair(a.vouched, a.last_activity) < std::pair(b.vouched, b.last_activity);
        });
    QTcpSocket* socket = quietest->socket;
    m_waiting.erase(quietest);
    socket->abort();
}

void SourceServer::forget_waiting(QTcpSocket* socket)
{
    std::erase_if(m_waiting, [socket](const Waiting& w) { return w.socket == socket; });
}

bool SourceServer::vouches(QByteArrayView line) const
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line.first(colon).trimmed().toByteArray().toLower() != "authorization")
        return false;
    HttpRequest request;
    request.headers.append({"authorization", line.sliced(colon + 1).trimmed().toByteArray()});
    return has_credentials(request, {"source", "admin"}, m_source_password);
}

void SourceServer::read_head(QTcpSocket* socket)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [socket](const Waiting& w) { return w.socket == socket; });
    if (it == m_waiting.end())
        return;
    Waiting& waiting = *it;
    const QByteArray bytes = socket->read(MAX_HEAD_BYTES + 1 - waiting.head.size());
    if (bytes.isEmpty())
        return;
    waiting.head += bytes;
    waiting.last_activity = ++m_events;

    // Only the bytes that arrived now are searched, with the few before them where the empty line
    // may have begun, so that a head sent a byte at a time costs no more than one sent whole.
    const qsizetype searched = waiting.head.size() - bytes.size();
    const qsizetype from = std::max<qsizetype>(0, searched - 3);
    std::optional<qsizetype> end = find_head_end(QByteArrayView(waiting.head).sliced(from));
    m_head_bytes_searched += waiting.head.size() - from;
    if (end)
        *end += from;
    // Whole header lines: one with the source password makes this connection the DJ software's.
    // The line being sent has no line break before the new bytes.
    const qsizetype lines_end = end ? *end : waiting.head.size();
    while (!waiting.vouched) {
        const qsizetype search_from = std::max(waiting.lines_read, searched);
        const qsizetype line_end = waiting.head.indexOf('\n', search_from);
        m_head_bytes_searched += (line_end < 0 ? waiting.head.size() : line_end + 1) - search_from;
        if (line_end < 0 || line_end >= lines_end)
            break;
        waiting.vouched = vouches(
            QByteArrayView(waiting.head).sliced(waiting.lines_read, line_end - waiting.lines_read));
        waiting.lines_read = line_end + 1;
    }

    if (!end) {
        if (waiting.head.size() > MAX_HEAD_BYTES) {
            m_waiting.erase(it);
            answer_and_close(socket, "400 Bad Request", {}, {}, {},
                             QStringLiteral("request head over %1 bytes").arg(MAX_HEAD_BYTES));
        }
        return;
    }
    const QByteArray head = std::move(waiting.head);
    m_waiting.erase(it);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const auto request = parse_request_head(QByteArrayView(head).first(*end));
    if (!request) {
        answer_and_close(
            socket, "400 Bad Request", {}, {}, {},
            QStringLiteral("not a request line, or more than %1 headers").arg(MAX_REQUEST_HEADERS));
        return;
    }
    handle_request(socket, *request, QByteArrayView(head).sliced(*end));
}

void SourceServer::handle_request(QTcpSocket* socket, const HttpRequest& request,
                                  QByteArrayView rest)
{
    if (made_by_browser(request, port())) {
        answer_and_close(socket, "403 Forbidden");
        return;
    }
    // Icecast's answer to missing or wrong credentials, which source clients know how to report.
    const auto refuse_credentials = [&] {
        answer_and_close(socket, "401 Authentication Required", {}, {},
                         "WWW-Authenticate: Basic realm=\"Icecast2 Server\"\r\n");
    };
    if (request.method == "SOURCE" || request.method == "PUT") {
        if (!has_credentials(request, {"source"}, m_source_password)) {
            refuse_credentials();
            return;
        }
        // The body is read until the client hangs up, but a request that frames it in a way that
        // cannot be followed is told so now rather than misread later.
        if (declared_content_length(request) == -1) {
            answer_and_close(socket, "400 Bad Request", {}, {}, {},
                             QStringLiteral("Content-Length is not one plain number"));
            return;
        }
        const QByteArray coding = request.header("transfer-encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "chunked" && coding != "identity") {
            answer_and_close(socket, "501 Not Implemented", {}, {}, {},
                             QStringLiteral("transfer coding \"%1\" not supported")
                                 .arg(QString::fromLatin1(coding.left(40))));
            return;
        }
        start_source(socket, request, rest);
        return;
    }
    if (request.method == "GET") {
        if (request.target.contains("/admin")) {
            if (!has_credentials(request, {"source", "admin"}, m_source_password)) {
                refuse_credentials();
                return;
            }
            if (const auto track = track_from_admin_query(request.target)) {
                answer_and_close(socket, "200 OK",
                                 "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata update "
                                 "successful</message><return>1</return></iceresponse>\n",
                                 "text/xml");
                Q_EMIT track_received(*track);
            } else {
                answer_and_close(socket, "400 Bad Request");
            }
            return;
        }
        answer_and_close(socket, "404 Not Found");
        return;
    }
    answer_and_close(socket, "405 Method Not Allowed");
}

void SourceServer::start_source(QTcpSocket* socket, const HttpRequest& request, QByteArrayView rest)
{
    // A new source replaces the old one: the DJ software reconnecting after a network hiccup
    // must not find the port blocked by its own stale connection.
    drop_source();
    m_source = socket;
    m_stream.reset();
    m_chunked.reset();
    if (request.header("transfer-encoding").toLower().contains("chunked"))
        m_chunked.emplace();

    // Icecast confirms a source that asked to wait for it with "100 Continue" and any other with
    // "200 OK"; either way the client then streams until it hangs up.
    if (request.header("expect").toLower() == "100-continue")
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    else
        socket->write("HTTP/1.0 200 OK\r\n\r\n");

    connect(socket, &QTcpSocket::readyRead, this, &SourceServer::read_source);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (m_source == socket) {
            m_source = nullptr;
            m_stream.reset();
            Q_EMIT source_disconnected();
        }
    });
    Q_EMIT source_connected(QString::fromUtf8(request.target),
                            QString::fromUtf8(request.header("user-agent")));
    consume_body(rest);
    if (m_source == socket && socket->bytesAvailable() > 0)
        read_source();
}

void SourceServer::read_source()
{
    while (m_source && m_source->bytesAvailable() > 0) {
        const QByteArray bytes = m_source->read(SOCKET_BUFFER_BYTES);
        if (bytes.isEmpty())
            break;
        consume_body(bytes);
    }
}

void SourceServer::consume_body(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    QByteArray decoded;
    if (m_chunked) {
        decoded = m_chunked->feed(bytes);
        bytes = decoded;
    }
    for (const TrackInfo& track : m_stream.feed(bytes))
        Q_EMIT track_received(track);
    if (m_chunked && m_chunked->failed()) {
        // Nothing after a broken frame can be told apart from the audio; the source client sees
        // the connection close and reconnects, which starts a clean body.
        Q_EMIT source_failed(m_chunked->error());
        drop_source();
    } else if (m_chunked && m_chunked->finished()) {
        drop_source(); // the client ended its body: this broadcast is over
    }
}

void SourceServer::drop_source()
{
    if (!m_source)
        return;
    QTcpSocket* old = m_source;
    m_source = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
    m_stream.reset();
    Q_EMIT source_disconnected();
}

void SourceServer::answer_and_close(QTcpSocket* socket, const QByteArray& status,
                                    const QByteArray& body, const QByteArray& type,
                                    const QByteArray& extra_headers, const QString& reason)
{
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QByteArray response = "HTTP/1.0 " + status + "\r\n" + extra_headers;
    if (!type.isEmpty())
        response += "Content-Type: " + type + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    socket->disconnectFromHost();
    if (!status.startsWith("200"))
        Q_EMIT request_refused(reason.isEmpty()
                                   ? QString::fromLatin1(status)
                                   : QString::fromLatin1(status) + u" (" + reason + u')');
}

} // namespace soravel::helper

#pragma once

#include "helper/http_request.h"
#include "helper/source_stream.h"
#include "helper/track_info.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <optional>
#include <vector>

class QTcpSocket;

namespace soravel::helper {

// Stands in for a local Icecast server towards the DJ software's broadcast: accepts one source
// client at a time (SOURCE or PUT), answers it as Icecast does so it keeps streaming, reads the Ogg
// body, and also takes admin metadata updates on separate connections. It listens on the IPv4
// loopback address only: nobody on the venue network may push titles onto the dancers' screen;
// and it asks for the source password and refuses what a browser sends, so that no web page open
// on this machine can either.
class SourceServer : public QObject {
    Q_OBJECT
public:
    // Limits on what a client can make the server hold. At most MAX_WAITING_CONNECTIONS
    // connections wait for their request head at once; when another arrives, the one that has gone
    // longest without sending anything gives way. So connections opened only to hold a place go
    // first, never the DJ software, which sends its head at once, even in several small writes; and
    // once it has sent the source password it no longer competes for a place at all. Every
    // connection must finish its head within the time and size here.
    static constexpr qsizetype MAX_HEAD_BYTES = 16 * 1024;
    static constexpr int MAX_WAITING_CONNECTIONS = 64;
    static constexpr int HEAD_TIMEOUT_MS = 10000;
    static constexpr qint64 SOCKET_BUFFER_BYTES = 64 * 1024;

    explicit SourceServer(QObject* parent = nullptr);
    ~SourceServer() override;

    // Listens on 127.0.0.1 at the port (0 picks a free one); false when that fails.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    bool address_in_use() const;
    QString error_string() const { return m_server.errorString(); }

    bool has_source() const { return !m_source.isNull(); }
    // Bytes of request heads looked at so far while waiting for them to end, for diagnostics: a
    // head that arrives a byte at a time is not searched again from its start with each byte.
    qint64 head_bytes_searched() const { return m_head_bytes_searched; }
    // Connections waiting for their request head, for diagnostics.
    int waiting_connections() const { return static_cast<int>(m_waiting.size()); }

    // The password a source client and a metadata update must send (as user "source", or "admin"
    // for a metadata update, like Icecast). Empty means the preset one.
    void set_source_password(const QByteArray& password);

Q_SIGNALS:
    void track_received(const soravel::helper::TrackInfo& track);
    void source_connected(const QString& mount, const QString& user_agent);
    void source_disconnected();
    // The source's connection was closed because its body could not be read any further; the
    // reason is for the log. source_disconnected follows.
    void source_failed(const QString& reason);
    // A connection that was refused, with the status sent back and, where there is more to say,
    // the reason in parentheses; for diagnostics.
    void request_refused(const QString& status);

private:
    // A connection whose request head is not complete yet.
    struct Waiting {
        QPointer<QTcpSocket> socket;
        QByteArray head;
        qsizetype lines_read = 0;  // the head up to here holds whole lines already looked at
        quint64 last_activity = 0; // when it connected or last sent bytes, in m_events
        bool vouched = false;      // sent credentials for the source password
    };

    void accept_connections();
    void make_room();
    void forget_waiting(QTcpSocket* socket);
    void read_head(QTcpSocket* socket);
    bool vouches(QByteArrayView line) const;
    void handle_request(QTcpSocket* socket, const HttpRequest& request, QByteArrayView rest);
    void start_source(QTcpSocket* socket, const HttpRequest& request, QByteArrayView rest);
    void read_source();
    void consume_body(QByteArrayView bytes);
    void drop_source();
    void answer_and_close(QTcpSocket* socket, const QByteArray& status, const QByteArray& body = {},
                          const QByteArray& type = {}, const QByteArray& extra_headers = {},
                          const QString& reason = {});

    QTcpServer m_server;
    QByteArray m_source_password;
    std::vector<Waiting> m_waiting;
    quint64 m_events = 0; // counts connections and reads, to tell which came last
    qint64 m_head_bytes_searched = 0;
    QPointer<QTcpSocket> m_source;
    SourceStream m_stream;
    std::optional<ChunkedDecoder> m_chunked;
};

} // namespace soravel::helper

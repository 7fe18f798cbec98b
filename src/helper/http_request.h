#pragma once

#include "helper/track_info.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace soravel::helper {

// The head of a request a source client or an admin call sends: request line and headers.
struct HttpRequest {
    QByteArray method;  // as sent, e.g. "SOURCE", "PUT", "GET"
    QByteArray target;  // path and query, e.g. "/admin/metadata?mode=updinfo&song=..."
    QByteArray version; // "HTTP/1.0", "HTTP/1.1", or "ICE/1.0" from older source clients
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case

    // The value of the first header of that name (lower case), empty when there is none.
    QByteArray header(QByteArrayView name) const;
};

// Length of the head including its terminating empty line ("\r\n\r\n", or "\n\n" from lax
// clients), or absent while the empty line has not arrived.
std::optional<qsizetype> find_head_end(QByteArrayView data);

// More header lines than any source client sends; a head with more is refused.
inline constexpr qsizetype MAX_REQUEST_HEADERS = 100;

// Parses a head (with or without its empty line); absent when the request line is not
// "METHOD TARGET VERSION" or the head has more than MAX_REQUEST_HEADERS header lines.
std::optional<HttpRequest> parse_request_head(QByteArrayView head);

// The body length a request declares: absent without a Content-Length header; -1 when the
// headers do not give one plain decimal number that fits (several that differ, a sign, other
// characters, an overflow), which leaves the body's end unknown.
std::optional<qint64> declared_content_length(const HttpRequest& request);

// The announcement of an admin metadata update, "/admin/metadata?mode=updinfo&song=ARTIST - TITLE"
// (also with "artist" and "title" instead of "song", and the older "/admin.cgi" path); "charset"
// names the encoding of the values when they are not UTF-8. Absent for any other target, for
// another mode, or when the update names nothing.
std::optional<TrackInfo> track_from_admin_query(QByteArrayView target);

// Undoes "Transfer-Encoding: chunked", which some source clients use for PUT. Chunk extensions
// are ignored; a size that is not a plain hexadecimal number or is beyond any audio write, and data
// that runs past its chunk, end the body with error() saying why: the body cannot be followed
// further, and the connection is better closed than left streaming into nothing.
class ChunkedDecoder {
public:
    static constexpr qint64 MAX_CHUNK_SIZE = 16 * 1024 * 1024;
    static constexpr qsizetype MAX_SIZE_LINE = 1024;

    // The data of the chunks these bytes complete or continue, up to the end or the failure.
    QByteArray feed(QByteArrayView bytes);
    bool failed() const { return m_state == State::Failed; }
    bool finished() const { return m_state == State::Finished; }
    // Why the body could not be read, once failed(); for the log.
    QString error() const { return m_error; }

private:
    enum class State { Size, Data, DataEnd, Finished, Failed };

    void read_size_line();
    void fail(const QString& reason);

    State m_state = State::Size;
    QByteArray m_line;
    qint64 m_remaining = 0;
    QString m_error;
};

} // namespace soravel::helper

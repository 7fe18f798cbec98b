/*
 * Reads what a source client or an admin call sends over HTTP. find_head_end tells when a head is
 * complete and parse_request_head splits it into an HttpRequest, whose lower-case header names the
 * later exact comparisons depend on. track_from_admin_query needs only the request's target.
 * ChunkedDecoder keeps its state between calls of feed, so a body may arrive in pieces of any
 * size; once it has finished or failed it takes in nothing more.
 */
#include "helper/http_request.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace soravel::helper {

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

std::optional<qsizetype> find_head_end(QByteArrayView data)
{
    const qsizetype crlf = data.indexOf(QByteArrayView("\r\n\r\n"));
    const qsizetype lf = data.indexOf(QByteArrayView("\n\n"));
    // The earlier of the two endings wins, so an "\n\n" inside a body that already arrived is not
    // mistaken for the end. For "GET / HTTP/1.0\r\n\r\n" the result is 14 + 4 = 18, the offset of
    // the first body byte.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return std::nullopt;
}

std::optional<HttpRequest> parse_request_head(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = head.indexOf('\n', start);
        // A last line without a line break runs to the end of the data; start then lands past the
        // size and ends the loop.
        if (end < 0)
            end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    if (lines.isEmpty())
        return std::nullopt;

    // simplified() trims the line and folds runs of blanks, so extra spaces do not add parts. A
    // target containing a blank gives more than three parts and is refused.
    const QList<QByteArray> parts = lines.first().toByteArray().simplified().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty())
        return std::nullopt;
    // Method and version are put in upper case; the target keeps its case, since paths and query
    // values depend on it.
    HttpRequest request{parts[0].toUpper(), parts[1], parts[2].toUpper(), {}};
    if (!request.target.startsWith('/') && !request.target.startsWith("http"))
        return std::nullopt;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty())
            break;
        if (i > MAX_REQUEST_HEADERS)
            return std::nullopt;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.first(colon).trimmed().toByteArray().toLower(),
                                line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return request;
}

std::optional<qint64> declared_content_length(const HttpRequest& request)
{
    std::optional<qint64> length;
    for (const auto& [name, value] : request.headers) {
        if (name != "content-length")
            continue;
        // Digit by digit: a number parser would take a sign, blanks or a prefix.
        qint64 parsed = 0;
        bool valid = !value.isEmpty();
        for (const char c : value) {
            // Tested before multiplying: as long as parsed is at most (max - 9) / 10, parsed * 10
            // + 9 still fits in a qint64.
            if (c < '0' || c > '9' || parsed > (std::numeric_limits<qint64>::max() - 9) / 10) {
                valid = false;
                break;
            }
            parsed = parsed * 10 + (c - '0');
        }
        // Repeated headers are accepted when their numbers agree: "10" and "010" both give 10,
        // while "10" and "11" give -1.
        if (!valid || (length && *length != parsed))
            return -1;
        length = parsed;
    }
    return length;
}

namespace {

QByteArray query_value_bytes(QByteArrayView raw)
{
    QByteArray bytes = raw.toByteArray();
    // Has to come before the percent decoding, or an encoded plus would become a blank too.
    // "A+%2B+B" gives "A + B".
    bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

QString decode_query_value(const QByteArray& bytes, const QByteArray& charset)
{
    if (!charset.isEmpty()) {
        // A charset name the decoder does not know is not an error; the value then takes the same
        // path as one without a charset.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return decode_broadcast_text(bytes);
}

} // namespace

std::optional<TrackInfo> track_from_admin_query(QByteArrayView target)
{
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return std::nullopt;
    const QByteArrayView path = target.first(question);
    // Only the end of the path is compared, so a prefix in front of it is accepted.
    if (!path.endsWith("/admin/metadata") && !path.endsWith("/admin/metadata.xsl") &&
        !path.endsWith("/admin.cgi"))
        return std::nullopt;

    // Values stay raw bytes until all pairs are read, because "charset" may come after the values
    // it applies to. A repeated key overwrites the earlier value.
    QByteArray mode, song, artist, title, charset;
    const QList<QByteArray> pairs = target.sliced(question + 1).toByteArray().split('&');
    for (const QByteArray& pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = query_value_bytes(pair.first(equals)).toLower();
        const QByteArray value = query_value_bytes(pair.sliced(equals + 1));
        if (key == "mode")
            mode = value;
        else if (key == "song")
            song = value;
        else if (key == "artist")
            artist = value;
        else if (key == "title")
            title = value;
        else if (key == "charset")
            charset = value;
    }
    if (mode != "updinfo")
        return std::nullopt;
    // Either of the two is enough to set "song" aside, even when the other is empty.
    if (!artist.isEmpty() || !title.isEmpty())
        return make_track(decode_query_value(artist, charset), decode_query_value(title, charset));
    return make_track(QString(), decode_query_value(song, charset));
}

namespace {

// Bytes from the wire for a log line: printable ASCII as it is, anything else escaped, cut short.
QString excerpt(QByteArrayView bytes)
{
    constexpr qsizetype LONGEST = 40;
    QString out;
    for (const char c : bytes.first(std::min(bytes.size(), LONGEST))) {
        const auto byte = static_cast<uchar>(c);
        // Quote and backslash are escaped too, so the quoted excerpt stays unambiguous in the log.
        // A line feed shows as \x0a.
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > LONGEST)
        out += QStringLiteral("...");
    return u'"' + out + u'"';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void ChunkedDecoder::fail(const QString& reason)
{
    m_state = State::Failed;
    m_error = reason;
    m_line.clear();
}

void ChunkedDecoder::read_size_line()
{
    QByteArrayView line(m_line);
    if (line.endsWith('\r'))
        line.chop(1);
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line.truncate(semicolon); // an extension, which nobody here asked for
    line = line.trimmed();
    if (line.isEmpty()) {
        m_line.clear();
        return; // the line break that ends a chunk, when it arrives late
    }
    // Digit by digit rather than through a number parser: those take signs, prefixes and blanks,
    // and a size that overflows must be told from one that is merely large.
    qint64 size = 0;
    for (const char c : line) {
        const int digit = hex_digit(c);
        if (digit < 0) {
            // The line is a view into m_line, which fail() clears; the message is therefore built
            // first, and the line is not touched afterwards.
            fail(QStringLiteral("chunk size is not a hexadecimal number: %1").arg(excerpt(line)));
            return;
        }
        // size is at most 16777216 before each step, so the multiplication cannot overflow. "1a"
        // gives 1, then 1 * 16 + 10 = 26; "1000000" is exactly the limit and still passes.
        size = size * 16 + digit;
        if (size > MAX_CHUNK_SIZE) {
            fail(QStringLiteral("chunk size %1 is over the limit of %2 bytes")
                     .arg(excerpt(line))
                     .arg(MAX_CHUNK_SIZE));
            return;
        }
    }
    m_line.clear();
    m_remaining = size;
    // A size of 0 ends the body at once; trailer lines behind it are not read.
    m_state = size == 0 ? State::Finished : State::Data;
}

QByteArray ChunkedDecoder::feed(QByteArrayView bytes)
{
    QByteArray out;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        switch (m_state) {
        case State::Size: {
            const qsizetype end = bytes.indexOf('\n', pos);
            const qsizetype stop = end < 0 ? bytes.size() : end;
            // Counts the part kept from earlier calls, so a line trickling in is held to the same
            // limit as one that arrives whole.
            if (m_line.size() + (stop - pos) > MAX_SIZE_LINE) {
                fail(QStringLiteral("chunk size line longer than %1 bytes: %2")
                         .arg(MAX_SIZE_LINE)
                         .arg(excerpt(QByteArray(m_line + bytes.sliced(pos, stop - pos)))));
                // Leaves only the switch; the next round of the loop meets the Failed state and
                // returns.
                break;
            }
            m_line.append(bytes.sliced(pos, stop - pos));
            // Without a line break all bytes are used up and wait in m_line for the next call.
            pos = end < 0 ? bytes.size() : end + 1;
            if (end >= 0)
                read_size_line();
            break;
        }
        case State::Data: {
            // With 10 bytes remaining and 4 at hand, 4 are taken and 6 stay due for the next call.
            const qsizetype take =
                static_cast<qsizetype>(std::min<qint64>(m_remaining, bytes.size() - pos));
            out.append(bytes.sliced(pos, take));
            pos += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            break;
        }
        case State::DataEnd:
            // The "\r\n" after a chunk's data.
            if (bytes[pos] == '\n')
                m_state = State::Size;
            else if (bytes[pos] != '\r')
                fail(QStringLiteral("chunk data not followed by a line break: %1")
                         .arg(excerpt(bytes.sliced(pos))));
            ++pos;
            break;
        case State::Finished:
        case State::Failed:
            // Data decoded earlier in this call is still handed over; the remaining input is
            // dropped.
            return out;
        }
    }
    return out;
}

} // namespace soravel::helper

// What a client sends the broadcast helper: the head as the server cuts it off the stream, its
// admin metadata call, the checks on who sent it, and a chunked body after the head.
#include "fuzz_support.h"

#include "helper/http_request.h"
#include "helper/request_guard.h"

#include <cstdio>
#include <cstdlib>

int fuzz_helper_http(const uint8_t* data, size_t size)
{
    fuzz_init();
    using namespace soravel::helper;
    const QByteArray bytes = fuzz_bytes(data, size);
    const auto end = find_head_end(bytes);
    const QByteArrayView head = end ? QByteArrayView(bytes).first(*end) : QByteArrayView(bytes);
    if (const auto request = parse_request_head(head)) {
        track_from_admin_query(request->target);
        made_by_browser(*request, 8000);
        has_credentials(*request, {"source", "admin"}, DEFAULT_SOURCE_PASSWORD);
        request->header("transfer-encoding");
    }
    if (end) {
        // The decoded body must not depend on where the network cut it: once whole, once in
        // pieces whose size the body's first byte sets.
        const QByteArrayView body = QByteArrayView(bytes).sliced(*end);
        ChunkedDecoder whole;
        const QByteArray whole_out = whole.feed(body);
        ChunkedDecoder pieced;
        QByteArray pieced_out;
        const qsizetype piece = body.isEmpty() ? 1 : 1 + static_cast<quint8>(body[0]) % 16;
        for (qsizetype at = 0; at < body.size(); at += piece)
            pieced_out += pieced.feed(body.sliced(at, std::min(piece, body.size() - at)));
        if (pieced_out != whole_out || pieced.failed() != whole.failed() ||
            pieced.finished() != whole.finished()) {
            std::fprintf(stderr, "chunked body decodes differently in pieces of %lld bytes\n",
                         static_cast<long long>(piece));
            std::abort();
        }
    }
    return 0;
}

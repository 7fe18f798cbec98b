// What a client sends the broadcast helper: the head as the server cuts it off the stream, its
// admin metadata call, the checks on who sent it, and a chunked body after the head.
#include "fuzz_support.h"

#include "helper/http_request.h"
#include "helper/request_guard.h"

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
        // Fed in two pieces: the decoder must not depend on where the network cut the body.
        ChunkedDecoder decoder;
        const QByteArrayView body = QByteArrayView(bytes).sliced(*end);
        const qsizetype half = body.size() / 2;
        decoder.feed(body.first(half));
        if (!decoder.failed() && !decoder.finished())
            decoder.feed(body.sliced(half));
    }
    return 0;
}

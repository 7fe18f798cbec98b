// VirtualDJ's HTTP answer: the first line up to a NUL byte is the Content-Type header, the rest
// the body (so the corpus can carry both, and the fuzzer mutate the charset too).
#include "fuzz_support.h"

#include "soravel/listeners/virtualdj.h"

int fuzz_virtualdj_http(const uint8_t* data, size_t size)
{
    fuzz_init();
    const QByteArray bytes = fuzz_bytes(data, size);
    const qsizetype split = bytes.indexOf('\0');
    const QByteArray content_type = split < 0 ? QByteArray() : bytes.left(split);
    const QByteArray body = split < 0 ? bytes : bytes.mid(split + 1);
    fuzz_expect_errors([&] { soravel::decode_http_body(body, content_type); });
    return 0;
}

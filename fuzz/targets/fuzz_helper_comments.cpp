// One Vorbis comment header or Opus tags packet, and the track it announces.
#include "fuzz_support.h"

#include "helper/comment_header.h"

int fuzz_helper_comments(const uint8_t* data, size_t size)
{
    fuzz_init();
    using namespace soravel::helper;
    const QByteArrayView packet(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto header = soravel::helper::parse_comment_header(packet))
        track_from_comments(*header);
    return 0;
}

// A VirtualDJ history playlist, decoded the way the listener reads the file.
#include "fuzz_support.h"

#include "metadata/text_decode.h"
#include "soravel/listeners/virtualdj.h"

int fuzz_virtualdj_history(const uint8_t* data, size_t size)
{
    fuzz_init();
    fuzz_expect_errors([&] {
        const QString text = soravel::metadata::decode_dj_text(fuzz_bytes(data, size));
        if (const auto entry = soravel::last_history_entry(text))
            soravel::strip_track_number(entry->title);
    });
    return 0;
}

// Traktor's history NML, as the "nml" listener mode reads it on every change.
#include "fuzz_support.h"

#include "soravel/listeners/traktor_history.h"

int fuzz_traktor_history(const uint8_t* data, size_t size)
{
    fuzz_init();
    static const bool parser_ready = (soravel::ensure_nml_parser(), true);
    (void)parser_ready;
    fuzz_expect_errors([&] { soravel::last_nml_entry(fuzz_bytes(data, size)); });
    return 0;
}

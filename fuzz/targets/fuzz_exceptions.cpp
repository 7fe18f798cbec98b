// The curated exception table (plain or packaged), loaded and asked for each title it holds.
#include "fuzz_support.h"

#include "metadata/cascade.h"

// Writes the input to a file, loads it as an exception table and looks up the table's own keys, so
// that payloads from the input can reach both payload readers.
int fuzz_exceptions(const uint8_t* data, size_t size)
{
    fuzz_init();
    const QString path = fuzz_file(QStringLiteral("exceptions.csv"), fuzz_bytes(data, size));
    fuzz_expect_errors([&] {
        using soravel::metadata::ExceptionTable;
        const ExceptionTable table = ExceptionTable::load({path});
        int asked = 0;
        // The cap bounds the work per input: a table of 100 entries gets eight lookups, an empty
        // one none.
        for (auto it = table.entries().cbegin(); it != table.entries().cend() && asked < 8;
             ++it, ++asked) {
            if (const auto entry = table.lookup(it.key())) {
                soravel::metadata::resolution_from_payload(entry->payload);
                soravel::metadata::payload_record_id(entry->payload);
            }
        }
    });
    return 0;
}

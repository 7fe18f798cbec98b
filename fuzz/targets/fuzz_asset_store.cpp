// The recordings store as the loader gets it. The first byte chooses the form: odd, the rest is
// sealed in a fresh container first, so that the fuzzer reaches the decrypted store (its SQLite
// image and rows) and not only the container's header checks; even, the rest is the file as it
// lies on disk (a container, or a plain SQLite file).
#include "fuzz_support.h"

#include "metadata/crypto.h"
#include "metadata/store.h"

int fuzz_asset_store(const uint8_t* data, size_t size)
{
    fuzz_init();
    if (size == 0)
        return 0;
    using namespace soravel::metadata;
    const QByteArray rest = fuzz_bytes(data + 1, size - 1);
    const bool seal = (data[0] & 1) != 0;
    fuzz_expect_errors([&] { maybe_decrypt(rest); });
    fuzz_expect_errors([&] {
        const QString path =
            fuzz_file(QStringLiteral("recordings.db"), seal ? encrypt(rest) : rest);
        load_records(path);
    });
    return 0;
}

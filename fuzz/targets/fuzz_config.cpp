// config.toml. What was read must also be written and read back unchanged: the application
// rewrites the file on every save, so a value that does not survive that is lost.
#include "fuzz_support.h"

#include "soravel/config.h"

#include <cstdio>
#include <cstdlib>

int fuzz_config(const uint8_t* data, size_t size)
{
    fuzz_init();
    fuzz_expect_errors([&] {
        QStringList warnings;
        const soravel::Config config =
            soravel::Config::from_toml(QString::fromUtf8(fuzz_bytes(data, size)), &warnings);
        const QString written = config.to_toml();
        QStringList again_warnings;
        try {
            const soravel::Config again = soravel::Config::from_toml(written, &again_warnings);
            if (again.to_toml() != written) {
                std::fprintf(stderr, "config changes when written and read back:\n%s\n",
                             qUtf8Printable(written));
                std::abort();
            }
        } catch (const soravel::Error& e) {
            std::fprintf(stderr, "written config does not read back: %s\n%s\n", e.what(),
                         qUtf8Printable(written));
            std::abort();
        }
    });
    return 0;
}

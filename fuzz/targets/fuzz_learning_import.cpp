// Another DJ's exported learning file, merged into a fresh user database; the same file is then
// opened as a learned-recordings store, whose reader must also cope with a damaged file.
#include "fuzz_support.h"

#include "metadata/learned.h"
#include "metadata/userdata.h"

int fuzz_learning_import(const uint8_t* data, size_t size)
{
    fuzz_init();
    using namespace soravel::metadata;
    const QString dir = fuzz_fresh_dir(QStringLiteral("learning"));
    const QByteArray bytes = fuzz_bytes(data, size);
    const QString shared = fuzz_file(QStringLiteral("shared.db"), bytes);
    fuzz_expect_errors([&] {
        UserData user(dir + QStringLiteral("/user.db"),
                      dir + QStringLiteral("/user_exceptions.csv"));
        if (user.import_(shared) > 0) {
            user.aliases();
            user.records();
        }
    });
    fuzz_expect_errors([&] {
        const LearnedDB learned(fuzz_file(QStringLiteral("learned_recordings.db"), bytes));
        learned.records();
        learned.count();
    });
    return 0;
}

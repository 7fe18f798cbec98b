// A page of the discography HTML export, read both as a work page (dates) and as a recording page.
#include "fuzz_support.h"

#include "tools/discography_importer.h"

#include <QFile>

#include <cstdlib>

int fuzz_discography(const uint8_t* data, size_t size)
{
    fuzz_init();
    using namespace soravel::tools::discography;
    const QString dir = fuzz_fresh_dir(QStringLiteral("discography"));
    const QString page = dir + QStringLiteral("/page.html");
    const QByteArray bytes = fuzz_bytes(data, size);
    {
        QFile file(page);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    fuzz_expect_errors([&] {
        const WorkDates dates = build_year_lookup(dir);
        for (const DiscographyRecording& r : parse_recording_page(page, dates))
            normalize(r.title + QLatin1Char(' ') + r.orchestra);
    });
    return 0;
}

// Traktor's "export as web page" playlist, imported into the lookup cache and asked once.
#include "fuzz_support.h"

#include "metadata/traktor/html_export.h"

#include <QRegularExpression>

int fuzz_traktor_html(const uint8_t* data, size_t size)
{
    fuzz_init();
    const QByteArray bytes = fuzz_bytes(data, size);
    const QString path = fuzz_file(QStringLiteral("export.html"), bytes);
    const QString cache = fuzz_file(QStringLiteral("traktor_cache.db"), {});
    fuzz_expect_errors([&] {
        if (soravel::metadata::import_html(path, cache) > 0) {
            const soravel::metadata::TraktorLookup lookup(cache);
            lookup.lookup(QStringLiteral("Milonga"), QString());
        }
    });
    // Location cells come from the same untrusted export.
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>([^<]*)</td>"));
    auto it = cell.globalMatch(QString::fromUtf8(bytes));
    for (int i = 0; i < 64 && it.hasNext(); ++i)
        soravel::metadata::resolve_export_location(it.next().captured(1),
                                                   QStringLiteral("/nonexistent-root/"));
    return 0;
}

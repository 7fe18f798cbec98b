// Traktor's collection.nml: the whole read and a lookup of a name the input itself holds.
#include "fuzz_support.h"

#include "metadata/traktor/collection.h"

#include <QRegularExpression>

int fuzz_traktor_collection(const uint8_t* data, size_t size)
{
    fuzz_init();
    const QByteArray bytes = fuzz_bytes(data, size);
    const QString path = fuzz_file(QStringLiteral("collection.nml"), bytes);
    fuzz_expect_errors([&] {
        const soravel::metadata::TraktorCollectionLookup lookup(path);
        // Asking for a title the file names reaches the answer-building code, not just the miss.
        static const QRegularExpression title(QStringLiteral("TITLE=\"([^\"]*)\""));
        const QRegularExpressionMatch m = title.match(QString::fromUtf8(bytes));
        lookup.lookup(m.hasMatch() ? m.captured(1) : QStringLiteral("Milonga"), QString());
        lookup.needs_reload();
    });
    return 0;
}

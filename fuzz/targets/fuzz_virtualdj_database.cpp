// VirtualDJ's database.xml, read from memory, then a lookup of a title the input itself holds.
#include "fuzz_support.h"

#include "metadata/virtualdj/database.h"

#include <QRegularExpression>

int fuzz_virtualdj_database(const uint8_t* data, size_t size)
{
    fuzz_init();
    const QByteArray bytes = fuzz_bytes(data, size);
    fuzz_expect_errors([&] {
        const auto lookup = soravel::metadata::VirtualDjLookup::from_bytes(bytes);
        static const QRegularExpression title(QStringLiteral("Title=\"([^\"]*)\""));
        const QRegularExpressionMatch m = title.match(QString::fromUtf8(bytes));
        lookup->lookup(m.hasMatch() ? m.captured(1) : QStringLiteral("Milonga"), QString());
    });
    return 0;
}

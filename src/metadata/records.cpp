/*
 * Helpers for the plain records: names of field types, derived search keys, the cortina result and
 * decimal rounding.
 */
#include "metadata/records.h"

#include "metadata/normalize.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace soravel::metadata {

namespace {

// Serves both directions of the name lookup. A new FieldType needs a row here, or its name comes
// out empty.
constexpr std::array<std::pair<FieldType, const char*>, 6> FIELD_NAMES = {{
    {FieldType::Title, "title"},
    {FieldType::Orchestra, "orchestra"},
    {FieldType::Singer, "singer"},
    {FieldType::Date, "date"},
    {FieldType::Genre, "genre"},
    {FieldType::Duration, "duration"},
}};

} // namespace

QString field_type_name(FieldType type)
{
    for (const auto& [t, name] : FIELD_NAMES)
        if (t == type)
            return QString::fromLatin1(name);
    return {};
}

std::optional<FieldType> field_type_from_name(const QString& name)
{
    for (const auto& [t, n] : FIELD_NAMES)
        if (name == QLatin1String(n))
            return t;
    return std::nullopt;
}

// Keys already filled are kept, so a caller can supply its own. Singers are joined into one key,
// and alt_title_norm is left alone.
Record make_record(Record r)
{
    if (r.title_norm.isEmpty())
        r.title_norm = normalize(r.title);
    if (r.orch_norm.isEmpty())
        r.orch_norm = normalize(r.orchestra);
    if (r.singers_norm.isEmpty())
        r.singers_norm = normalize(r.singers.join(u' '));
    return r;
}

Resolution cortina(const QString& title, const QString& orchestra)
{
    Resolution r;
    r.title = title;
    r.orchestra = orchestra;
    r.genre = QStringLiteral("cortina");
    r.is_cortina = true;
    return r;
}

double round_to(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Decide on the exact decimal expansion of the binary value, like Python's round(): format
    // with the requested digits using correctly rounded (half-to-even on exact ties) conversion.
    char buf[64];
    // With one decimal, 0.25 is an exact tie and gives 0.2, while 0.35 is stored slightly below
    // its written value and gives 0.3.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return std::strtod(buf, nullptr);
}

} // namespace soravel::metadata

/*
 * Turns a DJ database map and a file-tag map into field candidates, and merges candidates from all
 * sources into ranked values for each field. The two candidate builders read their maps through
 * the same helpers, which treat a missing, null or blank text alike, and give each candidate a
 * fixed confidence out of 100. fuse groups candidates by field and normalized value, weighs each
 * confidence by prior_of and combines the weights of a group into one reliability. The functions
 * share only constants, so they can be called in any order.
 */
#include "metadata/fusion.h"

#include "metadata/normalize.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace soravel::metadata {

namespace {

const QString DJDB = QStringLiteral("djdb");
const QString TAGS = QStringLiteral("tags");

constexpr double UNLISTED_PRIOR = 0.5;
// Below the 100 given to release_date and year: with the shipped djdb date prior of 0.8, a lone
// comment date reaches 0.64 against 0.8 for a proper one.
constexpr double COMMENT_DATE_CONFIDENCE = 80.0;

// Present means a value is there at all: a provider writes null for a field it lacks.
std::optional<QVariant> present(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !it->isValid() || it->isNull())
        return std::nullopt;
    return *it;
}

// An empty result stands for missing, null and blank alike, so callers need a single isEmpty()
// test.
QString text_of(const QVariantMap& map, const QString& key)
{
    const auto value = present(map, key);
    return value ? value->toString().trimmed() : QString();
}

// Whole number of a numeric map value: a real is cut toward zero, text must be a whole decimal
// number; anything else is not a number here.
std::optional<qint64> whole_number(const QVariant& value)
{
    switch (value.typeId()) {
    // Refused explicitly, since the default branch would convert true to 1.
    case QMetaType::Bool:
        return std::nullopt;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // Beyond +-2^63 the cut would overflow.
        if (!std::isfinite(real) || std::fabs(real) >= 9.2e18)
            return std::nullopt;
        // 215.9 gives 215 and -1.5 gives -1.
        return qint64(std::trunc(real));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        // Surrounding blanks are allowed, but the rest must be an integer: " 215 " gives 215,
        // while "215.0" gives nothing.
        const qint64 number = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default: {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    }
}

// A comment field that holds nothing but a date: a year from 1900 to 2029, optionally followed by
// up to two more numbers of at most two digits, each optionally led by "/", "-" or ".". A bare
// year is the case with both numbers empty.
bool is_comment_date(const QString& text)
{
    // Because the separators are optional, "1958-11-4", "1958/11" and "19581104" all match. "2030"
    // does not, nor does a date followed by words, as the pattern is anchored at both ends.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(?:19\d{2}|20[0-2]\d)[/.-]?\d{0,2}[/.-]?\d{0,2}$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// Only slashes change: "1958/11/04" becomes "1958-11-04", while "1958.11.04" stays as it is. The
// parameter is a copy, so the caller's text is untouched.
QString dashed_date(QString text)
{
    return text.replace(u'/', u'-');
}

// A label that map_genre cannot place yields nothing, so the callers add no genre candidate rather
// than passing on the raw label.
std::optional<QString> main_genre(const QString& label)
{
    if (label.isEmpty())
        return std::nullopt;
    const auto pair = map_genre(label);
    if (!pair || pair->genre.isEmpty())
        return std::nullopt;
    return pair->genre;
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept. Its row names must equal the source strings carried by the candidates; another
// spelling falls back to UNLISTED_PRIOR.
const PriorTable& default_priors()
{
    using enum FieldType;
    static const PriorTable table = {
        {QStringLiteral("dj"),
         {{Title, 0.9},
          {Orchestra, 0.8},
          {Singer, 0.7},
          {Date, 0.3},
          {Genre, 0.3},
          {Duration, 0.4}}},
        {QStringLiteral("path"),
         {{Title, 0.4},
          {Orchestra, 0.8},
          {Singer, 0.5},
          {Date, 0.6},
          {Genre, 0.2},
          {Duration, 0.0}}},
        {QStringLiteral("tags"),
         {{Title, 0.7},
          {Orchestra, 0.5},
          {Singer, 0.6},
          {Date, 0.8},
          {Genre, 0.8},
          {Duration, 0.9}}},
        {QStringLiteral("djdb"),
         {{Title, 0.6},
          {Orchestra, 0.5},
          {Singer, 0.5},
          {Date, 0.8},
          {Genre, 0.8},
          {Duration, 0.6}}},
    };
    return table;
}

// A listed 0.0 differs from an unlisted cell: the first gives a candidate no weight, the second
// half weight.
double prior_of(const PriorTable& priors, const QString& source, FieldType type)
{
    const auto row = priors.find(source);
    if (row == priors.end())
        return UNLISTED_PRIOR;
    const auto cell = row->second.find(type);
    return cell == row->second.end() ? UNLISTED_PRIOR : cell->second;
}

std::vector<FieldCandidate> candidates_from_djdb(const QVariantMap& meta)
{
    std::vector<FieldCandidate> out;

    if (const auto genre = main_genre(text_of(meta, QStringLiteral("genre"))))
        out.push_back({FieldType::Genre, *genre, DJDB, 100.0});

    // The year is consulted only when release_date is blank, so the two never both produce a
    // candidate.
    if (const QString release = text_of(meta, QStringLiteral("release_date")); !release.isEmpty()) {
        out.push_back({FieldType::Date, dashed_date(release), DJDB, 100.0});
    } else if (const auto year = present(meta, QStringLiteral("year"))) {
        if (const auto number = whole_number(*year))
            out.push_back({FieldType::Date, QString::number(*number), DJDB, 100.0});
    }

    if (const auto duration = present(meta, QStringLiteral("duration_s"))) {
        // Zero and negative lengths are dropped. A real is cut first, so 0.7 becomes 0 and is
        // dropped as well.
        if (const auto seconds = whole_number(*duration); seconds && *seconds > 0)
            out.push_back({FieldType::Duration, QString::number(*seconds), DJDB, 100.0});
    }

    // Both comment fields are tried, in addition to the date above; a comment with other text in
    // it adds nothing.
    for (const QString& key : {QStringLiteral("comment"), QStringLiteral("comment2")}) {
        const QString comment = text_of(meta, key);
        if (!comment.isEmpty() && is_comment_date(comment))
            out.push_back({FieldType::Date, dashed_date(comment), DJDB, COMMENT_DATE_CONFIDENCE});
    }
    return out;
}

std::vector<FieldCandidate> candidates_from_tags(const QVariantMap& tags)
{
    std::vector<FieldCandidate> out;

    if (const QString title = text_of(tags, QStringLiteral("title")); !title.isEmpty())
        out.push_back({FieldType::Title, title, TAGS, 95.0});

    // Tag writers put the orchestra in the artist field, often as "Surname, Given names".
    if (const QString artist = text_of(tags, QStringLiteral("artist")); !artist.isEmpty())
        out.push_back({FieldType::Orchestra, canonical_name(artist), TAGS, 90.0});

    if (const auto genre = main_genre(text_of(tags, QStringLiteral("genre"))))
        out.push_back({FieldType::Genre, *genre, TAGS, 100.0});

    if (const QString release = text_of(tags, QStringLiteral("release_date")); !release.isEmpty())
        out.push_back({FieldType::Date, dashed_date(release), TAGS, 100.0});

    return out;
}

// Works in two passes: the first sorts the candidates into groups, the second turns each group
// into one FieldValue. The groups point into the candidates vector, which must stay unchanged
// during the call; the returned Query holds its own values.
Query fuse(const std::vector<FieldCandidate>& candidates, const PriorTable& priors)
{
    struct Group {
        // Values that normalize to nothing are kept apart from every normalized key.
        bool raw = false;
        QString key;
        std::vector<const FieldCandidate*> members;
    };
    // Vectors rather than maps keep fields and groups in the order in which they first appear,
    // which also settles ties in the ranking below.
    std::vector<std::pair<FieldType, std::vector<Group>>> by_type;

    for (const FieldCandidate& candidate : candidates) {
        auto type_it = std::find_if(by_type.begin(), by_type.end(), [&](const auto& entry) {
            return entry.first == candidate.type;
        });
        // Inserting may move the elements, so the iterator is taken anew from insert().
        if (type_it == by_type.end())
            type_it = by_type.insert(by_type.end(), {candidate.type, {}});
        auto& groups = type_it->second;

        QString key = normalize(candidate.value);
        // A value with an empty normalized form is compared exactly as written. Otherwise all such
        // values would share the empty key and be merged.
        const bool raw = key.isEmpty();
        if (raw)
            key = candidate.value;
        auto group_it = std::find_if(groups.begin(), groups.end(),
                                     [&](const Group& g) { return g.raw == raw && g.key == key; });
        if (group_it == groups.end())
            group_it = groups.insert(groups.end(), Group{raw, std::move(key), {}});
        group_it->members.push_back(&candidate);
    }

    Query query;
    for (const auto& [type, groups] : by_type) {
        std::vector<FieldValue> values;
        values.reserve(groups.size());
        for (const Group& group : groups) {
            // Noisy-OR: the value is wrong only if every source that gave it is wrong.
            double all_wrong = 1.0;
            // Starts below zero so that even a candidate of strength 0, such as a duration from
            // "path", sets best. A group has at least one member, so best is never null after the
            // loop.
            double strongest = -1.0;
            const FieldCandidate* best = nullptr;
            QStringList sources;
            for (const FieldCandidate* member : group.members) {
                // With the shipped priors, a title from "dj" at 100 has strength 0.9 and the same
                // title from "tags" at 95 has 0.665. The group then gets 1 - 0.1 * 0.335 = 0.9665,
                // more than either alone.
                const double strength =
                    prior_of(priors, member->source, type) * member->confidence / 100.0;
                all_wrong *= 1.0 - strength;
                // The strongest member supplies the spelling that is kept; on equal strength the
                // earlier one stays.
                if (strength > strongest) {
                    strongest = strength;
                    best = member;
                }
                if (!sources.contains(member->source))
                    sources.append(member->source);
            }
            // Sorting makes the list of sources independent of the order of the candidates.
            sources.sort();
            values.push_back(FieldValue{best->value, 1.0 - all_wrong, std::move(sources)});
        }
        // Highest reliability first. The stable sort keeps equal values in order of first
        // appearance, so the same input gives the same ranking.
        std::stable_sort(
            values.begin(), values.end(),
            [](const FieldValue& a, const FieldValue& b) { return a.reliability > b.reliability; });
        query.fields.emplace_back(type, std::move(values));
    }
    return query;
}

} // namespace soravel::metadata

/*
 * Pins how scattered metadata becomes one ranked query: two extractors turn a tag map or a
 * database map into candidates, a prior table weighs a source per field, and fuse() merges
 * candidates that mean the same value. The expected numbers follow one rule: a candidate weighs
 * prior times confidence / 100, and a merged value gets 1 minus the product of (1 - weight) over
 * its members. The first tests pin extractors and priors alone, the later ones build on both, so a
 * changed default prior or confidence also shifts reliabilities expected further down.
 */
#include "metadata/fusion.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace soravel::metadata {

// Readable failure output for candidate lists.
void PrintTo(const FieldCandidate& c, std::ostream* os)
{
    *os << '{' << field_type_name(c.type).toStdString() << ", \"" << c.value.toStdString() << "\", "
        << c.source.toStdString() << ", " << c.confidence << '}';
}

namespace {

using enum FieldType;

// These strings are the keys under which the prior table finds a source. A spelling the table
// lacks would not fail: prior_of() would answer its 0.5 fallback and the reliabilities below would
// drift.
const QString DJ = QStringLiteral("dj");
const QString TAGS = QStringLiteral("tags");
const QString DJDB = QStringLiteral("djdb");

// Confidence is on a 0 to 100 scale, while priors and reliabilities run from 0 to 1.
FieldCandidate cand(FieldType type, const char* value, const QString& source, double confidence)
{
    return {type, QString::fromUtf8(value), source, confidence};
}

// Wraps the value as a string variant, which matters for durations: the real 191.7 is cut to 191,
// but the text "191.7" is refused.
QVariant text(const char* s)
{
    return QVariant(QString::fromUtf8(s));
}

TEST(DjdbCandidates, Fields)
{
    // The duration is checked after the cut to whole seconds, so 0.9 becomes 0 and gives no
    // candidate although it is positive. NaN needs its own row because comparisons such as "<= 0"
    // are false for it. A comment counts as a date only when the whole trimmed text is one,
    // starting with a year from 1900 to 2029, and then with confidence 80 instead of 100.
    const struct Case {
        const char* name;
        // QVariantMap sorts by key, so the order in which a row writes its entries has no effect
        // on the input.
        QVariantMap meta;
        // Order counts here. The extractor emits genre, date, duration, comment, comment2,
        // whatever the map order, and keys such as file_path and album add nothing.
        std::vector<FieldCandidate> expected;
    } cases[] = {
        {"empty map", {}, {}},
        {"release date wins over year",
         {{QStringLiteral("release_date"), text("1942/05/12")}, {QStringLiteral("year"), 1942}},
         {cand(Date, "1942-05-12", DJDB, 100)}},
        {"blank release date falls back to year",
         {{QStringLiteral("release_date"), text("  ")}, {QStringLiteral("year"), 1942}},
         {cand(Date, "1942", DJDB, 100)}},
        {"year alone", {{QStringLiteral("year"), 1938}}, {cand(Date, "1938", DJDB, 100)}},
        {"null year", {{QStringLiteral("year"), QVariant()}}, {}},
        {"release date trimmed",
         {{QStringLiteral("release_date"), text(" 1942 ")}},
         {cand(Date, "1942", DJDB, 100)}},
        {"real duration cut toward zero",
         {{QStringLiteral("duration_s"), 191.7}},
         {cand(Duration, "191", DJDB, 100)}},
        {"integer duration",
         {{QStringLiteral("duration_s"), 191}},
         {cand(Duration, "191", DJDB, 100)}},
        {"whole-number text duration",
         {{QStringLiteral("duration_s"), text(" 191 ")}},
         {cand(Duration, "191", DJDB, 100)}},
        {"zero duration", {{QStringLiteral("duration_s"), 0}}, {}},
        {"negative duration", {{QStringLiteral("duration_s"), -12}}, {}},
        {"real below one second", {{QStringLiteral("duration_s"), 0.9}}, {}},
        {"negative real cut to zero", {{QStringLiteral("duration_s"), -0.5}}, {}},
        {"non-numeric text duration", {{QStringLiteral("duration_s"), text("abc")}}, {}},
        {"fractional text duration", {{QStringLiteral("duration_s"), text("191.7")}}, {}},
        {"NaN duration",
         {{QStringLiteral("duration_s"), std::numeric_limits<double>::quiet_NaN()}},
         {}},
        {"genre mapped to main genre",
         {{QStringLiteral("genre"), text(" Vals criollo ")}},
         {cand(Genre, "vals", DJDB, 100)}},
        {"unknown genre", {{QStringLiteral("genre"), text("Jazz")}}, {}},
        {"year comment",
         {{QStringLiteral("comment"), text("1942")}},
         {cand(Date, "1942", DJDB, 80)}},
        {"comment with words", {{QStringLiteral("comment"), text("recorded 1942")}}, {}},
        {"loose date comment",
         {{QStringLiteral("comment2"), text(" 1942/5/12 ")}},
         {cand(Date, "1942-5-12", DJDB, 80)}},
        {"dotted date comment",
         {{QStringLiteral("comment"), text("1942.05")}},
         {cand(Date, "1942.05", DJDB, 80)}},
        {"year before 1900", {{QStringLiteral("comment"), text("1899")}}, {}},
        {"year after 2029", {{QStringLiteral("comment"), text("2030")}}, {}},
        {"too many date parts", {{QStringLiteral("comment"), text("1942-05-12-01")}}, {}},
        {"more than four digits after the year",
         {{QStringLiteral("comment"), text("1942-12345")}},
         {}},
        {"every field in order",
         {{QStringLiteral("comment2"), text("1942-05")},
          {QStringLiteral("comment"), text("1942")},
          {QStringLiteral("duration_s"), 180},
          {QStringLiteral("release_date"), text("1942/05/12")},
          {QStringLiteral("genre"), text("Milonga")},
          {QStringLiteral("file_path"), text("/music/a.mp3")},
          {QStringLiteral("album"), text("1942")}},
         {cand(Genre, "milonga", DJDB, 100), cand(Date, "1942-05-12", DJDB, 100),
          cand(Duration, "180", DJDB, 100), cand(Date, "1942", DJDB, 80),
          cand(Date, "1942-05", DJDB, 80)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(candidates_from_djdb(c.meta), c.expected);
    }
}

// Tag values pass through the same kind of cleaning as database values, but confidence differs by
// field: 95 for a title, 90 for an artist, 100 for genre and date. An artist written "Surname,
// Given" is turned round before it becomes an orchestra candidate.
TEST(TagCandidates, Fields)
{
    const struct Case {
        const char* name;
        QVariantMap tags;
        // An empty list means the tag was blank or could not be mapped; no candidate with an empty
        // value is expected in its place.
        std::vector<FieldCandidate> expected;
    } cases[] = {
        {"empty map", {}, {}},
        {"blank values",
         {{QStringLiteral("title"), text(" ")}, {QStringLiteral("artist"), text("")}},
         {}},
        {"title trimmed",
         {{QStringLiteral("title"), text("  Poema ")}},
         {cand(Title, "Poema", TAGS, 95)}},
        {"artist read as orchestra",
         {{QStringLiteral("artist"), text("Modelo, Juan")}},
         {cand(Orchestra, "Juan Modelo", TAGS, 90)}},
        {"unknown genre", {{QStringLiteral("genre"), text("Jazz")}}, {}},
        {"genre mapped",
         {{QStringLiteral("genre"), text("Tango")}},
         {cand(Genre, "tango", TAGS, 100)}},
        {"date slashes",
         {{QStringLiteral("release_date"), text("1942/05/12")}},
         {cand(Date, "1942-05-12", TAGS, 100)}},
        {"every field in order",
         {{QStringLiteral("release_date"), text("1942")},
          {QStringLiteral("genre"), text("Vals")},
          {QStringLiteral("artist"), text("Ejemplo")},
          {QStringLiteral("title"), text("Poema")}},
         {cand(Title, "Poema", TAGS, 95), cand(Orchestra, "Ejemplo", TAGS, 90),
          cand(Genre, "vals", TAGS, 100), cand(Date, "1942", TAGS, 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(candidates_from_tags(c.tags), c.expected);
    }
}

// Separates a prior that is listed as zero from one that is not listed at all, since fuse() treats
// the two very differently.
TEST(Priors, DefaultTableAndUnlistedEntries)
{
    const PriorTable& priors = default_priors();
    EXPECT_DOUBLE_EQ(prior_of(priors, DJ, Title), 0.9);
    // A listed 0.0 must come back as 0.0. Taking zero for "absent" would raise this source to the
    // 0.5 fallback.
    EXPECT_DOUBLE_EQ(prior_of(priors, QStringLiteral("path"), Duration), 0.0);
    EXPECT_DOUBLE_EQ(prior_of(priors, TAGS, Duration), 0.9);
    EXPECT_DOUBLE_EQ(prior_of(priors, DJDB, Date), 0.8);
    EXPECT_DOUBLE_EQ(prior_of(priors, QStringLiteral("manual"), Title), 0.5);
    // The fallback also works one level down: the source is listed here, but a field missing from
    // its row still answers 0.5.
    const PriorTable partial = {{DJ, {{Title, 0.25}}}};
    EXPECT_DOUBLE_EQ(prior_of(partial, DJ, Title), 0.25);
    EXPECT_DOUBLE_EQ(prior_of(partial, DJ, Orchestra), 0.5);
}

struct Expected {
    const char* value;
    // Rows often spell this as the product itself, for example 1 - 0.335 * 0.335, where 0.335 is
    // what a tag title leaves open: 1 - 0.7 * 0.95.
    double reliability;
    // Sorted by name and free of duplicates, so "dj" precedes "djdb" and "djdb" precedes "tags"
    // whatever order the candidates came in.
    QStringList sources;
};
using ExpectedQuery = std::vector<std::pair<FieldType, std::vector<Expected>>>;

// Returns void because the ASSERT macros leave the function with a plain return. A failed size
// check therefore ends only this comparison, and the calling loop goes on with its next case.
void expect_query(const Query& actual, const ExpectedQuery& expected)
{
    // The sizes must match before the loops index both lists with the same counter; the inner size
    // check does the same for the values.
    ASSERT_EQ(actual.fields.size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
        const auto& [type, values] = actual.fields[f];
        SCOPED_TRACE(field_type_name(type).toStdString());
        EXPECT_EQ(type, expected[f].first);
        ASSERT_EQ(values.size(), expected[f].second.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(values[i].value, QString::fromUtf8(expected[f].second[i].value));
            // The products are computed in binary floating point and may differ from the written
            // decimals in the last digits, so exact equality would be too strict.
            EXPECT_NEAR(values[i].reliability, expected[f].second[i].reliability, 1e-12);
            EXPECT_EQ(values[i].sources, expected[f].second[i].sources);
        }
    }
}

// Values within a field are ranked by falling reliability, and ties keep the order of first
// appearance. Fields themselves are not ranked: they stay in the order in which they first occur.
TEST(Fuse, RanksAndMergesCandidates)
{
    const QString manual = QStringLiteral("manual");
    const struct Case {
        const char* name;
        std::vector<FieldCandidate> candidates;
        ExpectedQuery expected;
    } cases[] = {
        {"no candidates", {}, {}},
        {"one DJ title", {cand(Title, "Poema", DJ, 100)}, {{Title, {{"Poema", 0.9, {DJ}}}}}},
        {"title confirmed by the tags",
         {cand(Title, "Poema", DJ, 100), cand(Title, "Poema", TAGS, 95)},
         {{Title, {{"Poema", 0.9665, {DJ, TAGS}}}}}},
        {"date from tags and database",
         {cand(Date, "1942-05-12", TAGS, 100), cand(Date, "1942-05-12", DJDB, 100)},
         {{Date, {{"1942-05-12", 0.96, {DJDB, TAGS}}}}}},
        {"accent and case variants take the strongest spelling",
         {cand(Orchestra, "juan modelo", DJ, 50), cand(Orchestra, "Juan Módelo", TAGS, 90)},
         {{Orchestra, {{"Juan Módelo", 1 - 0.6 * 0.55, {DJ, TAGS}}}}}},
        {"first member wins on equal strength",
         {cand(Title, "POEMA", TAGS, 95), cand(Title, "Poema", TAGS, 95)},
         {{Title, {{"POEMA", 1 - 0.335 * 0.335, {TAGS}}}}}},
        {"year and full date are different values",
         {cand(Date, "1942-05-12", DJDB, 80), cand(Date, "1942", TAGS, 100)},
         {{Date, {{"1942", 0.8, {TAGS}}, {"1942-05-12", 0.64, {DJDB}}}}}},
        {"equal reliabilities keep their first appearance",
         {cand(Date, "1941", DJDB, 100), cand(Date, "1942", TAGS, 100)},
         {{Date, {{"1941", 0.8, {DJDB}}, {"1942", 0.8, {TAGS}}}}}},
        {"sources listed once, sorted",
         {cand(Title, "Poema", TAGS, 95), cand(Title, "Poema", DJ, 100),
          cand(Title, "poema", DJ, 100)},
         {{Title, {{"Poema", 1 - 0.335 * 0.1 * 0.1, {DJ, TAGS}}}}}},
        {"fields keep their first appearance",
         {cand(Date, "1942", TAGS, 100), cand(Title, "Poema", DJ, 100),
          cand(Date, "1942", DJ, 100)},
         {{Date, {{"1942", 1 - 0.2 * 0.7, {DJ, TAGS}}}}, {Title, {{"Poema", 0.9, {DJ}}}}}},
        {"unlisted source trusted half",
         {cand(Title, "Poema", manual, 100)},
         {{Title, {{"Poema", 0.5, {manual}}}}}},
        {"untrusted source still listed",
         {cand(Duration, "180", QStringLiteral("path"), 100)},
         {{Duration, {{"180", 0.0, {QStringLiteral("path")}}}}}},
        {"values without words group by their raw text",
         {cand(Title, "!!!", DJ, 100), cand(Title, "???", DJ, 100), cand(Title, "!!!", TAGS, 100)},
         {{Title, {{"!!!", 1 - 0.1 * 0.3, {DJ, TAGS}}, {"???", 0.9, {DJ}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_query(fuse(c.candidates), c.expected);
    }
}

TEST(Fuse, UsesTheGivenPriorTable)
{
    // Leaves Singer out on purpose: a table passed by the caller is not topped up from the
    // defaults, so that field falls back to 0.5.
    const PriorTable priors = {{DJ, {{Title, 0.5}}}, {TAGS, {{Title, 1.0}}}};
    const Query q = fuse({cand(Title, "Poema", DJ, 100), cand(Title, "Milonga triste", TAGS, 40),
                          cand(Singer, "Ana", DJ, 100)},
                         priors);
    // The title order follows from prior times confidence: 0.5 * 1.0 = 0.5 comes before 1.0 * 0.4
    // = 0.4, although the tags have the higher prior.
    expect_query(q, {{Title, {{"Poema", 0.5, {DJ}}, {"Milonga triste", 0.4, {TAGS}}}},
                     {Singer, {{"Ana", 0.5, {DJ}}}}});
}

TEST(Fuse, EndToEndFromSources)
{
    // The shapes the providers hand over, fused with a typed DJ title.
    std::vector<FieldCandidate> all = {cand(Title, "Poema", DJ, 100)};
    for (const auto& c : candidates_from_tags({{QStringLiteral("title"), text("POEMA")},
                                               {QStringLiteral("release_date"), text("1935")}}))
        all.push_back(c);
    // The comment's date does not replace the year: both become Date candidates, at confidence 80
    // and 100.
    for (const auto& c : candidates_from_djdb(
             {{QStringLiteral("year"), 1935}, {QStringLiteral("comment"), text("1935/11/20")}}))
        all.push_back(c);
    // The year is named by both sources and reaches 1 - 0.2 * 0.2 = 0.96, while the full date
    // stands alone at 0.8 * 0.8 = 0.64. The title keeps the DJ's spelling because 0.9 outweighs
    // the 0.665 of the tags.
    expect_query(fuse(all), {{Title, {{"Poema", 0.9665, {DJ, TAGS}}}},
                             {Date, {{"1935", 0.96, {DJDB, TAGS}}, {"1935-11-20", 0.64, {DJDB}}}}});
}

} // namespace
} // namespace soravel::metadata

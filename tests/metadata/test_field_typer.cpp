#include "metadata/error.h"
#include "metadata/field_typer.h"
#include "metadata/lexicon.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace soravel::metadata {
inline void PrintTo(FieldType type, std::ostream* os)
{
    *os << field_type_name(type).toStdString();
}
} // namespace soravel::metadata

namespace {

using T = FieldType;

// Built as the shipped tables are loaded: titles forgive reordering but not a missing part,
// orchestras and singers forgive a missing part (a bare surname).
std::map<QString, Lexicon> fixture_lexicons()
{
    std::map<QString, Lexicon> lexicons;
    lexicons.emplace(u"title"_s,
                     Lexicon({u"Título"_s, u"Bahía Blanca"_s, u"La Yumba"_s, u"Pensalo Bien"_s,
                              u"Corazón de Oro"_s, u"Poema"_s, u"Gallo Ciego"_s, u"Modelo"_s},
                             Scorer::TokenSortRatio));
    lexicons.emplace(u"orchestra"_s,
                     Lexicon({u"Carlos Di Sarli"_s, u"Juan D'Arienzo"_s, u"Osvaldo Pugliese"_s,
                              u"Francisco Canaro"_s, u"Orquesta Ejemplo"_s, u"Roberto Firpo"_s},
                             Scorer::TokenSetRatio));
    lexicons.emplace(u"singer"_s,
                     Lexicon({u"Juan Modelo"_s, u"Pedro Ejemplo"_s, u"Alberto Echagüe"_s,
                              u"Roberto Maida"_s, u"Roberto Rufino"_s, u"Charlo"_s,
                              u"Ernesto Famá"_s, u"Roberto Ray"_s, u"Francisco Fiorentino"_s},
                             Scorer::TokenSetRatio));
    return lexicons;
}

// Stands for "whatever the title lexicon scores this value": a fallback title's confidence.
constexpr double TITLE_SCORE = -1.0;

struct Expected {
    FieldType type;
    QString value;
    double confidence = 100.0;
};

std::string show(const std::vector<FieldCandidate>& candidates)
{
    std::string out = "[";
    for (const FieldCandidate& c : candidates)
        out += " " + field_type_name(c.type).toStdString() + "='" + c.value.toStdString() + "' (" +
               std::to_string(c.confidence) + ", " + c.source.toStdString() + ")";
    return out + " ]";
}

class FieldTyperTest : public ::testing::Test {
protected:
    std::map<QString, Lexicon> lexicons = fixture_lexicons();
    FieldTyper typer{lexicons};

    void expect_typed(const QString& text, const std::vector<Expected>& expected,
                      const QString& source = u"dj"_s) const
    {
        SCOPED_TRACE("input '" + text.toStdString() + "'");
        const std::vector<FieldCandidate> actual = typer.type_string(text, source);
        ASSERT_EQ(actual.size(), expected.size()) << show(actual);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Expected& e = expected[i];
            const double confidence =
                e.confidence == TITLE_SCORE ? lexicons.at(u"title"_s).score(e.value) : e.confidence;
            EXPECT_EQ(actual[i].type, e.type) << "#" << i << " of " << show(actual);
            EXPECT_EQ(actual[i].value, e.value) << "#" << i << " of " << show(actual);
            EXPECT_NEAR(actual[i].confidence, confidence, 1e-3)
                << "#" << i << " of " << show(actual);
            EXPECT_EQ(actual[i].source, source) << "#" << i << " of " << show(actual);
        }
    }
};

struct Case {
    const char16_t* text;
    std::vector<Expected> expected;
};

} // namespace

TEST(FieldTyper, NeedsTitleOrchestraAndSingerLexicons)
{
    for (const QString& missing : {u"title"_s, u"orchestra"_s, u"singer"_s}) {
        SCOPED_TRACE(missing.toStdString());
        std::map<QString, Lexicon> lexicons = fixture_lexicons();
        lexicons.erase(missing);
        EXPECT_THROW(FieldTyper{lexicons}, soravel::Error);
    }
    const auto lexicons = fixture_lexicons();
    const FieldTyper typer(lexicons);
    EXPECT_EQ(typer.commit_threshold(), 85.0);
    EXPECT_EQ(typer.singer_capacity(), 4);
}

// One chunk at a time: what its shape or its lexicon match makes of it.
TEST_F(FieldTyperTest, TypesOneChunk)
{
    const Case cases[] = {
        // Nothing left once the separators are gone.
        {u"", {}},
        {u"   ", {}},
        {u" - ", {}},
        {u"- – —", {}},
        {u"-", {}},
        // A dangling separator does not stick to its neighbour.
        {u" - Poema", {{T::Title, u"Poema"_s}}},
        {u"Poema –", {{T::Title, u"Poema"_s}}},
        // Durations: seconds ≥ 60 is no duration, and the chunk is judged as text.
        {u"3:15", {{T::Duration, u"195"_s}}},
        {u"1:02:03", {{T::Duration, u"3723"_s}}},
        {u"3:75", {{T::Title, u"3:75"_s, TITLE_SCORE}}},
        {u"123:15", {{T::Title, u"123:15"_s, TITLE_SCORE}}},
        // Digits of other scripts count in durations, as parse_duration reads them; years are
        // ASCII only.
        {u"٣:١٥", {{T::Duration, u"195"_s}}},
        {u"１９４２", {{T::Title, u"１９４２"_s, TITLE_SCORE}}},
        // Dates, kept as written, and year ranges with a hyphen or an en dash.
        {u"1942", {{T::Date, u"1942"_s}}},
        {u"1942-05", {{T::Date, u"1942-05"_s}}},
        {u"1942/05/12", {{T::Date, u"1942/05/12"_s}}},
        {u"1942.05.12", {{T::Date, u"1942.05.12"_s}}},
        {u"1910-1942", {{T::Date, u"1910-1942"_s}}},
        {u"1910–1942", {{T::Date, u"1910–1942"_s}}},
        {u"1910 -1942", {{T::Date, u"1910 -1942"_s}}},
        {u"1899", {{T::Title, u"1899"_s, TITLE_SCORE}}},
        {u"2030", {{T::Title, u"2030"_s, TITLE_SCORE}}},
        {u"1942-5", {{T::Title, u"1942-5"_s, TITLE_SCORE}}},
        // Genre words, qualified genre words and genre codes give the main genre.
        {u"T", {{T::Genre, u"tango"_s}}},
        {u"t", {{T::Genre, u"tango"_s}}},
        {u"V", {{T::Genre, u"vals"_s}}},
        {u"MC", {{T::Genre, u"milonga"_s}}},
        {u"FT", {{T::Genre, u"milonga"_s}}},
        {u"Tango Canción", {{T::Genre, u"tango"_s}}},
        {u"milonga inst.", {{T::Genre, u"milonga"_s}}},
        {u"Vals Criollo", {{T::Genre, u"vals"_s}}},
        {u"Fox Trot", {{T::Genre, u"milonga"_s}}},
        {u"Ambiance", {{T::Genre, u"cortina"_s}}},
        // An unknown code would map to cortina, which no code may claim.
        {u"X", {{T::Title, u"X"_s, TITLE_SCORE}}},
        {u"ZZ", {{T::Title, u"ZZ"_s, TITLE_SCORE}}},
        // Soft chunks: snapped to the lexicon's spelling, or kept when they say more.
        {u"bahia BLANCA", {{T::Title, u"Bahía Blanca"_s}}},
        {u"Bahia Blanka", {{T::Title, u"Bahía Blanca"_s, 100.0 * 22 / 24}}},
        {u"Orquesta Ejemplo Sur", {{T::Orchestra, u"Orquesta Ejemplo Sur"_s}}},
        // A bare surname known as orchestra and singer alike: the orchestra reading wins...
        {u"Ejemplo", {{T::Orchestra, u"Orquesta Ejemplo"_s}}},
        // ...unless another reading is exact.
        {u"Modelo", {{T::Title, u"Modelo"_s}}},
        // Below the threshold everywhere: only the fallback title, as written, with its score
        // (three letters shared with 'Poema').
        {u"Porta", {{T::Title, u"Porta"_s, 60.0}}},
    };
    for (const Case& c : cases)
        expect_typed(QString::fromUtf16(c.text), c.expected);
}

// Several chunks: the clearest reading is committed first and narrows down the rest.
TEST_F(FieldTyperTest, CommitsClearestChunkFirst)
{
    const Case cases[] = {
        // A hard type has nothing to compete with, so it goes first.
        {u"Título - Orquesta Ejemplo - 1942",
         {{T::Date, u"1942"_s}, {T::Title, u"Título"_s}, {T::Orchestra, u"Orquesta Ejemplo"_s}}},
        // Hard types among themselves: string order.
        {u"2:47 - 1938 - V",
         {{T::Duration, u"167"_s}, {T::Date, u"1938"_s}, {T::Genre, u"vals"_s}}},
        // A second date or genre stays in the pool and ends up as the fallback title.
        {u"1910 - 1942", {{T::Date, u"1910"_s}, {T::Title, u"1942"_s, TITLE_SCORE}}},
        {u"T - V", {{T::Genre, u"tango"_s}, {T::Title, u"V"_s, TITLE_SCORE}}},
        // The ambiguous surname waits for the clear singer chunk, whatever their order.
        {u"Ejemplo - Juan Modelo y Pedro Ejemplo",
         {{T::Singer, u"Juan Modelo"_s},
          {T::Singer, u"Pedro Ejemplo"_s},
          {T::Orchestra, u"Orquesta Ejemplo"_s}}},
        // Once the orchestra is taken, the same surname can only be the singer.
        {u"Ejemplo - Orquesta Ejemplo",
         {{T::Orchestra, u"Orquesta Ejemplo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        // The title is closed after the first one; the second exact title is left over.
        {u"Poema - La Yumba", {{T::Title, u"Poema"_s}}},
        // A weak chunk next to a committed title gives no fallback.
        {u"Poema - Porta", {{T::Title, u"Poema"_s}}},
        // Without a committed title, the best-scoring leftover is the title, ties to the first.
        // ('Porte' and 'Porta' both share three letters with 'Poema'.)
        {u"Osvaldo Pugliese - Porte - 1946 - Porta",
         {{T::Date, u"1946"_s},
          {T::Orchestra, u"Osvaldo Pugliese"_s},
          {T::Title, u"Porte"_s, 60.0}}},
    };
    for (const Case& c : cases)
        expect_typed(QString::fromUtf16(c.text), c.expected);
}

TEST_F(FieldTyperTest, SplitsSingerChunkIntoNames)
{
    // mean(100, ratio('pedro ejenplo', 'pedro ejemplo') = 24/26)
    const double misspelled = (100.0 + 100.0 * 24 / 26) / 2;
    // mean(4 × 100, score of 'juan desconocido' = 'juan' + 'modelo' vs 'juan' + 'desconocido')
    const double one_unknown = (400.0 + lexicons.at(u"singer"_s).score(u"Juan Desconocido"_s)) / 5;
    ASSERT_GE(one_unknown, 85.0);
    ASSERT_LT(lexicons.at(u"singer"_s).score(u"Juan Desconocido"_s), 85.0);

    const Case cases[] = {
        {u"Juan Modelo y Pedro Ejemplo",
         {{T::Singer, u"Juan Modelo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        {u"Juan Modelo Y Pedro Ejemplo",
         {{T::Singer, u"Juan Modelo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        {u"juan modelo con pedro ejemplo",
         {{T::Singer, u"Juan Modelo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        {u"Juan Modelo,Pedro Ejemplo",
         {{T::Singer, u"Juan Modelo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        {u"Juan Modelo | Pedro Ejemplo",
         {{T::Singer, u"Juan Modelo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        {u"Juan Modelo / Pedro Ejemplo",
         {{T::Singer, u"Juan Modelo"_s}, {T::Singer, u"Pedro Ejemplo"_s}}},
        // Every name carries the chunk's mean score; a confident name is snapped.
        {u"Juan Modelo y Pedro Ejenplo",
         {{T::Singer, u"Juan Modelo"_s, misspelled}, {T::Singer, u"Pedro Ejemplo"_s, misspelled}}},
        // Five names: all five are emitted; a weak name stays as written.
        {u"Charlo, Famá, Ray, Fiorentino, Juan Desconocido",
         {{T::Singer, u"Charlo"_s, one_unknown},
          {T::Singer, u"Ernesto Famá"_s, one_unknown},
          {T::Singer, u"Roberto Ray"_s, one_unknown},
          {T::Singer, u"Francisco Fiorentino"_s, one_unknown},
          {T::Singer, u"Juan Desconocido"_s, one_unknown}}},
        // Then the capacity is spent and a later singer chunk is not committed...
        {u"Charlo, Famá, Ray, Fiorentino, Juan Desconocido - Roberto Rufin",
         {{T::Singer, u"Charlo"_s, one_unknown},
          {T::Singer, u"Ernesto Famá"_s, one_unknown},
          {T::Singer, u"Roberto Ray"_s, one_unknown},
          {T::Singer, u"Francisco Fiorentino"_s, one_unknown},
          {T::Singer, u"Juan Desconocido"_s, one_unknown},
          {T::Title, u"Roberto Rufin"_s, TITLE_SCORE}}},
        // ...which it is below the capacity.
        {u"Charlo, Famá - Roberto Rufin",
         {{T::Singer, u"Charlo"_s},
          {T::Singer, u"Ernesto Famá"_s},
          {T::Singer, u"Roberto Rufino"_s, 100.0 * 26 / 27}}},
    };
    for (const Case& c : cases)
        expect_typed(QString::fromUtf16(c.text), c.expected);
}

// Strings as DJs name their files, in their different orders; each field found once.
TEST_F(FieldTyperTest, TypesDjStringsInAnyOrder)
{
    const Case cases[] = {
        {u"Carlos Di Sarli - Bahía Blanca - 1958",
         {{T::Title, u"Bahía Blanca"_s},
          {T::Orchestra, u"Carlos Di Sarli"_s},
          {T::Date, u"1958"_s}}},
        {u"Pensalo Bien - Juan D'Arienzo - Alberto Echagüe - 1938 - 2:47",
         {{T::Title, u"Pensalo Bien"_s},
          {T::Orchestra, u"Juan D'Arienzo"_s},
          {T::Singer, u"Alberto Echagüe"_s},
          {T::Date, u"1938"_s},
          {T::Duration, u"167"_s}}},
        {u"V - Corazón de Oro - Francisco Canaro - 1928",
         {{T::Title, u"Corazón de Oro"_s},
          {T::Orchestra, u"Francisco Canaro"_s},
          {T::Date, u"1928"_s},
          {T::Genre, u"vals"_s}}},
        {u"T - Osvaldo Pugliese - La Yumba - 3:02",
         {{T::Title, u"La Yumba"_s},
          {T::Orchestra, u"Osvaldo Pugliese"_s},
          {T::Genre, u"tango"_s},
          {T::Duration, u"182"_s}}},
        {u"Poema – Francisco Canaro – Roberto Maida – 1935",
         {{T::Title, u"Poema"_s},
          {T::Orchestra, u"Francisco Canaro"_s},
          {T::Singer, u"Roberto Maida"_s},
          {T::Date, u"1935"_s}}},
        // Surnames and misspellings are snapped to the lexicons' spellings.
        {u"D'Arienzo - Echagüe - Pensalo Bien",
         {{T::Title, u"Pensalo Bien"_s},
          {T::Orchestra, u"Juan D'Arienzo"_s},
          {T::Singer, u"Alberto Echagüe"_s}}},
        {u"Di Sarli - Bahia Blanka - 1957",
         {{T::Title, u"Bahía Blanca"_s, 100.0 * 22 / 24},
          {T::Orchestra, u"Carlos Di Sarli"_s},
          {T::Date, u"1957"_s}}},
    };
    const auto by_type = [](const auto& a, const auto& b) {
        return std::tie(a.type, a.value) < std::tie(b.type, b.value);
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE("input '" + text.toStdString() + "'");
        std::vector<FieldCandidate> actual = typer.type_string(text);
        std::vector<Expected> expected = c.expected;
        std::sort(actual.begin(), actual.end(), by_type);
        std::sort(expected.begin(), expected.end(), by_type);
        ASSERT_EQ(actual.size(), expected.size()) << show(actual);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].type, expected[i].type) << show(actual);
            EXPECT_EQ(actual[i].value, expected[i].value) << show(actual);
            EXPECT_NEAR(actual[i].confidence, expected[i].confidence, 1e-3) << show(actual);
        }
    }
}

TEST_F(FieldTyperTest, CandidatesCarryTheGivenSource)
{
    expect_typed(u"Bahía Blanca - Carlos Di Sarli - Juan Modelo y Pedro Ejemplo - 1958 - T"_s,
                 {{T::Date, u"1958"_s},
                  {T::Genre, u"tango"_s},
                  {T::Title, u"Bahía Blanca"_s},
                  {T::Orchestra, u"Carlos Di Sarli"_s},
                  {T::Singer, u"Juan Modelo"_s},
                  {T::Singer, u"Pedro Ejemplo"_s}},
                 u"tags"_s);
    expect_typed(u"2030 - Porta"_s, {{T::Title, u"Porta"_s, 60.0}}, u"tags"_s);
}

// The typer reads the lexicons it was given, so aliases learned after it was built count.
TEST_F(FieldTyperTest, SeesAliasesAddedLater)
{
    expect_typed(u"Pichuco"_s, {{T::Title, u"Pichuco"_s, TITLE_SCORE}});
    lexicons.at(u"orchestra"_s).add_alias(u"Pichuco"_s, u"Aníbal Troilo"_s);
    expect_typed(u"Pichuco"_s, {{T::Orchestra, u"Aníbal Troilo"_s}});
}

TEST_F(FieldTyperTest, AbbreviatedGivenNamesReadAsTheirNames)
{
    expect_typed(u"J. D'Arienzo - Pensalo Bien"_s,
                 {{T::Orchestra, u"Juan D'Arienzo"_s}, {T::Title, u"Pensalo Bien"_s}});
    expect_typed(u"Pensalo Bien - O. Pugliese - F. Fiorentino"_s,
                 {{T::Orchestra, u"Osvaldo Pugliese"_s},
                  {T::Singer, u"Francisco Fiorentino"_s},
                  {T::Title, u"Pensalo Bien"_s}});
}

TEST(FieldTyperChunks, ReportsWhatBecameOfEachChunk)
{
    std::map<QString, Lexicon> lexicons;
    lexicons.emplace(u"title"_s, Lexicon({u"Canaro"_s, u"Poema"_s}, Scorer::TokenSortRatio));
    lexicons.emplace(u"orchestra"_s, Lexicon({u"Francisco Canaro"_s, u"Florindo Sassone"_s},
                                             Scorer::TokenSetRatio));
    lexicons.emplace(u"singer"_s, Lexicon({u"Roberto Maida"_s}, Scorer::TokenSetRatio));
    const FieldTyper typer(lexicons);

    struct Chunk {
        const char* text;
        qsizetype start;
        std::optional<FieldType> type;
        bool fallback_title;
    };
    struct Case {
        const char* text;
        qsizetype artist_end;
        std::vector<Chunk> chunks;
        std::vector<std::pair<FieldType, const char*>> candidates;
    };
    const Case cases[] = {
        // Equally good as a title and as an orchestra: in the artist field it is the orchestra,
        // elsewhere the exact title reading wins as before.
        {"Canaro - asdkjh qwe",
         6,
         {{"Canaro", 0, T::Orchestra, false}, {"asdkjh qwe", 9, std::nullopt, true}},
         {{T::Orchestra, "Francisco Canaro"}, {T::Title, "asdkjh qwe"}}},
        {"Canaro - asdkjh qwe",
         0,
         {{"Canaro", 0, T::Title, false}, {"asdkjh qwe", 9, std::nullopt, false}},
         {{T::Title, "Canaro"}}},
        // Once the orchestra is taken elsewhere, the artist field may still hold the title.
        {"Canaro - Florindo Sassone",
         6,
         {{"Canaro", 0, T::Title, false}, {"Florindo Sassone", 9, T::Orchestra, false}},
         {{T::Orchestra, "Florindo Sassone"}, {T::Title, "Canaro"}}},
        {"  Ella Fitzgerald  -  Poema - Roberto Maida",
         17,
         {{"Ella Fitzgerald", 2, std::nullopt, false},
          {"Poema", 22, T::Title, false},
          {"Roberto Maida", 30, T::Singer, false}},
         {{T::Title, "Poema"}, {T::Singer, "Roberto Maida"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / artist to " + std::to_string(c.artist_end));
        const TypedString typed = typer.type_fields(QString::fromUtf8(c.text), u"dj"_s, c.artist_end);
        ASSERT_EQ(typed.chunks.size(), c.chunks.size());
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(typed.chunks[i].text, QString::fromUtf8(c.chunks[i].text));
            EXPECT_EQ(typed.chunks[i].start, c.chunks[i].start);
            EXPECT_EQ(typed.chunks[i].type, c.chunks[i].type);
            EXPECT_EQ(typed.chunks[i].fallback_title, c.chunks[i].fallback_title);
        }
        ASSERT_EQ(typed.candidates.size(), c.candidates.size()) << show(typed.candidates);
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            EXPECT_EQ(typed.candidates[i].type, c.candidates[i].first);
            EXPECT_EQ(typed.candidates[i].value, QString::fromUtf8(c.candidates[i].second));
        }
        // The plain form gives the same candidates as with no artist field.
        if (c.artist_end == 0) {
            EXPECT_EQ(typer.type_string(QString::fromUtf8(c.text)), typed.candidates);
        }
    }
}

#include "metadata/similarity.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace soravel::metadata;

namespace {

// Column order of the reference tables and of `soravel-cli similarity`.
constexpr std::array<Scorer, 7> ALL_SCORERS = {
    Scorer::Ratio,         Scorer::PartialRatio,          Scorer::TokenSortRatio,
    Scorer::TokenSetRatio, Scorer::PartialTokenSortRatio, Scorer::PartialTokenSetRatio,
    Scorer::WRatio,
};

QString data_path(const char* name)
{
    return QStringLiteral(SORAVEL_TEST_DATA_DIR "/fuzz/") + QString::fromLatin1(name);
}

// Rows of a TSV file without its header; every field kept, empty ones included.
std::vector<QStringList> read_rows(const char* name)
{
    std::vector<QStringList> rows;
    const QStringList lines = read_lines(data_path(name));
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows.push_back(lines[i].split(QLatin1Char('\t')));
    return rows;
}

// The reference files write scores in the shortest round-trip form, so comparing these strings
// compares the doubles exactly.
std::string shortest(double value)
{
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string format_matches(const std::vector<ScoredChoice>& matches)
{
    if (matches.empty())
        return "-";
    std::string out;
    for (const auto& m : matches) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(m.index) + ':' + shortest(m.score);
    }
    return out;
}

std::string format_match(const std::optional<ScoredChoice>& match)
{
    return match ? format_matches({*match}) : std::string("-");
}

} // namespace

TEST(SimilarityReference, EveryPairScoresExactlyAsTheReference)
{
    const auto rows = read_rows("vectors.tsv");
    ASSERT_EQ(rows.size(), 1477u);

    // The same pairs also go through a prepared choice list, which stores word forms apart.
    ChoiceSet second;
    for (const auto& row : rows)
        second.append(row.value(1));

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        ASSERT_EQ(row.size(), 9) << "row " << r;
        const QString& s1 = row[0];
        const QString& s2 = row[1];
        for (std::size_t k = 0; k < ALL_SCORERS.size(); ++k) {
            const Scorer scorer = ALL_SCORERS[k];
            SCOPED_TRACE(QStringLiteral("row %1 %2 '%3' / '%4'")
                             .arg(r + 2)
                             .arg(scorer_name(scorer), s1, s2)
                             .toStdString());
            const std::string expected = row[static_cast<qsizetype>(k) + 2].toStdString();
            EXPECT_EQ(shortest(score(scorer, s1, s2)), expected);
            EXPECT_EQ(shortest(score(scorer, s2, s1)), expected) << "not symmetric";
            CachedScorer cached(scorer, s1);
            EXPECT_EQ(shortest(cached.score(second, static_cast<qsizetype>(r))), expected);
        }
    }
}

TEST(SimilarityReference, ExtractionMatchesTheReferenceIncludingTieOrder)
{
    const QStringList choice_lines = read_lines(data_path("choices.txt"));
    ASSERT_EQ(choice_lines.size(), 326);
    const ChoiceSet choices(choice_lines);
    const auto rows = read_rows("extract.tsv");
    ASSERT_EQ(rows.size(), 720u);

    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 7);
        SCOPED_TRACE(row.join(QLatin1Char('\t')).left(160).toStdString());
        const QString& query = row[1];
        const auto scorer = scorer_from_name(row[2]);
        ASSERT_TRUE(scorer.has_value());
        const double cutoff = row[4].toDouble();
        const qsizetype limit = row[5].toLongLong();
        const std::string expected = row[6].toStdString();

        CachedScorer cached(*scorer, query);
        ChoiceSet packed = choices;
        packed.pack_for(*scorer);
        if (row[3] == QLatin1String("extractOne")) {
            EXPECT_EQ(format_match(cached.extract_one(choices, cutoff)), expected);
            EXPECT_EQ(format_matches(cached.extract(choices, 1, cutoff)), expected);
            EXPECT_EQ(format_match(cached.extract_one(packed, cutoff)), expected);
            EXPECT_EQ(format_matches(cached.extract(packed, 1, cutoff)), expected);
        } else {
            ASSERT_EQ(row[3], QLatin1String("extract"));
            EXPECT_EQ(format_matches(cached.extract(choices, limit, cutoff)), expected);
            EXPECT_EQ(format_matches(cached.extract(packed, limit, cutoff)), expected);
            // The unbounded list starts with the same choices.
            auto all = extract(query, choices, *scorer, -1, cutoff);
            all.resize(std::min<std::size_t>(all.size(), static_cast<std::size_t>(limit)));
            EXPECT_EQ(format_matches(all), expected);
        }
    }
}

TEST(Similarity, EdgeCases)
{
    struct Case {
        const char* s1;
        const char* s2;
        Scorer scorer;
        double cutoff;
        double expected;
    };
    const Case cases[] = {
        // Two empty strings are equal for the plain scorers, but have no words to compare.
        {"", "", Scorer::Ratio, 0, 100},
        {"", "", Scorer::PartialRatio, 0, 100},
        {"", "", Scorer::TokenSortRatio, 0, 100},
        {"", "", Scorer::PartialTokenSortRatio, 0, 100},
        {"", "", Scorer::TokenSetRatio, 0, 0},
        {"", "", Scorer::PartialTokenSetRatio, 0, 0},
        {"", "", Scorer::WRatio, 0, 0},
        {"", "a", Scorer::Ratio, 0, 0},
        {"", "a", Scorer::PartialRatio, 0, 0},
        {"a", "", Scorer::TokenSortRatio, 0, 0},
        // Only separators: no words on either side.
        {"   ", " ", Scorer::TokenSetRatio, 0, 0},
        // A character outside the BMP is one character: 1 − 1/5, not 1 − 1/7 (UTF-16 units).
        {"a\U0001D531", "a\U0001D531b", Scorer::Ratio, 0, 80},
        {"\U0002000B", "x\U0002000Bx", Scorer::PartialRatio, 0, 100},
        {"\U0001D531", "t", Scorer::Ratio, 0, 0},
        // Words split on any Unicode space, sorted by code point.
        {"b\u3000a", "a\tb", Scorer::TokenSortRatio, 0, 100},
        // A score exactly at the cutoff is kept; just below it, it is 0.
        {"abcd", "abce", Scorer::Ratio, 75, 75},
        {"abcd", "abce", Scorer::Ratio, 75.000001, 0},
        {"la cumparsita", "cumparsita", Scorer::TokenSetRatio, 100, 100},
        {"la cumparsita", "la cumparsita", Scorer::Ratio, 100.5, 0},
        {"la cumparsita", "la cumparsita", Scorer::WRatio, 100.5, 0},
        {"la cumparsita", "cumparsita la", Scorer::WRatio, 96, 0},
        {"la cumparsita", "cumparsita la", Scorer::WRatio, 95, 95},
    };
    for (const Case& c : cases) {
        const QString s1 = QString::fromUtf8(c.s1);
        const QString s2 = QString::fromUtf8(c.s2);
        SCOPED_TRACE(QStringLiteral("%1 '%2' / '%3' cutoff %4")
                         .arg(scorer_name(c.scorer), s1, s2)
                         .arg(c.cutoff)
                         .toStdString());
        EXPECT_DOUBLE_EQ(score(c.scorer, s1, s2, c.cutoff), c.expected);
        EXPECT_DOUBLE_EQ(score(c.scorer, s2, s1, c.cutoff), c.expected);
    }
}

TEST(Similarity, CodePointsJoinSurrogatePairsOnly)
{
    EXPECT_EQ(to_code_points(QString::fromUtf8("a\U0001D531\u00f1")), U"a\U0001D531\u00f1");
    const QChar lone[] = {QChar(0xD800), QChar(u'x')};
    EXPECT_EQ(to_code_points(QStringView(lone, 2)), std::u32string({0xD800, U'x'}));
}

TEST(Similarity, ScorerNamesRoundTrip)
{
    for (Scorer scorer : ALL_SCORERS) {
        EXPECT_EQ(scorer_from_name(scorer_name(scorer)), scorer);
        const QString a = QStringLiteral("milonga sentimental");
        const QString b = QStringLiteral("sentimental milonga de");
        EXPECT_EQ(scorer_function(scorer)(a, b, 0.0), score(scorer, a, b));
    }
    EXPECT_EQ(scorer_name(Scorer::WRatio), QStringLiteral("WRatio"));
    EXPECT_FALSE(scorer_from_name(u"wratio").has_value());
}

// One prepared query scores a long run of choices of every shape (long, short, non-BMP, repeated
// words): its reused scratch space must never leak one choice into the next.
TEST(Similarity, CachedScorerMatchesFreshScoringOverManyChoices)
{
    QStringList choices;
    for (const auto& row : read_rows("vectors.tsv")) {
        choices << row.value(0) << row.value(1);
    }
    ASSERT_FALSE(choices.isEmpty());
    const ChoiceSet set(choices);
    const QString queries[] = {
        QStringLiteral("la cumparsita"),
        QStringLiteral("a"),
        QString::fromUtf8("poema \U0002000B \u00f1andu poema"),
        QStringLiteral("orquesta tipica francisco canaro con ernesto fama y roberto maida en "
                       "un tango de guardia vieja"),
    };
    for (const QString& query : queries) {
        for (Scorer scorer : ALL_SCORERS) {
            SCOPED_TRACE(QString(scorer_name(scorer) + QLatin1Char(' ') + query).toStdString());
            CachedScorer cached(scorer, query);
            for (qsizetype i = 0; i < choices.size(); i += 3) {
                const double pairwise = score(scorer, query, choices[i]);
                ASSERT_EQ(shortest(cached.score(set, i)), shortest(pairwise))
                    << choices[i].toStdString();
                ASSERT_EQ(shortest(cached.score(choices[i])), shortest(pairwise));
            }
        }
    }
}

// ratio of strings of every makeup against the plain dynamic programme: characters below 256,
// from 256 up, surrogate pairs and lone surrogates, lengths on both sides of one machine word, in
// both orders and one call after another (a call must leave nothing behind for the next).
TEST(Similarity, RatioAgreesWithTheDynamicProgramme)
{
    const auto lcs = [](const std::u32string& a, const std::u32string& b) {
        std::vector<std::size_t> row(b.size() + 1, 0);
        for (char32_t ca : a) {
            std::size_t diagonal = 0;
            for (std::size_t j = 0; j < b.size(); ++j) {
                const std::size_t above = row[j + 1];
                row[j + 1] = ca == b[j] ? diagonal + 1 : std::max(above, row[j]);
                diagonal = above;
            }
        }
        return row.back();
    };
    const auto expected_ratio = [&lcs](const QString& a, const QString& b) {
        const std::u32string ca = to_code_points(a);
        const std::u32string cb = to_code_points(b);
        const std::size_t lensum = ca.size() + cb.size();
        if (lensum == 0)
            return 100.0;
        const std::size_t distance = lensum - 2 * lcs(ca, cb);
        return (1.0 - static_cast<double>(distance) / static_cast<double>(lensum)) * 100;
    };

    struct Alphabet {
        const char* name;
        std::vector<char16_t> units;
        bool pairs; // a high surrogate drawn is followed by a low one
    };
    const Alphabet alphabets[] = {
        {"ascii", {u'a', u'b', u'c', u' ', u'z'}, false},
        {"latin-1", {u'a', u'n', 0x00F1, 0x00E9, 0x00FF}, false},
        {"greek and cjk", {u'a', 0x03B1, 0x03B2, 0x4E2D, 0xFFFF}, false},
        {"surrogate pairs", {u'a', u'b', 0xD835, 0xD840}, true},
        {"lone surrogates", {u'a', 0xDC00, 0xDBFF, 0x0100}, false},
    };
    std::mt19937 random(1861);
    const auto draw = [&random](const Alphabet& alphabet, int length) {
        QString out;
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.units.size() - 1);
        for (int i = 0; i < length; ++i) {
            const char16_t unit = alphabet.units[pick(random)];
            out += QChar(unit);
            if (alphabet.pairs && QChar::isHighSurrogate(unit))
                out += QChar(static_cast<char16_t>(0xDC00 + i % 3));
        }
        return out;
    };
    const int lengths[] = {0, 1, 2, 13, 31, 62, 63, 64, 65, 66, 100};

    for (const Alphabet& first : alphabets) {
        for (const Alphabet& second : alphabets) {
            for (int n : lengths) {
                for (int m : lengths) {
                    const QString a = draw(first, n);
                    const QString b = draw(second, m);
                    SCOPED_TRACE(
                        QStringLiteral("%1/%2 '%3' / '%4'")
                            .arg(QLatin1String(first.name), QLatin1String(second.name), a, b)
                            .toStdString());
                    const double expected = expected_ratio(a, b);
                    ASSERT_EQ(shortest(ratio(a, b)), shortest(expected));
                    ASSERT_EQ(shortest(ratio(b, a)), shortest(expected));
                    CachedScorer cached(Scorer::Ratio, a);
                    ASSERT_EQ(shortest(cached.score(b)), shortest(expected));
                    // A cutoff at the score sits on the edge of the rounding: both ways of
                    // scoring must fall on the same side of it.
                    ASSERT_EQ(shortest(ratio(a, b, expected)), shortest(cached.score(b, expected)));
                    ASSERT_EQ(ratio(a, b, expected + 1e-6), 0.0);
                }
            }
        }
    }
}

TEST(Similarity, ExtractionTieRules)
{
    ChoiceSet choices(QStringList{QStringLiteral("zz"), QStringLiteral("b a"),
                                  QStringLiteral("a b"), QStringLiteral("a b c"),
                                  QStringLiteral("a b")});
    CachedScorer sorter(Scorer::TokenSortRatio, QStringLiteral("a b"));

    // Equal best scores: the earliest wins.
    EXPECT_EQ(sorter.extract_one(choices), (ScoredChoice{1, 100.0}));
    // Top-N: highest first, ties in choice order, zero scores kept at cutoff 0.
    const auto all = sorter.extract(choices, -1);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].index, 1);
    EXPECT_EQ(all[1].index, 2);
    EXPECT_EQ(all[2].index, 4);
    EXPECT_EQ(all[3].index, 3);
    EXPECT_EQ(all[4], (ScoredChoice{0, 0.0}));
    EXPECT_EQ(sorter.extract(choices, 2), (std::vector<ScoredChoice>{{1, 100.0}, {2, 100.0}}));
    EXPECT_TRUE(sorter.extract(choices, 0).empty());
    EXPECT_EQ(sorter.extract(choices, 10, 90.0).size(), 3u);

    // Every choice scoring 0: cutoff 0 still yields the first choice, any higher cutoff nothing.
    CachedScorer stranger(Scorer::TokenSortRatio, QStringLiteral("qqq"));
    EXPECT_EQ(stranger.extract_one(choices), (ScoredChoice{0, 0.0}));
    EXPECT_FALSE(stranger.extract_one(choices, 1.0).has_value());
    EXPECT_FALSE(stranger.extract_one(ChoiceSet()).has_value());
    EXPECT_TRUE(stranger.extract(ChoiceSet(), 5).empty());

    // Appended choices (learned aliases) join later scans; earlier indices are unchanged.
    CachedScorer alias(Scorer::TokenSetRatio, QStringLiteral("pugliese"));
    const double before = alias.extract_one(choices)->score;
    choices.append(QStringLiteral("osvaldo pugliese"));
    EXPECT_LT(before, 100.0);
    EXPECT_EQ(alias.extract_one(choices), (ScoredChoice{5, 100.0}));
    EXPECT_EQ(choices.at(5), QStringLiteral("osvaldo pugliese"));
    EXPECT_EQ(choices.at(1), QStringLiteral("b a"));
}

// The best score so far lets a scan skip choices that cannot beat it; that must never change
// what the scan returns, for any scorer and any position of the best choices.
TEST(Similarity, PruningNeverChangesTheResult)
{
    const QStringList choice_lines = read_lines(data_path("choices.txt"));
    const ChoiceSet choices(choice_lines);
    QStringList queries;
    for (const auto& row : read_rows("extract.tsv"))
        if (!queries.contains(row.value(1)))
            queries << row.value(1);
    ASSERT_EQ(queries.size(), 40);

    for (Scorer scorer : ALL_SCORERS) {
        for (const QString& query : queries) {
            SCOPED_TRACE(QString(scorer_name(scorer) + QLatin1Char(' ') + query).toStdString());
            std::vector<ScoredChoice> exhaustive;
            for (qsizetype i = 0; i < choice_lines.size(); ++i)
                exhaustive.push_back({i, score(scorer, query, choice_lines[i])});
            std::stable_sort(
                exhaustive.begin(), exhaustive.end(),
                [](const ScoredChoice& a, const ScoredChoice& b) { return a.score > b.score; });
            CachedScorer cached(scorer, query);
            exhaustive.resize(20);
            EXPECT_EQ(format_matches(cached.extract(choices, 20)), format_matches(exhaustive));
            EXPECT_EQ(format_match(cached.extract_one(choices)), format_matches({exhaustive[0]}));
        }
    }
}

// A packed set compares the query with many choices at once; whatever the lengths (one lane,
// a wide lane, or too long for either), characters outside the Basic Multilingual Plane, ties
// and choices appended after packing, every scan must return what the choice-by-choice scan
// returns, to the last bit of every score.
TEST(Similarity, PackedScansReturnWhatChoiceByChoiceScansReturn)
{
    std::mt19937 random(20261215);
    const std::array<QString, 7> pieces = {
        QStringLiteral("a"), QStringLiteral("b"),  QStringLiteral("c"),          QStringLiteral(" "),
        QStringLiteral("é"), QStringLiteral("ab"), QString::fromUcs4(U"🎵", 1),
    };
    const auto text = [&](int max_pieces) {
        QString out;
        const int count = std::uniform_int_distribution<int>(0, max_pieces)(random);
        for (int i = 0; i < count; ++i)
            out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        return out;
    };

    for (const Scorer scorer : {Scorer::Ratio, Scorer::TokenSortRatio}) {
        SCOPED_TRACE(scorer_name(scorer).toStdString());
        ChoiceSet plain;
        ChoiceSet packed;
        const auto add = [&](const QString& choice) {
            plain.append(choice);
            packed.append(choice);
        };
        for (int i = 0; i < 150; ++i)
            add(text(70));
        packed.pack_for(scorer);
        ASSERT_NE(packed.packed_for(scorer), nullptr);
        EXPECT_EQ(plain.packed_for(scorer), nullptr);
        for (int i = 0; i < 150; ++i)
            add(i % 10 == 0 ? plain.at(i) : text(70));
        const auto* layout = packed.packed_for(scorer);
        ASSERT_FALSE(layout->long_patterns().empty()) << "no choice beyond the widest lane";

        for (int q = 0; q < 150; ++q) {
            const QString query = q % 15 == 0 ? plain.at(q) : text(q % 5 == 0 ? 70 : 25);
            SCOPED_TRACE(query.toStdString());
            CachedScorer cached(scorer, query);
            for (const double cutoff : {0.0, 40.0, 75.5, 100.0, 100.5}) {
                EXPECT_EQ(format_match(cached.extract_one(packed, cutoff)),
                          format_match(cached.extract_one(plain, cutoff)))
                    << "cutoff " << cutoff;
                for (const qsizetype limit : {qsizetype(1), qsizetype(7), plain.size() - 1})
                    EXPECT_EQ(format_matches(cached.extract(packed, limit, cutoff)),
                              format_matches(cached.extract(plain, limit, cutoff)))
                        << "cutoff " << cutoff << " limit " << limit;
            }
        }
    }
}

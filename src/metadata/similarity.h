#pragma once

#include "metadata/similarity_detail.h"
#include "metadata/similarity_packed.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fuzzy similarity scores (0–100) with the exact arithmetic of the RapidFuzz scorers, so that
// scores and the order of equal-looking scores agree with that library to the last bit. Strings are
// compared as given (no case folding, no trimming); lengths count Unicode code points, so a
// character outside the Basic Multilingual Plane is one character. Callers pass normalised text.
//
// Every scorer takes an optional score_cutoff: a score below it is returned as 0, a score at or
// above it is returned exactly. The free functions are safe to call from several threads.
namespace soravel::metadata {

// Scorer selector for callers that pick the similarity at run time (lexicons, the match engine).
// The names are those of the RapidFuzz functions: WRatio is `wratio` below.
enum class Scorer {
    Ratio,
    PartialRatio,
    TokenSortRatio,
    TokenSetRatio,
    PartialTokenSortRatio,
    PartialTokenSetRatio,
    WRatio,
};

// Normalised Indel similarity: 100 × (1 − (n + m − 2·LCS) / (n + m)).
double ratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);
// Best ratio of the shorter string against every window of the longer one.
double partial_ratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);
// ratio of the words sorted and joined with single spaces.
double token_sort_ratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);
// Set comparison of the words: forgives a missing part and repeated words.
double token_set_ratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);
double partial_token_sort_ratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);
double partial_token_set_ratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);
// RapidFuzz's WRatio: weighted mix of the above depending on the length ratio.
double wratio(const QString& s1, const QString& s2, double score_cutoff = 0.0);

using ScorerFunction = double (*)(const QString&, const QString&, double);

ScorerFunction scorer_function(Scorer scorer);
double score(Scorer scorer, const QString& s1, const QString& s2, double score_cutoff = 0.0);
// The RapidFuzz function name: "ratio", "partial_ratio", …, "WRatio".
QString scorer_name(Scorer scorer);
std::optional<Scorer> scorer_from_name(QStringView name);

// The string as a sequence of code points; a surrogate pair becomes one character, a lone
// surrogate stays as it is.
std::u32string to_code_points(QStringView text);

// A choice list prepared once for many scans: each choice is kept as code points together with
// its word-sorted and distinct-word forms, so a scan allocates and sorts nothing per choice.
// Choices can be appended at any time (a lexicon's learned aliases); indices never change.
class ChoiceSet {
public:
    ChoiceSet() = default;
    explicit ChoiceSet(const QStringList& choices);

    void append(const QString& choice);
    void reserve(qsizetype count);

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    QString at(qsizetype index) const;

    // Internal view used by the scorers.
    similarity_detail::TokenView view(qsizetype index) const;

    // Keeps the choices packed for scans by `scorer` as well (ratio and token_sort_ratio, which
    // compare one form of the text; other scorers are not packed): extract_one and extract with
    // that scorer then compare the query with many choices at once, with the same results. Costs
    // about four bytes per choice for every distinct character of the set, so it is meant for
    // the large sets that every lookup scans. Later appends are packed too.
    void pack_for(Scorer scorer);
    // The packed choices for `scorer`, or null.
    const similarity_detail::PackedPatterns* packed_for(Scorer scorer) const
    {
        return m_packed && m_packed_scorer == scorer ? &*m_packed : nullptr;
    }
    // The form of a choice that `scorer`'s packing holds.
    std::u32string_view packed_form(qsizetype index) const;

private:
    struct Entry {
        std::uint32_t text_offset = 0;
        std::uint32_t text_length = 0;
        std::uint32_t sorted_offset = 0;
        std::uint32_t sorted_length = 0;
        std::uint32_t set_offset = 0;
        std::uint32_t set_length = 0;
        std::uint32_t words_offset = 0;
        std::uint32_t set_word_count = 0;
        std::uint32_t word_count = 0;
    };

    std::u32string m_chars;
    std::vector<similarity_detail::Word> m_words;
    std::vector<Entry> m_entries;
    similarity_detail::Tokenizer m_tokenizer;
    std::u32string m_buffer;
    Scorer m_packed_scorer = Scorer::Ratio;
    std::optional<similarity_detail::PackedPatterns> m_packed;
};

struct ScoredChoice {
    qsizetype index = 0;
    double score = 0.0;

    friend bool operator==(const ScoredChoice&, const ScoredChoice&) = default;
};

// One query prepared for scoring many choices: its code points, sorted words and bit masks are
// computed once. Holds scratch space, so one instance serves one thread at a time.
class CachedScorer {
public:
    CachedScorer(Scorer scorer, const QString& query);

    Scorer scorer() const { return m_scorer; }

    double score(const QString& choice, double score_cutoff = 0.0);
    double score(const ChoiceSet& choices, qsizetype index, double score_cutoff = 0.0);

    // Best choice with score ≥ score_cutoff; the earliest of equal scores wins and the scan stops
    // at the first perfect score. With cutoff 0 a non-empty set always yields a choice.
    std::optional<ScoredChoice> extract_one(const ChoiceSet& choices, double score_cutoff = 0.0);
    // The `limit` best choices with score ≥ score_cutoff (zero scores included at cutoff 0),
    // highest first, equal scores in choice order. A negative limit returns every such choice.
    std::vector<ScoredChoice> extract(const ChoiceSet& choices, qsizetype limit,
                                      double score_cutoff = 0.0);

private:
    // Exact score with the cutoff's semantics; when the score is provably below `hint` the
    // work may be skipped and some value below `hint` returned instead.
    double score_view(const similarity_detail::TokenView& choice, double score_cutoff, double hint);
    // The LCS of the query's compared form with every choice of a packed set, into this
    // thread's buffer; returns the length of that form.
    std::size_t packed_lcs(const ChoiceSet& choices, const similarity_detail::PackedPatterns& packed);
    std::optional<ScoredChoice> extract_one_packed(const ChoiceSet& choices,
                                                   const similarity_detail::PackedPatterns& packed,
                                                   double score_cutoff);
    std::vector<ScoredChoice> extract_packed(const ChoiceSet& choices,
                                             const similarity_detail::PackedPatterns& packed,
                                             std::size_t limit, double score_cutoff);

    Scorer m_scorer;
    similarity_detail::Query m_query;
    similarity_detail::Scratch m_scratch;
    similarity_detail::PreparedText m_choice;
};

std::optional<ScoredChoice> extract_one(const QString& query, const ChoiceSet& choices,
                                        Scorer scorer, double score_cutoff = 0.0);
std::vector<ScoredChoice> extract(const QString& query, const ChoiceSet& choices, Scorer scorer,
                                  qsizetype limit, double score_cutoff = 0.0);

} // namespace soravel::metadata

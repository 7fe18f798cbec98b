#pragma once

#include "metadata/similarity_lcs.h"

#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Building blocks of the similarity scorers: the word forms of a string and the pairwise scorer
// bodies, written once for a prepared query against a prepared choice.
namespace soravel::metadata::similarity_detail {

// The separators RapidFuzz splits words on.
constexpr bool is_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

void append_code_points(QStringView text, std::u32string& out);

// A distinct word, as a position in its string's distinct-word form.
struct Word {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// A string with its word forms: `sorted` has every word sorted by code points and joined with
// single spaces, `set` the same without repeated words.
struct TokenView {
    std::u32string_view text;
    std::u32string_view sorted;
    std::u32string_view set;
    const Word* set_words = nullptr;
    std::size_t set_word_count = 0;
    std::size_t word_count = 0;

    std::u32string_view set_word(std::size_t i) const
    {
        return set.substr(set_words[i].offset, set_words[i].length);
    }
};

// Splits and sorts words; keeps its buffer between calls.
class Tokenizer {
public:
    // Words of `text` sorted by code points, repeats kept; valid until the next call.
    const std::vector<std::u32string_view>& sorted_words(std::u32string_view text);

private:
    std::vector<std::u32string_view> m_words;
};

// Appends the words joined with single spaces; with `distinct`, repeats are skipped and their
// positions recorded in `positions` (relative to the start of what is appended).
void join_words(const std::vector<std::u32string_view>& words, bool distinct, std::u32string& out,
                std::vector<Word>* positions);
bool has_repeats(const std::vector<std::u32string_view>& sorted_words);

// An owned string with its word forms, reassignable without reallocating. Without `words` the
// word forms are left empty, for scorers that compare the text only.
class PreparedText {
public:
    void assign(QStringView text, bool words = true);
    TokenView view() const;

private:
    void rebuild(bool words);

    std::u32string m_text;
    std::u32string m_sorted;
    std::u32string m_set;
    std::vector<Word> m_set_words;
    std::size_t m_word_count = 0;
    bool m_repeats = false;
    Tokenizer m_tokenizer;
};

// A query with the bit masks its scorer needs (forward and reversed, of the text and of the two
// word forms).
struct Query {
    TokenView view() const { return prepared.view(); }

    PreparedText prepared;
    BitMasks text;
    BitMasks text_reversed;
    BitMasks sorted;
    BitMasks sorted_reversed;
    BitMasks set;
    BitMasks set_reversed;
};

// Per-scan working storage, so that scoring a choice allocates nothing once warmed up.
struct Scratch {
    LcsRow row;
    BitMasks needle;
    BitMasks needle_reversed;
    BitMasks pattern;
    std::u32string diff_ab;
    std::u32string diff_ba;
};

// Flags for which masks a query must carry.
enum MaskNeed : unsigned {
    NEED_TEXT = 1,
    NEED_TEXT_REVERSED = 2,
    NEED_SORTED = 4,
    NEED_SORTED_REVERSED = 8,
    NEED_SET = 16,
    NEED_SET_REVERSED = 32,
};
void prepare_query(Query& query, QStringView text, unsigned needs);
// The scorers that look at words (everything but ratio and partial_ratio).
constexpr bool needs_words(unsigned needs)
{
    return (needs & ~unsigned{NEED_TEXT | NEED_TEXT_REVERSED}) != 0;
}

// ratio's arithmetic: the normalised similarity is what meets the cutoff, then it is scaled.
inline double indel_score(std::size_t distance, std::size_t lensum, double score_cutoff)
{
    const double similarity =
        lensum == 0 ? 1.0 : 1.0 - static_cast<double>(distance) / static_cast<double>(lensum);
    return similarity >= score_cutoff / 100 ? similarity * 100 : 0.0;
}

// Pairwise scorer bodies (query side with masks, choice side as a view). `hint`: the caller only
// cares about scores ≥ hint, so a score provably below it may be replaced by 0.
double ratio(const Query& q, const TokenView& c, double score_cutoff, double hint);
double partial_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff);
double token_sort_ratio(const Query& q, const TokenView& c, double score_cutoff, double hint);
double token_set_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff,
                       double hint);
double partial_token_sort_ratio(const Query& q, const TokenView& c, Scratch& s,
                                double score_cutoff);
double partial_token_set_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff);
double wratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff, double hint);

} // namespace soravel::metadata::similarity_detail

/*
 * Turns text into the forms the scorers compare and computes the scores from them. A string
 * becomes code points, then sorted words, then a joined sorted form and a joined distinct-word
 * form; prepare_query adds bit masks for the query side. The public scorers at the end take such a
 * query and a TokenView of the choice and combine a few shared parts: a plain ratio, a best-window
 * comparison and a merge of the two word lists. The merge depends on both lists being sorted and
 * free of duplicates. The Scratch passed along is overwritten by each comparison that needs it.
 */
#include "metadata/similarity_detail.h"

#include <algorithm>
#include <cmath>

namespace soravel::metadata::similarity_detail {

void append_code_points(QStringView text, std::u32string& out)
{
    // Written through a pointer into room made beforehand: appending one character at a time
    // checks the capacity on every one.
    const std::size_t base = out.size();
    // One slot per UTF-16 unit is enough, since no unit yields more than one code point. The write
    // pointer is taken after the resize, which may move the buffer.
    const auto n = static_cast<std::size_t>(text.size());
    out.resize(base + n);
    const char16_t* in = text.utf16();
    char32_t* next = out.data() + base;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t unit = in[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end is copied as it is. The units D83C DFB5 become the single character 1F3B5.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            *next++ = static_cast<char32_t>(QChar::surrogateToUcs4(unit, in[i + 1]));
            ++i;
        } else {
            *next++ = static_cast<char32_t>(unit);
        }
    }
    // Cuts off the slots left over from surrogate pairs: "a" followed by one pair takes 3 slots
    // and keeps 2.
    out.resize(static_cast<std::size_t>(next - out.data()));
}

// The words are views into `text`, and the list is the tokenizer's own, so a result is good until
// the text changes or the next call. Runs of spaces produce no empty words: " b  a " gives "a",
// "b".
const std::vector<std::u32string_view>& Tokenizer::sorted_words(std::u32string_view text)
{
    m_words.clear();
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_space(text[i])) {
            if (in_word)
                m_words.push_back(text.substr(start, i - start));
            in_word = false;
        } else if (!in_word) {
            start = i;
            in_word = true;
        }
    }
    // A word that runs to the end of the text has no space after it to close it.
    if (in_word)
        m_words.push_back(text.substr(start));
    // Sorted by code point value. has_repeats and join_words rely on equal words being neighbours,
    // and the merges in decompose and join_differences rely on the order itself.
    std::sort(m_words.begin(), m_words.end());
    return m_words;
}

bool has_repeats(const std::vector<std::u32string_view>& sorted_words)
{
    return std::adjacent_find(sorted_words.begin(), sorted_words.end()) != sorted_words.end();
}

void join_words(const std::vector<std::u32string_view>& words, bool distinct, std::u32string& out,
                std::vector<Word>* positions)
{
    // `out` may already hold other text, as it does for a ChoiceSet, so separators and positions
    // are reckoned from here. The distinct form of "a", "a", "bc" is "a bc" with positions (0, 1)
    // and (2, 2).
    const std::size_t base = out.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (distinct && i > 0 && words[i] == words[i - 1])
            continue;
        if (out.size() > base)
            out.push_back(U' ');
        // Recorded after the separator is written, so that the offset points at the word's first
        // character.
        if (positions)
            positions->push_back({static_cast<std::uint32_t>(out.size() - base),
                                  static_cast<std::uint32_t>(words[i].size())});
        out.append(words[i]);
    }
}

void PreparedText::assign(QStringView text, bool words)
{
    m_text.clear();
    append_code_points(text, m_text);
    rebuild(words);
}

void PreparedText::rebuild(bool with_words)
{
    // Without words the sorted and set forms are reported as empty. m_set may keep old content,
    // but view does not read it while m_repeats is false.
    if (!with_words) {
        m_word_count = 0;
        m_repeats = false;
        m_sorted.clear();
        m_set_words.clear();
        return;
    }
    const auto& words = m_tokenizer.sorted_words(m_text);
    m_word_count = words.size();
    m_repeats = has_repeats(words);
    m_sorted.clear();
    m_set.clear();
    m_set_words.clear();
    // The second string is built only when a word repeats. Otherwise the sorted form serves as the
    // set form too, and the word positions refer to it.
    if (m_repeats) {
        join_words(words, false, m_sorted, nullptr);
        join_words(words, true, m_set, &m_set_words);
    } else {
        join_words(words, true, m_sorted, &m_set_words);
    }
}

TokenView PreparedText::view() const
{
    // The views refer to this object's own buffers, so they end with the next assign.
    TokenView v;
    v.text = m_text;
    v.sorted = m_sorted;
    v.set = m_repeats ? std::u32string_view(m_set) : std::u32string_view(m_sorted);
    v.set_words = m_set_words.data();
    v.set_word_count = m_set_words.size();
    v.word_count = m_word_count;
    return v;
}

void prepare_query(Query& query, QStringView text, unsigned needs)
{
    // This has to come first: the masks are built from views of the prepared forms. Masks not
    // asked for keep their earlier content, so a scorer may read only what `needs` named.
    query.prepared.assign(text, needs_words(needs));
    const TokenView v = query.view();
    if (needs & NEED_TEXT)
        query.text.assign(v.text);
    if (needs & NEED_TEXT_REVERSED)
        query.text_reversed.assign_reversed(v.text);
    if (needs & NEED_SORTED)
        query.sorted.assign(v.sorted);
    if (needs & NEED_SORTED_REVERSED)
        query.sorted_reversed.assign_reversed(v.sorted);
    if (needs & NEED_SET)
        query.set.assign(v.set);
    if (needs & NEED_SET_REVERSED)
        query.set_reversed.assign_reversed(v.set);
}

namespace {

// The set scorers' arithmetic, directly on the 0–100 scale; it can differ from ratio's in the
// last bit, which decides the order of equal-looking scores.
double set_distance_score(std::size_t distance, std::size_t lensum)
{
    // A distance of 2 over a length sum of 8 gives 100 - 200 / 8 = 75. Two empty sides count as
    // equal, which also avoids dividing by zero.
    return lensum > 0 ? 100.0 - 100.0 * static_cast<double>(distance) / static_cast<double>(lensum)
                      : 100.0;
}

double set_distance_score(std::size_t distance, std::size_t lensum, double score_cutoff)
{
    const double score = set_distance_score(distance, lensum);
    return score >= score_cutoff ? score : 0.0;
}

// a_masks must have been built from `a`. A positive hint allows a return of 0 without computing
// the LCS: lengths 2 and 10 can reach at most 400 / 12 = 33.3, so a hint of 50 ends the work at
// once.
double ratio_of(std::u32string_view a, const BitMasks& a_masks, std::u32string_view b,
                double score_cutoff, double hint)
{
    const std::size_t lensum = a.size() + b.size();
    // Length bound: the score cannot pass 200·min(n, m) / (n + m). Tested without a division (this
    // runs once per choice of a scan), with a margin far above rounding.
    if (hint > 0.0 && 200.0 * static_cast<double>(std::min(a.size(), b.size())) <
                          (hint - 1e-9) * static_cast<double>(lensum))
        return 0.0;
    const std::size_t common = lcs(a_masks, b);
    return indel_score(lensum - 2 * common, lensum, score_cutoff);
}

double partial_of(std::u32string_view a, const BitMasks& a_forward, const BitMasks& a_reversed,
                  std::u32string_view b, Scratch& s, double score_cutoff, double floor = 0.0)
{
    if (score_cutoff > 100)
        return 0.0;
    // Two empty strings match perfectly, while a single empty one matches nothing.
    if (a.empty() || b.empty())
        return a.size() == b.size() ? 100.0 : 0.0;
    // The shorter string is the one slid along the other. When that is `a`, ties included, its
    // masks are already there.
    if (a.size() <= b.size())
        return partial_ratio_needle(a, a_forward, a_reversed, b, score_cutoff, floor, s.row);
    // The choice is the shorter side here, so its masks are built on the spot in the scratch
    // space, once per comparison.
    s.needle.assign(b);
    s.needle_reversed.assign_reversed(b);
    return partial_ratio_needle(b, s.needle, s.needle_reversed, a, score_cutoff, floor, s.row);
}

// Distinct words of a against those of b: counts and joined lengths of the intersection and the
// two differences. Both word lists are sorted, so one merge pass gives what RapidFuzz's
// decomposition gives.
struct Decomposition {
    // Lengths count code points and, once decompose returns, include the single spaces between the
    // joined words.
    std::size_t sect_count = 0;
    std::size_t ab_count = 0;
    std::size_t ba_count = 0;
    std::size_t sect_length = 0;
    std::size_t ab_length = 0;
    std::size_t ba_length = 0;
};

// For "abba gold live" against "abba gold remix" the intersection has 2 words and length 9, and
// the differences have one word each, with lengths 4 and 5.
Decomposition decompose(const TokenView& a, const TokenView& b)
{
    Decomposition d;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.set_word_count && j < b.set_word_count) {
        const std::u32string_view wa = a.set_word(i);
        const std::u32string_view wb = b.set_word(j);
        // The smaller word cannot turn up later in the other sorted list, so it belongs to the
        // difference and only its side moves on.
        const int order = wa.compare(wb);
        if (order == 0) {
            ++d.sect_count;
            d.sect_length += wa.size();
            ++i;
            ++j;
        } else if (order < 0) {
            ++d.ab_count;
            d.ab_length += wa.size();
            ++i;
        } else {
            ++d.ba_count;
            d.ba_length += wb.size();
            ++j;
        }
    }
    for (; i < a.set_word_count; ++i) {
        ++d.ab_count;
        d.ab_length += a.set_words[i].length;
    }
    for (; j < b.set_word_count; ++j) {
        ++d.ba_count;
        d.ba_length += b.set_words[j].length;
    }
    // n words joined need n - 1 spaces. The test for zero keeps the unsigned subtraction from
    // wrapping round.
    const auto spaces = [](std::size_t count) { return count > 0 ? count - 1 : 0; };
    d.sect_length += spaces(d.sect_count);
    d.ab_length += spaces(d.ab_count);
    d.ba_length += spaces(d.ba_count);
    return d;
}

// Walks the lists just as decompose does but writes the words out, so the two strings have exactly
// the lengths ab_length and ba_length. The outputs must not be buffers that either view points
// into.
void join_differences(const TokenView& a, const TokenView& b, std::u32string& ab,
                      std::u32string& ba)
{
    ab.clear();
    ba.clear();
    const auto add = [](std::u32string& out, std::u32string_view word) {
        if (!out.empty())
            out.push_back(U' ');
        out.append(word);
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.set_word_count && j < b.set_word_count) {
        const std::u32string_view wa = a.set_word(i);
        const std::u32string_view wb = b.set_word(j);
        const int order = wa.compare(wb);
        if (order == 0) {
            ++i;
            ++j;
        } else if (order < 0) {
            add(ab, wa);
            ++i;
        } else {
            add(ba, wb);
            ++j;
        }
    }
    for (; i < a.set_word_count; ++i)
        add(ab, a.set_word(i));
    for (; j < b.set_word_count; ++j)
        add(ba, b.set_word(j));
}

// The set part shared by token_set_ratio and WRatio's token ratio: the differences compared with
// each other, and intersection+difference against the intersection alone. `result` enters as the
// best score so far.
double set_scores(const Query& q, const TokenView& qv, const TokenView& c, Scratch& s,
                  const Decomposition& d, double score_cutoff, double hint, double result)
{
    // In the example of decompose the intersection is 9 long, `sp` adds its trailing space, and
    // the two combined strings measure 14 and 15. Both callers have already returned 100 when
    // words are shared and one difference is empty, so a counted space does separate two parts.
    const std::size_t sect = d.sect_length;
    const std::size_t sp = sect > 0 ? 1 : 0;
    const std::size_t sect_ab = sect + sp + d.ab_length;
    const std::size_t sect_ba = sect + sp + d.ba_length;
    const std::size_t lensum = sect_ab + sect_ba;

    if (hint > 0.0) {
        // The distance between two strings is at least the difference of their lengths. With
        // lengths 4 and 5 over a sum of 29 that allows at most 96.6; the other two terms are
        // exact. If even the largest falls short of the hint, no LCS is needed.
        const std::size_t least =
            d.ab_length > d.ba_length ? d.ab_length - d.ba_length : d.ba_length - d.ab_length;
        double bound = std::max(result, set_distance_score(least, lensum));
        if (sect > 0)
            bound = std::max({bound, set_distance_score(sp + d.ab_length, sect + sect_ab),
                              set_distance_score(sp + d.ba_length, sect + sect_ba)});
        if (bound < hint)
            return 0.0;
    }

    std::size_t common = 0;
    // With no word in common the differences are the whole distinct-word forms, so the query's
    // ready masks can be used. Otherwise the differences depend on the pair and masks are built
    // for this one.
    if (d.sect_count == 0) {
        common = lcs(q.set, c.set);
    } else {
        join_differences(qv, c, s.diff_ab, s.diff_ba);
        s.pattern.assign(s.diff_ab);
        common = lcs(s.pattern, s.diff_ba);
    }
    // The common beginning adds nothing to the distance but does count in lensum, so only the
    // differences need comparing.
    const std::size_t distance = d.ab_length + d.ba_length - 2 * common;
    // A sum of 29 with cutoff 80 gives 5.8, rounded up to 6. A distance of 6 passes this coarse
    // test, but its score of 79.3 is then set to 0 by the exact one. The cutoff must not exceed
    // 100, or a negative number would be converted to an unsigned type; the callers return early
    // for that.
    const auto cutoff_distance = static_cast<std::size_t>(
        std::ceil(static_cast<double>(lensum) * (1.0 - score_cutoff / 100.0)));
    if (distance <= cutoff_distance)
        result = std::max(result, set_distance_score(distance, lensum, score_cutoff));

    if (sect == 0)
        return result;
    // The intersection is a prefix of each combined string, so the distance is simply the length
    // of what follows it and needs no LCS.
    return std::max({result, set_distance_score(sp + d.ab_length, sect + sect_ab, score_cutoff),
                     set_distance_score(sp + d.ba_length, sect + sect_ba, score_cutoff)});
}

// token_set_ratio without its empty-input rule, as WRatio uses it: the larger of the sorted
// ratio and the set scores.
double token_ratio(const Query& q, const TokenView& qv, const TokenView& c, Scratch& s,
                   double score_cutoff, double hint)
{
    // This happens in ordinary use: wratio divides its cutoff by the weight, so a plain ratio of
    // 96 asks for 96 / 0.95 = 101.05 here, which no score can reach.
    if (score_cutoff > 100)
        return 0.0;
    const Decomposition d = decompose(qv, c);
    // The words of one side are all contained in the other, so the intersection equals that side
    // completely.
    if (d.sect_count > 0 && (d.ab_count == 0 || d.ba_count == 0))
        return 100.0;
    const double sorted = ratio_of(qv.sorted, q.sorted, c.sorted, score_cutoff, hint);
    return set_scores(q, qv, c, s, d, score_cutoff, hint, sorted);
}

double partial_token_ratio(const Query& q, const TokenView& qv, const TokenView& c, Scratch& s,
                           double score_cutoff, double floor)
{
    if (score_cutoff > 100)
        return 0.0;
    const Decomposition d = decompose(qv, c);
    // A shared word is a window that matches in full, so nothing has to be compared.
    if (d.sect_count > 0)
        return 100.0;
    const double result =
        partial_of(qv.sorted, q.sorted, q.sorted_reversed, c.sorted, s, score_cutoff, floor);
    // No word is shared at this point, so equal counts mean that neither side repeats a word. The
    // distinct-word forms are then the sorted forms, and a second comparison would give the same
    // score.
    if (qv.word_count == d.ab_count && c.word_count == d.ba_count)
        return result;
    // Without shared words the differences are the distinct-word forms.
    return std::max(result, partial_of(qv.set, q.set, q.set_reversed, c.set, s,
                                       std::max(score_cutoff, result), floor));
}

} // namespace

double ratio(const Query& q, const TokenView& c, double score_cutoff, double hint)
{
    return ratio_of(q.view().text, q.text, c.text, score_cutoff, hint);
}

double partial_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff)
{
    return partial_of(q.view().text, q.text, q.text_reversed, c.text, s, score_cutoff);
}

double token_sort_ratio(const Query& q, const TokenView& c, double score_cutoff, double hint)
{
    if (score_cutoff > 100)
        return 0.0;
    return ratio_of(q.view().sorted, q.sorted, c.sorted, score_cutoff, hint);
}

double token_set_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff,
                       double hint)
{
    if (score_cutoff > 100)
        return 0.0;
    const TokenView qv = q.view();
    // A side without words scores 0 even when both are empty, whereas set_scores would give 100
    // for two empty lists.
    if (qv.word_count == 0 || c.word_count == 0)
        return 0.0;
    const Decomposition d = decompose(qv, c);
    if (d.sect_count > 0 && (d.ab_count == 0 || d.ba_count == 0))
        return 100.0;
    // Starts from 0.0, so the sorted ratio plays no part here, unlike in token_ratio.
    return set_scores(q, qv, c, s, d, score_cutoff, hint, 0.0);
}

double partial_token_sort_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff)
{
    if (score_cutoff > 100)
        return 0.0;
    return partial_of(q.view().sorted, q.sorted, q.sorted_reversed, c.sorted, s, score_cutoff);
}

double partial_token_set_ratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff)
{
    if (score_cutoff > 100)
        return 0.0;
    const TokenView qv = q.view();
    if (qv.word_count == 0 || c.word_count == 0)
        return 0.0;
    const Decomposition d = decompose(qv, c);
    if (d.sect_count > 0)
        return 100.0;
    // Reached only without shared words, when the differences are the complete distinct-word forms
    // and the query's prepared masks fit.
    return partial_of(qv.set, q.set, q.set_reversed, c.set, s, score_cutoff);
}

// Takes the plain ratio and lets weighted parts improve on it. Similar lengths add the token ratio
// at 0.95; otherwise the best window and the partial token ratio are added with a further
// reduction. Each step raises the cutoff for the next, so a part that cannot win comes back as 0.
double wratio(const Query& q, const TokenView& c, Scratch& s, double score_cutoff, double hint)
{
    constexpr double UNBASE_SCALE = 0.95;
    if (score_cutoff > 100)
        return 0.0;
    const TokenView qv = q.view();
    const std::size_t len1 = qv.text.size();
    const std::size_t len2 = c.text.size();
    // Also keeps a zero out of the division below.
    if (len1 == 0 || len2 == 0)
        return 0.0;

    const double len_ratio = len1 > len2 ? static_cast<double>(len1) / static_cast<double>(len2)
                                         : static_cast<double>(len2) / static_cast<double>(len1);
    // Asked for without a hint, because this value feeds the cutoffs of the later steps.
    double end_ratio = ratio_of(qv.text, q.text, c.text, score_cutoff, 0.0);

    // A scaled part can matter to the caller only if its unscaled score reaches hint / scale;
    // the margin keeps rounding from dropping a part that would reach it exactly.
    const auto needed = [hint](double scale) { return hint > 0.0 ? hint / scale - 1e-9 : 0.0; };

    // Each step's cutoff is what its scaled score must reach to matter, in the order and with
    // the divisions RapidFuzz uses, so that results agree to the last bit.
    if (len_ratio < 1.5) {
        // The token part can reach 95 at most, so above that only the plain ratio is left to
        // decide.
        if (hint > 0.0 && 100.0 * UNBASE_SCALE < hint)
            return end_ratio;
        // With a plain ratio of 80 the token score has to reach 80 / 0.95 = 84.2 before weighting.
        score_cutoff = std::max(score_cutoff, end_ratio) / UNBASE_SCALE;
        return std::max(end_ratio, token_ratio(q, qv, c, s, score_cutoff, needed(UNBASE_SCALE)) *
                                       UNBASE_SCALE);
    }

    // Lengths 5 and 20 give a ratio of 4 and the weight 0.9; lengths 3 and 30 give 10 and the
    // weight 0.6.
    const double partial_scale = len_ratio <= 8.0 ? 0.9 : 0.6;
    if (hint > 0.0 && 100.0 * partial_scale < hint)
        return end_ratio;
    score_cutoff = std::max(score_cutoff, end_ratio) / partial_scale;
    end_ratio = std::max(end_ratio, partial_of(qv.text, q.text, q.text_reversed, c.text, s,
                                               score_cutoff, needed(partial_scale)) *
                                        partial_scale);
    // The last part is capped at 85.5 or 57, depending on the weight chosen above.
    if (hint > 0.0 && 100.0 * UNBASE_SCALE * partial_scale < hint)
        return end_ratio;
    // Divided by 0.95 alone although the result is weighted by partial_scale as well. This cutoff
    // is therefore looser than the final weighting, and the maximum below decides.
    score_cutoff = std::max(score_cutoff, end_ratio) / UNBASE_SCALE;
    return std::max(end_ratio, partial_token_ratio(q, qv, c, s, score_cutoff,
                                                   needed(UNBASE_SCALE * partial_scale)) *
                                   UNBASE_SCALE * partial_scale);
}

} // namespace soravel::metadata::similarity_detail

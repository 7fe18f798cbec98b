/*
 * Scores pairs of strings, or ranks a prepared list of choices against one query, by handing
 * prepared forms to the scorers in similarity_detail. A query is prepared once with the masks its
 * scorer reads; a choice comes from a PreparedText or from the shared buffers of a ChoiceSet, and
 * with_scorer binds both to the scorer picked at run time. A scan goes choice by choice with a
 * hint that lets hopeless choices be skipped, or over a packed set, where LCS lengths are fetched
 * first and ranked as fractions. Both kinds of scan must put the lower index first on ties.
 */
#include "metadata/similarity.h"

#include <algorithm>
#include <array>
#include <limits>

namespace soravel::metadata {

namespace sd = similarity_detail;

namespace {

// The result must cover every mask the scorer reads from the query. prepare_query leaves the
// others as they were, and score_pair reuses one query per thread, so a missing flag would score
// against the masks of an earlier string. The reversed masks are for the partial scorers.
unsigned masks_needed(Scorer scorer)
{
    switch (scorer) {
    case Scorer::Ratio:
        return sd::NEED_TEXT;
    case Scorer::PartialRatio:
        return sd::NEED_TEXT | sd::NEED_TEXT_REVERSED;
    case Scorer::TokenSortRatio:
        return sd::NEED_SORTED;
    case Scorer::TokenSetRatio:
        return sd::NEED_SET;
    case Scorer::PartialTokenSortRatio:
        return sd::NEED_SORTED | sd::NEED_SORTED_REVERSED;
    case Scorer::PartialTokenSetRatio:
        return sd::NEED_SET | sd::NEED_SET_REVERSED;
    // wratio picks its parts by the length ratio of each pair, which is not known while the query
    // is being prepared, so the masks of both branches are built.
    case Scorer::WRatio:
        return sd::NEED_TEXT | sd::NEED_TEXT_REVERSED | sd::NEED_SORTED | sd::NEED_SORTED_REVERSED |
               sd::NEED_SET | sd::NEED_SET_REVERSED;
    }
    return 0;
}

// Calls `body` with a callable (choice view, cutoff, hint) → score for the scorer, so that each
// scan loop is compiled once per scorer with the scorer inlined.
template <typename Body>
decltype(auto) with_scorer(Scorer scorer, const sd::Query& q, sd::Scratch& s, Body&& body)
{
    // Each case passes a lambda of its own type, so `body` is instantiated once per scorer. The
    // return type is deduced from all the returns together, so `body` must yield the same type for
    // each of them.
    switch (scorer) {
    case Scorer::Ratio:
        return body([&q](const sd::TokenView& c, double cutoff, double hint) {
            return sd::ratio(q, c, cutoff, hint);
        });
    case Scorer::PartialRatio:
        // The partial scorers take no hint. Dropping it is harmless to the result, since a hint
        // only permits a shortcut and the exact score is a valid answer too.
        return body([&q, &s](const sd::TokenView& c, double cutoff, double) {
            return sd::partial_ratio(q, c, s, cutoff);
        });
    case Scorer::TokenSortRatio:
        return body([&q](const sd::TokenView& c, double cutoff, double hint) {
            return sd::token_sort_ratio(q, c, cutoff, hint);
        });
    case Scorer::TokenSetRatio:
        return body([&q, &s](const sd::TokenView& c, double cutoff, double hint) {
            return sd::token_set_ratio(q, c, s, cutoff, hint);
        });
    case Scorer::PartialTokenSortRatio:
        return body([&q, &s](const sd::TokenView& c, double cutoff, double) {
            return sd::partial_token_sort_ratio(q, c, s, cutoff);
        });
    case Scorer::PartialTokenSetRatio:
        return body([&q, &s](const sd::TokenView& c, double cutoff, double) {
            return sd::partial_token_set_ratio(q, c, s, cutoff);
        });
    case Scorer::WRatio:
        break;
    }
    return body([&q, &s](const sd::TokenView& c, double cutoff, double hint) {
        return sd::wratio(q, c, s, cutoff, hint);
    });
}

// The returned view borrows the text's storage and must not outlive it.
std::u16string_view utf16(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

// s1 takes the role of the query and s2 that of the choice, as in a scan. The hint of 0.0 turns
// the skipping off, so the score is exact whenever it reaches the cutoff.
double score_pair(Scorer scorer, const QString& s1, const QString& s2, double score_cutoff)
{

    // Pairwise callers (the match engine scoring its pool) call this often; reusing one set of
    // buffers per thread keeps a call free of allocations once warmed up.
    thread_local sd::Query query;
    thread_local sd::Scratch scratch;
    thread_local sd::PreparedText choice;
    sd::prepare_query(query, s1, masks_needed(scorer));
    choice.assign(s2, sd::needs_words(masks_needed(scorer)));
    // The view points into the buffers of `choice`, so it holds only until the next assign on this
    // thread.
    const sd::TokenView view = choice.view();
    return with_scorer(scorer, query, scratch,
                       [&](auto&& scorer_body) { return scorer_body(view, score_cutoff, 0.0); });
}

struct ScorerInfo {
    Scorer scorer;
    const char* name;
    ScorerFunction function;
};

// The order matters at the end: info falls back to the last entry. Default arguments are not part
// of a function pointer's type, so calls through `function` must pass the cutoff explicitly.
constexpr std::array<ScorerInfo, 7> SCORERS = {{
    {Scorer::Ratio, "ratio", &ratio},
    {Scorer::PartialRatio, "partial_ratio", &partial_ratio},
    {Scorer::TokenSortRatio, "token_sort_ratio", &token_sort_ratio},
    {Scorer::TokenSetRatio, "token_set_ratio", &token_set_ratio},
    {Scorer::PartialTokenSortRatio, "partial_token_sort_ratio", &partial_token_sort_ratio},
    {Scorer::PartialTokenSetRatio, "partial_token_set_ratio", &partial_token_set_ratio},
    {Scorer::WRatio, "WRatio", &wratio},
}};

const ScorerInfo& info(Scorer scorer)
{
    for (const auto& entry : SCORERS)
        if (entry.scorer == scorer)
            return entry;
    // Reached only by a value outside the enum, which is then treated as WRatio.
    return SCORERS.back();
}

} // namespace

double ratio(const QString& s1, const QString& s2, double score_cutoff)
{
    // A ratio of short strings is one pass over the UTF-16 text, cheaper than preparing either
    // side for reuse.
    if (const auto r = sd::word_lcs(utf16(s1), utf16(s2)))
        return sd::indel_score(r->length_sum - 2 * r->common, r->length_sum, score_cutoff);
    // Pairs for which word_lcs gives no result take the general path. For those it does handle,
    // the distance is the length sum less twice the LCS: "abcd" and "abed" share 3 of 4
    // characters, so 8 - 6 = 2 and the score is 75.
    return score_pair(Scorer::Ratio, s1, s2, score_cutoff);
}

double partial_ratio(const QString& s1, const QString& s2, double score_cutoff)
{
    return score_pair(Scorer::PartialRatio, s1, s2, score_cutoff);
}

double token_sort_ratio(const QString& s1, const QString& s2, double score_cutoff)
{
    return score_pair(Scorer::TokenSortRatio, s1, s2, score_cutoff);
}

double token_set_ratio(const QString& s1, const QString& s2, double score_cutoff)
{
    return score_pair(Scorer::TokenSetRatio, s1, s2, score_cutoff);
}

double partial_token_sort_ratio(const QString& s1, const QString& s2, double score_cutoff)
{
    return score_pair(Scorer::PartialTokenSortRatio, s1, s2, score_cutoff);
}

double partial_token_set_ratio(const QString& s1, const QString& s2, double score_cutoff)
{
    return score_pair(Scorer::PartialTokenSetRatio, s1, s2, score_cutoff);
}

double wratio(const QString& s1, const QString& s2, double score_cutoff)
{
    return score_pair(Scorer::WRatio, s1, s2, score_cutoff);
}

ScorerFunction scorer_function(Scorer scorer)
{
    return info(scorer).function;
}

double score(Scorer scorer, const QString& s1, const QString& s2, double score_cutoff)
{
    // Sent through ratio so that the short-string pass is tried before anything is prepared.
    if (scorer == Scorer::Ratio)
        return ratio(s1, s2, score_cutoff);
    return score_pair(scorer, s1, s2, score_cutoff);
}

QString scorer_name(Scorer scorer)
{
    return QString::fromLatin1(info(scorer).name);
}

std::optional<Scorer> scorer_from_name(QStringView name)
{
    // The comparison is exact and case-sensitive: "WRatio" is found, "wratio" is not.
    for (const auto& entry : SCORERS)
        if (name == QLatin1String(entry.name))
            return entry.scorer;
    return std::nullopt;
}

std::u32string to_code_points(QStringView text)
{
    std::u32string out;
    // The number of UTF-16 units is an upper bound for the number of code points, as a surrogate
    // pair shrinks to one.
    out.reserve(static_cast<std::size_t>(text.size()));
    sd::append_code_points(text, out);
    return out;
}

// ---- ChoiceSet ----------------------------------------------------------------------------

ChoiceSet::ChoiceSet(const QStringList& choices)
{
    reserve(choices.size());
    for (const QString& choice : choices)
        append(choice);
}

void ChoiceSet::reserve(qsizetype count)
{
    m_entries.reserve(static_cast<std::size_t>(count));
}

// Lays the forms of a choice end to end in m_chars and records them as offsets, because growing
// that string may move it. "the the cat" is stored as the text, then "cat the the", then "cat the"
// with the word positions (0, 3) and (4, 3).
void ChoiceSet::append(const QString& choice)
{
    m_buffer.clear();
    sd::append_code_points(choice, m_buffer);
    // The words are views into m_buffer, so it must stay unchanged until the last join below.
    // Appending to m_chars in between cannot disturb them.
    const auto& words = m_tokenizer.sorted_words(m_buffer);
    const bool repeats = sd::has_repeats(words);

    Entry e;
    e.text_offset = static_cast<std::uint32_t>(m_chars.size());
    e.text_length = static_cast<std::uint32_t>(m_buffer.size());
    m_chars.append(m_buffer);

    // The word forms are stored only where they differ from what precedes them: normalised
    // titles are often already in word order and rarely repeat a word.
    e.words_offset = static_cast<std::uint32_t>(m_words.size());
    e.sorted_offset = static_cast<std::uint32_t>(m_chars.size());
    // Without repeats the sorted form is also the distinct-word form, so its word positions are
    // recorded here. With repeats they would belong to the wrong string, and the second join
    // records them instead.
    sd::join_words(words, !repeats, m_chars, repeats ? nullptr : &m_words);
    e.sorted_length = static_cast<std::uint32_t>(m_chars.size() - e.sorted_offset);
    // A text already in word order, such as "abba gold", is kept once: the copy is cut off again
    // and the sorted form points at the text. The word positions stay valid, as they count from
    // the start of the joined form and not from the start of m_chars.
    if (std::u32string_view(m_chars).substr(e.sorted_offset) == std::u32string_view(m_buffer)) {
        m_chars.resize(e.sorted_offset);
        e.sorted_offset = e.text_offset;
    }
    if (repeats) {
        e.set_offset = static_cast<std::uint32_t>(m_chars.size());
        sd::join_words(words, true, m_chars, &m_words);
        e.set_length = static_cast<std::uint32_t>(m_chars.size() - e.set_offset);
    } else {
        e.set_offset = e.sorted_offset;
        e.set_length = e.sorted_length;
    }
    // This counts distinct words, while word_count includes repeats: 2 and 3 for "the the cat".
    // The partial token scoring compares the two counts to see whether a word was repeated.
    e.set_word_count = static_cast<std::uint32_t>(m_words.size() - e.words_offset);
    e.word_count = static_cast<std::uint32_t>(words.size());
    m_entries.push_back(e);
    // The entry must already be in m_entries, since packed_form reads it back through view.
    // Packing here keeps the packed indices equal to the choice indices.
    if (m_packed)
        m_packed->append(packed_form(size() - 1));
}

void ChoiceSet::pack_for(Scorer scorer)
{
    // Asking for a scorer that has no packed form also drops an existing packing, so scans by the
    // earlier scorer return to the choice-by-choice path.
    if (scorer != Scorer::Ratio && scorer != Scorer::TokenSortRatio) {
        m_packed.reset();
        return;
    }
    if (m_packed && m_packed_scorer == scorer)
        return;
    // Set before the loop because packed_form consults it to pick the form. Changing scorers
    // rebuilds the packing from the first choice.
    m_packed_scorer = scorer;
    m_packed.emplace();
    for (qsizetype i = 0; i < size(); ++i)
        m_packed->append(packed_form(i));
}

std::u32string_view ChoiceSet::packed_form(qsizetype index) const
{
    const sd::TokenView v = view(index);
    return m_packed_scorer == Scorer::Ratio ? v.text : v.sorted;
}

// Rebuilds the string from its stored code points. The index is not checked and must lie in 0 to
// size() - 1.
QString ChoiceSet::at(qsizetype index) const
{
    const Entry& e = m_entries[static_cast<std::size_t>(index)];
    return QString::fromUcs4(m_chars.data() + e.text_offset, e.text_length);
}

// The result borrows from m_chars and m_words. A later append may move either of them, so a view
// must not be kept across one.
sd::TokenView ChoiceSet::view(qsizetype index) const
{
    const Entry& e = m_entries[static_cast<std::size_t>(index)];
    const std::u32string_view chars(m_chars);
    sd::TokenView v;
    v.text = chars.substr(e.text_offset, e.text_length);
    v.sorted = chars.substr(e.sorted_offset, e.sorted_length);
    v.set = chars.substr(e.set_offset, e.set_length);
    v.set_words = m_words.data() + e.words_offset;
    v.set_word_count = e.set_word_count;
    v.word_count = e.word_count;
    return v;
}

// ---- CachedScorer -------------------------------------------------------------------------

CachedScorer::CachedScorer(Scorer scorer, const QString& query) : m_scorer(scorer)
{
    sd::prepare_query(m_query, query, masks_needed(scorer));
}

// Shared by both score overloads. m_scratch is overwritten by the scorers that need working room,
// which is why even scoring changes the object.
double CachedScorer::score_view(const sd::TokenView& choice, double score_cutoff, double hint)
{
    return with_scorer(m_scorer, m_query, m_scratch,
                       [&](auto&& scorer) { return scorer(choice, score_cutoff, hint); });
}

double CachedScorer::score(const QString& choice, double score_cutoff)
{
    // The same masks_needed call that prepared the query decides whether the choice is split into
    // words, so both sides carry the forms the scorer compares.
    m_choice.assign(choice, sd::needs_words(masks_needed(m_scorer)));
    return score_view(m_choice.view(), score_cutoff, 0.0);
}

double CachedScorer::score(const ChoiceSet& choices, qsizetype index, double score_cutoff)
{
    return score_view(choices.view(index), score_cutoff, 0.0);
}

namespace {

// The similarity of two forms is 200 · common / length_sum (100 for two empty forms). Choices
// are ranked by that fraction with integer products; the rounded score of ratio follows the same
// order (each rounding step is monotonic and distinct fractions of such small terms lie far more
// than a rounding step apart), and equal fractions give equal scores.
struct Fraction {
    // With 64 bits the cross products in greater cannot overflow as long as both terms stay below
    // 2^32.
    std::uint64_t common = 0;
    std::uint64_t sum = 0;
};

Fraction fraction(std::uint64_t common, std::uint64_t sum)
{
    // Two empty forms count as a perfect match. 1/2 is the largest fraction possible, as the LCS
    // is at most half the length sum, and 200 · 1/2 gives 100. It also keeps a zero denominator
    // out of greater.
    return sum == 0 ? Fraction{1, 2} : Fraction{common, sum};
}

bool greater(const Fraction& a, const Fraction& b)
{
    // Cross multiplication avoids division: 3/8 beats 4/11 because 3 · 11 = 33 exceeds 4 · 8 = 32.
    // Equal fractions are not greater in either direction, which the tie rules depend on.
    return a.common * b.sum > b.common * a.sum;
}

} // namespace

// Working storage of packed scans, one set per thread: a lexicon snap makes a new scorer for
// every chunk, and buffers of a whole list's size would otherwise be allocated, faulted in and
// handed back each time.
struct PackedBuffers {
    // Holds one LCS length per choice, at the index of the choice. Scorers on the same thread
    // share it, so the values must be used before another packed scan begins.
    std::vector<std::uint32_t> lcs;
    sd::PackedScratch scratch;
};
thread_local PackedBuffers packed_buffers;

std::size_t CachedScorer::packed_lcs(const ChoiceSet& choices, const sd::PackedPatterns& packed)
{
    // This selection has to mirror ChoiceSet::packed_form. Otherwise the query's text would be
    // compared with the sorted words of the choices, or the other way round.
    const bool text = m_scorer == Scorer::Ratio;
    const sd::TokenView query = m_query.view();
    const std::u32string_view form = text ? query.text : query.sorted;
    std::vector<std::uint32_t>& common = packed_buffers.lcs;
    common.resize(packed.size());
    packed.lcs_all(form, common.data(), packed_buffers.scratch);
    const sd::BitMasks& masks = text ? m_query.text : m_query.sorted;
    // Choices listed as long patterns get their length from the ordinary LCS, one at a time, and
    // it replaces whatever their slots hold. The masks are the query's, built for the same form.
    for (const std::uint32_t index : packed.long_patterns())
        common[index] = static_cast<std::uint32_t>(sd::lcs(masks, choices.packed_form(index)));
    return form.size();
}

std::optional<ScoredChoice> CachedScorer::extract_one_packed(const ChoiceSet& choices,
                                                             const sd::PackedPatterns& packed,
                                                             double score_cutoff)
{
    const std::size_t length = packed_lcs(choices, packed);
    const std::vector<std::uint32_t>& common = packed_buffers.lcs;
    const std::size_t n = packed.size();
    // common[0] below needs at least one choice.
    if (n == 0)
        return std::nullopt;
    // The earliest of the best fractions is what a choice-by-choice scan keeps.
    std::size_t best = 0;
    Fraction best_fraction = fraction(common[0], length + packed.length(0));
    for (std::size_t i = 1; i < n; ++i) {
        const Fraction f = fraction(common[i], length + packed.length(i));
        // The strict comparison keeps the earlier choice when fractions are equal.
        if (greater(f, best_fraction)) {
            best = i;
            best_fraction = f;
        }
    }
    const std::size_t sum = length + packed.length(best);
    // Only the winner is turned into a score. This goes through indel_score, as in ratio, so the
    // value agrees with an unpacked scan to the last bit.
    const double score = sd::indel_score(sum - 2 * common[best], sum, score_cutoff);
    if (!(score >= score_cutoff))
        return std::nullopt;
    return ScoredChoice{static_cast<qsizetype>(best), score};
}

std::vector<ScoredChoice> CachedScorer::extract_packed(const ChoiceSet& choices,
                                                       const sd::PackedPatterns& packed,
                                                       std::size_t limit, double score_cutoff)
{
    const std::size_t length = packed_lcs(choices, packed);
    const std::vector<std::uint32_t>& common = packed_buffers.lcs;
    struct Kept {
        std::size_t index;
        Fraction fraction;
    };
    // Kept best first, equal fractions in choice order, as the choice-by-choice scan keeps them.
    std::vector<Kept> top;
    // Room for one extra, because a newcomer is inserted before the last entry is dropped.
    top.reserve(limit + 1);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const Fraction f = fraction(common[i], length + packed.length(i));
        // top.back() requires a limit above zero, which extract checks before coming here. With
        // limit 2 and fractions 3/8, 4/8, 3/8, the third choice only equals the last one kept and
        // is passed over.
        if (top.size() == limit && !greater(f, top.back().fraction))
            continue;
        const auto at = std::upper_bound(
            top.begin(), top.end(), f,
            [](const Fraction& value, const Kept& kept) { return greater(value, kept.fraction); });
        top.insert(at, Kept{i, f});
        // The entry dropped is the lowest fraction and, among equals, the latest choice.
        if (top.size() > limit)
            top.pop_back();
    }
    // Choices below the cutoff rank below every choice at or above it, so they can only be the
    // tail of what was kept.
    std::vector<ScoredChoice> out;
    out.reserve(top.size());
    for (const Kept& kept : top) {
        const std::size_t sum = length + packed.length(kept.index);
        const double score = sd::indel_score(sum - 2 * common[kept.index], sum, score_cutoff);
        if (!(score >= score_cutoff))
            break;
        out.push_back(ScoredChoice{static_cast<qsizetype>(kept.index), score});
    }
    return out;
}

std::optional<ScoredChoice> CachedScorer::extract_one(const ChoiceSet& choices, double score_cutoff)
{
    // A cutoff above 100 is left to the general scan, where no score can reach it and the result
    // is empty.
    if (const sd::PackedPatterns* packed = choices.packed_for(m_scorer);
        packed && score_cutoff <= 100)
        return extract_one_packed(choices, *packed, score_cutoff);
    return with_scorer(m_scorer, m_query, m_scratch, [&](auto&& scorer) {
        std::optional<ScoredChoice> best;
        const qsizetype n = choices.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Only a score above the best so far can change the result.
            const double hint = best ? best->score : score_cutoff;
            const double s = scorer(choices.view(i), score_cutoff, hint);
            // A skipped choice comes back with a value below the hint and so fails one of these
            // tests: the cutoff while nothing is kept, the best score afterwards.
            if (s >= score_cutoff && (!best || s > best->score)) {
                best = ScoredChoice{i, s};
                // Nothing scores above 100 and a later 100 would lose the tie, so the rest of the
                // list cannot matter.
                if (s == 100.0)
                    break;
            }
        }
        return best;
    });
}

std::vector<ScoredChoice> CachedScorer::extract(const ChoiceSet& choices, qsizetype limit,
                                                double score_cutoff)
{
    const qsizetype n = choices.size();
    // A negative limit, or one such as 10 on a list of 5, never pushes a choice out. Scoring
    // everything and sorting once then replaces the ordered insertion.
    const bool keep_all = limit < 0 || limit >= n;
    if (const sd::PackedPatterns* packed = choices.packed_for(m_scorer);
        packed && !keep_all && limit > 0 && score_cutoff <= 100)
        return extract_packed(choices, *packed, static_cast<std::size_t>(limit), score_cutoff);
    return with_scorer(m_scorer, m_query, m_scratch, [&](auto&& scorer) {
        std::vector<ScoredChoice> top;
        // Must come before the bounded scan, where an empty list would count as full and
        // top.back() would have nothing to refer to.
        if (limit == 0)
            return top;
        if (keep_all) {
            for (qsizetype i = 0; i < n; ++i) {
                const double s = scorer(choices.view(i), score_cutoff, 0.0);
                if (s >= score_cutoff)
                    top.push_back({i, s});
            }
            // The sort must be stable: choices were added in index order, and equal scores have to
            // stay that way.
            std::stable_sort(
                top.begin(), top.end(),
                [](const ScoredChoice& a, const ScoredChoice& b) { return a.score > b.score; });
            return top;
        }
        // The kept list stays sorted (score descending, index ascending). Choices come in index
        // order, so a newcomer enters after every kept choice of the same score, and once the
        // list is full it must beat the last one strictly.
        const auto size = static_cast<std::size_t>(limit);
        top.reserve(size + 1);
        for (qsizetype i = 0; i < n; ++i) {
            const bool full = top.size() == size;
            const double hint = full ? top.back().score : score_cutoff;
            const double s = scorer(choices.view(i), score_cutoff, hint);
            // When the list is full, a value that merely equals the last score is refused, since
            // the kept choice has the lower index. Values returned for skipped choices fall below
            // the hint and are dropped here as well.
            if (s < score_cutoff || (full && !(s > top.back().score)))
                continue;
            // Finds the first kept score below the new one. Among 90, 80, 80 a new 85 goes to
            // position 1 and a new 80 to position 3, behind its equals.
            const auto at = std::upper_bound(
                top.begin(), top.end(), s,
                [](double value, const ScoredChoice& kept) { return value > kept.score; });
            top.insert(at, ScoredChoice{i, s});
            if (top.size() > size)
                top.pop_back();
        }
        return top;
    });
}

std::optional<ScoredChoice> extract_one(const QString& query, const ChoiceSet& choices,
                                        Scorer scorer, double score_cutoff)
{
    // The query is prepared anew on each call, so repeated scans with one query are better served
    // by a CachedScorer that is kept.
    CachedScorer cached(scorer, query);
    return cached.extract_one(choices, score_cutoff);
}

std::vector<ScoredChoice> extract(const QString& query, const ChoiceSet& choices, Scorer scorer,
                                  qsizetype limit, double score_cutoff)
{
    CachedScorer cached(scorer, query);
    return cached.extract(choices, limit, score_cutoff);
}

} // namespace soravel::metadata

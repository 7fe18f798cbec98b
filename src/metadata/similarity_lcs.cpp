#include "metadata/similarity_lcs.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace soravel::metadata::similarity_detail {

namespace {

std::size_t blocks_for(std::size_t length)
{
    return std::max<std::size_t>(1, (length + 63) / 64);
}

constexpr bool is_surrogate(char16_t c)
{
    return (c & 0xF800) == 0xD800;
}

// Masks of the pattern characters below 256 for word_lcs. Zero between calls: a call sets the
// entries of its pattern and clears them again, which costs far less than clearing the table.
thread_local std::array<std::uint64_t, 256> t_latin_masks{};

// Masks of the pattern characters from 256 up, for the rare pattern that has any: open
// addressing with linear probing, at most half full for a 64-unit pattern. 0 marks a free slot.
class WideMasks {
public:
    void add(char16_t c, std::uint64_t bit)
    {
        std::size_t slot = home(c);
        while (m_keys[slot] != 0 && m_keys[slot] != c)
            slot = (slot + 1) % SLOTS;
        if (m_keys[slot] == 0) {
            m_keys[slot] = c;
            m_masks[slot] = 0;
        }
        m_masks[slot] |= bit;
    }

    std::uint64_t get(char16_t c) const
    {
        for (std::size_t slot = home(c);; slot = (slot + 1) % SLOTS) {
            if (m_keys[slot] == c)
                return m_masks[slot];
            if (m_keys[slot] == 0)
                return 0;
        }
    }

private:
    static constexpr std::size_t SLOTS = 128;

    static std::size_t home(char16_t c)
    {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(c) * 2654435769u) >> 25);
    }

    std::array<char16_t, SLOTS> m_keys{};
    std::array<std::uint64_t, SLOTS> m_masks; // set when its key is
};

// Length in code points: a high surrogate followed by a low one is one character.
std::size_t code_point_count(std::u16string_view text)
{
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (QChar::isHighSurrogate(text[i]) && QChar::isLowSurrogate(text[i + 1])) {
            ++pairs;
            ++i;
        }
    }
    return text.size() - pairs;
}

// One Allison–Dix / Hyyrö step per text unit. Returns the LCS, and whether the text holds a
// surrogate (the caller then counts its code points).
template <typename Wide>
std::pair<std::size_t, bool> word_lcs_scan(const std::uint64_t* latin, const Wide& wide,
                                           std::u16string_view text)
{
    std::uint64_t s = ~std::uint64_t{0};
    bool surrogates = false;
    for (const char16_t c : text) {
        std::uint64_t mask = 0;
        if (c < 256) {
            mask = latin[c];
        } else {
            surrogates |= is_surrogate(c);
            mask = wide(c);
        }
        const std::uint64_t u = s & mask;
        s = (s + u) | (s - u);
    }
    return {static_cast<std::size_t>(count_ones(~s)), surrogates};
}

PairLcs pair_lcs(std::size_t pattern_length, std::u16string_view text,
                 std::pair<std::size_t, bool> scan)
{
    return {scan.first, pattern_length + (scan.second ? code_point_count(text) : text.size())};
}

// The rare pattern with characters from 256 up; kept apart so that the common case does not
// set up their table.
[[gnu::noinline]] std::optional<PairLcs>
word_lcs_wide(const std::uint64_t* latin, std::u16string_view pattern, std::u16string_view text)
{
    WideMasks wide;
    std::uint64_t bit = 1;
    for (const char16_t c : pattern) {
        if (is_surrogate(c))
            return std::nullopt;
        if (c >= 256)
            wide.add(c, bit);
        bit <<= 1;
    }
    return pair_lcs(pattern.size(), text,
                    word_lcs_scan(
                        latin, [&wide](char16_t c) { return wide.get(c); }, text));
}

// word_lcs with the per-thread table passed in: compilers recompute a thread-local address
// inside every loop that uses it, and with position-independent code that costs a call.
[[gnu::noipa]] std::optional<PairLcs> word_lcs_with(std::uint64_t* latin, std::u16string_view a,
                                                    std::u16string_view b)
{
    // The longer string is the pattern when it fits: building its masks is independent work per
    // character, whereas the scan is one dependent chain per character of the other string.
    if (a.size() < b.size())
        std::swap(a, b);
    if (a.size() > 64)
        std::swap(a, b);
    if (a.size() > 64)
        return std::nullopt;
    const std::u16string_view pattern = a;
    const std::u16string_view text = b;

    bool wide = false;
    std::uint64_t bit = 1;
    for (const char16_t c : pattern) {
        if (c < 256)
            latin[c] |= bit;
        else
            wide = true;
        bit <<= 1;
    }

    std::optional<PairLcs> result;
    if (wide)
        result = word_lcs_wide(latin, pattern, text);
    else
        result = pair_lcs(pattern.size(), text,
                          word_lcs_scan(
                              latin, [](char16_t) { return std::uint64_t{0}; }, text));
    for (const char16_t c : pattern)
        if (c < 256)
            latin[c] = 0;
    return result;
}

} // namespace

std::optional<PairLcs> word_lcs(std::u16string_view a, std::u16string_view b)
{
    return word_lcs_with(t_latin_masks.data(), a, b);
}

std::size_t BitMasks::slot_of(char32_t c) const
{
    // Fibonacci hashing; the table is at most half full, so linear probing stays short.
    return static_cast<std::size_t>((static_cast<std::uint32_t>(c) * 2654435769u) >> 7) &
           m_slot_mask;
}

std::uint64_t BitMasks::get_extended(std::size_t block, char32_t c) const
{
    for (std::size_t slot = slot_of(c);; slot = (slot + 1) & m_slot_mask) {
        const char32_t key = m_keys[slot];
        if (key == c)
            return m_values[slot * m_blocks + block];
        if (key == 0)
            return 0;
    }
}

const std::uint64_t* BitMasks::blocks_of_extended(char32_t c) const
{
    for (std::size_t slot = slot_of(c);; slot = (slot + 1) & m_slot_mask) {
        const char32_t key = m_keys[slot];
        if (key == c)
            return &m_values[slot * m_blocks];
        if (key == 0)
            return nullptr;
    }
}

void BitMasks::clear()
{
    if (m_blocks == 1) {
        for (char32_t c : m_pattern)
            if (c < 256)
                m_latin[c] = 0;
    } else {
        for (char32_t c : m_pattern) {
            if (c < 256) {
                std::uint64_t* entry = &m_latin[static_cast<std::size_t>(c) * m_blocks];
                std::fill(entry, entry + m_blocks, 0);
            }
        }
    }
    if (m_extended != 0)
        std::fill(m_keys.begin(), m_keys.end(), 0);
    m_extended = 0;
    m_pattern.clear();
}

void BitMasks::assign_impl(std::u32string_view pattern, bool reversed)
{
    const std::size_t blocks = blocks_for(pattern.size());
    if (blocks != m_blocks) {
        m_blocks = blocks;
        m_latin.assign(256 * blocks, 0);
        m_keys.clear();
        m_values.clear();
        m_extended = 0;
        m_pattern.clear();
    } else {
        clear();
    }
    m_size = pattern.size();
    m_pattern.assign(pattern);

    std::size_t wide = 0;
    for (char32_t c : pattern)
        wide += c >= 256 ? 1 : 0;
    if (wide != 0) {
        std::size_t capacity = 16;
        while (capacity < 2 * wide)
            capacity *= 2;
        if (m_keys.size() < capacity) {
            m_keys.assign(capacity, 0);
            m_values.assign(capacity * m_blocks, 0);
        }
        m_slot_mask = m_keys.size() - 1;
    }

    const std::size_t n = pattern.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = reversed ? pattern[n - 1 - i] : pattern[i];
        const std::size_t block = i / 64;
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (c < 256) {
            m_latin[static_cast<std::size_t>(c) * m_blocks + block] |= bit;
            continue;
        }
        std::size_t slot = slot_of(c);
        while (m_keys[slot] != 0 && m_keys[slot] != c)
            slot = (slot + 1) & m_slot_mask;
        if (m_keys[slot] == 0) {
            m_keys[slot] = c;
            std::fill_n(m_values.begin() + static_cast<std::ptrdiff_t>(slot * m_blocks), m_blocks,
                        0);
            ++m_extended;
        }
        m_values[slot * m_blocks + block] |= bit;
    }
}

std::size_t lcs_blocks(const BitMasks& pattern, std::u32string_view text)
{
    // Up to 512 pattern characters the column lives on the stack; only longer ones allocate.
    constexpr std::size_t STACK_BLOCKS = 8;
    const std::size_t blocks = pattern.block_count();
    std::array<std::uint64_t, STACK_BLOCKS> local;
    std::vector<std::uint64_t> heap;
    std::uint64_t* column = local.data();
    if (blocks > STACK_BLOCKS) {
        heap.resize(blocks);
        column = heap.data();
    }
    std::fill_n(column, blocks, ~std::uint64_t{0});

    for (const char32_t c : text) {
        // A character foreign to the pattern leaves the column as it is.
        const std::uint64_t* masks = pattern.blocks_of(c);
        if (masks == nullptr)
            continue;
        std::uint64_t carry = 0;
        for (std::size_t b = 0; b < blocks; ++b)
            column[b] = advance_block(column[b], masks[b], carry);
    }
    std::size_t total = 0;
    for (std::size_t b = 0; b < blocks; ++b)
        total += static_cast<std::size_t>(count_ones(~column[b]));
    return total;
}

std::size_t LcsRow::lcs_of_pattern_prefix(std::size_t k) const
{
    const auto ones_below = [](std::uint64_t word, std::size_t bits) {
        const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        return static_cast<std::size_t>(count_ones(~word & mask));
    };
    if (m_blocks == 1)
        return ones_below(m_single, k);
    std::size_t total = 0;
    for (std::size_t b = 0; b < m_blocks && k > 64 * b; ++b)
        total += ones_below(m_many[b], k - 64 * b);
    return total;
}

double partial_ratio_needle(std::u32string_view needle, const BitMasks& forward,
                            const BitMasks& reversed, std::u32string_view haystack,
                            double score_cutoff, double floor, LcsRow& row)
{
    const std::size_t n = needle.size();
    const std::size_t m = haystack.size();

    // Windows shorter than the needle (and the last full-length one) are scored like ratio: the
    // normalised similarity is what meets the cutoff. Only the best of them matters, and a window
    // that ends (prefix) or starts (suffix) with a character foreign to the needle is beaten by
    // the next shorter one, so those are not scored. The best is picked by comparing the
    // fractions 2·common / (n + length) exactly; equal fractions give equal doubles.
    std::size_t best_common = 0;
    std::size_t best_lensum = 0;
    const auto consider = [&](std::size_t common, std::size_t length) {
        const std::size_t lensum = n + length;
        if (best_lensum == 0 || common * best_lensum > best_common * lensum) {
            best_common = common;
            best_lensum = lensum;
        }
    };

    // Haystack prefixes of length 1 … n−1 in one forward pass.
    row.reset(forward.block_count());
    for (std::size_t k = 1; k < n; ++k) {
        const char32_t c = haystack[k - 1];
        row.step(forward, c);
        if (forward.contains(c))
            consider(row.lcs(), k);
    }
    if (m == n) {
        // Equal lengths are scored both ways round: the needle's own prefixes against the whole
        // haystack come out of the same pass.
        row.step(forward, haystack[n - 1]);
        for (std::size_t k = 1; k <= n; ++k)
            consider(row.lcs_of_pattern_prefix(k), k);
    }

    // Haystack suffixes of length 1 … n in one backward pass with the reversed needle.
    row.reset(reversed.block_count());
    for (std::size_t k = 1; k <= n; ++k) {
        const char32_t c = haystack[m - k];
        row.step(reversed, c);
        if (reversed.contains(c))
            consider(row.lcs(), k);
    }
    if (m == n) {
        for (std::size_t k = 1; k <= n; ++k)
            consider(row.lcs_of_pattern_prefix(k), k);
    }

    double result = 0.0;
    if (best_lensum > 0) {
        const double similarity = 1.0 - static_cast<double>(best_lensum - 2 * best_common) /
                                            static_cast<double>(best_lensum);
        if (similarity >= score_cutoff / 100)
            result = similarity * 100;
    }
    if (m <= n || result == 100.0)
        return result;

    // Full-length windows starting at 0 … m−n−1 (the one at m−n counted as a suffix above). A
    // window starting with a character foreign to the needle is beaten by the next one, and the
    // count of needle characters in a window bounds its LCS.
    const std::size_t maximum = 2 * n;
    const auto window_score = [&](std::size_t common) {
        return (1.0 - static_cast<double>(maximum - 2 * common) / static_cast<double>(maximum)) *
               100;
    };
    const std::size_t last_start = m - n - 1;
    std::size_t present = 0;
    for (std::size_t j = 0; j < n; ++j)
        present += forward.contains(haystack[j]) ? 1 : 0;
    // Fewest common characters a window needs to reach the floor and, when there is a result
    // already, to beat it (window_score grows with the count).
    floor = std::max({floor, result, score_cutoff});
    const auto useful = [&](std::size_t common) {
        const double score = window_score(common);
        return score >= floor && (result == 0.0 || score > result);
    };
    std::size_t low = 0;
    std::size_t high = n + 1;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (useful(mid))
            high = mid;
        else
            low = mid + 1;
    }
    const std::size_t needed = low;
    if (needed > n)
        return result;

    std::size_t best_window = 0;
    bool found = false;
    for (std::size_t start = 0;; ++start) {
        const bool skip = (start < last_start && !forward.contains(haystack[start])) ||
                          (found && present <= best_window) || present < needed;
        if (!skip) {
            const std::size_t common = lcs(forward, haystack.substr(start, n));
            if (!found || common > best_window) {
                best_window = common;
                found = true;
                if (common == n)
                    break;
            }
        }
        if (start == last_start)
            break;
        present -= forward.contains(haystack[start]) ? 1 : 0;
        present += forward.contains(haystack[start + n]) ? 1 : 0;
    }
    if (!found)
        return result;

    const double norm_cutoff_distance = std::min(1.0, 1.0 - score_cutoff / 100 + 0.00001);
    const auto cutoff_distance =
        static_cast<std::size_t>(std::ceil(static_cast<double>(maximum) * norm_cutoff_distance));
    const std::size_t distance = maximum - 2 * best_window;
    if (distance < cutoff_distance) {
        const double score = window_score(best_window);
        if (score >= score_cutoff)
            result = std::max(result, score);
    }
    return result;
}

} // namespace soravel::metadata::similarity_detail

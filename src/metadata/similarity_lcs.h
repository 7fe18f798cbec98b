#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bit-parallel longest common subsequence (Allison–Dix / Hyyrö): one machine word holds the DP
// column for 64 pattern characters, a block of words for longer patterns. The pattern's masks are
// built once and reused against every text, which is what makes scanning a large choice list cheap.
namespace soravel::metadata::similarity_detail {

// Number of set bits. Builds for baseline x86-64 have no popcount instruction and std::popcount
// becomes a library call; this branch-free form is inlined instead.
inline int count_ones(std::uint64_t x)
{
#if defined(__POPCNT__)
    return std::popcount(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// Per-character occurrence masks of a pattern: bit i of block b is set when the pattern has the
// character at position 64·b + i. Characters below 256 sit in a flat table; the rest in a small
// open-addressing table. Reassigning reuses the storage and clears only what the last pattern set.
class BitMasks {
public:
    void assign(std::u32string_view pattern) { assign_impl(pattern, false); }
    // Masks of the pattern read backwards, for passes that walk the text from its end.
    void assign_reversed(std::u32string_view pattern) { assign_impl(pattern, true); }

    std::size_t size() const { return m_size; }
    std::size_t block_count() const { return m_blocks; }
    // Every pattern character is below 256, so the flat table answers every lookup.
    bool latin_only() const { return m_extended == 0; }
    const std::uint64_t* latin_table() const { return m_latin.data(); }

    std::uint64_t get(std::size_t block, char32_t c) const
    {
        if (c < 256)
            return m_latin[static_cast<std::size_t>(c) * m_blocks + block];
        if (m_extended == 0)
            return 0;
        return get_extended(block, c);
    }
    // The masks of every block for the character, contiguous; null when the pattern lacks it.
    const std::uint64_t* blocks_of(char32_t c) const
    {
        if (c < 256)
            return &m_latin[static_cast<std::size_t>(c) * m_blocks];
        if (m_extended == 0)
            return nullptr;
        return blocks_of_extended(c);
    }
    // The pattern contains the character.
    bool contains(char32_t c) const
    {
        if (m_blocks == 1)
            return get(0, c) != 0;
        for (std::size_t b = 0; b < m_blocks; ++b)
            if (get(b, c) != 0)
                return true;
        return false;
    }

private:
    void assign_impl(std::u32string_view pattern, bool reversed);
    void clear();
    std::uint64_t get_extended(std::size_t block, char32_t c) const;
    const std::uint64_t* blocks_of_extended(char32_t c) const;
    std::size_t slot_of(char32_t c) const;

    std::size_t m_size = 0;
    std::size_t m_blocks = 0;
    std::size_t m_extended = 0; // distinct characters ≥ 256 in the pattern
    std::u32string m_pattern;   // what to clear on the next assignment
    std::vector<std::uint64_t> m_latin;
    std::vector<char32_t> m_keys; // 0 marks a free slot (0 is never an extended key)
    std::vector<std::uint64_t> m_values;
    std::size_t m_slot_mask = 0;
};

// One block of a multi-word step: the step's addition carries from the block below into this one.
inline std::uint64_t advance_block(std::uint64_t s, std::uint64_t mask, std::uint64_t& carry)
{
    const std::uint64_t u = s & mask;
    std::uint64_t x = s + carry;
    std::uint64_t next_carry = x < carry;
    x += u;
    next_carry |= x < u;
    carry = next_carry;
    return x | (s - u);
}

// One bit-parallel DP column, advanced one text character at a time. Bits past the pattern length
// stay set, so the count of zero bits is the LCS with the text read so far.
class LcsRow {
public:
    void reset(std::size_t blocks)
    {
        m_blocks = blocks;
        if (blocks == 1)
            m_single = ~std::uint64_t{0};
        else
            m_many.assign(blocks, ~std::uint64_t{0});
    }

    void step(const BitMasks& masks, char32_t c)
    {
        if (m_blocks == 1) {
            const std::uint64_t u = m_single & masks.get(0, c);
            m_single = (m_single + u) | (m_single - u);
            return;
        }
        std::uint64_t carry = 0;
        for (std::size_t b = 0; b < m_blocks; ++b)
            m_many[b] = advance_block(m_many[b], masks.get(b, c), carry);
    }

    // LCS of the whole pattern with the text read so far.
    std::size_t lcs() const
    {
        if (m_blocks == 1)
            return static_cast<std::size_t>(count_ones(~m_single));
        std::size_t total = 0;
        for (std::uint64_t s : m_many)
            total += static_cast<std::size_t>(count_ones(~s));
        return total;
    }

    // LCS of the pattern's first k characters with the text read so far.
    std::size_t lcs_of_pattern_prefix(std::size_t k) const;

private:
    std::size_t m_blocks = 1;
    std::uint64_t m_single = ~std::uint64_t{0};
    std::vector<std::uint64_t> m_many;
};

// lcs for a pattern of more than one block, with the DP column on the stack for patterns of
// ordinary length.
std::size_t lcs_blocks(const BitMasks& pattern, std::u32string_view text);

// LCS of the masks' pattern with the text.
inline std::size_t lcs(const BitMasks& pattern, std::u32string_view text)
{
    if (pattern.size() == 0 || text.empty())
        return 0;
    if (pattern.block_count() == 1) {
        std::uint64_t s = ~std::uint64_t{0};
        if (pattern.latin_only()) {
            const std::uint64_t* table = pattern.latin_table();
            for (char32_t c : text) {
                const std::uint64_t u = s & (c < 256 ? table[c] : 0);
                s = (s + u) | (s - u);
            }
        } else {
            for (char32_t c : text) {
                const std::uint64_t u = s & pattern.get(0, c);
                s = (s + u) | (s - u);
            }
        }
        return static_cast<std::size_t>(count_ones(~s));
    }
    return lcs_blocks(pattern, text);
}

// LCS of two strings together with the sum of their lengths in code points.
struct PairLcs {
    std::size_t common = 0;
    std::size_t length_sum = 0;
};

// LCS of two UTF-16 strings read in place, for a pair scored once: when one of them fits one
// machine word and has no surrogate it serves as the pattern and no code-point copy, heap buffer
// or full mask table is built. A surrogate pair in the other string matches nothing in such a
// pattern, so it only needs counting as one character. Nothing when neither string qualifies.
std::optional<PairLcs> word_lcs(std::u16string_view a, std::u16string_view b);

// partial_ratio of a needle (1 ≤ n ≤ m) against a haystack, given the needle's forward and
// reversed masks: the best ratio over the haystack's windows of length n and its prefixes and
// suffixes shorter than n (and, for n == m, the needle's own prefixes and suffixes). Applies the
// cutoff exactly as RapidFuzz does: full-length windows compare the score, the shorter ones the
// normalised similarity. Windows that cannot reach `floor` are skipped, so a result below `floor`
// may be less than the true one.
double partial_ratio_needle(std::u32string_view needle, const BitMasks& forward,
                            const BitMasks& reversed, std::u32string_view haystack,
                            double score_cutoff, double floor, LcsRow& row);

} // namespace soravel::metadata::similarity_detail

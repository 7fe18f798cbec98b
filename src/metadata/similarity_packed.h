#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// Many short patterns packed by character, so that the LCS of one text with all of them is found
// in lockstep: each character of the text costs one pass of plain additions and masks over every
// pattern at once, instead of a table lookup per character of every pattern. This is what makes
// a scan of a whole title list cheap enough to run several times per lookup.
namespace soravel::metadata::similarity_detail {

// Working storage of lcs_all, kept by the caller so that a scan allocates nothing once warm.
struct PackedScratch {
    std::vector<std::uint32_t> narrow;
    std::vector<std::uint64_t> wide;
};

class PackedPatterns {
public:
    // Patterns of up to NARROW characters take a 32-bit lane, up to WIDE a 64-bit one; longer
    // ones are listed in long_patterns() for the caller to handle one by one.
    static constexpr std::size_t NARROW = 32;
    static constexpr std::size_t WIDE = 64;

    // Appends the next pattern; its index is the number of patterns appended before it.
    void append(std::u32string_view pattern);

    std::size_t size() const { return m_lengths.size(); }
    std::size_t length(std::size_t index) const { return m_lengths[index]; }
    // Indices of the patterns longer than WIDE, ascending.
    const std::vector<std::uint32_t>& long_patterns() const { return m_long; }

    // Writes the LCS of `text` with every pattern of up to WIDE characters to lcs[index]; the
    // entries of long patterns are left as they are. `lcs` must hold size() entries.
    void lcs_all(std::u32string_view text, std::uint32_t* lcs, PackedScratch& scratch) const;

private:
    // The patterns of one lane width. Column c holds, lane by lane, the positions at which each
    // member has the character of column c; an empty column means no member has it. Columns are
    // padded to whole blocks so the inner loop never needs a remainder.
    template <typename Lane>
    struct Group {
        static constexpr std::size_t BLOCK = 32 / sizeof(Lane);
        std::vector<std::uint32_t> members; // pattern indices, ascending
        std::vector<std::vector<Lane>> columns;

        // Lanes per column: the members rounded up to whole blocks.
        std::size_t padded() const { return (members.size() + BLOCK - 1) / BLOCK * BLOCK; }

        void add(std::uint32_t index, std::u32string_view pattern, const std::vector<int>& ids);
        void run(std::u32string_view text, const PackedPatterns& owner, std::uint32_t* lcs,
                 std::vector<Lane>& state) const;
    };

    // Column of a character, created when new.
    int column_of(char32_t c);
    // Column of a character, or -1 when no pattern has it.
    int find_column(char32_t c) const
    {
        if (c < 256)
            return m_latin[c];
        const auto it = m_extended.find(c);
        return it == m_extended.end() ? -1 : it->second;
    }

    std::vector<std::uint32_t> m_lengths;
    std::vector<std::uint32_t> m_long;
    std::vector<int> m_latin = std::vector<int>(256, -1);
    std::unordered_map<char32_t, int> m_extended;
    int m_columns = 0;
    std::vector<int> m_ids; // scratch of append()
    Group<std::uint32_t> m_narrow;
    Group<std::uint64_t> m_wide;
};

} // namespace soravel::metadata::similarity_detail

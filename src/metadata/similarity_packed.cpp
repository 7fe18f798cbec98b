#include "metadata/similarity_packed.h"

#include "metadata/similarity_lcs.h"

#include <cstring>

namespace soravel::metadata::similarity_detail {

namespace {

// One text character against every lane: the Allison–Dix step u = v & m; v = (v + u) | (v − u),
// 32 bytes at a time. Carries stay inside a lane, which is all the step needs: a pattern never
// has more characters than its lane has bits.
#if defined(__GNUC__)
using Narrow = std::uint32_t __attribute__((vector_size(32)));
using Wide = std::uint64_t __attribute__((vector_size(32)));

template <typename Vec, typename Lane>
[[gnu::always_inline]] inline void advance_lanes(Lane* state, const Lane* masks, std::size_t count)
{
    constexpr std::size_t STEP = sizeof(Vec) / sizeof(Lane);
    for (std::size_t i = 0; i < count; i += STEP) {
        Vec v;
        Vec m;
        std::memcpy(&v, state + i, sizeof v);
        std::memcpy(&m, masks + i, sizeof m);
        const Vec u = v & m;
        v = (v + u) | (v - u);
        std::memcpy(state + i, &v, sizeof v);
    }
}

// Baseline x86-64 has 16-byte vectors only; where the loader can pick a function by processor
// (ELF ifuncs), a copy for AVX2 halves the passes.
#if defined(__x86_64__) && defined(__linux__)
#define SORAVEL_LANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SORAVEL_LANE_CLONES
#endif

SORAVEL_LANE_CLONES void advance(std::uint32_t* state, const std::uint32_t* masks,
                                 std::size_t count)
{
    advance_lanes<Narrow>(state, masks, count);
}

SORAVEL_LANE_CLONES void advance(std::uint64_t* state, const std::uint64_t* masks,
                                 std::size_t count)
{
    advance_lanes<Wide>(state, masks, count);
}
#else
template <typename Lane>
void advance(Lane* state, const Lane* masks, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Lane u = state[i] & masks[i];
        state[i] = (state[i] + u) | (state[i] - u);
    }
}
#endif

} // namespace

template <typename Lane>
void PackedPatterns::Group<Lane>::add(std::uint32_t index, std::u32string_view pattern,
                                      const std::vector<int>& ids)
{
    const std::size_t lane = members.size();
    members.push_back(index);
    const std::size_t size = padded();
    if (lane % BLOCK == 0)
        for (std::vector<Lane>& column : columns)
            if (!column.empty())
                column.resize(size, Lane{0});
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto id = static_cast<std::size_t>(ids[i]);
        if (columns.size() <= id)
            columns.resize(id + 1);
        std::vector<Lane>& column = columns[id];
        if (column.empty())
            column.assign(size, Lane{0});
        column[lane] |= Lane{1} << i;
    }
}

template <typename Lane>
void PackedPatterns::Group<Lane>::run(std::u32string_view text, const PackedPatterns& owner,
                                      std::uint32_t* lcs, std::vector<Lane>& state) const
{
    if (members.empty())
        return;
    const std::size_t size = padded();
    state.assign(size, ~Lane{0});
    for (const char32_t c : text) {
        // A character no member has leaves every lane as it is.
        const int id = owner.find_column(c);
        if (id < 0 || static_cast<std::size_t>(id) >= columns.size())
            continue;
        const std::vector<Lane>& column = columns[static_cast<std::size_t>(id)];
        if (!column.empty())
            advance(state.data(), column.data(), size);
    }
    // Bits past a member's length are never cleared (v − u keeps them), so the zero bits of a
    // lane are its member's LCS.
    for (std::size_t lane = 0; lane < members.size(); ++lane)
        lcs[members[lane]] =
            static_cast<std::uint32_t>(count_ones(static_cast<std::uint64_t>(Lane(~state[lane]))));
}

int PackedPatterns::column_of(char32_t c)
{
    const int found = find_column(c);
    if (found >= 0)
        return found;
    const int id = m_columns++;
    if (c < 256)
        m_latin[c] = id;
    else
        m_extended.emplace(c, id);
    return id;
}

void PackedPatterns::append(std::u32string_view pattern)
{
    const auto index = static_cast<std::uint32_t>(m_lengths.size());
    m_lengths.push_back(static_cast<std::uint32_t>(pattern.size()));
    if (pattern.size() > WIDE) {
        m_long.push_back(index);
        return;
    }
    m_ids.clear();
    for (const char32_t c : pattern)
        m_ids.push_back(column_of(c));
    if (pattern.size() <= NARROW)
        m_narrow.add(index, pattern, m_ids);
    else
        m_wide.add(index, pattern, m_ids);
}

void PackedPatterns::lcs_all(std::u32string_view text, std::uint32_t* lcs,
                             PackedScratch& scratch) const
{
    m_narrow.run(text, *this, lcs, scratch.narrow);
    m_wide.run(text, *this, lcs, scratch.wide);
}

} // namespace soravel::metadata::similarity_detail

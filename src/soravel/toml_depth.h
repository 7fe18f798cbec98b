#pragma once

#include <string_view>

// The TOML reader descends once per dotted key part, table header part, inline table and array,
// with no limit of its own on dotted keys: an 80 KB file of `a.a.a…` overflows the stack on
// every start. The text is measured before it is parsed, so such a file is refused instead.
namespace soravel {

// Deeper than any settings file has a reason to be (ours go three levels down).
inline constexpr int MAX_TOML_DEPTH = 64;

// The deepest nesting in a TOML text: the parts of a dotted key, added to those of the table
// header it sits under, plus one for each array or inline table around a value. Strings and
// comments count for nothing. Stops counting once past `give_up_above`, so a hostile text costs
// one pass and no memory.
int toml_nesting_depth(std::string_view text, int give_up_above = MAX_TOML_DEPTH);

} // namespace soravel

#pragma once

namespace soravel {

// Semantic version of the application, stored in every session row.
inline constexpr const char* VERSION = "0.11.1";

// Build identifier: seven hex digits of the source revision, a point, the revision count.
// Filled from git when the program is built.
extern const char* const BUILD;

} // namespace soravel

#pragma once

#include <QString>

#include <optional>

// Track lengths from any source (file tags, DJ-application databases, the title text) reduced to
// whole seconds. Ordinary bad input gives no value, never an error.
namespace soravel::metadata {

// Seconds from "m:ss" (minutes may exceed 59, up to three digits), "h:mm:ss" or a plain
// non-negative decimal number rounded half to even. Whitespace around the text is ignored,
// inside it is not; signs, units and commas give no value.
std::optional<int> parse_duration(const QString& text);

// A number is read through its shortest decimal text, so 191.295 means exactly "191.295" and
// not the nearest binary fraction; negative, infinite and NaN values give no value.
std::optional<int> parse_duration(double seconds);

std::optional<int> parse_duration(const std::optional<QString>& value);

} // namespace soravel::metadata

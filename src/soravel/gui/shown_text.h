#pragma once

#include <QString>

namespace soravel::gui {

// Longest outside text the screens lay out, in UTF-16 code units: far beyond any title or name,
// small enough that fitting and painting it stays instant.
inline constexpr qsizetype MAX_SHOWN_TEXT = 400;

// Outside text (tags, file names, now-playing lines, DJ input) as the display and the Live tab
// show it: without the direction overrides and isolates that would turn the rest of a line
// around, with control characters as blanks, and cut to `max_length` with an ellipsis. Everything
// else is kept as written, markup characters included.
QString shown_text(const QString& text, qsizetype max_length = MAX_SHOWN_TEXT);

} // namespace soravel::gui

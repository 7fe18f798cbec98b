#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>

// Text forms shared by the whole resolution library: the one comparison form of all text, the
// display forms of person names, the primary title and the two genre mappers. Pure functions;
// input they cannot use gives an empty or absent result, never an error.
namespace soravel::metadata {

// A main genre ("tango", "vals", "milonga", "cortina") with its display sub-genre ("Tango",
// "Canyengue", "Fox-trot", ...).
struct GenrePair {
    QString genre;
    QString sub_genre;

    bool operator==(const GenrePair&) const = default;
};

// Search-key form: full case folding, accents removed, apostrophes joined, every other
// non-word character a word break, single spaces, no spaces at the ends. Empty when nothing
// usable is left. The view overload keys a slice of a longer text without copying it.
QString normalize(QStringView text);
inline QString normalize(const QString& text)
{
    return normalize(QStringView(text));
}

namespace detail {
// The same key computed without the Latin-1 shortcut; every text must give the same result
// through both. Exposed for tests.
QString normalize_unicode(QStringView text);
} // namespace detail

// The word with its first letter upper case and the rest lower case ("tango", "TANGO" -> "Tango"),
// the one display form of genre words and tanda names.
QString capitalized(QStringView word);

// Every run of letters capitalized, everything else lower case ("virtualdj" -> "Virtualdj",
// "traktor pro" -> "Traktor Pro").
QString title_cased(QStringView text);

// UTF-8 bytes of a text for the std::string interfaces (SQLite, exception messages).
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The text without Unicode direction embeddings, overrides and isolates (U+202A..U+202E,
// U+2066..U+2069): shown from outside, they would turn the rest of a line around.
QString strip_direction_controls(QStringView text);

// Orchestra or person name with particles ("de", "del", "van", D'/L' prefixes) in lower case,
// except in the first word; whitespace runs become single spaces.
QString lowercase_particles(const QString& name);

// Display name from a "Surname, Given names [Common name]" cell.
QString canonical_name(const QString& raw);

// True for an empty singer value or a placeholder meaning "no singer" ("-", "instr.", "-coro-").
bool is_instrumental(const QString& value);

// Names of a comma-separated singer cell, trimmed, without empty pieces and placeholders.
QStringList split_names(const QString& cell);

// Primary title of a title that packs two names ("A | B", "A (B)").
QString strip_secondary_title(const QString& title);

// The title without the track number a ripped file puts before it ("16 - Gólgota", "03. Gólgota",
// "7) Gólgota" -> "Gólgota"). A number without such a separator is part of the title ("9 de
// Julio", "El 16").
QString strip_track_number(const QString& title);

// The title without a trailing remaster or edition note after a spaced dash ("Gólgota -
// Remasterizado 2001", "Gólgota - 2015 Remaster" -> "Gólgota"); notes in brackets are the
// business of strip_secondary_title.
QString strip_edition_note(const QString& title);

// Genre of a free-text genre label (file tag, DJ-application database, a chunk of the title).
std::optional<GenrePair> map_genre(const QString& raw);

// Genre of a short genre-prefix code ("V", "M", "FT", "MC") or genre word. Anything else gives
// the main genre "cortina" with the code itself, which callers read as "no dance-genre code".
GenrePair genre_from_prefix(const QString& code);

} // namespace soravel::metadata

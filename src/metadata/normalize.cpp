#include "metadata/normalize.h"

#include <QRegularExpression>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace soravel::metadata {

namespace {

// ---------------------------------------------------------------------------------------------
// normalize

// A word character is a letter or digit of any script, or the underscore. By general category:
//  - L* (all letters, including Lm such as U+02B0 and Lo such as CJK and Hangul jamo);
//  - Nd, and also Nl and No: Roman numerals (Ⅻ), superscripts (²), fractions (½) and circled
//    numbers (①) name a number just as a decimal digit does, and turning them into a break
//    would lose the only distinguishing part of titles like "Tango Ⅱ";
//  - Mc: the spacing vowel signs of Indic and South-East Asian scripts are part of the word's
//    spelling; as breaks they would cut every such word into meaningless one-letter pieces.
// Not word characters: Me (enclosing circles, keycaps: decoration), Pc other than "_" (the
// fullwidth low line and tie characters), symbols and punctuation. Mn and Cf never reach this
// test: non-spacing marks and invisible format characters (soft hyphen, zero-width space and
// joiners, byte-order mark, direction controls) are deleted before it, since a title pasted from
// a web page carries them inside its words where nobody sees them.
constexpr std::uint32_t WORD_CATEGORIES =
    U_GC_L_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK | U_GC_MC_MASK;

// Apostrophes inside a word join its halves ("l'ejemplo" and "lejemplo" must meet); the right
// single quotation mark is deliberately absent, it is as often a closing quote as an apostrophe.
constexpr bool is_joining_apostrophe(char32_t c)
{
    return c == 0x0027 || c == 0x0060 || c == 0x00B4 || c == 0x02BC;
}

// Accumulates the key: word characters go through, any run of breaks becomes one space, and
// breaks at either end leave nothing. Writes straight into the key's own buffer, sized for the
// common case where the key is no longer than the text; full folding may grow it.
class KeyWriter {
public:
    explicit KeyWriter(qsizetype expected)
        : m_key(expected, Qt::Uninitialized), m_capacity(expected)
    {
        m_units = reinterpret_cast<char16_t*>(m_key.data());
    }

    void word(char16_t c)
    {
        make_room(2);
        open_word();
        m_units[m_length++] = c;
    }
    void word(const char16_t* units, qsizetype count)
    {
        make_room(count + 1);
        open_word();
        std::copy_n(units, count, m_units + m_length);
        m_length += count;
    }
    void gap() { m_gap = true; }

    QString take()
    {
        if (m_length == 0)
            return QString();
        m_key.truncate(m_length);
        return std::move(m_key);
    }

private:
    void open_word()
    {
        if (m_gap && m_length > 0)
            m_units[m_length++] = u' ';
        m_gap = false;
    }
    void make_room(qsizetype extra)
    {
        if (m_length + extra <= m_capacity)
            return;
        m_capacity = std::max(2 * m_capacity, m_length + extra);
        m_key.resize(m_capacity);
        m_units = reinterpret_cast<char16_t*>(m_key.data());
    }

    QString m_key;
    char16_t* m_units = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_length = 0;
    bool m_gap = false;
};

// Runs an ICU preflighting call into a per-thread buffer that only ever grows, so that after the
// first few keys the Unicode path allocates nothing but the key itself. Returns the length
// written, or -1 when ICU fails.
template <typename Call>
std::int32_t run_into(std::u16string& buffer, std::int64_t expected, Call call)
{
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(expected, std::numeric_limits<std::int32_t>::max()));
    if (buffer.size() < wanted)
        buffer.resize(wanted);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = call(buffer.data(), static_cast<std::int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length = call(buffer.data(), length, &status);
    }
    return U_SUCCESS(status) ? length : -1;
}

// The general path: full case folding, NFD, then one pass that drops non-spacing marks, format
// characters and apostrophes and sorts the rest into word characters and breaks.
void write_unicode(QStringView text, KeyWriter& key)
{
    // Far beyond any title or name; keeps every length within ICU's 32-bit range.
    constexpr qsizetype MAX_UNITS = qsizetype{1} << 26;
    if (text.size() > MAX_UNITS)
        text = text.first(MAX_UNITS);

    thread_local std::u16string folded;
    thread_local std::u16string decomposed;

    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto source_length = static_cast<std::int32_t>(text.size());
    // Full folding expands a code unit into at most three.
    const std::int32_t folded_length = run_into(
        folded, std::int64_t{3} * source_length,
        [&](UChar* dest, std::int32_t cap, UErrorCode* status) {
            return u_strFoldCase(dest, cap, source, source_length, U_FOLD_CASE_DEFAULT, status);
        });
    if (folded_length < 0)
        return;

    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const char16_t* units = folded.data();
    std::int32_t length = folded_length;
    if (U_SUCCESS(status)) {
        const std::int32_t decomposed_length = run_into(
            decomposed, std::int64_t{2} * folded_length + 4,
            [&](UChar* dest, std::int32_t cap, UErrorCode* call_status) {
                return unorm2_normalize(nfd, folded.data(), folded_length, dest, cap, call_status);
            });
        if (decomposed_length >= 0) {
            units = decomposed.data();
            length = decomposed_length;
        }
    }

    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U16_NEXT(units, i, length, c);
        const std::uint32_t category = U_GET_GC_MASK(c);
        if ((category & (U_GC_MN_MASK | U_GC_CF_MASK)) != 0 ||
            is_joining_apostrophe(static_cast<char32_t>(c)))
            continue;
        if (c == u'_' || (category & WORD_CATEGORIES) != 0)
            key.word(units + start, i - start);
        else
            key.gap();
    }
}

// What one character of U+0000..U+00FF contributes to a key. These characters have no combining
// class and decompose to a starter, so NFD never reorders across them, and case folding has no
// context: a key can be built from them one by one and from the runs between them.
struct SmallCharKey {
    enum class Kind : std::uint8_t { Break, Drop, Word, Unicode };
    Kind kind = Kind::Unicode;
    std::uint8_t length = 0;
    char16_t units[2] = {};
};

// Derived from the Unicode path itself, so the shortcut cannot drift from it.
const std::array<SmallCharKey, 256>& small_char_keys()
{
    static const std::array<SmallCharKey, 256> table = [] {
        std::array<SmallCharKey, 256> keys{};
        for (char16_t c = 0; c < 256; ++c) {
            const char16_t probe[] = {u'a', c, u'a'};
            KeyWriter writer(3);
            write_unicode(QStringView(probe, 3), writer);
            const QString key = writer.take();
            SmallCharKey& entry = keys[c];
            if (key == QLatin1String("aa")) {
                entry.kind = SmallCharKey::Kind::Drop;
            } else if (key == QLatin1String("a a")) {
                entry.kind = SmallCharKey::Kind::Break;
            } else if (key.size() >= 3 && key.size() <= 4 && key.front() == u'a' &&
                       key.back() == u'a' && !key.sliced(1, key.size() - 2).contains(u' ')) {
                entry.kind = SmallCharKey::Kind::Word;
                entry.length = static_cast<std::uint8_t>(key.size() - 2);
                for (std::uint8_t k = 0; k < entry.length; ++k)
                    entry.units[k] = key[k + 1].unicode();
            }
        }
        return keys;
    }();
    return table;
}

// ---------------------------------------------------------------------------------------------
// Person names

bool is_space(QChar c)
{
    return c.isSpace();
}

QList<QStringView> split_on_whitespace(QStringView text)
{
    QList<QStringView> words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && is_space(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !is_space(text[i]))
            ++i;
        if (i > start)
            words.append(text.sliced(start, i - start));
    }
    return words;
}

constexpr std::array<QLatin1String, 15> PARTICLES = {
    QLatin1String("y"),     QLatin1String("da"),    QLatin1String("de"),    QLatin1String("di"),
    QLatin1String("du"),    QLatin1String("zu"),    QLatin1String("dai"),   QLatin1String("dei"),
    QLatin1String("del"),   QLatin1String("des"),   QLatin1String("van"),   QLatin1String("von"),
    QLatin1String("degli"), QLatin1String("della"), QLatin1String("delle"),
};

bool is_particle(const QString& lower_word)
{
    for (const QLatin1String particle : PARTICLES) {
        if (lower_word == particle)
            return true;
    }
    return false;
}

// "D'Modelo", "L’Ejemplo": an elided particle glued to the name.
bool is_elided_particle(QStringView word)
{
    if (word.size() < 3)
        return false;
    const char16_t first = word[0].unicode();
    const char16_t mark = word[1].unicode();
    return (first == u'D' || first == u'd' || first == u'L' || first == u'l') &&
           (mark == u'\'' || mark == u'\u2019');
}

constexpr std::array<QLatin1String, 6> INSTRUMENTAL_PLACEHOLDERS = {
    QLatin1String("-"),     QLatin1String("zxx"),          QLatin1String("inst"),
    QLatin1String("instr"), QLatin1String("instrumental"), QLatin1String("instr."),
};

bool is_placeholder(const QString& lower_value)
{
    for (const QLatin1String placeholder : INSTRUMENTAL_PLACEHOLDERS) {
        if (lower_value == placeholder)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Titles

bool is_opening_bracket(QChar c)
{
    return c == u'(' || c == u'[' || c == u'{';
}

bool is_closing_bracket(QChar c)
{
    return c == u')' || c == u']' || c == u'}';
}

qsizetype start_of_space_run(const QString& text, qsizetype pos)
{
    while (pos > 0 && is_space(text[pos - 1]))
        --pos;
    return pos;
}

// Peels one bracket group that ends the text (trailing whitespace allowed), together with the
// whitespace around it. The group is the leftmost one reaching the end: its opening bracket is the
// first one after the previous closing bracket, and the kinds need not match ("(a]").
bool peel_trailing_group(QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && is_space(text[end - 1]))
        --end;
    if (end == 0 || !is_closing_bracket(text[end - 1]))
        return false;
    const qsizetype close = end - 1;
    qsizetype open = close - 1;
    while (open >= 0 && !is_closing_bracket(text[open]))
        --open;
    for (++open; open < close; ++open) {
        if (is_opening_bracket(text[open])) {
            text.truncate(start_of_space_run(text, open));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Genres

struct GenreRule {
    QStringView needle;
    QLatin1String genre;
    QStringView sub_genre;
};

// First matching substring decides. Alternatives of one row are consecutive rows with the same
// result, so the order between rows is the order of precedence.
constexpr GenreRule LABEL_RULES[] = {
    {u"canción", QLatin1String("tango"), u"Tango"},
    {u"cancion", QLatin1String("tango"), u"Tango"},
    {u"chanté", QLatin1String("tango"), u"Tango"},
    {u"campero", QLatin1String("tango"), u"Tango campero"},
    {u"canyengue", QLatin1String("tango"), u"Canyengue"},
    {u"cumpars", QLatin1String("tango"), u"Cumparsita"},
    {u"marcha", QLatin1String("tango"), u"Marcha"},
    {u"tango", QLatin1String("tango"), u"Tango"},
    {u"ranchera", QLatin1String("vals"), u"Ranchera"},
    {u"waltz", QLatin1String("vals"), u"Vals"},
    {u"vals", QLatin1String("vals"), u"Vals"},
    {u"candombe", QLatin1String("milonga"), u"Candombe"},
    {u"fox", QLatin1String("milonga"), u"Fox-trot"},
    {u"milong", QLatin1String("milonga"), u"Milonga"},
    {u"ambiance", QLatin1String("cortina"), u"Ambiance"},
};

// Prefix codes have their own precedence: the main dance word beats its variants here
// ("vals ranchera" is a vals), unlike free-text labels where the specific variant wins.
constexpr GenreRule PREFIX_CODES[] = {
    {u"mc", QLatin1String("milonga"), u"Candombe"}, {u"ft", QLatin1String("milonga"), u"Fox-trot"},
    {u"v", QLatin1String("vals"), u"Vals"},         {u"t", QLatin1String("tango"), u"Tango"},
    {u"m", QLatin1String("milonga"), u"Milonga"},
};

constexpr GenreRule PREFIX_RULES[] = {
    {u"canción", QLatin1String("tango"), u"Tango"},
    {u"marcha", QLatin1String("tango"), u"Marcha"},
    {u"tango", QLatin1String("tango"), u"Tango"},
    {u"vals", QLatin1String("vals"), u"Vals"},
    {u"ranchera", QLatin1String("vals"), u"Ranchera"},
    {u"cumpars", QLatin1String("tango"), u"Cumparsita"},
    {u"milong", QLatin1String("milonga"), u"Milonga"},
    {u"candombe", QLatin1String("milonga"), u"Candombe"},
    {u"fox", QLatin1String("milonga"), u"Fox-trot"},
    {u"waltz", QLatin1String("vals"), u"Vals"},
};

GenrePair pair_of(const GenreRule& rule)
{
    return GenrePair{QString(rule.genre), rule.sub_genre.toString()};
}

template <std::size_t N>
const GenreRule* first_contained(const GenreRule (&rules)[N], const QString& label)
{
    for (const GenreRule& rule : rules) {
        if (label.contains(rule.needle))
            return &rule;
    }
    return nullptr;
}

} // namespace

QString normalize(QStringView text)
{
    const std::array<SmallCharKey, 256>& small_chars = small_char_keys();
    KeyWriter key(text.size());
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    // ASCII and Latin-1 text, the bulk of all titles and names, goes through the table; only the
    // runs of other characters pay for folding and decomposition.
    for (qsizetype i = 0; i < n;) {
        if (units[i] < 0x100) {
            const SmallCharKey& entry = small_chars[units[i]];
            switch (entry.kind) {
            case SmallCharKey::Kind::Word:
                key.word(entry.units, entry.length);
                ++i;
                continue;
            case SmallCharKey::Kind::Drop:
                ++i;
                continue;
            case SmallCharKey::Kind::Break:
                key.gap();
                ++i;
                continue;
            case SmallCharKey::Kind::Unicode:
                break;
            }
        }
        qsizetype end = i + 1;
        while (end < n && units[end] >= 0x100)
            ++end;
        write_unicode(text.sliced(i, end - i), key);
        i = end;
    }
    return key.take();
}

namespace detail {

QString normalize_unicode(QStringView text)
{
    KeyWriter key(text.size());
    write_unicode(text, key);
    return key.take();
}

} // namespace detail

QString capitalized(QStringView word)
{
    if (word.isEmpty())
        return {};
    // A letter outside the BMP is two code units; splitting it would leave half a surrogate pair.
    const qsizetype first = word.front().isHighSurrogate() && word.size() > 1 ? 2 : 1;
    return word.first(first).toString().toUpper() + word.sliced(first).toString().toLower();
}

QString title_cased(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    const auto width_at = [&text](qsizetype at) -> qsizetype {
        return text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    };
    const auto letter_at = [&text, &width_at](qsizetype at) {
        return width_at(at) == 2 ? QChar::isLetter(QChar::surrogateToUcs4(text[at], text[at + 1]))
                                 : text[at].isLetter();
    };
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && letter_at(end))
            end += width_at(end);
        if (end == i) {
            end += width_at(i);
            out += text.sliced(i, end - i).toString().toLower();
        } else {
            out += capitalized(text.sliced(i, end - i));
        }
        i = end;
    }
    return out;
}

QString strip_direction_controls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if ((unit < 0x202A || unit > 0x202E) && (unit < 0x2066 || unit > 0x2069))
            out.append(c);
    }
    return out;
}

QString lowercase_particles(const QString& name)
{
    if (name.isEmpty())
        return name;
    const QList<QStringView> words = split_on_whitespace(name);
    QString out;
    out.reserve(name.size());
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QStringView word = words[k];
        if (k == 0) {
            out.append(word);
            continue;
        }
        out.append(QChar(u' '));
        const QString lower = word.toString().toLower();
        if (is_particle(lower)) {
            out.append(lower);
        } else if (is_elided_particle(word)) {
            out.append(word[0].toLower());
            out.append(QChar(u'\''));
            out.append(word.sliced(2));
        } else {
            out.append(word);
        }
    }
    return out;
}

QString canonical_name(const QString& raw)
{
    QString text = raw.trimmed();

    // A common name in brackets is what people know the person by; it wins over the rest.
    for (qsizetype open = text.indexOf(u'['); open >= 0; open = text.indexOf(u'[', open + 1)) {
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        if (close > open + 1)
            return text.sliced(open + 1, close - open - 1).trimmed();
    }

    // "(h)", "(hijo)" and similar notes are not part of the name.
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype open = text.indexOf(u'('); open >= 0; open = text.indexOf(u'(', from)) {
        const qsizetype close = text.indexOf(u')', open + 1);
        if (close < 0)
            break;
        kept.append(QStringView(text).sliced(from, open - from));
        from = close + 1;
    }
    kept.append(QStringView(text).sliced(from));
    text = kept.trimmed();

    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return text;
    QString name = QStringView(text).sliced(comma + 1).trimmed().toString();
    name.append(QChar(u' '));
    name.append(QStringView(text).first(comma).trimmed());
    return name;
}

bool is_instrumental(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || is_placeholder(v))
        return true;
    // A word wrapped in single hyphens ("-coro-") marks a credit that is not a singer's name.
    return v.size() >= 3 && v.front() == u'-' && v.back() == u'-' &&
           !QStringView(v).sliced(1, v.size() - 2).contains(u'-');
}

QStringList split_names(const QString& cell)
{
    QStringList names;
    for (const QStringView piece : QStringView(cell).split(u',')) {
        const QString name = piece.trimmed().toString();
        if (!name.isEmpty() && !is_placeholder(name.toLower()))
            names.append(name);
    }
    return names;
}

QString strip_secondary_title(const QString& title)
{
    QString text = title;
    const qsizetype pipe = text.indexOf(u'|');
    if (pipe >= 0 && pipe + 1 < text.size())
        text.truncate(start_of_space_run(text, pipe));

    while (peel_trailing_group(text)) {
    }
    return text.trimmed();
}

QString strip_track_number(const QString& title)
{
    static const QRegularExpression number(
        QStringLiteral(u"^\\s*[0-9]{1,3}\\s*[-\u2013\u2014.)]\\s+(?=\\S)"));
    const QRegularExpressionMatch m = number.match(title);
    return m.hasMatch() ? title.mid(m.capturedEnd()) : title;
}

QString strip_edition_note(const QString& title)
{
    static const QRegularExpression note(
        QStringLiteral(u"\\s+[-\u2013\u2014]\\s+(?:(?:19|20)[0-9]{2}\\s+)?(?:digitally\\s+)?"
                       u"(?:remaster(?:ed|izad[oa])?|remasterizaci[oó]n|restaurad[oa]|"
                       u"versi[oó]n\\s+original|original\\s+version|mono|stereo)"
                       u"(?:\\s+(?:19|20)[0-9]{2})?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = note.match(title);
    return m.hasMatch() && m.capturedStart() > 0 ? title.left(m.capturedStart()) : title;
}

std::optional<GenrePair> map_genre(const QString& raw)
{
    const QString label = raw.trimmed().toLower();
    if (label.isEmpty() || label == QLatin1String("?"))
        return std::nullopt;
    if (const GenreRule* rule = first_contained(LABEL_RULES, label))
        return pair_of(*rule);
    return std::nullopt;
}

GenrePair genre_from_prefix(const QString& code)
{
    const QString key = code.trimmed().toLower();
    if (key.isEmpty())
        return GenrePair{QString(), QString()};
    for (const GenreRule& rule : PREFIX_CODES) {
        if (key == rule.needle)
            return pair_of(rule);
    }
    if (const GenreRule* rule = first_contained(PREFIX_RULES, key))
        return pair_of(*rule);
    return GenrePair{QStringLiteral("cortina"), key};
}

} // namespace soravel::metadata

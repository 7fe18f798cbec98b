#include "metadata/normalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace soravel::metadata {

static void PrintTo(const GenrePair& p, std::ostream* os)
{
    *os << "(" << p.genre.toStdString() << ", " << p.sub_genre.toStdString() << ")";
}

namespace {

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Results are compared as UTF-8 so that failures print readable text.
std::string u8(const QString& s)
{
    return s.toStdString();
}

struct TextCase {
    const char* input;
    const char* expected;
};

// ---------------------------------------------------------------------------------------------
// normalize

TEST(Normalize, SearchKeyForm)
{
    const TextCase cases[] = {
        // Punctuation only leaves nothing.
        {"***", ""},
        {"- -", ""},
        {"", ""},
        {" \t\n ", ""},
        // Accents go, base letters stay; the dash is a break.
        {"Canción – Ñandú", "cancion nandu"},
        {"¡Qué noche!", "que noche"},
        {"Orquesta Típica (1942)", "orquesta tipica 1942"},
        {"  Hola \t\n  Mundo  ", "hola mundo"},
        {"a_b", "a_b"},
        {"__init__", "__init__"},
        // Full case folding, not just lower-casing.
        {"STRASSE Straße", "strasse strasse"},
        {"ﬁesta", "fiesta"},
        {"İstanbul", "istanbul"},
        {"µ", "μ"},
        // Folding of U+0149 yields a modifier apostrophe, which then joins like any other.
        {"ŉ", "n"},
        // Combining marks already decomposed in the input.
        {"N\u0303andu\u0301", "nandu"},
        {"Cafe\u0301 Tortoni", "cafe tortoni"},
        {"Tango - ñandú", "tango nandu"},
        // Other scripts: Greek final and medial sigma fold together, Cyrillic breve and
        // diaeresis are non-spacing marks.
        {"ΟΔΌΣ", "οδοσ"},
        {"οδός", "οδοσ"},
        {"Йошкар-Ола", "иошкар ола"},
        {"Ёлка", "елка"},
        // Non-BMP letters survive as whole surrogate pairs and fold too.
        {"\U00010400\U00010401", "\U00010428\U00010429"},
        {"Tango \U0001D400", "tango \U0001D400"},
        // Digits of any script, and other numbers, are word characters.
        {"Tango ٣ १२", "tango ٣ १२"},
        {"Tango Ⅱ", "tango ⅱ"},
        {"x² ½ ①", "x² ½ ①"},
        // Spacing vowel signs stay in the word; the non-spacing anusvara goes.
        {"हिंदी", "हिदी"},
        // Enclosing marks and connector punctuation other than "_" break.
        {"1\u20E3", "1"},
        {"a＿b", "a b"},
        // Invisible format characters vanish, inside a word or between words.
        {"can\u00ADcion", "cancion"},
        {"Bah\u00EDa\u200BBlanca", "bahiablanca"},
        {"Bah\u00EDa \u200DBlanca\u2060", "bahia blanca"},
        {"\uFEFFPoema", "poema"},
        {"\u202EPoema\u202C \u2067Canaro\u2069", "poema canaro"},
        {"\u00AD\u200B", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(normalize(q(c.input))), c.expected);
    }
}

TEST(Normalize, ApostrophesJoinButRightQuotationMarkSplits)
{
    const TextCase cases[] = {
        {"l'ejemplo", "lejemplo"},   {"l`ejemplo", "lejemplo"},
        {"l´ejemplo", "lejemplo"},   {"lʼejemplo", "lejemplo"},
        {"L'EJEMPLO", "lejemplo"},   {"l’ejemplo", "l ejemplo"},
        {"D'Agostino", "dagostino"}, {"Ñ'a", "na"},
        {"'quoted'", "quoted"},      {"a ' b", "a b"},
        {"l'-ejemplo", "l ejemplo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(normalize(q(c.input))), c.expected);
    }
}

TEST(Normalize, PrecomposedAndDecomposedHangulMeet)
{
    EXPECT_EQ(u8(normalize(q("한국"))), u8(normalize(q("\u1112\u1161\u11AB\u1100\u116E\u11A8"))));
    EXPECT_FALSE(normalize(q("한국")).isEmpty());
}

// The table used for ASCII and Latin-1 characters must give exactly the keys of the full Unicode
// path, alone and between letters, spaces and marks.
TEST(Normalize, SmallCharacterShortcutAgreesWithUnicodePath)
{
    for (char16_t c = 0; c < 0x100; ++c) {
        SCOPED_TRACE(static_cast<int>(c));
        const QChar ch(c);
        const QString texts[] = {
            QString(ch),
            QStringLiteral("Ab") + ch + QStringLiteral("Cd"),
            QStringLiteral("x ") + ch + QStringLiteral("\u0301 y"),
            QStringLiteral("\u0101") + ch + QStringLiteral("\u03A3"),
        };
        for (const QString& text : texts) {
            EXPECT_EQ(u8(normalize(text)), u8(detail::normalize_unicode(text)));
        }
    }
}

// Random mixtures of characters whose folding, decomposition or category is easy to get wrong,
// so that runs handed to ICU start and end in every kind of place.
TEST(Normalize, MixedTextAgreesWithUnicodePath)
{
    const QString pool = QString::fromUtf8(
        "aZ_9 '`\u00B4\u02BC\u2019-.,\t\u00A0\u00AD\u200B\u202E\uFEFF"
        "\u00C9\u00E9\u00DF\u00B5\u00D1\u00F1\u00B2\u00BD"
        "\u00FF\u0149\u0130\u0301\u0303\u0316\u03A3\u03C2\u0386\u0419\u0939\u093F\u0902"
        "\u0663\u2161\u20E3\uFB01\uFF3F\uD55C\u1112\u1161\u11AB\U00010400\U0001D400");
    QList<uint> chars = pool.toUcs4();
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) {
            const char32_t c = chars[static_cast<qsizetype>(random() % chars.size())];
            text.append(QString::fromUcs4(&c, 1));
        }
        SCOPED_TRACE(u8(text));
        ASSERT_EQ(u8(normalize(text)), u8(detail::normalize_unicode(text)));
    }
}

TEST(Normalize, AcceptsSubstringViews)
{
    const QString text = q("xx Canción yy");
    EXPECT_EQ(u8(normalize(QStringView(text).sliced(3, 7))), "cancion");
}

// ---------------------------------------------------------------------------------------------
// Display case

// The rest of the word is lower-cased too: a genre typed or imported in capitals ("TANGO") must
// still read as the Genre name and display like every other tanda.
TEST(Capitalized, FirstLetterUpperRestLower)
{
    const TextCase cases[] = {
        {"", ""},
        {"tango", "Tango"},
        {"TANGO", "Tango"},
        {"vALS", "Vals"},
        {"m", "M"},
        {"cumparsita", "Cumparsita"},
        {"fox-trot", "Fox-trot"},
        {"tango campero", "Tango campero"},
        {"éxito", "Éxito"},
        {"ÑANDÚ", "Ñandú"},
        {" tango", " tango"}, // only the first character, as stored
        {"1940s", "1940s"},
        {"\xf0\x90\x90\xa8\xf0\x90\x90\x80",
         "\xf0\x90\x90\x80\xf0\x90\x90\xa8"}, // Deseret: outside the BMP
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(capitalized(q(c.input))), c.expected);
    }
}

TEST(TitleCased, EveryRunOfLettersCapitalized)
{
    const TextCase cases[] = {
        {"", ""},
        {"traktor", "Traktor"},
        {"virtualdj", "Virtualdj"},
        {"VIRTUALDJ", "Virtualdj"},
        {"traktor pro", "Traktor Pro"},
        {"dj-app_2nd", "Dj-App_2Nd"},
        {"el ñandú", "El Ñandú"},
        {"\xf0\x90\x90\xa8x \xf0\x90\x90\x80", "\xf0\x90\x90\x80x \xf0\x90\x90\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(title_cased(q(c.input))), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Person names

TEST(LowercaseParticles, ParticlesAfterTheFirstWord)
{
    const TextCase cases[] = {
        {"", ""},
        {"Orquesta De Ejemplo Del Sur", "Orquesta de Ejemplo del Sur"},
        {"De Ejemplo", "De Ejemplo"},
        {"Orquesta  DE  Ejemplo", "Orquesta de Ejemplo"},
        {"  Orquesta De Ejemplo ", "Orquesta de Ejemplo"},
        {"Juan D’Modelo", "Juan d'Modelo"},
        {"Orquesta L'Ejemplo", "Orquesta l'Ejemplo"},
        {"L'Orchestre De Paris", "L'Orchestre de Paris"},
        {"Ludwig Van Beethoven Y Coro", "Ludwig van Beethoven y Coro"},
        {"Orquesta Della Delle Degli Dei Dai", "Orquesta della delle degli dei dai"},
        // Words that only begin like a particle, and a bare elision, stay.
        {"Orquesta Delia Dell Dean", "Orquesta Delia Dell Dean"},
        {"Orquesta D'", "Orquesta D'"},
        {"Orquesta O'Brien", "Orquesta O'Brien"},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(lowercase_particles(q(c.input))), c.expected);
    }
}

TEST(CanonicalName, SurnameCommaGivenNames)
{
    const TextCase cases[] = {
        {"Modelo, Juan", "Juan Modelo"},
        {"  Modelo ,  Juan  ", "Juan Modelo"},
        // The common name in brackets wins over the comma rule.
        {"Modelo, Juan [Juancito]", "Juancito"},
        {"Modelo, Juan [ Juancito ] [Otro]", "Juancito"},
        {"Modelo, Juan []", "Juan [] Modelo"},
        {"[] x [Pepe]", "Pepe"},
        {"Modelo [Juan", "Modelo [Juan"},
        // Parenthesised notes go before the comma is looked for.
        {"Modelo (h), Juan", "Juan Modelo"},
        {"(a) Modelo (b)", "Modelo"},
        {"Modelo, Juan (hijo", "Juan (hijo Modelo"},
        {"Modelo, Juan, hijo", "Juan, hijo Modelo"},
        {"Orquesta Ejemplo", "Orquesta Ejemplo"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(canonical_name(q(c.input))), c.expected);
    }
}

TEST(IsInstrumental, PlaceholdersAndHyphenWrappedWords)
{
    const struct {
        const char* value;
        bool instrumental;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"-", true},
        {"ZXX", true},
        {"Inst", true},
        {"instr", true},
        {" Instrumental ", true},
        {"INSTR.", true},
        {"-coro-", true},
        {"-Coro Mixto-", true},
        {"--", false},
        {"---", false},
        {"-a-b-", false},
        {"-coro", false},
        {"instr.umental", false},
        {"Juan Modelo", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(is_instrumental(q(c.value)), c.instrumental);
    }
}

TEST(SplitNames, CommaSeparatedSingers)
{
    const struct {
        const char* cell;
        std::vector<const char*> names;
    } cases[] = {
        {"A , B", {"A", "B"}},
        {"Juan Modelo,Pedro Ejemplo", {"Juan Modelo", "Pedro Ejemplo"}},
        {" A ,, B , ", {"A", "B"}},
        {"A, Instr., -, zxx, B", {"A", "B"}},
        {"Instrumental", {}},
        {"", {}},
        // Only the listed placeholders are dropped; a hyphen-wrapped credit is a name here.
        {"A, -coro-", {"A", "-coro-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        std::vector<std::string> names;
        for (const QString& name : split_names(q(c.cell)))
            names.push_back(u8(name));
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end()));
    }
}

// ---------------------------------------------------------------------------------------------
// Titles

TEST(StripSecondaryTitle, PrimaryTitleOnly)
{
    const TextCase cases[] = {
        {"Título Uno | Título Dos", "Título Uno"},
        {"Título Uno|Título Dos", "Título Uno"},
        {"Título Uno \t| Dos\nTres", "Título Uno"},
        {"Título Uno | Dos | Tres", "Título Uno"},
        // A pipe with nothing after it is not a separator.
        {"Título Uno |", "Título Uno |"},
        {"Título Uno (Dos)", "Título Uno"},
        {"Título Uno [Dos]", "Título Uno"},
        {"Título Uno {Dos}", "Título Uno"},
        {"Título (a) [b]", "Título"},
        {"(Poema)", ""},
        {"Título (a] ", "Título"},
        {"Título ()", "Título"},
        // The leftmost group that reaches the end, so an inner opening bracket goes with it.
        {"Título (a (b)", "Título"},
        {"Título (a) b", "Título (a) b"},
        {"Título (a)b)", "Título (a)b)"},
        {"Título (a", "Título (a"},
        {"A (x) | B", "A"},
        {"  Título  ", "Título"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(strip_secondary_title(q(c.input))), c.expected);
    }
}

TEST(StripTrackNumber, LeadingNumberWithSeparatorOnly)
{
    const TextCase cases[] = {
        {"16 - Tonadita Amiga", "Tonadita Amiga"},
        {"03. Tonadita Amiga", "Tonadita Amiga"},
        {"7) Tonadita Amiga", "Tonadita Amiga"},
        {"12 – Tonadita Amiga", "Tonadita Amiga"},
        {" 116 - Tonadita Amiga", "Tonadita Amiga"},
        // A number that belongs to the title.
        {"9 de Julio", "9 de Julio"},
        {"El 16", "El 16"},
        {"1964", "1964"},
        {"3 Minutos con la Realidad", "3 Minutos con la Realidad"},
        {"1810 - Canción", "1810 - Canción"},
        // Nothing would be left of the title.
        {"16 - ", "16 - "},
        {"16.", "16."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(strip_track_number(q(c.input))), c.expected);
    }
}

TEST(StripEditionNote, TrailingRemasterNotesAfterADash)
{
    const TextCase cases[] = {
        {"Gólgota - Remasterizado", "Gólgota"},
        {"Gólgota - Remasterizado 2001", "Gólgota"},
        {"Gólgota - 2015 Remaster", "Gólgota"},
        {"Gólgota - Remastered", "Gólgota"},
        {"Gólgota – Digitally Remastered 1999", "Gólgota"},
        {"Gólgota - REMASTERED", "Gólgota"},
        {"Gólgota - Versión Original", "Gólgota"},
        // Only a whole note at the end, after a spaced dash.
        {"Gólgota - Remasterizado - Canaro", "Gólgota - Remasterizado - Canaro"},
        {"Remasterizado", "Remasterizado"},
        {"- Remasterizado", "- Remasterizado"},
        {"Gólgota Remastered", "Gólgota Remastered"},
        {"Gólgota - Rodolfo Biagi", "Gólgota - Rodolfo Biagi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(u8(strip_edition_note(q(c.input))), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Genres

struct GenreCase {
    const char* input;
    std::optional<GenrePair> expected;
};

GenrePair pair(const char* genre, const char* sub_genre)
{
    return GenrePair{q(genre), q(sub_genre)};
}

TEST(MapGenre, FreeTextLabels)
{
    const GenreCase cases[] = {
        {"Tango", pair("tango", "Tango")},
        {"Canción", pair("tango", "Tango")},
        {"CANCION", pair("tango", "Tango")},
        {"Chanté", pair("tango", "Tango")},
        {"Campero", pair("tango", "Tango campero")},
        {"Canyengue", pair("tango", "Canyengue")},
        {"Cumparsita", pair("tango", "Cumparsita")},
        {"Marcha", pair("tango", "Marcha")},
        {"Ranchera", pair("vals", "Ranchera")},
        {"Vals criollo", pair("vals", "Vals")},
        {"Waltz", pair("vals", "Vals")},
        {"Candombe", pair("milonga", "Candombe")},
        {"Foxtrot", pair("milonga", "Fox-trot")},
        {"Milongón", pair("milonga", "Milonga")},
        {"Ambiance", pair("cortina", "Ambiance")},
        {"  milonga  ", pair("milonga", "Milonga")},
        // The more specific variant is tested before the dance word.
        {"Tango campero", pair("tango", "Tango campero")},
        {"Tango canyengue", pair("tango", "Canyengue")},
        {"Tango cumparsita", pair("tango", "Cumparsita")},
        {"Tango marcha", pair("tango", "Marcha")},
        {"Vals ranchera", pair("vals", "Ranchera")},
        {"Milonga candombe", pair("milonga", "Candombe")},
        {"Milonga fox", pair("milonga", "Fox-trot")},
        // Across rows, the earlier row wins.
        {"Canción vals", pair("tango", "Tango")},
        {"Ambiance tango", pair("tango", "Tango")},
        {"Vals milonga", pair("vals", "Vals")},
        // Nothing usable.
        {"Jazz", std::nullopt},
        {"?", std::nullopt},
        {" ? ", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(map_genre(q(c.input)), c.expected);
    }
}

TEST(GenreFromPrefix, CodesAndWords)
{
    const struct {
        const char* input;
        GenrePair expected;
    } cases[] = {
        {" MC ", pair("milonga", "Candombe")},
        {"FT", pair("milonga", "Fox-trot")},
        {"V", pair("vals", "Vals")},
        {"t", pair("tango", "Tango")},
        {"M", pair("milonga", "Milonga")},
        {"", pair("", "")},
        {"  ", pair("", "")},
        // Not a code: the trimmed lower-case code comes back as a cortina.
        {"X", pair("cortina", "x")},
        {"MCX", pair("cortina", "mcx")},
        {" Jazz Fusión ", pair("cortina", "jazz fusión")},
        // Genre words.
        {"Canción", pair("tango", "Tango")},
        {"Marcha", pair("tango", "Marcha")},
        {"Tango", pair("tango", "Tango")},
        {"Vals", pair("vals", "Vals")},
        {"Ranchera", pair("vals", "Ranchera")},
        {"Cumparsita", pair("tango", "Cumparsita")},
        {"Milonga", pair("milonga", "Milonga")},
        {"Candombe", pair("milonga", "Candombe")},
        {"Foxtrot", pair("milonga", "Fox-trot")},
        {"Waltz", pair("vals", "Vals")},
        // This mapper's own order: the dance word beats its variant.
        {"vals ranchera", pair("vals", "Vals")},
        {"milonga candombe", pair("milonga", "Milonga")},
        {"tango cumparsita", pair("tango", "Tango")},
        {"marcha tango", pair("tango", "Marcha")},
        {"cumparsita milonga", pair("tango", "Cumparsita")},
        // Labels only the free-text mapper knows.
        {"cancion", pair("cortina", "cancion")},
        {"chanté", pair("cortina", "chanté")},
        {"Campero", pair("cortina", "campero")},
        {"Canyengue", pair("cortina", "canyengue")},
        {"Ambiance", pair("cortina", "ambiance")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(genre_from_prefix(q(c.input)), c.expected);
    }
}

} // namespace
} // namespace soravel::metadata

/*
 * Pins down how a Lexicon turns a loosely written name into a curated one: which spellings share a
 * key, what the chosen scorer forgives, how a cutoff bounds the fuzzy match and when the answer is
 * std::nullopt. Most tests build a lexicon in place from a list of names and question it through
 * snap, score and has_exact, which have to agree on an exact key. The loading tests take the
 * longer way and write CSV tables into a temporary directory for load_lexicons to read back.
 * Lexicons are built anew in each test, so no state passes from one to the next.
 */
#include "metadata/crypto.h"
#include "metadata/lexicon.h"
#include "metadata/similarity.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

// A failed open or a short write is recorded without stopping the caller, so the test runs on and
// may fail again further down. The file closes when `file` goes out of scope, which flushes the
// bytes before load_lexicons reads them.
void write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        ADD_FAILURE() << "cannot write fixture " << name.toStdString();
}

// Gives failure messages a text for an empty optional too, so it can be streamed into the very
// assertion that checks whether a match exists.
std::string show(const std::optional<LexiconMatch>& m)
{
    return m ? m->name.toStdString() + " @ " + std::to_string(m->score) : std::string("absent");
}

} // namespace

TEST(Lexicon, FirstSpellingOfAKeyIsTheDisplayName)
{
    const Lexicon lexicon({u"Orquesta Típica Ejemplo"_s, u"ORQUESTA TIPICA EJEMPLO"_s,
                           u"  Carlos Di Sarli  "_s, u""_s, u"   "_s, u"?!"_s,
                           u"orquesta típica ejemplo."_s},
                          Scorer::TokenSetRatio);
    // Seven inputs leave two entries: two later spellings fall on the key of the first, and the
    // empty, blank and punctuation-only ones have no key at all. The kept spelling retains case
    // and accents but loses its outer blanks.
    EXPECT_EQ(lexicon.size(), 2);
    EXPECT_EQ(lexicon.names(), QStringList({u"Orquesta Típica Ejemplo"_s, u"Carlos Di Sarli"_s}));
}

TEST(Lexicon, ExactKeySnapsWithFullScore)
{
    const Lexicon lexicon({u"Milonga Triste"_s, u"Orquesta Típica Ejemplo"_s});
    const QString cases[] = {u"orquesta tipica ejemplo"_s, u"ÓRQUESTA  Típica   EJEMPLO!"_s,
                             u"  Orquesta Típica Ejemplo "_s};
    for (const QString& value : cases) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(lexicon.snap(value), (LexiconMatch{u"Orquesta Típica Ejemplo"_s, 100.0}));
        // The cutoff is inclusive, so asking for 100 must not turn down a score of exactly 100.
        EXPECT_EQ(lexicon.snap(value, 100.0), (LexiconMatch{u"Orquesta Típica Ejemplo"_s, 100.0}));
        EXPECT_TRUE(lexicon.has_exact(value));
        EXPECT_EQ(lexicon.score(value), 100.0);
    }
}

TEST(Lexicon, LongerInputThanTheEntryIsKeptAsGiven)
{
    const Lexicon orchestras({u"Orquesta Ejemplo"_s, u"Francisco Canaro"_s}, Scorer::TokenSetRatio);

    // Both words of the entry occur here and "sur" is extra, which a token set score still rates
    // at 100. Snapping to the entry would lose that word, so the input comes back untouched,
    // leading blank and odd case included.
    const QString longer = u" orquesta EJEMPLO sur"_s;
    EXPECT_EQ(orchestras.snap(longer), (LexiconMatch{longer, 100.0}));
    EXPECT_FALSE(orchestras.has_exact(longer));

    // The same words in another order are the entry, not an extension of it.
    const std::optional<LexiconMatch> reordered = orchestras.snap(u"Ejemplo Orquesta"_s);
    // Has to be fatal, because the next lines dereference the optional.
    ASSERT_TRUE(reordered) << show(reordered);
    EXPECT_EQ(reordered->name, u"Orquesta Ejemplo"_s);
    EXPECT_EQ(reordered->score, 100.0);
    EXPECT_FALSE(orchestras.has_exact(u"Ejemplo Orquesta"_s));

    // A shorter input is snapped to the entry it belongs to.
    EXPECT_EQ(orchestras.snap(u"Canaro"_s), (LexiconMatch{u"Francisco Canaro"_s, 100.0}));
}

TEST(Lexicon, EqualScoresGoToTheEarlierName)
{
    const struct Case {
        QStringList names;
        QString expected;
    } cases[] = {
        {{u"Milonga Triste"_s, u"Milonga Trista"_s}, u"Milonga Triste"_s},
        {{u"Milonga Trista"_s, u"Milonga Triste"_s}, u"Milonga Trista"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const Lexicon lexicon(c.names);
        // Differs from both names in the last letter alone, so the two scores are equal and the
        // order of the list decides. The second case swaps the names to show that spelling plays
        // no part in it.
        const std::optional<LexiconMatch> match = lexicon.snap(u"milonga tristo"_s);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->name, c.expected);
        EXPECT_LT(match->score, 100.0);
        // No scorer was passed to the constructor, so this also fixes token sort as the default.
        EXPECT_EQ(match->score, token_sort_ratio(u"milonga tristo"_s, u"milonga triste"_s));
    }
}

TEST(Lexicon, AliasesNeverReplaceKnownKeys)
{
    Lexicon singers({u"Alberto Podestá"_s, u"Roberto Rufino"_s}, Scorer::TokenSetRatio);
    singers.add_alias(u"ALBERTO PODESTA"_s, u"Someone Else"_s); // same key as a curated name
    singers.add_alias(u"Podesta Alberto"_s, u"Alberto Podestá"_s);
    singers.add_alias(u"A. Podestá"_s, u"Alberto Podestá"_s);
    singers.add_alias(u"a podesta"_s, u"Roberto Rufino"_s); // same key as the earlier alias
    singers.add_alias(u"--"_s, u"Roberto Rufino"_s);        // normalizes to nothing
    singers.add_alias(u"El Pibe"_s, u"Pibe Ejemplo"_s);     // target not curated

    // size() counts keys, not names: two curated names plus the aliases "podesta alberto", "a
    // podesta" and "el pibe" make five. The new alias target joins names() but adds no key of its
    // own.
    EXPECT_EQ(singers.size(), 5);
    EXPECT_EQ(singers.names(),
              QStringList({u"Alberto Podestá"_s, u"Roberto Rufino"_s, u"Pibe Ejemplo"_s}));
    EXPECT_EQ(singers.snap(u"alberto podesta"_s), (LexiconMatch{u"Alberto Podestá"_s, 100.0}));
    // Two aliases normalize to this key with different targets; the one added first wins.
    EXPECT_EQ(singers.snap(u"A Podesta"_s), (LexiconMatch{u"Alberto Podestá"_s, 100.0}));
    EXPECT_EQ(singers.snap(u"el pibe"_s), (LexiconMatch{u"Pibe Ejemplo"_s, 100.0}));
    // The comma vanishes in normalization, which leaves the reversed alias as an exact key.
    // Without that alias the changed word order would not count as exact.
    EXPECT_TRUE(singers.has_exact(u"Podestá, Alberto"_s));
}

TEST(Lexicon, NothingToMatchIsAbsent)
{
    const Lexicon filled({u"La Cumparsita"_s});
    const Lexicon empty;
    const struct Case {
        const char* what;
        // A reference, so the lexicons are declared before the table and outlive it.
        const Lexicon& lexicon;
        QString value;
    } cases[] = {
        {"punctuation only", filled, u" - ¿?! … "_s},
        {"empty text", filled, QString()},
        {"empty lexicon", empty, u"La Cumparsita"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lexicon.snap(c.value), std::nullopt);
        EXPECT_EQ(c.lexicon.score(c.value), 0.0);
        EXPECT_FALSE(c.lexicon.has_exact(c.value));
    }
    EXPECT_EQ(empty.size(), 0);
    EXPECT_TRUE(empty.names().isEmpty());
}

TEST(Lexicon, CutoffBoundsTheFuzzyMatch)
{
    const Lexicon titles({u"Gallo ciego"_s, u"Zzz"_s});
    const QString typo = u"galo ciego"_s;
    const double best = titles.score(typo);
    ASSERT_GT(best, 0.0);
    // Strictly between 0 and 100, or the checks below would be testing an exact or a worthless
    // match instead of a fuzzy one.
    ASSERT_LT(best, 100.0);
    EXPECT_EQ(titles.snap(typo, best), (LexiconMatch{u"Gallo ciego"_s, best}));
    // std::nextafter gives the smallest double above `best`, so the two cutoffs differ by a single
    // step and prove the bound is inclusive.
    EXPECT_EQ(titles.snap(typo, std::nextafter(best, 101.0)), std::nullopt);

    // With no cutoff a non-empty lexicon always answers, even with a score of 0.
    const Lexicon one({u"abc"_s});
    EXPECT_EQ(one.snap(u"xyz"_s), (LexiconMatch{u"abc"_s, 0.0}));
    EXPECT_EQ(one.snap(u"xyz"_s, 1.0), std::nullopt);
}

TEST(Lexicon, LoadsTheThreeTablesPlainOrPackaged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The byte order mark is a literal of its own because a hex escape takes in as many hex digits
    // as follow, and the "c" of "count" is one. The rows try a quoted semicolon, doubled quotes, a
    // row too short to hold a name, an empty name and a repeated key; two names survive.
    write_file(dir, u"orchestra.csv"_s,
               QByteArrayLiteral("\xEF\xBB\xBF"
                                 "count;orchestra;note\r\n"
                                 "120;Carlos Di Sarli;\"most played; by far\"\r\n"
                                 "80;\"Juan \"\"Pichuco\"\" Ejemplo\";x\r\n"
                                 "3\r\n"
                                 "2;;empty name\r\n"
                                 "1;CARLOS DI SARLI;another spelling\r\n"));
    write_file(dir, u"title.csv"_s,
               encrypt(QByteArrayLiteral("title\nLa Cumparsita\nGallo ciego\n")));
    // No singer.csv: the lexicon is empty, not an error.

    const std::map<QString, Lexicon> lexicons = load_lexicons(dir.path());
    // Fatal, since at() below throws for a missing key.
    ASSERT_EQ(lexicons.size(), 3u);
    const Lexicon& orchestra = lexicons.at(u"orchestra"_s);
    const Lexicon& title = lexicons.at(u"title"_s);
    const Lexicon& singer = lexicons.at(u"singer"_s);

    EXPECT_EQ(orchestra.names(),
              QStringList({u"Carlos Di Sarli"_s, u"Juan \"Pichuco\" Ejemplo"_s}));
    EXPECT_EQ(orchestra.scorer(), Scorer::TokenSetRatio);
    EXPECT_EQ(title.names(), QStringList({u"La Cumparsita"_s, u"Gallo ciego"_s}));
    EXPECT_EQ(title.scorer(), Scorer::TokenSortRatio);
    EXPECT_EQ(singer.size(), 0);
    EXPECT_EQ(singer.scorer(), Scorer::TokenSetRatio);

    // Surname only: forgiven for orchestras, not for titles.
    EXPECT_EQ(orchestra.score(u"Di Sarli"_s), 100.0);
    // Token sort counts the missing "La" against the score, where a token set would forgive it.
    EXPECT_LT(title.score(u"Cumparsita"_s), 100.0);
}

TEST(Lexicon, BrokenTablesAreLoadingErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray damaged = encrypt(QByteArrayLiteral("singer\nRoberto Rufino\n"));
    // Flips one bit and leaves the length alone, so the damage has to be noticed from the content.
    damaged[20] = static_cast<char>(damaged[20] ^ 0x40);
    write_file(dir, u"singer.csv"_s, damaged);
    EXPECT_THROW(load_lexicons(dir.path()), AssetAuthError);

    // WriteOnly truncates, so this replaces the damaged table. In UTF-8 the byte F3 opens a longer
    // sequence that a newline cannot continue, which makes the text invalid.
    write_file(dir, u"singer.csv"_s, QByteArrayLiteral("singer\nRoberto Rufin\xF3\n"));
    EXPECT_THROW(load_lexicons(dir.path()), soravel::Error);
}

TEST(Lexicon, AbbreviatedGivenNamesSnapToTheNameTheyAbbreviate)
{
    const Lexicon names({u"Carlos Di Sarli"_s, u"Rodolfo Biagi"_s, u"Francisco Canaro"_s,
                         u"Miguel Caló"_s, u"Roberto Caló"_s, u"José Basso"_s,
                         u"Juan D'Arienzo"_s, u"Osvaldo Fresedo"_s},
                        Scorer::TokenSetRatio);
    struct Case {
        const char* value;
        const char* expected; // nullptr: absent
    };
    // "Fco." fits "Francisco" because f, c and o occur there in that order, while "Fdo." fails on
    // the d. With two entries sharing a surname, the initial decides between them. A lone capital
    // counts without its dot, a lone small letter does not.
    const Case cases[] = {
        {"R. Biagi", "Rodolfo Biagi"},
        {"R.Biagi", "Rodolfo Biagi"},
        {"R Biagi", "Rodolfo Biagi"},
        {"Biagi, R.", "Rodolfo Biagi"},
        {"Fco. Canaro", "Francisco Canaro"},
        // Only a name: a title with a capital "A" in it abbreviates no one.
        {"Qué Me Van A Hablar De Amor", nullptr},
        {"Fco. Canaro y su Orquesta Típica", nullptr},
        {"M. Caló", "Miguel Caló"},
        {"R. Caló", "Roberto Caló"},
        {"J. D'Arienzo", "Juan D'Arienzo"},
        {"C. Di Sarli", "Carlos Di Sarli"},
        // The abbreviation must fit: first letter, then its letters in order.
        {"M. Biagi", nullptr},
        {"Fdo. Canaro", nullptr},
        // Nothing abbreviated, or nothing written out to hold on to.
        {"Rodolfo Biagi", nullptr},
        {"R.", nullptr},
        {"r biagi", nullptr},
        // A particle alone does not tie an abbreviation to a name.
        {"C. Di", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<LexiconMatch> match =
            names.snap_abbreviated(QString::fromUtf8(c.value));
        // Leaves the loop body before the match is dereferenced below.
        if (!c.expected) {
            EXPECT_FALSE(match.has_value()) << show(match);
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->name, QString::fromUtf8(c.expected));
        EXPECT_EQ(match->score, 100.0);
    }
}

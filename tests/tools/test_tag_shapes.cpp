/*
 * Checks how catalogue records are turned into the untidy tags found on DJ music files: which
 * records a shape fits, what text it writes, and how a seeded draw picks records. Six fixed
 * records feed the tests, chosen so that some lack singers, a year, a splittable surname or a word
 * long enough for a typo. Fixed outputs are compared letter by letter, while shapes with random
 * parts are run over many seeds and held to a pattern or an edit distance. Random generators are
 * built afresh from a seed, so no test depends on another having run first.
 */
#include "tools/tag_shapes.h"

#include "metadata/normalize.h"

#include "printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace soravel::tools;

namespace {

// Fields run id, title, orchestra, singers, year, genre. Ids must stay distinct across the
// records, since the draw test detects repeats by id. Expected strings further down spell these
// values out, so editing a record means editing those rows too.
const TagSource GOLGOTA{1,
                        QStringLiteral("Gólgota"),
                        QStringLiteral("Rodolfo Biagi"),
                        {QStringLiteral("Teófilo Ibáñez")},
                        1938,
                        QStringLiteral("tango")};
const TagSource CANARO{2,    QStringLiteral("Mamita Mía"), QStringLiteral("Francisco Canaro"), {},
                       1926, QStringLiteral("tango")};
const TagSource DARIENZO{3,
                         QStringLiteral("Paciencia"),
                         QStringLiteral("Juan D'Arienzo"),
                         {QStringLiteral("Enrique Carbó"), QStringLiteral("Juan Carlos Lamas")},
                         1937,
                         QStringLiteral("tango")};
// The only record without a year, and it has neither singers nor accents, which makes it the
// negative case for CollectionYear and NoAccents. Its two-word surname also exercises the
// splitting of names.
const TagSource DE_ANGELIS{4,
                           QStringLiteral("Pastelito"),
                           QStringLiteral("Alfredo De Angelis"),
                           {},
                           std::nullopt,
                           QStringLiteral("milonga")};
const TagSource COBIAN{5,    QStringLiteral("Nostalgias"), QStringLiteral("Juan Carlos Cobián"), {},
                       1936, QStringLiteral("tango")};
// An ensemble name yields no surname, and both title words have two letters, so the surname shapes
// and TitleTypo must refuse this record.
const TagSource VICTOR{6,
                       QStringLiteral("Mi Yo"),
                       QStringLiteral("Orquesta Típica Victor"),
                       {QStringLiteral("Luis Díaz")},
                       1932,
                       QStringLiteral("vals")};

std::vector<TagSource> population()
{
    return {GOLGOTA, CANARO, DARIENZO, DE_ANGELIS, COBIAN, VICTOR};
}

// Reads the shapes from the library's own table, so a shape added there is covered by the draw
// tests without a change here.
std::vector<TagShape> every_shape()
{
    std::vector<TagShape> shapes;
    for (const TagShapeInfo& info : tag_shapes())
        shapes.push_back(info.shape);
    return shapes;
}

// Levenshtein distance kept in a single row: after pass i, row[j] is the cost of turning the first
// i characters of a into the first j of b. For "ab" and "ac" the row goes 0 1 2, then 1 0 1, then
// 2 1 1, giving 1. Swapping two neighbouring letters costs 2, so the typo test would reject a
// swap.
int edit_distance(const QString& a, const QString& b)
{
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // The old value has to be saved before the cell is overwritten, because it is the
            // diagonal for the next column.
            const int up = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({up + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

TEST(TagShapes, SameSeedSameTagsAndShapesDrawIndependently)
{
    // Flattens each draw to one line of shape name, record id, title and artist, so two draws
    // compare as plain lists, order included.
    const auto key = [](const std::vector<DrawnTag>& drawn) {
        QStringList lines;
        for (const DrawnTag& d : drawn)
            lines.append(QStringLiteral("%1|%2|%3|%4")
                             .arg(QLatin1String(shape_info(d.shape).name))
                             .arg(d.source.id)
                             .arg(d.tag.title, d.tag.artist));
        return lines;
    };
    const QStringList first = key(draw_tags(population(), 3, 7, every_shape()));
    EXPECT_EQ(first, key(draw_tags(population(), 3, 7, every_shape())));
    EXPECT_NE(first, key(draw_tags(population(), 3, 8, every_shape())));

    // Leaving shapes out does not move the draws of the others.
    const QStringList typos_alone =
        key(draw_tags(population(), 3, 7, {TagShape::TrackDash, TagShape::TitleTypo}));
    QStringList typos_among_all;
    for (const QString& line : first) {
        // The trailing bar makes the whole shape name match, so a longer name with the same
        // beginning is not picked up.
        if (line.startsWith(u"title-typo|") || line.startsWith(u"track-dash|"))
            typos_among_all.append(line);
    }
    EXPECT_EQ(typos_alone, typos_among_all);
}

TEST(TagShapes, DrawTakesDistinctRecordsTheShapeAppliesTo)
{
    const std::vector<TagSource> sources = population();
    for (const TagShape shape : every_shape()) {
        SCOPED_TRACE(shape_info(shape).name);
        const std::size_t eligible =
            std::size_t(std::count_if(sources.begin(), sources.end(),
                                      [&](const TagSource& s) { return shape_applies(shape, s); }));
        // With six records, 2 usually limits the draw and 100 always exceeds the supply. A shape
        // that fits three records must give 2 tags and then 3, never padding with repeats.
        for (const int per_shape : {2, 100}) {
            std::set<qint64> ids;
            for (const DrawnTag& d : draw_tags(sources, per_shape, 3, {shape})) {
                EXPECT_TRUE(shape_applies(shape, d.source));
                EXPECT_TRUE(ids.insert(d.source.id).second) << d.source.id;
            }
            EXPECT_EQ(ids.size(), std::min(eligible, std::size_t(per_shape)));
        }
    }
}

TEST(TagShapes, NamesSplitAtTheSurnameAndEnsemblesHaveNone)
{
    struct Case {
        const char* name;
        const char* given;
        const char* surname;
    };
    // Particles such as "De" and "Di" belong to the surname, and a second given name stays with
    // the first. Ensembles and single-word names give empty strings for both halves.
    const Case cases[] = {
        {"Rodolfo Biagi", "Rodolfo", "Biagi"},
        {"Juan D'Arienzo", "Juan", "D'Arienzo"},
        {"Alfredo De Angelis", "Alfredo", "De Angelis"},
        {"Carlos Di Sarli", "Carlos", "Di Sarli"},
        {"Juan Carlos Cobián", "Juan Carlos", "Cobián"},
        {"Orquesta Típica Victor", "", ""},
        {"Sexteto Mayor", "", ""},
        {"Gotan Project", "", ""},
        {"Gardel", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(given_names_of(QString::fromUtf8(c.name)), QString::fromUtf8(c.given));
        EXPECT_EQ(surname_of(QString::fromUtf8(c.name)), QString::fromUtf8(c.surname));
    }
}

TEST(TagShapes, FixedShapesWriteWhatTheirNameSays)
{
    struct Case {
        TagShape shape;
        const TagSource& source;
        const char* title;
        const char* artist;
        // Tells whether the year is carried anywhere in the tag, not just in its visible text:
        // CollectionYear sets it although title and artist stay plain.
        bool carries_year;
        bool carries_singers;
    };
    // "Francisco" shortens to "Fco." where "Juan Carlos" becomes plain initials, and two singers
    // are joined with "y". These rows pin such conventions exactly.
    const Case cases[] = {
        {TagShape::Clean, GOLGOTA, "Gólgota", "Rodolfo Biagi", false, false},
        {TagShape::Surname, DE_ANGELIS, "Pastelito", "De Angelis", false, false},
        {TagShape::InitialSurname, CANARO, "Mamita Mía", "Fco. Canaro", false, false},
        {TagShape::InitialSurname, COBIAN, "Nostalgias", "J. C. Cobián", false, false},
        {TagShape::SurnameFirst, DARIENZO, "Paciencia", "D'Arienzo, Juan", false, false},
        {TagShape::SurnameFirst, DE_ANGELIS, "Pastelito", "De Angelis, Alfredo", false, false},
        {TagShape::SingerComma, GOLGOTA, "Gólgota", "Rodolfo Biagi, Teófilo Ibáñez", false, true},
        {TagShape::SingerFeat, DARIENZO, "Paciencia",
         "Juan D'Arienzo feat. Enrique Carbó y Juan Carlos Lamas", false, true},
        {TagShape::SingerCon, GOLGOTA, "Gólgota", "Rodolfo Biagi con Teófilo Ibáñez", false, true},
        {TagShape::SuOrquesta, GOLGOTA, "Gólgota", "Rodolfo Biagi y su Orquesta Típica", false,
         false},
        {TagShape::Capitals, GOLGOTA, "GÓLGOTA", "RODOLFO BIAGI", false, false},
        {TagShape::NoAccents, GOLGOTA, "Golgota", "Rodolfo Biagi", false, false},
        {TagShape::Swapped, GOLGOTA, "Rodolfo Biagi", "Gólgota", false, false},
        {TagShape::TitleYearSinger, GOLGOTA, "Gólgota (1938) - Teófilo Ibáñez", "Rodolfo Biagi",
         true, true},
        {TagShape::CollectionYear, GOLGOTA, "Gólgota", "Rodolfo Biagi", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shape_info(c.shape).name);
        // A new generator for each row keeps its result independent of how many random numbers
        // earlier rows used.
        TagRng rng(1);
        const DjTag tag = make_tag(c.shape, c.source, rng);
        EXPECT_EQ(tag.title, QString::fromUtf8(c.title));
        EXPECT_EQ(tag.artist, QString::fromUtf8(c.artist));
        EXPECT_EQ(tag.carries_year, c.carries_year);
        EXPECT_EQ(tag.carries_singers, c.carries_singers);
    }
    // The collection fields have no column in the table, so they are checked apart. The genre
    // comes out capitalised, "Tango" from the record's "tango".
    TagRng rng(1);
    const DjTag collection = make_tag(TagShape::CollectionYear, GOLGOTA, rng);
    EXPECT_EQ(collection.collection_year, 1938);
    EXPECT_EQ(collection.collection_genre, u"Tango");
}

TEST(TagShapes, DecoratedTitlesKeepTheTitleWhole)
{
    struct Case {
        TagShape shape;
        const char* pattern; // around the escaped title "%1"
    };
    // Track numbers run from 1 to 24, padded to two digits only in the dotted form: "7 -
    // Paciencia" but "07. Paciencia". Remaster years may fall anywhere from 2000 to 2029.
    const Case cases[] = {
        {TagShape::TrackDash, "^([1-9]|1[0-9]|2[0-4]) - %1$"},
        {TagShape::TrackDot, "^(0[1-9]|1[0-9]|2[0-4])\\. %1$"},
        {TagShape::TrackParen, "^([1-9]|1[0-9]|2[0-4])\\) %1$"},
        {TagShape::Remastered, "^%1 \\(Remastered\\)$"},
        {TagShape::RemasterYear, "^%1 \\[20[0-2][0-9] Remaster\\]$"},
        {TagShape::Remasterizado, "^%1 - Remasterizado$"},
        {TagShape::RemasterizadoYear, "^%1 \\(Remasterizado 20[0-2][0-9]\\)$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shape_info(c.shape).name);
        // Escaping makes the title match literally even if a later fixture contains a bracket or a
        // dot. The anchors in the patterns reject any extra text around it.
        const QRegularExpression expected(
            QString::fromLatin1(c.pattern).arg(QRegularExpression::escape(DARIENZO.title)));
        for (quint64 seed = 0; seed < 50; ++seed) {
            TagRng rng(seed);
            const DjTag tag = make_tag(c.shape, DARIENZO, rng);
            EXPECT_TRUE(expected.match(tag.title).hasMatch()) << tag.title.toStdString();
            EXPECT_EQ(tag.artist, DARIENZO.orchestra);
        }
    }
}

TEST(TagShapes, AccentsGoAndNothingElseChanges)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Letters lose their marks, including ñ and ü, while case, the opening question mark, the
    // apostrophe, brackets and digits stay.
    const Case cases[] = {
        {"Teófilo Ibáñez", "Teofilo Ibanez"},
        {"¿Dónde estás, corazón?", "¿Donde estas, corazon?"},
        {"Pingüino (Vals) 1941", "Pinguino (Vals) 1941"},
        {"Juan D'Arienzo", "Juan D'Arienzo"},
        {"ÁNGEL VARGAS", "ANGEL VARGAS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(without_accents(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
}

TEST(TagShapes, TypoChangesExactlyOneLetterPastAWordsFirst)
{
    const QString texts[] = {GOLGOTA.title, DARIENZO.orchestra, QStringLiteral("A la Gran Muñeca"),
                             QStringLiteral("El Día Que Me Quieras")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Comparing these lists protects each word's first letter and also the word count, since
        // an added or lost space would change the list's length.
        QStringList first_letters;
        for (const QString& word : text.split(u' '))
            first_letters.append(word.left(1));
        for (quint64 seed = 0; seed < 200; ++seed) {
            TagRng rng(seed);
            const QString typo = with_typo(text, rng);
            EXPECT_EQ(edit_distance(text, typo), 1) << typo.toStdString();
            // The slip must survive normalisation; a change that normalize() folds away would
            // leave the tag no harder to match than the correct text.
            EXPECT_NE(soravel::metadata::normalize(typo), soravel::metadata::normalize(text))
                << typo.toStdString();
            QStringList typo_first_letters;
            for (const QString& word : typo.split(u' '))
                typo_first_letters.append(word.left(1));
            EXPECT_EQ(typo_first_letters, first_letters) << typo.toStdString();
        }
    }
    // Text without a long enough word comes back unchanged, which is why shape_applies() must
    // refuse TitleTypo for such a title.
    TagRng rng(1);
    EXPECT_EQ(with_typo(QStringLiteral("Mi Yo"), rng), QStringLiteral("Mi Yo"));
}

TEST(TagShapes, ShapesApplyOnlyWhereTheyCanBeWritten)
{
    struct Case {
        TagShape shape;
        const TagSource& source;
        bool applies;
    };
    // Most shapes here are tried on a record that lacks what they need, and several also on one
    // that has it, so a check that always gave the same answer would fail.
    const Case cases[] = {
        {TagShape::SingerComma, CANARO, false}, // instrumental
        {TagShape::SingerCon, GOLGOTA, true},
        {TagShape::Surname, VICTOR, false}, // an ensemble has no surname
        {TagShape::SurnameFirst, VICTOR, false},
        {TagShape::SuOrquesta, VICTOR, false},
        {TagShape::InitialSurname, COBIAN, true},
        {TagShape::NoAccents, DE_ANGELIS, false}, // nothing to drop
        {TagShape::NoAccents, COBIAN, true},      // the accent is in the orchestra only
        {TagShape::TitleTypo, VICTOR, false},     // no word long enough to slip in
        {TagShape::OrchestraTypo, VICTOR, true},
        {TagShape::TitleYearSinger, CANARO, false},
        {TagShape::TitleYearSinger, DARIENZO, true},
        {TagShape::CollectionYear, DE_ANGELIS, false}, // no year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(shape_info(c.shape).name) + " " + c.source.title.toStdString());
        EXPECT_EQ(shape_applies(c.shape, c.source), c.applies);
    }
}

TEST(TagShapes, NonTangoTableHasNoRepeatsAndNoBlanks)
{
    std::set<QString> seen;
    for (const NonTangoInput& input : non_tango_inputs()) {
        const QString title = QString::fromUtf8(input.title);
        const QString artist = QString::fromUtf8(input.artist);
        EXPECT_FALSE(title.trimmed().isEmpty() || artist.trimmed().isEmpty());
        // Repeats are judged on the normalised title and artist together, so two entries that
        // differ only in what normalize() removes count as one. The same title by another artist
        // is allowed.
        EXPECT_TRUE(seen.insert(soravel::metadata::normalize(title + u'|' + artist)).second)
            << input.title << " / " << input.artist;
    }
}

} // namespace

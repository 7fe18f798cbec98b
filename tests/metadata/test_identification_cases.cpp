#include "metadata/debug/trace.h"
#include "metadata/pipeline.h"

#include "record_builder.h"

#include <gtest/gtest.h>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

// The hard inputs of DJ collections, end to end through the pipeline, against a store in which
// each of them once led to the wrong recording or to none: a title shared by several orchestras
// (the most complete recording wins when nothing tells them apart), a title that is also a
// surname, a title that is a bare number, English titles of tangos.

namespace {

std::vector<Record> records()
{
    return {
        recording(1, u"El Escondite De Hernando"_s)
            .orchestra(u"Enrique Rodríguez"_s)
            .singers({u"Omar Quirós"_s})
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1954)
            .date(u"1954-09-30"_s)
            .alt_title_norm(u"hernandos hideaway"_s),
        recording(2, u"El Escondite De Hernando"_s)
            .orchestra(u"Alfredo De Angelis"_s)
            .genre(u"tango"_s)
            .year(1954)
            .alt_title_norm(u"hernandos hideaway"_s),
        recording(3, u"El Choclo"_s)
            .orchestra(u"Ángel D'Agostino"_s)
            .singers({u"Ángel Vargas"_s})
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1954)
            .date(u"1954-05-24"_s)
            .alt_title_norm(u"kiss of fire"_s),
        recording(4, u"El Choclo"_s).orchestra(u"Juan D'Arienzo"_s).genre(u"tango"_s).year(1937),
        recording(5, u"A La Luz Del Candil"_s)
            .orchestra(u"Carlos Di Sarli"_s)
            .singers({u"Jorge Durán"_s})
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1956)
            .date(u"1956-03-09"_s)
            .duration_s(175),
        recording(6, u"A La Luz Del Candil"_s)
            .orchestra(u"Rodolfo Biagi"_s)
            .genre(u"tango"_s)
            .year(1942),
        recording(7, u"El Pillete"_s)
            .orchestra(u"Astor Piazzolla"_s)
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1946)
            .date(u"1946-05-02"_s),
        recording(8, u"El Pillete"_s).orchestra(u"Miguel Caló"_s).genre(u"tango"_s).year(1950),
        recording(9, u"El 16"_s)
            .orchestra(u"Francisco Canaro"_s)
            .genre(u"tango"_s)
            .year(1926)
            .alt_title_norm(u"16"_s),
        recording(10, u"Tonadita Amiga"_s)
            .orchestra(u"Domingo Federico"_s)
            .genre(u"tango"_s)
            .year(1944),
        recording(11, u"Canaro"_s)
            .orchestra(u"Florindo Sassone"_s)
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1956)
            .date(u"1956-07-11"_s),
        recording(12, u"Poema"_s)
            .orchestra(u"Francisco Canaro"_s)
            .singers({u"Roberto Maida"_s})
            .genre(u"tango"_s)
            .year(1935),
        recording(13, u"Se Han Sentado las Carretas"_s)
            .orchestra(u"José Basso"_s)
            .genre(u"tango"_s)
            .year(1960),
        recording(14, u"Se Han Sentado las Carretas"_s)
            .orchestra(u"Francisco Lomuto"_s)
            .singers({u"Fernando Díaz"_s})
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1941)
            .date(u"1941-08-12"_s),
        recording(15, u"Libertango"_s).orchestra(u"Astor Piazzolla"_s).genre(u"tango"_s).year(1974),
        recording(18, u"Qué Me Van A Hablar De Amor"_s)
            .orchestra(u"Miguel Caló"_s)
            .singers({u"Roberto Arrieta"_s})
            .genre(u"tango"_s)
            .year(1946),
        recording(16, u"Yira Yira"_s)
            .orchestra(u"Francisco Canaro"_s)
            .singers({u"Luis Díaz"_s})
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1930)
            .date(u"1930-10-02"_s),
        recording(17, u"Yira Yira"_s)
            .orchestra(u"Francisco Canaro"_s)
            .singers({u"Ada Falcón"_s})
            .genre(u"tango"_s)
            .year(1932),
    };
}

// As the shipped tables are built: every title and alternative title of the store, the
// orchestras and the singers.
std::map<QString, Lexicon> lexicons(const std::vector<Record>& recs)
{
    QStringList titles;
    for (const Record& r : recs) {
        titles.append(r.title);
        if (!r.alt_title_norm.isEmpty())
            titles.append(r.alt_title_norm);
    }
    std::map<QString, Lexicon> map;
    map.emplace(u"title"_s, Lexicon(titles, Scorer::TokenSortRatio));
    map.emplace(u"orchestra"_s,
                Lexicon({u"Francisco Canaro"_s, u"Juan D'Arienzo"_s, u"Astor Piazzolla"_s,
                         u"Alfredo De Angelis"_s, u"Francisco Lomuto"_s, u"Carlos Di Sarli"_s,
                         u"Miguel Caló"_s, u"José Basso"_s, u"Florindo Sassone"_s,
                         u"Rodolfo Biagi"_s, u"Enrique Rodríguez"_s, u"Domingo Federico"_s,
                         u"Ángel D'Agostino"_s},
                        Scorer::TokenSetRatio));
    map.emplace(u"singer"_s, Lexicon({u"Omar Quirós"_s, u"Ángel Vargas"_s, u"Jorge Durán"_s,
                                      u"Roberto Maida"_s, u"Fernando Díaz"_s, u"Luis Díaz"_s,
                                      u"Ada Falcón"_s, u"Alberto Amor"_s, u"Roberto Arrieta"_s},
                                     Scorer::TokenSetRatio));
    return map;
}

} // namespace

TEST(IdentificationCases, RightRecordingOrNone)
{
    const std::vector<Record> recs = records();
    const Pipeline pipeline(recs, lexicons(recs));

    struct Case {
        const char* title;
        const char* artist;
        qint64 expected; // 0: declined (shown as a cortina)
    };
    const Case cases[] = {
        // A cover, a soundtrack or a remix by someone else is not the tango it is named after.
        {"Hernando's Hideaway", "Ella Fitzgerald", 0},
        {"Kiss of Fire", "Louis Armstrong", 0},
        {"Kiss of Fire", "Ángel D'Agostino", 3},
        {"El Choclo", "Ángel D'Agostino & Ángel Vargas", 3},
        {"El Choclo", "Ángel Vargas", 3},
        {"El Choclo", "Orquesta Típica", 3},
        {"Libertango", "Grace Jones", 0},
        {"El 16", "Domingo Federico", 0},
        {"El Choclo", "Carlos Gardel", 0},
        {"El Escondite De Hernando", "Francisco Lomuto", 0},
        // An initial stands for the given name it abbreviates.
        {"A La Luz Del Candil", "R. Biagi", 6},
        {"A La Luz Del Candil", "R Biagi", 6},
        {"A La Luz Del Candil", "Biagi, R.", 6},
        {"A La Luz Del Candil", "Rodolfo Biagi", 6},
        {"A La Luz Del Candil", "Biagi", 6},
        {"A La Luz Del Candil", "Biagl", 6},
        {"A La Luz Del Candil", "C. Di Sarli", 5},
        {"El Pillete", "M. Caló", 8},
        {"El Pillete", "A. Piazzolla", 7},
        {"Se Han Sentado las Carretas", "J. Basso", 13},
        {"Poema", "Fco. Canaro", 12},
        {"Poema", "Fco. Canaro y su Orquesta Típica", 12},
        {"Qué Me Van A Habblar De Amor", "Miguel Caló", 18},
        // A track number is not part of the title; a number without a separator is.
        {"16 - Tonadita Amiga", "Domingo Federico", 10},
        {"03. Tonadita Amiga", "Domingo Federico", 10},
        {"7) Tonadita Amiga", "Domingo Federico", 10},
        {"El 16", "Francisco Canaro", 9},
        {"16", "Francisco Canaro", 9},
        // The singers of a credit and a year in brackets tell one orchestra's takes apart.
        {"Yira Yira", "Francisco Canaro", 16},
        {"Yira Yira", "Francisco Canaro feat. Ada Falcón", 17},
        {"Yira Yira", "Francisco Canaro, Ada Falcón", 17},
        {"Yira Yira", "Francisco Canaro & Ada Falcón", 17},
        {"Yira Yira", "Francisco Canaro con Ada Falcón", 17},
        {"Yira Yira (1932)", "Francisco Canaro", 17},
        {"Yira Yira [1932] - Ada Falcón", "Francisco Canaro", 17},
        {"Yira Yira", "Canaro, Francisco", 16},
        // Remaster and edition notes, capitals.
        {"Poema (Remastered)", "Francisco Canaro", 12},
        {"Poema [2015 Remaster]", "Francisco Canaro", 12},
        {"Poema - Remasterizado", "Francisco Canaro", 12},
        {"Poema - Remasterizado 2001", "Francisco Canaro", 12},
        {"Poema - 2015 Remaster", "Francisco Canaro", 12},
        {"POEMA", "FRANCISCO CANARO", 12},
        {"A LA LUZ DEL CANDIL", "R. BIAGI", 6},
        // A word of the artist field is not the title when the title field says something else.
        {"asdkjh qwe zzz", "Canaro", 0},
        {"Esta es una canción muy larga que ningún disco tiene", "Canaro", 0},
        {"Canaro", "Florindo Sassone", 11},
        {"Florindo Sassone", "Canaro", 11},
        // Swapped fields: the title field then names the performers, and must fit as well.
        {"Rodolfo Biagi", "A La Luz Del Candil", 6},
        {"Omar Quirós", "El Escondite De Hernando", 1},
        {"Jorge Durán", "El Pillete", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.artist);
        ResolutionTrace trace;
        const Resolution r =
            pipeline.resolve(QString::fromUtf8(c.title), QString::fromUtf8(c.artist), {}, &trace);
        if (c.expected == 0) {
            EXPECT_TRUE(r.is_cortina) << r.title.toStdString() << " / "
                                      << r.orchestra.toStdString();
            EXPECT_FALSE(r.record_id.has_value());
        } else {
            EXPECT_FALSE(r.is_cortina);
            EXPECT_EQ(r.record_id.value_or(0), c.expected)
                << r.title.toStdString() << " / " << r.orchestra.toStdString();
        }
    }
}

TEST(IdentificationCases, DeclinedForTheArtistSaysSoInTheTrace)
{
    const std::vector<Record> recs = records();
    const Pipeline pipeline(recs, lexicons(recs));
    ResolutionTrace trace;
    const Resolution r = pipeline.resolve(u"Kiss of Fire"_s, u"Louis Armstrong"_s, {}, &trace);
    EXPECT_TRUE(r.is_cortina);
    EXPECT_EQ(trace.branch, u"general"_s);
    EXPECT_EQ(trace.branch_detail, u"artist_mismatch"_s);
    EXPECT_FALSE(trace.accepted);
    // The title itself was found: the artist alone turned it down.
    EXPECT_TRUE(trace.high_conf);
    ASSERT_FALSE(trace.scored.empty());
    EXPECT_EQ(trace.scored.front().record_id, 3);
}

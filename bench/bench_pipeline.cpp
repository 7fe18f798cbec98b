/*
 * Measures building and querying the metadata pipeline on an invented catalogue. On its first call
 * catalogue() draws everything from one seeded Random, writes the store and the CSV files to a
 * temporary folder, and keeps DJ strings with the answer expected for each. pipeline() builds one
 * shared pipeline from those files for the resolve benchmarks; the build benchmarks make their
 * own. run_resolves() times each string, counts right answers and hashes the results, while the
 * split benchmark repeats the steps by hand. Adding or reordering a draw changes all data
 * generated after it.
 */
#include "metadata/cascade.h"
#include "metadata/csv.h"
#include "metadata/debug/trace.h"
#include "metadata/field_typer.h"
#include "metadata/fusion.h"
#include "metadata/json.h"
#include "metadata/normalize.h"
#include "metadata/pipeline.h"
#include "metadata/store.h"
#include "metadata/userdata.h"

#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace soravel::metadata;

namespace {

// The whole resolution pipeline at the shipped size: a 50,000-recording store and a 20,000-name
// title lexicon, built from files the way the application builds it, then fed DJ strings of every
// shape the now-playing listeners deliver.

constexpr int RECORDS = 50'000;
// Must not be smaller than STORE_TITLES, because the stored titles are the first 16,000 entries of
// this list. The other 4,000 are known to the lexicon alone.
constexpr int LEXICON_TITLES = 20'000;
constexpr int STORE_TITLES = 16'000; // the lexicon also knows titles the store has no recording of
constexpr int ORCHESTRAS = 40;
constexpr int SINGERS = 300;
// The first ten titles of the list; catalogue() gives each of them 60 to 250 recordings before the
// other draws.
constexpr int STANDARDS = 10;
// With eight shapes this makes 2,000 inputs, which is one pass of the mixed resolve benchmarks.
constexpr int INPUTS_PER_SHAPE = 250;

// Kept in lower case because spanish_title() capitalises the first letter of the finished title.
// The length is deduced, but a new word shifts what later draws select and so changes the whole
// catalogue.
constexpr auto TITLE_WORDS = std::to_array<const char*>(
    {"la",        "el",          "mi",         "tu",        "de",        "del",      "los",
     "las",       "y",           "que",        "sin",       "con",       "por",      "noche",
     "corazón",   "amor",        "vieja",      "viejo",     "barrio",    "luna",     "flor",
     "café",      "canción",     "recuerdo",   "adiós",     "mañana",    "otoño",    "calle",
     "madre",     "porteño",     "criollo",    "triste",    "querida",   "muchacha", "arrabal",
     "farol",     "esquina",     "guitarra",   "bandoneón", "sur",       "cielo",    "olvido",
     "lágrimas",  "pampa",       "compadre",   "percal",    "malevo",    "rosa",     "golondrina",
     "sueño",     "pena",        "alma",       "nostalgia", "ilusión",   "tristeza", "poema",
     "silencio",  "camino",      "distancia",  "soledad",   "mentira",   "rincón",   "paloma",
     "pañuelo",   "organito",    "lluvia",     "río",       "puerto",    "caminito", "bohemio",
     "gaucho",    "morena",      "negrita",    "cariño",    "esperanza", "destino",  "novia",
     "canto",     "melodía",     "zorzal",     "patio",     "ventana",   "jardín",   "estrella",
     "otra",      "vez",         "siempre",    "nunca",     "ayer",      "hoy",      "mía",
     "tuya",      "azul",        "gris",       "blanco",    "negro",     "último",   "primer",
     "beso",      "copa",        "vino",       "tarde",     "madrugada", "invierno", "primavera",
     "verano",    "quejas",      "lamento",    "serenata",  "romance",   "suburbio", "gitana",
     "percanta",  "pebeta",      "milonguita", "añoranzas", "mariposa",  "claveles", "manzanas",
     "recuerdos", "sentimiento", "corrientes", "palomita",  "chiquita",  "tango",    "vals"});
constexpr auto SYLLABLES = std::to_array<const char*>(
    {"ma", "ri", "to", "la",  "ne",   "gro", "bel", "gra", "no",   "se",  "ro",  "ca",
     "mi", "lo", "ba", "rra", "cas",  "te",  "llo", "qui", "ta",   "pa",  "len", "dro",
     "sa", "li", "go", "fe",  "rrei", "ra",  "vi",  "lla", "cruz", "mon", "tie", "gue"});
constexpr auto FIRST_NAMES = std::to_array<const char*>(
    {"Juan",     "Carlos",   "Osvaldo", "Francisco", "Miguel",  "Ricardo", "Aníbal",  "Rodolfo",
     "Edgardo",  "Alfredo",  "Enrique", "Ángel",     "Pedro",   "Domingo", "Lucio",   "Héctor",
     "Julio",    "Florindo", "Alberto", "Roberto",   "Raúl",    "Jorge",   "Armando", "Mario",
     "Fernando", "Agustín",  "Ernesto", "Oscar",     "Teófilo", "Andrés",  "Rosita",  "Amelia",
     "Elena",    "Nelly",    "Lidia",   "Mercedes"});
constexpr auto SURNAMES = std::to_array<const char*>(
    {"Fernández", "García",  "Rodríguez", "López",   "Martínez", "Gómez",   "Pérez",
     "Sánchez",   "Ramírez", "Núñez",     "Álvarez", "Romero",   "Sosa",    "Acosta",
     "Benítez",   "Medina",  "Herrera",   "Suárez",  "Aguirre",  "Giménez", "Rossi",
     "Bianchi",   "Ferrari", "Esposito",  "Romano",  "Colombo",  "Ricci",   "Marino",
     "Greco",     "Bruno",   "Gallo",     "Conti",   "De Luca",  "Mancini", "Costa",
     "Giordano",  "Rizzo",   "Lombardi",  "Moretti", "Barbieri", "Fontana", "Santoro",
     "Mariani",   "Rinaldi", "Caruso",    "Ferrara", "Galli",    "Martini"});
constexpr auto ENGLISH_WORDS = std::to_array<const char*>(
    {"moon",  "river",  "love",   "night", "blue",      "heart",   "dance",  "summer",
     "rain",  "dream",  "city",   "light", "song",      "road",    "fire",   "sky",
     "girl",  "baby",   "time",   "star",  "wild",      "world",   "sweet",  "home",
     "dark",  "golden", "lonely", "crazy", "forever",   "tonight", "ocean",  "shadow",
     "angel", "memory", "window", "train", "yesterday", "paper",   "silver", "highway"});
constexpr auto ENGLISH_FIRST =
    std::to_array<const char*>({"John", "Mary", "Nina", "Billy", "Ella", "Frank", "Ray", "Louis",
                                "Etta", "Sam", "Norah", "Chet"});
constexpr auto ENGLISH_LAST =
    std::to_array<const char*>({"Smith", "Brown", "Taylor", "Walker", "Miller", "Davis", "Young",
                                "Clark", "Wright", "Hill", "Baker", "Carter"});

// The numeric value of a shape is also its index in SHAPE_NAMES, the argument of the per-shape
// benchmark and the loop counter in catalogue(). A new shape therefore needs a name at the same
// position, a higher SHAPES and a case in make_input().
enum class Shape { TitleOnly, OrchestraTitle, Full, GenrePrefix, Typo, Duration, Cortina, Unknown };
constexpr int SHAPES = 8;
constexpr std::array<const char*, SHAPES> SHAPE_NAMES = {
    "title", "orchestra-title", "title-orch-singer-year", "genre-prefix",
    "typo",  "duration",        "cortina-marker",         "unknown-song",
};

// The single source of randomness for the catalogue. Functions take it by reference so that they
// continue one sequence; a copy would repeat draws already made.
class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_engine); }

    template <std::size_t N> QString one(const std::array<const char*, N>& list)
    {
        return QString::fromUtf8(list[static_cast<std::size_t>(pick(0, int(N) - 1))]);
    }
    // Returns a reference into the list, so the list must outlive its use. It must not be empty
    // either: pick(0, -1) violates the precondition of the distribution, which is why callers test
    // the spelling variants first.
    const QString& one(const QStringList& list) { return list[pick(0, int(list.size()) - 1)]; }

    // Zipf-like index: the low indices (the standards) come up far more often.
    int skewed(int count)
    {
        // With count 16,000 and u = 0.5 the power is 126.49, which gives index 125: half of all
        // draws fall on the first 126 titles. For u = 0 the power is 1 and the index 0; the clamp
        // keeps rounding at the upper end inside the range.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
        return std::clamp(int(std::floor(std::pow(double(count), u))) - 1, 0, count - 1);
    }

    // For std::shuffle(), which needs the generator itself and in this way continues the same
    // sequence.
    std::mt19937& engine() { return m_engine; }

private:
    std::mt19937 m_engine;
};

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString title_case(const QString& text)
{
    // Splitting at every single space keeps double spaces intact: they yield empty words, which
    // capitalised() returns unchanged.
    QStringList words = text.split(u' ');
    for (QString& w : words)
        w = capitalised(w);
    return words.join(u' ');
}

QString without_accents(const QString& text)
{
    // Form D splits an accented letter into its base letter and a combining mark, and the loop
    // drops the marks. "Mañana" becomes "Manana" and "corazón" becomes "corazon".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out;
}

// Two or three syllables make one word, for example "ma", "ri" and "to" give "Marito".
QString invented_word(Random& random)
{
    QString word;
    for (int s = random.pick(2, 3); s > 0; --s)
        word += random.one(SYLLABLES);
    return capitalised(word);
}

// One to five words, mostly two or three, now and then a made-up place or person name.
QString spanish_title(Random& random)
{
    const int roll = random.pick(1, 100);
    // Out of 100 rolls 15 give one word, 35 two, 30 three, 13 four and 7 five.
    const int words = roll <= 15 ? 1 : roll <= 50 ? 2 : roll <= 80 ? 3 : roll <= 93 ? 4 : 5;
    QStringList out;
    // An invented word keeps its capital in the middle of a title, as a proper name would, while
    // listed words stay in lower case.
    for (int w = 0; w < words; ++w)
        out << (random.chance(0.15) ? invented_word(random) : random.one(TITLE_WORDS));
    return capitalised(out.join(u' '));
}

// Real catalogues hardly ever hold two titles made of the same words in another order; random
// ones would, and no scorer could tell them apart.
QString word_set_key(const QString& title)
{
    // Sorting makes the order of the words irrelevant: "luna noche" and "noche luna" share the key
    // "luna noche". catalogue() keeps a title only if its key is new.
    QStringList words = normalize(title).split(u' ');
    words.sort();
    return words.join(u' ');
}

QString person(Random& random)
{
    // 36 first names and 48 surnames allow 1,728 combinations. The loops that collect distinct
    // people need far fewer, 40 and 300; a count close to the limit would make them slow, and one
    // above it would keep them from ending.
    return random.one(FIRST_NAMES) + u' ' + random.one(SURNAMES);
}

QString english_title(Random& random)
{
    QStringList out;
    for (int w = random.pick(2, 4); w > 0; --w)
        out << capitalised(random.one(ENGLISH_WORDS));
    return out.join(u' ');
}

QString english_artist(Random& random)
{
    return random.one(ENGLISH_FIRST) + u' ' + random.one(ENGLISH_LAST);
}

QString minutes_seconds(int seconds)
{
    // Minutes are not padded and seconds are filled to two digits, so 185 gives "3:05".
    return QString::number(seconds / 60) + u':' +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// How DJs' files spell things: as catalogued, in title case or all lower case.
QString dj_casing(Random& random, const QString& text)
{
    // Half of the strings keep the catalogue spelling, three in ten use title case and two in ten
    // are lower case.
    const int roll = random.pick(1, 10);
    return roll <= 5 ? text : roll <= 8 ? title_case(text) : text.toLower();
}

// A dropped, changed or swapped letter somewhere after the first.
QString typo(Random& random, QString text)
{
    // With four or more letters the position below runs from 1 to size - 2, which spares the first
    // letter and leaves a right neighbour for the swap. At position 2 "Percal" becomes "Pecal" or
    // "Pecral". A changed letter can happen to be the same one again, so the text is not sure to
    // differ.
    if (text.size() < 4)
        return text;
    const int at = random.pick(1, int(text.size()) - 2);
    switch (random.pick(0, 2)) {
    case 0:
        text.remove(at, 1);
        break;
    case 1:
        text[at] = QLatin1Char(char('a' + random.pick(0, 25)));
        break;
    default:
        std::swap(text[at], text[at + 1]);
        break;
    }
    return text;
}

// The spellings in `variants` appear in recordings, in the orchestra lexicon and in DJ strings,
// while the store's orchestras table receives `name` alone. Both years are inclusive bounds for
// the recordings.
struct Orchestra {
    QString name;
    QStringList variants; // other spellings met in files and in the store
    QStringList singers;
    int first_year = 1930;
    int last_year = 1950;
};

// A string as a player would deliver it, with the answer run_resolves() checks. Shape::Unknown
// clears the expected title as well, so it is judged like a cortina.
struct Input {
    Shape shape = Shape::TitleOnly;
    QString title;
    QString artist;
    QString expected; // normalized title of the intended recording; empty for a cortina
};

// Everything the benchmarks share, constant once catalogue() has returned. inputs_of() hands out
// pointers into `inputs`, so that vector must not be changed afterwards. The folder is held by
// pointer, which lets the struct move without it, and is deleted with the static object at exit.
struct Catalogue {
    std::unique_ptr<QTemporaryDir> dir;
    QString store_path;
    QString source_dir;
    std::vector<Input> inputs;
    qsizetype lexicon_names = 0;
};

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void write_text(const QString& path, const QStringList& lines)
{
    QFile file(path);
    // Throwing ends the setup here, before a pipeline is built from an incomplete set of files.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + utf8(path));
    file.write((lines.join(u'\n') + u'\n').toUtf8());
}

void write_lexicon(const QString& path, const QString& column, const QStringList& names)
{
    // The first line is the column header, followed by one name per line. Each goes through
    // csv_line(), so quoting is left to the CSV code shared with the rest of the program.
    QStringList lines{csv_line({column})};
    for (const QString& name : names)
        lines << csv_line({name});
    write_text(path, lines);
}

QString compact_json(const Json& value)
{
    return QString::fromUtf8(write_json(value));
}

QString compact_json_array(const QStringList& names)
{
    return compact_json(json_names(names));
}

void bind_text(SQLite::Statement& statement, int index, const QString& text)
{
    // bind() with an index and no value binds NULL, so an empty text is stored as a missing value
    // and not as an empty string.
    if (text.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, utf8(text));
}

// `records`, `title_index` and `lengths` run in parallel, one element per recording. `alt_titles`
// has one element per title and is reached through `title_index`, so all recordings of a title get
// the same alternative.
void write_store(const QString& path, const std::vector<Record>& records,
                 const std::vector<QString>& alt_titles, const std::vector<int>& title_index,
                 const std::vector<QString>& lengths, const std::vector<Orchestra>& orchestras,
                 const QStringList& singers)
{
    SQLite::Database db(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    create_store_schema(db);
    // One transaction holds all inserts; otherwise SQLite would commit each of the 50,000 rows on
    // its own, which is far slower. If an exception leaves the function before commit(), the
    // destructor rolls everything back.
    SQLite::Transaction transaction(db);
    // Fifteen columns and fifteen placeholders. The bind indexes below start at 1 and follow the
    // order of this column list, so a column inserted in the middle shifts all numbers after it.
    SQLite::Statement insert(
        db, "INSERT INTO performances (id, title, title_normalized, orchestra, "
            "orchestra_normalized, singers, singers_normalized, genre, sub_genre, date, year, "
            "length, search_key, alt_title, alt_title_normalized) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const QString& alt = alt_titles[static_cast<std::size_t>(title_index[i])];
        insert.bind(1, static_cast<int64_t>(r.id));
        insert.bind(2, utf8(r.title));
        insert.bind(3, utf8(r.title_norm));
        bind_text(insert, 4, r.orchestra);
        bind_text(insert, 5, r.orch_norm);
        bind_text(insert, 6, compact_json_array(r.singers));
        bind_text(insert, 7, r.singers_norm);
        bind_text(insert, 8, r.genre);
        bind_text(insert, 9, r.sub_genre);
        bind_text(insert, 10, r.date);
        // A recording without a year has to bind NULL explicitly. Resetting a statement keeps its
        // bound values, so a skipped bind would leave the previous recording's year in this row.
        if (r.year)
            insert.bind(11, *r.year);
        else
            insert.bind(11);
        bind_text(insert, 12, lengths[i]);
        // Normalized title and orchestra joined by one space.
        insert.bind(13, utf8(r.title_norm + u' ' + r.orch_norm));
        bind_text(insert, 14, alt);
        bind_text(insert, 15, alt.isEmpty() ? QString() : normalize(alt));
        insert.exec();
        // A statement that has run to its end must be reset before it takes new values for the
        // next row.
        insert.reset();
    }

    // The two name tables hold the main spellings; variants are left to the orchestra lexicon.
    SQLite::Statement orchestra_row(db,
                                    "INSERT INTO orchestras (name, name_normalized) VALUES (?, ?)");
    for (const Orchestra& o : orchestras) {
        orchestra_row.bind(1, utf8(o.name));
        orchestra_row.bind(2, utf8(normalize(o.name)));
        orchestra_row.exec();
        orchestra_row.reset();
    }
    SQLite::Statement singer_row(db, "INSERT INTO singers (name, name_normalized) VALUES (?, ?)");
    for (const QString& s : singers) {
        singer_row.bind(1, utf8(s));
        singer_row.bind(2, utf8(normalize(s)));
        singer_row.exec();
        singer_row.reset();
    }
    transaction.commit();
}

std::vector<Orchestra> make_orchestras(Random& random, const QStringList& singers)
{
    std::vector<Orchestra> out;
    QSet<QString> seen;
    // Loops until enough distinct names are found. Names are compared in normalized form, so two
    // that differ merely in what normalize() removes count as one.
    while (int(out.size()) < ORCHESTRAS) {
        Orchestra o;
        o.name = person(random);
        if (seen.contains(normalize(o.name)))
            continue;
        seen.insert(normalize(o.name));
        // Takes everything after the first space, so "Juan De Luca" gives "De Luca" and the
        // abbreviated spelling "J. De Luca".
        const QString surname = o.name.section(u' ', 1);
        const QStringList spellings = {
            without_accents(o.name),
            QStringLiteral("Orquesta Típica ") + o.name,
            o.name + QStringLiteral(" y su Orquesta Típica"),
            o.name.left(1) + QStringLiteral(". ") + surname,
        };
        // Each of the four spellings is kept with probability 0.6, so an orchestra may end up
        // without variants; later code tests for that before it draws one.
        for (const QString& s : spellings)
            if (random.chance(0.6))
                o.variants << s;
        // Four to ten draws that may hit the same singer twice, which makes that singer more
        // likely in this orchestra's recordings. The list is never empty, as random.one()
        // requires.
        for (int s = random.pick(4, 10); s > 0; --s)
            o.singers << random.one(singers);
        o.first_year = random.pick(1927, 1950);
        // first_year is at most 1950 and at least 5 years are added, so last_year stays above
        // first_year even after the cap at 1959. The later draw of a recording year relies on that
        // order.
        o.last_year = std::min(1959, o.first_year + random.pick(5, 20));
        out.push_back(std::move(o));
    }
    return out;
}

Record make_recording(Random& random, const QString& title, const Orchestra& o)
{
    Record r;
    r.title = title;
    // About 15 in 100 recordings of an orchestra with variants carry one of them, so the store
    // itself holds mixed spellings.
    r.orchestra = (o.variants.isEmpty() || random.chance(0.85)) ? o.name : random.one(o.variants);
    const int roll = random.pick(1, 100);
    // 35 in 100 recordings are instrumental, 55 have one singer and 10 have two. If both draws
    // give the same person, removing duplicates leaves one.
    for (int s = roll <= 35 ? 0 : roll <= 90 ? 1 : 2; s > 0; --s)
        r.singers << random.one(o.singers);
    r.singers.removeDuplicates();

    // 70 in 100 are tangos, 15 valses and 15 milongas.
    const int g = random.pick(1, 100);
    if (g <= 70) {
        r.genre = QStringLiteral("tango");
        const int s = random.pick(1, 100);
        // For tangos the shares of the sub-genre are 80, 5, 5 and 3 in 100, and the remaining 7
        // stay empty.
        r.sub_genre = s <= 80   ? QStringLiteral("Tango")
                      : s <= 85 ? QStringLiteral("Tango campero")
                      : s <= 90 ? QStringLiteral("Canyengue")
                      : s <= 93 ? QStringLiteral("Marcha")
                                : QString();
    } else if (g <= 85) {
        r.genre = QStringLiteral("vals");
        r.sub_genre = random.chance(0.9) ? QStringLiteral("Vals") : QString();
    } else {
        r.genre = QStringLiteral("milonga");
        const int s = random.pick(1, 100);
        r.sub_genre = s <= 80   ? QStringLiteral("Milonga")
                      : s <= 95 ? QStringLiteral("Candombe")
                                : QString();
    }

    // One recording in twenty has neither year nor date. Of the others, four in ten get a full
    // date such as "1942-05-12", two a year and month, three the year alone, and one an empty date
    // although its year is known.
    if (random.chance(0.95)) {
        const int year = random.pick(o.first_year, o.last_year);
        r.year = year;
        const int d = random.pick(1, 10);
        const QString month = QStringLiteral("%1").arg(random.pick(1, 12), 2, 10, QLatin1Char('0'));
        const QString day = QStringLiteral("%1").arg(random.pick(1, 28), 2, 10, QLatin1Char('0'));
        r.date = d <= 4   ? QString::number(year) + u'-' + month + u'-' + day
                 : d <= 6 ? QString::number(year) + u'-' + month
                 : d <= 9 ? QString::number(year)
                          : QString();
    }
    // The duration stays unset in the remaining 5 in 100, which leaves the length column NULL.
    if (random.chance(0.95))
        r.duration_s = random.pick(140, 210);
    // make_record() completes the recording; the normalized title, orchestra and singers that
    // write_store() reads are not set in this function.
    return make_record(std::move(r));
}

QString genre_code(const QString& genre)
{
    if (genre == u"vals")
        return QStringLiteral("V");
    if (genre == u"milonga")
        return QStringLiteral("M");
    // Everything that is not a vals or a milonga counts as a tango, an empty genre included.
    return QStringLiteral("T");
}

// One DJ string of the given shape; `r` is the recording the DJ is playing.
Input make_input(Random& random, Shape shape, const Record& r, const Orchestra& o)
{
    Input in;
    in.shape = shape;
    // run_resolves() compares this with the normalized title of the answer, so another recording
    // of the same title counts as right too. The two shapes without a catalogue title clear it
    // again.
    in.expected = r.title_norm;
    const QString title = dj_casing(random, r.title);
    const QString orchestra =
        (o.variants.isEmpty() || random.chance(0.7)) ? o.name : random.one(o.variants);
    const QString sep = QStringLiteral(" - ");
    const QString year = r.year ? QString::number(*r.year) : QString();
    switch (shape) {
    case Shape::TitleOnly:
        in.title = title;
        break;
    case Shape::OrchestraTitle:
        // Some players give the artist on its own, some only the combined text.
        if (random.chance(0.5)) {
            in.title = title;
            in.artist = orchestra;
        } else {
            in.title = orchestra + sep + title;
        }
        break;
    case Shape::Full: {
        // Missing singers and years are left out together with their separator, so an instrumental
        // without a year is just "title - orchestra".
        QStringList parts{title, orchestra};
        if (!r.singers.isEmpty())
            parts << r.singers.front();
        if (!year.isEmpty())
            parts << year;
        in.title = parts.join(sep);
        break;
    }
    case Shape::GenrePrefix:
        // Gives for example "T- Percal - Juan Rossi - Carlos Greco - 1942". All separators are
        // fixed here, in contrast to Shape::Full, so a recording without a year ends in a bare
        // separator. catalogue() picks a recording with a singer for this shape.
        in.title = genre_code(r.genre) + QStringLiteral("- ") + title + sep + orchestra + sep +
                   (r.singers.isEmpty() ? QString() : r.singers.front()) + sep + year;
        break;
    case Shape::Typo: {
        // The accents go first, so the typo falls on text that is already plain. The orchestra
        // loses its accents too but gets no typo.
        const QString misspelt = typo(random, without_accents(title));
        if (random.chance(0.5)) {
            in.title = misspelt;
            in.artist = without_accents(orchestra);
        } else {
            in.title = without_accents(orchestra) + sep + misspelt;
        }
        break;
    }
    case Shape::Duration: {
        // The length may be one second off the stored one, as players round differently. A
        // recording without a duration uses 178 seconds, which is written as "2:58" when the
        // offset is 0.
        const int seconds = r.duration_s.value_or(178) + random.pick(-1, 1);
        in.title = title + sep + orchestra + sep + minutes_seconds(seconds);
        break;
    }
    case Shape::Cortina:
        in.expected.clear();
        // Three variants mark the title, with "C- ", asterisks or dashes. The last leaves the
        // title plain and puts the marker in the artist, so both fields have to be examined.
        switch (random.pick(0, 3)) {
        case 0:
            in.title = QStringLiteral("C- ") + english_title(random);
            break;
        case 1:
            in.title = QStringLiteral("*** ") + english_title(random) + QStringLiteral(" ***");
            break;
        case 2:
            in.title = QStringLiteral("--- ") + english_title(random);
            break;
        default:
            in.title = english_title(random);
            in.artist = QStringLiteral("C- ") + english_artist(random);
            break;
        }
        break;
    case Shape::Unknown:
        // With nothing expected, run_resolves() counts the answer as right when the song is
        // reported as a cortina. Half of these songs have a separate artist, the others one
        // combined text.
        in.expected.clear();
        if (random.chance(0.5)) {
            in.title = english_title(random);
            in.artist = english_artist(random);
        } else {
            in.title = english_artist(random) + sep + english_title(random);
        }
        break;
    }
    return in;
}

// Covers the two actions and three ways of writing a record payload: a full JSON object, a JSON
// object with just an id, and a list of key=value pairs. It reads recordings 17 and 123, so at
// least 124 must exist.
QStringList exception_rows(const std::vector<Record>& records)
{
    const Record& a = records[17];
    const Record& b = records[123];
    // A missing year becomes a default-constructed Json value, so the key is present in either
    // case.
    const Json payload = Json::object({{"title", a.title},
                                       {"orchestra", a.orchestra},
                                       {"singers", json_names(a.singers)},
                                       {"genre", a.genre},
                                       {"sub_genre", a.sub_genre},
                                       {"date", a.date},
                                       {"year", a.year ? Json(*a.year) : Json()}});
    return {
        csv_line({QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("action"),
                  QStringLiteral("payload")}),
        csv_line({QStringLiteral("Cortina del DJ"), {}, QStringLiteral("cortina"), {}}),
        csv_line(
            {QStringLiteral("Silencio"), QStringLiteral("Radio"), QStringLiteral("cortina"), {}}),
        csv_line({a.title + QStringLiteral(" (versión larga)"), a.orchestra,
                  QStringLiteral("record"), compact_json(payload)}),
        csv_line({QStringLiteral("Pista 07"),
                  {},
                  QStringLiteral("record"),
                  QStringLiteral("{\"id\": 42}")}),
        csv_line({b.title + QStringLiteral(" remaster"),
                  {},
                  QStringLiteral("record"),
                  QStringLiteral("title=") + b.title + QStringLiteral(", orchestra=") +
                      b.orchestra + QStringLiteral(", year=1941")}),
    };
}

// Writes recordings.db, the three lexicon tables and exceptions.csv into a temporary folder, and
// draws the DJ strings from the same recordings. Generated once per run with a fixed seed.
const Catalogue& catalogue()
{
    static const Catalogue c = [] {
        Random random(19350622);
        Catalogue out;
        out.dir = std::make_unique<QTemporaryDir>();
        if (!out.dir->isValid())
            throw std::runtime_error("no temporary folder");
        out.source_dir = out.dir->path();
        out.store_path = out.dir->filePath(QStringLiteral("recordings.db"));

        // Placed at index 0, this title is the first of the standards and also the most likely
        // result of skewed().
        QStringList titles{QStringLiteral("La Cumparsita")};
        QSet<QString> seen{word_set_key(titles.front())};
        // Rejected titles still consume draws, so the sequence after this loop depends on how many
        // were turned down.
        while (titles.size() < LEXICON_TITLES) {
            const QString t = spanish_title(random);
            const QString key = word_set_key(t);
            if (!seen.contains(key)) {
                seen.insert(key);
                titles << t;
            }
        }
        QStringList singers;
        QSet<QString> seen_singers;
        while (singers.size() < SINGERS) {
            const QString s = person(random);
            if (!seen_singers.contains(normalize(s))) {
                seen_singers.insert(normalize(s));
                singers << s;
            }
        }
        const std::vector<Orchestra> orchestras = make_orchestras(random, singers);

        // Per title: an alternative title for a few, shared by all of the title's recordings.
        std::vector<QString> alt_titles(STORE_TITLES);
        // At 3 in 100 about 480 of the 16,000 stored titles get an alternative; the others keep an
        // empty text, which is stored as NULL.
        for (QString& alt : alt_titles)
            if (random.chance(0.03))
                alt = spanish_title(random);

        // The standards first, dozens to hundreds of times; then every stored title once; the
        // rest skewed towards the popular titles.
        std::vector<int> title_of;
        // Adds 600 to 2,500 entries. The 16,000 single entries follow, and the last loop fills the
        // remaining 31,500 to 33,400 up to RECORDS.
        for (int t = 0; t < STANDARDS; ++t)
            for (int n = random.pick(60, 250); n > 0; --n)
                title_of.push_back(t);
        for (int t = 0; t < STORE_TITLES; ++t)
            title_of.push_back(t);
        while (int(title_of.size()) < RECORDS)
            title_of.push_back(random.skewed(STORE_TITLES));
        // Without the shuffle the ids would follow popularity, with all recordings of the
        // standards in one block at the start.
        std::shuffle(title_of.begin(), title_of.end(), random.engine());

        std::vector<Record> records;
        std::vector<int> orchestra_of;
        std::vector<QString> lengths;
        records.reserve(RECORDS);
        for (int i = 0; i < RECORDS; ++i) {
            const int o = random.pick(0, ORCHESTRAS - 1);
            Record r = make_recording(random, titles[title_of[static_cast<std::size_t>(i)]],
                                      orchestras[static_cast<std::size_t>(o)]);
            // Ids start at 1, so id 42 in the exception table means the recording at index 41.
            r.id = i + 1;
            lengths.push_back(r.duration_s ? minutes_seconds(*r.duration_s) : QString());
            // Remembered because the recording may carry a variant spelling, from which its
            // Orchestra could not be looked up directly when the DJ strings are made.
            orchestra_of.push_back(o);
            records.push_back(std::move(r));
        }
        write_store(out.store_path, records, alt_titles, title_of, lengths, orchestras, singers);

        QStringList orchestra_names;
        // Main names and variants go into one list, so the lexicon knows every spelling that the
        // store uses.
        for (const Orchestra& o : orchestras)
            orchestra_names << o.name << o.variants;
        write_lexicon(out.dir->filePath(QStringLiteral("title.csv")), QStringLiteral("title"),
                      titles);
        write_lexicon(out.dir->filePath(QStringLiteral("orchestra.csv")),
                      QStringLiteral("orchestra"), orchestra_names);
        write_lexicon(out.dir->filePath(QStringLiteral("singer.csv")), QStringLiteral("singer"),
                      singers);
        write_text(out.dir->filePath(QStringLiteral("exceptions.csv")), exception_rows(records));
        // Reported as a counter by the memory benchmark, to relate the memory to the number of
        // names loaded.
        out.lexicon_names = titles.size() + orchestra_names.size() + singers.size();

        // The shapes interleaved, as a playlist would bring them.
        for (int n = 0; n < INPUTS_PER_SHAPE; ++n) {
            // Each round takes a new random recording for every shape, so the shapes do not
            // describe the same tracks, and the same recording may come up again.
            for (int s = 0; s < SHAPES; ++s) {
                const Shape shape = static_cast<Shape>(s);
                std::size_t pick = static_cast<std::size_t>(random.pick(0, RECORDS - 1));
                // The trusted format names a singer; instrumentals are written without the prefix.
                while (shape == Shape::GenrePrefix && records[pick].singers.isEmpty())
                    pick = static_cast<std::size_t>(random.pick(0, RECORDS - 1));
                out.inputs.push_back(
                    make_input(random, shape, records[pick],
                               orchestras[static_cast<std::size_t>(orchestra_of[pick])]));
            }
        }
        return out;
    }();
    return c;
}

BuildOptions build_options()
{
    BuildOptions options;
    options.source_dir = catalogue().source_dir;
    options.with_user_data = false;
    return options;
}

const Pipeline& pipeline()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    // Benchmarks call this before their timed loop to keep the build out of their figures.
    static const BuiltPipeline built = build_pipeline(catalogue().store_path, build_options());
    return *built.pipeline;
}

// A "Vm...:  1234 kB" line of /proc/self/status in MiB; 0 where the file is not there.
double status_mib(const char* field)
{
    std::ifstream status("/proc/self/status");
    // The colon is part of the prefix so that a field name cannot match a longer one that starts
    // the same way.
    const std::string prefix = std::string(field) + ':';
    for (std::string line; std::getline(status, line);) {
        // rfind() with position 0 tests the start of the line without searching further. stod()
        // skips the blanks and stops at the unit, so "204800 kB" becomes 200 MiB.
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0.0;
}

// Gives freed heap back to the system so that resident size reflects live memory only.
void trim_heap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the text, so a refusal by the kernel shows up at the flush at the
    // earliest. Testing the stream before it would report success too soon.
    clear.flush();
    return bool(clear);
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: unlike the wall clock it does not grow when other processes share the
// core, so it shows the cost of a resolve on a loaded machine.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are combined into milliseconds: 2 s and 500,000 ns give 2000.5.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Nearest-rank percentile.
double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    // For 10 values the median has rank 5 and index 4, and the 95th percentile has rank 10, the
    // largest value. The clamp covers q = 0, whose rank 0 would have no index.
    const auto rank = static_cast<std::size_t>(std::ceil(q * double(values.size())));
    const std::size_t index = std::clamp<std::size_t>(rank, 1, values.size()) - 1;
    // Puts the wanted element in its place without sorting the rest. It reorders the vector, which
    // is why the values are taken as a copy.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(index), values.end());
    return values[index];
}

void report_latency(benchmark::State& state, const std::vector<double>& ms, const char* prefix = "")
{
    // The prefix lets one benchmark report several series side by side, such as "median_ms" and
    // "cpu_median_ms".
    const std::string p(prefix);
    state.counters[p + "median_ms"] = percentile(ms, 0.5);
    state.counters[p + "p95_ms"] = percentile(ms, 0.95);
    state.counters[p + "max_ms"] = ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
}

// Peak and retained resident memory of one build, in a benchmark of its own: the heap is trimmed
// and the high-water mark reset first, so whatever ran before does not count. Peak: VmHWM after
// the build minus VmRSS before it (where the mark cannot be reset, only the growth of the
// process's lifetime peak, a lower bound); held: VmRSS growth once the build's garbage is handed
// back, i.e. what a built pipeline keeps resident.
void BM_PipelineBuildMemory(benchmark::State& state)
{
    // Generating the catalogue before the loop makes its memory part of the starting size, so it
    // is not charged to the build.
    const Catalogue& c = catalogue();
    const BuildOptions options = build_options();
    for (auto _ : state) {
        state.PauseTiming();
        // The order matters: trim first, then read the resident size, then reset the mark. Read
        // before the trim, the starting size would include freed heap and the growth would come
        // out too small.
        trim_heap();
        const double before = status_mib("VmRSS");
        const bool reset = reset_peak();
        const double hwm_before = status_mib("VmHWM");
        state.ResumeTiming();

        BuiltPipeline built = build_pipeline(c.store_path, options);

        state.PauseTiming();
        // The peak is read before the trim and the held size after it, so the latter leaves out
        // memory the build has already freed.
        const double peak = status_mib("VmHWM");
        trim_heap();
        const double held = status_mib("VmRSS");
        state.counters["rss_before_MiB"] = before;
        // With 100 MiB before and a peak of 420 MiB the growth is 320 MiB. The peak_reset counter
        // tells which of the two starting points was used.
        state.counters["peak_growth_MiB"] = peak - (reset ? before : hwm_before);
        state.counters["peak_reset"] = reset ? 1.0 : 0.0;
        state.counters["held_MiB"] = held - before;
        state.counters["records"] = double(built.pipeline->record_count());
        state.counters["titles"] = double(built.pipeline->engine().title_count());
        // Released while the clock is stopped, so the reported time covers the build without its
        // teardown.
        built.pipeline.reset();
        state.ResumeTiming();
    }
    state.counters["lexicon_names"] = double(c.lexicon_names);
}
// The counters are overwritten in each iteration, so a single one is run and its figures are what
// is reported.
BENCHMARK(BM_PipelineBuildMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Loading the store, the lexicons and the exception table and wiring the engine, as at start-up
// and after every change to the learning layers.
void BM_PipelineBuild(benchmark::State& state)
{
    const Catalogue& c = catalogue();
    const BuildOptions options = build_options();
    for (auto _ : state)
        benchmark::DoNotOptimize(build_pipeline(c.store_path, options));
}
BENCHMARK(BM_PipelineBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

// One line per resolved input with everything the resolution and its trace say, scores to the last
// bit: a change to the scorers or the search that must not change any answer is checked by
// comparing these lines (or their digest) before and after.
QString result_line(const Input& in, const Resolution& res, const ResolutionTrace* trace)
{
    // The fields have fixed positions separated by tabs. Reordering or adding one changes the
    // digest of every benchmark, even when no answer has changed.
    QStringList parts{in.title,
                      in.artist,
                      res.title,
                      res.orchestra,
                      res.singers.join(u'/'),
                      res.genre,
                      res.date,
                      res.record_id ? QString::number(*res.record_id) : QString(),
                      QString::number(res.match_score, 'g', 17),
                      QString::number(res.margin, 'g', 17),
                      QString::number(int(res.is_cortina) + 2 * int(res.trusted) +
                                      4 * int(res.needs_confirmation))};
    for (const FieldCorrection& c : res.corrections)
        parts << c.field + u'=' + c.corrected + u'@' + QString::number(c.score, 'g', 17);
    if (trace)
        parts << QString::fromUtf8(trace_to_json(*trace, false));
    return parts.join(u'\t');
}

// FNV-1a over the lines, as a benchmark counter (a 32-bit value is exact in a double); with
// SORAVEL_BENCH_RESULTS set the lines are also written to that file.
class ResultDigest {
public:
    explicit ResultDigest(const std::string& name)
    {
        // The variable names a folder, which must exist because the stream does not create it; the
        // file in it is called after the benchmark. Opening truncates, so when the library calls a
        // benchmark repeatedly the lines of the last call remain.
        if (const char* dir = std::getenv("SORAVEL_BENCH_RESULTS")) {
            std::string file(name);
            std::replace(file.begin(), file.end(), '/', '_');
            m_file.open(std::string(dir) + "/" + file + ".tsv");
        }
    }
    void add(const QString& line)
    {
        const QByteArray bytes = line.toUtf8();
        for (const char byte : bytes) {
            m_hash ^= static_cast<std::uint8_t>(byte);
            m_hash *= 16777619u;
        }
        // Hashing the line end as well keeps "ab" and "c" apart from "a" and "bc", and covers the
        // newline that is written to the file.
        m_hash ^= 0x0a;
        m_hash *= 16777619u;
        if (m_file.is_open())
            m_file << bytes.toStdString() << '\n';
    }
    double value() const { return double(m_hash); }

private:
    // Starting value of 32-bit FNV-1a; unsigned arithmetic wraps around on overflow, which the
    // hash depends on.
    std::uint32_t m_hash = 2166136261u;
    std::ofstream m_file;
};

// Every input resolved once per iteration, each one timed on its own.
void run_resolves(benchmark::State& state, const std::string& name,
                  const std::vector<const Input*>& inputs, bool with_trace)
{
    // Fetched before the loop, since the first call builds the pipeline.
    const Pipeline& p = pipeline();
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    // Room for four passes over the inputs; the vectors grow on their own beyond that.
    ms.reserve(inputs.size() * 4);
    cpu_ms.reserve(inputs.size() * 4);
    std::size_t right = 0;
    std::size_t cortinas = 0;
    ResultDigest digest(name);
    bool first_pass = true;
    for (auto _ : state) {
        for (const Input* in : inputs) {
            const double cpu_start = thread_cpu_ms();
            const auto start = Clock::now();
            Resolution res;
            ResolutionTrace trace;
            if (with_trace) {
                res = p.resolve(in->title, in->artist, {}, &trace);
                benchmark::DoNotOptimize(trace);
            } else {
                res = p.resolve(in->title, in->artist);
            }
            ms.push_back(ms_since(start));
            cpu_ms.push_back(thread_cpu_ms() - cpu_start);
            // Hashing just the first pass makes the digest independent of how many iterations the
            // library chooses. It happens after both clocks have been read, so the latency
            // counters leave it out, though the library's own time for the iteration includes it.
            if (first_pass)
                digest.add(result_line(*in, res, with_trace ? &trace : nullptr));
            cortinas += res.is_cortina ? 1 : 0;
            // An input with an expected title is right when the answer is not a cortina and has
            // that title in normalized form. One without is right when the answer is a cortina.
            right +=
                (in->expected.isEmpty() ? res.is_cortina
                                        : !res.is_cortina && normalize(res.title) == in->expected)
                    ? 1
                    : 0;
        }
        first_pass = false;
    }
    state.counters["results_digest"] = digest.value();
    report_latency(state, ms);
    report_latency(state, cpu_ms, "cpu_");
    state.counters["inputs"] = double(inputs.size());
    // Share of inputs given the intended recording (or a cortina): the strings are realistic
    // enough only when most are.
    state.counters["right"] = double(right) / double(ms.size());
    state.counters["cortina"] = double(cortinas) / double(ms.size());
    state.SetItemsProcessed(std::int64_t(ms.size()));
}

// Without a shape all inputs are returned. The pointers stay valid because the catalogue is static
// and constant.
std::vector<const Input*> inputs_of(std::optional<Shape> shape)
{
    std::vector<const Input*> out;
    for (const Input& in : catalogue().inputs)
        if (!shape || in.shape == *shape)
            out.push_back(&in);
    return out;
}

// The mix of every shape without a trace, as a batch resolve does.
void BM_PipelineResolve(benchmark::State& state)
{
    run_resolves(state, "resolve", inputs_of(std::nullopt), false);
}
BENCHMARK(BM_PipelineResolve)->Unit(benchmark::kMillisecond);

// The same with a trace, as the application resolves every played track.
void BM_PipelineResolveTraced(benchmark::State& state)
{
    run_resolves(state, "resolve_traced", inputs_of(std::nullopt), true);
}
BENCHMARK(BM_PipelineResolveTraced)->Unit(benchmark::kMillisecond);

// One shape at a time (traced), to see which kind of string is slow.
void BM_PipelineResolveShape(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    state.SetLabel(SHAPE_NAMES[static_cast<std::size_t>(state.range(0))]);
    run_resolves(state, std::string("shape_") + SHAPE_NAMES[static_cast<std::size_t>(state.range(0))],
                 inputs_of(shape), true);
}
// DenseRange() includes its upper end, so the arguments run from 0 to 7, one benchmark per shape.
BENCHMARK(BM_PipelineResolveShape)->DenseRange(0, SHAPES - 1)->Unit(benchmark::kMillisecond);

// Where a general-branch resolve spends its time: the certain-answer checks, the typer, the
// fusion and the match, timed separately (thread CPU time) by replaying the pipeline's steps with
// its own parts.
void BM_PipelineResolveSplit(benchmark::State& state)
{
    const Pipeline& p = pipeline();
    const FieldTyper typer(p.lexicons());
    const CortinaMarkers markers;
    // The pipeline owns the lexicons; the prefix parser only borrows them here.
    const TrustedPrefix trusted(
        std::shared_ptr<const std::map<QString, Lexicon>>(std::shared_ptr<void>(), &p.lexicons()));
    const auto inputs = inputs_of(std::nullopt);

    std::vector<double> certain_ms, typer_ms, fuse_ms, match_ms;
    double certain_total = 0, typer_total = 0, fuse_total = 0, match_total = 0;
    for (auto _ : state) {
        for (const Input* in : inputs) {
            double start = thread_cpu_ms();
            const QString title = strip_secondary_title(in->title);
            // The artist goes in front with the same separator that the combined strings use, so
            // the typer sees one text in both cases.
            const QString raw =
                in->artist.isEmpty() ? title : in->artist + QStringLiteral(" - ") + title;
            // The tests stop at the first that succeeds, so their cost depends on the input; one
            // that none of them settles pays for all four.
            const bool certain = markers.is_cortina({title, in->artist}) ||
                                 p.exceptions().lookup(title, in->artist) || trusted.parse(title) ||
                                 trusted.parse(raw);
            const double certain_time = thread_cpu_ms() - start;
            // Added before the early exit, so the total covers every input, while the latency list
            // below covers just those that go on to the typer.
            certain_total += certain_time;
            if (certain)
                continue;
            certain_ms.push_back(certain_time);

            start = thread_cpu_ms();
            const std::vector<FieldCandidate> candidates =
                typer.type_string(raw, QStringLiteral("dj"));
            typer_ms.push_back(thread_cpu_ms() - start);

            start = thread_cpu_ms();
            const Query query = fuse(candidates);
            fuse_ms.push_back(thread_cpu_ms() - start);

            start = thread_cpu_ms();
            ResolutionTrace trace;
            const MatchResult match = p.engine().match(query, &trace);
            benchmark::DoNotOptimize(match);
            match_ms.push_back(thread_cpu_ms() - start);

            typer_total += typer_ms.back();
            fuse_total += fuse_ms.back();
            match_total += match_ms.back();
        }
    }
    report_latency(state, certain_ms, "certain_");
    report_latency(state, typer_ms, "typer_");
    report_latency(state, fuse_ms, "fuse_");
    report_latency(state, match_ms, "match_");
    // The sum of the four totals, so the shares add up to 1. It leaves out the work between the
    // clock readings.
    const double total = certain_total + typer_total + fuse_total + match_total;
    state.counters["typer_share"] = typer_total / total;
    state.counters["fuse_share"] = fuse_total / total;
    state.counters["match_share"] = match_total / total;
    state.counters["certain_share"] = certain_total / total;
    // Each input that reaches the typer adds one element per pass, so dividing by the iterations
    // gives their number in a single pass.
    state.counters["general_inputs"] = double(typer_ms.size()) / double(state.iterations());
}
BENCHMARK(BM_PipelineResolveSplit)->Unit(benchmark::kMillisecond);

} // namespace

/*
 * Checks the rule-based steps that work on track texts: spotting cortinas by markers, looking up
 * exceptions, relabelling La Cumparsita and parsing input with a genre prefix. The payload of an
 * exception row is parsed to Json, which then yields either a Resolution or a record id.
 * Resolution is the type these steps share, so many tests build an expected one and compare it
 * whole. The exception table tests write their CSV files anew for each test, because the order in
 * which files are loaded decides which row wins.
 */
#include "metadata/cascade.h"
#include "metadata/crypto.h"

#include "printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

// ADD_FAILURE marks the test as failed but lets it run on, so later errors in the same test may
// only follow from a fixture that was not written.
void write_file(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        ADD_FAILURE() << "cannot write fixture " << path.toStdString();
}

// Turns a payload into text for failure messages, so that a mismatch shows the parsed Json.
std::string show(const Json& payload)
{
    return write_json(payload).toStdString();
}

} // namespace

namespace soravel::metadata {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Resolution. A missing year prints as "-". Corrections are printed as a count, so two results
// that differ just in the content of a correction look the same here.
void PrintTo(const Resolution& r, std::ostream* os)
{
    *os << "{title=" << r.title.toStdString() << " orchestra=" << r.orchestra.toStdString()
        << " singers=" << r.singers.join(u'|').toStdString() << " genre=" << r.genre.toStdString()
        << "/" << r.sub_genre.toStdString() << " date=" << r.date.toStdString()
        << " year=" << (r.year ? std::to_string(*r.year) : std::string("-"))
        << " score=" << r.match_score << " margin=" << r.margin << " cortina=" << r.is_cortina
        << " trusted=" << r.trusted << " confirm=" << r.needs_confirmation
        << " corrections=" << r.corrections.size() << "}";
}

} // namespace soravel::metadata

// ---------------------------------------------------------------------------------------------
// Cortina markers

TEST(CortinaMarkers, DefaultMarkersByPositionAndCase)
{
    const CortinaMarkers markers;
    // The default markers differ in where they may stand. "***" counts at the start or the end of
    // a text, while "---" counts at the start alone, so "*** break" and "break ***" both match but
    // "break ---" does not.
    const struct Case {
        QString title;
        QString artist;
        bool expected;
    } cases[] = {
        {u"C-Ambient loop"_s, {}, true},
        {u"c-ambient loop"_s, {}, false}, // case-sensitive
        {u"Comme il faut"_s, {}, false},
        {u"  C-Ambient loop  "_s, {}, true}, // texts are trimmed
        {u"*** break ***"_s, {}, true},
        {u"break ***"_s, {}, true},
        {u"*** break"_s, {}, true},
        {u"break *** here"_s, {}, false}, // "either" is start or end, not anywhere
        {u"--- break"_s, {}, true},
        {u"break ---"_s, {}, false},               // "---" only as a prefix
        {u"Milonga Triste"_s, u"C-Loops"_s, true}, // the artist alone decides
        {u"Milonga Triste"_s, u"Orquesta Ejemplo ***"_s, true},
        {QString(), u"***"_s, true}, // a null title is skipped, not a stop
        {u"   "_s, u"Orquesta Ejemplo"_s, false},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " / " + c.artist.toStdString());
        // Title and artist are passed as one list of texts, and a match in one of them is enough.
        EXPECT_EQ(markers.is_cortina({c.title, c.artist}), c.expected);
    }
}

TEST(CortinaMarkers, CustomPositions)
{
    // Each marker is a pair of text and position. "surrounds" needs the marker at both ends, so
    // "~Loop~" matches while "~Loop" and "Loop~" do not. The last marker is empty and would be
    // contained in every text, so it has to be ignored for the false cases to hold.
    const CortinaMarkers markers({{u"[c]"_s, u"suffix"_s},
                                  {u"~"_s, u"surrounds"_s},
                                  {u"cortina"_s, u"contains"_s},
                                  {QString(), u"contains"_s}});
    const struct Case {
        QString text;
        bool expected;
    } cases[] = {
        {u"Loop [c]"_s, true},     {u"[c] Loop"_s, false}, {u"~Loop~"_s, true},
        {u"~Loop"_s, false},       {u"Loop~"_s, false},    {u"una cortina breve"_s, true},
        {u"Una Cortina"_s, false}, // no empty marker matches everything
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(markers.is_cortina({c.text}), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Exception table

TEST(ExceptionPayload, JsonAndLegacyForms)
{
    // The older form is a comma-separated list of key=value pairs with the spaces around keys and
    // values trimmed. Two keys get a type of their own: year becomes a number and is dropped if it
    // is not one, and singers becomes a list. Other values stay text, which is why "id=12" gives
    // the string "12". Text that fits neither form gives an empty object, not an error.
    const struct Case {
        const char* what;
        QString text;
        Json expected;
    } cases[] = {
        {"empty", u""_s, Json::object()},
        {"bad json", u"{bad json"_s, Json::object()},
        {"json object", u" {\"id\": 7, \"singers\": [\"A\", \"B\"]} "_s,
         Json::object({{"id", 7}, {"singers", Json::array({"A", "B"})}})},
        {"legacy", u"title=Título, orchestra=Orquesta Ejemplo, year=1942"_s,
         Json::object({{"title", u"Título"_s}, {"orchestra", "Orquesta Ejemplo"}, {"year", 1942}})},
        {"legacy singer is a one-name list, odd year left out",
         u"singers= Juan Modelo , year=circa 1940"_s,
         Json::object({{"singers", Json::array({"Juan Modelo"})}})},
        {"legacy later pair replaces an earlier one in its place",
         u"year=1940, title=Título, year=1941"_s,
         Json::object({{"year", 1941}, {"title", u"Título"_s}})},
        {"legacy pieces without '=' ignored, split at the first '='",
         u"no pair here, note=a=b,id=12"_s, Json::object({{"note", "a=b"}, {"id", "12"}})},
        {"not an object and not pairs", u"[1, 2]"_s, Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Json payload = parse_exception_payload(c.text);
        EXPECT_EQ(payload, c.expected) << show(payload);
    }
}

// A title is the one field a payload must have to become a Resolution. Without it, or with an
// empty one, the result is nullopt, and an id does not make up for that.
TEST(ExceptionPayload, RecordFromPayload)
{
    // A result taken from a payload counts as a full match, so the expected values carry 100 for
    // both match_score and margin although no payload holds either.
    Resolution full;
    full.title = u"Milonga Triste"_s;
    full.orchestra = u"Orquesta Ejemplo"_s;
    full.singers = {u"Juan Modelo"_s};
    full.genre = u"milonga"_s;
    full.sub_genre = u"Milonga"_s;
    full.date = u"1938-05-02"_s;
    full.year = 1938;
    full.match_score = 100.0;
    full.margin = 100.0;

    // Also the expected result where singers or year are present but unusable: null, 1942.5 and
    // "1942" each leave the field unset without spoiling the title.
    Resolution bare;
    bare.title = u"Título"_s;
    bare.match_score = 100.0;
    bare.margin = 100.0;

    // Here the year is set, unlike for the Json text "1942", because the parser for the older form
    // has already turned it into a number.
    Resolution legacy = bare;
    legacy.orchestra = u"Orquesta Ejemplo"_s;
    legacy.year = 1942;

    const struct Case {
        const char* what;
        Json payload;
        std::optional<Resolution> expected;
    } cases[] = {
        {"every field",
         Json::object({{"title", "Milonga Triste"},
                       {"orchestra", "Orquesta Ejemplo"},
                       {"singers", Json::array({"Juan Modelo"})},
                       {"genre", "milonga"},
                       {"sub_genre", "Milonga"},
                       {"date", "1938-05-02"},
                       {"year", 1938}}),
         full},
        {"null singers and year",
         Json::object({{"title", u"Título"_s}, {"singers", nullptr}, {"year", nullptr}}), bare},
        {"fractional year", Json::object({{"title", u"Título"_s}, {"year", 1942.5}}), bare},
        {"year as text", Json::object({{"title", u"Título"_s}, {"year", "1942"}}), bare},
        {"legacy row",
         parse_exception_payload(u"title=Título, orchestra=Orquesta Ejemplo, year=1942"_s), legacy},
        {"id only", Json::object({{"id", 12}}), std::nullopt},
        {"empty title", Json::object({{"title", ""}, {"id", 12}}), std::nullopt},
        {"empty payload", Json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolution_from_payload(c.payload), c.expected);
    }
}

// A record id may come as an integer, as a decimal with no fraction or as text, and anything else
// gives nullopt instead of a rounded or guessed id.
TEST(ExceptionPayload, RecordIdMustBeAWholeNumber)
{
    // 9007199254740992 is 2^53, up to which a double holds every whole number. Written with ".0"
    // it is still accepted, while 2^54 in that form is refused. Written as an integer, 2^53 + 1
    // must come back unchanged, so it may not pass through a double. 9223372036854775808 is one
    // more than a qint64 can hold and gives nullopt, not a wrapped negative value.
    const struct Case {
        const char* payload;
        std::optional<qint64> expected;
    } cases[] = {
        {R"({"id": 12})", 12},
        {R"({"id": " 12 "})", 12}, // legacy rows carry text
        {"id=12", 12},
        {R"({"id": 12.0})", 12},
        {R"({"id": 9007199254740992.0})", 9007199254740992LL},
        // An integer is taken as written, also where a double would round it.
        {R"({"id": 9007199254740993})", 9007199254740993LL},
        {R"({"id": -9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"id": 9223372036854775808})", std::nullopt},
        {R"({"id": 18014398509481984.0})", std::nullopt},
        {R"({"id": 12.5})", std::nullopt},
        {R"({"id": "abc"})", std::nullopt},
        {R"({"id": null})", std::nullopt},
        {R"({"id": true})", std::nullopt},
        {R"({"id": [12]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // The text goes through the payload parser first, so the table also covers the path on
        // which an older row delivers its id as a string.
        EXPECT_EQ(payload_record_id(parse_exception_payload(QString::fromUtf8(c.payload))),
                  c.expected);
    }
}

// Gives each test a fresh folder with a shipped table and a user table that overrides one of its
// rows. The tests choose the load order themselves, since that order is part of what they check.
class ExceptionTableFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on paths in a
    // folder that could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        shipped = dir.filePath(u"exceptions.csv"_s);
        user = dir.filePath(u"user_exceptions.csv"_s);
        // Seven data rows, one of them with a blank title. Fields are split at semicolons, so the
        // older payload with its commas needs no quotes, whereas the Json payload is quoted and
        // doubles its inner quotes.
        write_file(shipped, "title;artist;action;payload\n"
                            "Milonga Triste;Orquesta Ejemplo;cortina;\n"
                            "Milonga Triste;;record;\"{\"\"title\"\": \"\"Milonga Triste\"\", "
                            "\"\"orchestra\"\": \"\"Orquesta Sur\"\"}\"\n"
                            "Bad Row;;record;{bad json\n"
                            "Legacy;;record;title=Título, orchestra=Orquesta Ejemplo, year=1942\n"
                            "Override Me;;cortina;\n"
                            "  ;Somebody;cortina;\n"
                            "Strange;;ignore;\n");
        // Columns are found by name, not position.
        write_file(user, "action;payload;title;artist\n"
                         "record;\"{\"\"title\"\": \"\"Overridden\"\"}\";override me;\n");
    }

    QTemporaryDir dir;
    QString shipped;
    QString user;
};

TEST_F(ExceptionTableFiles, LookupPrefersTitleAndArtistThenTitleOnly)
{
    // The list runs from lowest to highest priority. An empty path and a file that does not exist
    // add nothing and raise no error, so optional tables can be listed without a check.
    const ExceptionTable table =
        ExceptionTable::load({QString(), shipped, dir.filePath(u"missing.csv"_s), user});
    // Seven shipped rows less the one with a blank title make six, and the user row takes the
    // place of an existing key, so the count stays at six.
    EXPECT_EQ(table.size(), 6); // the row without a title is skipped, the user row replaces one

    // An action of nullopt means that no entry may be found, and an empty payload_title means that
    // the payload has no title. "Orquesta Sur" has no row of its own with this title, so the
    // lookup falls back to the row without an artist. The "Strange" row shows that the table hands
    // on an action it is given without judging it.
    const struct Case {
        QString title;
        QString artist;
        std::optional<QString> action;
        QString payload_title;
    } cases[] = {
        {u"Milonga Triste"_s, u"Orquesta Ejemplo"_s, u"cortina"_s, {}},
        {u"MILONGA TRISTE"_s, u" orquesta  ejemplo!"_s, u"cortina"_s, {}},
        {u"Milonga Triste"_s, u"Orquesta Sur"_s, u"record"_s, u"Milonga Triste"_s},
        {u"Milonga Triste"_s, {}, u"record"_s, u"Milonga Triste"_s},
        {u"Override Me"_s, u"Anyone"_s, u"record"_s, u"Overridden"_s},
        {u"Legacy"_s, {}, u"record"_s, u"Título"_s},
        {u"Bad Row"_s, {}, u"record"_s, {}},
        {u"Strange"_s, {}, u"ignore"_s, {}},
        {u"Milonga"_s, u"Orquesta Ejemplo"_s, std::nullopt, {}}, // never fuzzy
        {u"Somebody"_s, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " / " + c.artist.toStdString());
        const std::optional<ExceptionEntry> entry = table.lookup(c.title, c.artist);
        // Once both sides agree on whether there is an entry, the next check can skip the rows
        // without one, and the dereferences below are valid for the rest.
        ASSERT_EQ(entry.has_value(), c.action.has_value());
        if (!entry)
            continue;
        EXPECT_EQ(entry->action, *c.action);
        // json_member gives a pointer that is null when the member is absent, so it has to be
        // tested before json_text reads it.
        const Json* title = json_member(entry->payload, "title");
        EXPECT_EQ(title ? json_text(*title) : QString(), c.payload_title);
    }

    // A broken payload is an empty one: a record action then has neither title nor id.
    const ExceptionEntry bad = *table.lookup(u"Bad Row"_s);
    EXPECT_TRUE(bad.payload.empty());
    EXPECT_FALSE(resolution_from_payload(bad.payload));
    EXPECT_FALSE(payload_record_id(bad.payload));

    const std::optional<Resolution> legacy =
        resolution_from_payload(table.lookup(u"Legacy"_s)->payload);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->orchestra, u"Orquesta Ejemplo"_s);
    EXPECT_EQ(legacy->year, 1942);
}

// With the shipped file last, its cortina row replaces the user's record row. Priority comes from
// the place in the list, not from what kind of table a file is.
TEST_F(ExceptionTableFiles, LaterFileWinsOnlyInOrder)
{
    const ExceptionTable reversed = ExceptionTable::load({user, shipped});
    EXPECT_EQ(reversed.lookup(u"Override Me"_s)->action, u"cortina"_s);
}

// The whole CSV is encrypted as one block and loaded through the same call as a plain file. The
// caller does not say which kind it is, and the result must match: six rows and the same lookup.
TEST_F(ExceptionTableFiles, PackagedTableIsDecrypted)
{
    QFile plain(shipped);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QString packaged = dir.filePath(u"packaged.csv"_s);
    write_file(packaged, encrypt(plain.readAll()));

    const ExceptionTable table = ExceptionTable::load({packaged});
    EXPECT_EQ(table.size(), 6);
    EXPECT_EQ(table.lookup(u"Milonga Triste"_s, u"Orquesta Ejemplo"_s)->action, u"cortina"_s);
}

// The key joins the normalised title and artist with "|". An artist such as " ?! " normalises to
// nothing, and then the "|" goes too, which leaves the very key of a row without an artist.
// Keeping the separator would make the title-only fallback miss.
TEST(ExceptionTable, KeyAndEmptyLoads)
{
    EXPECT_EQ(ExceptionTable::key(u"Milonga Triste"_s, u"Orquesta Ejemplo"_s),
              u"milonga triste|orquesta ejemplo"_s);
    EXPECT_EQ(ExceptionTable::key(u"Milonga Triste"_s, u" ?! "_s), u"milonga triste"_s);
    EXPECT_EQ(ExceptionTable::load({}).size(), 0);
    EXPECT_EQ(ExceptionTable::load({u"/nonexistent/exceptions.csv"_s}).size(), 0);
}

// ---------------------------------------------------------------------------------------------
// La Cumparsita relabel

TEST(LaCumparsitaRule, RelabelsOnlyMatchedRecordingsWhenEnabled)
{
    // Stands for an ordinary match with the stored genre tango, so a relabelling is visible as a
    // change of genre and sub_genre.
    const auto matched = [](const QString& title) {
        Resolution r;
        r.title = title;
        r.genre = u"tango"_s;
        r.sub_genre = u"Tango"_s;
        return r;
    };
    // The title is compared in normalised form but as a whole: "LA  CUMPARSITA!" qualifies and
    // "Cumparsita" does not. A cortina keeps its labels even when its title fits.
    const struct Case {
        const char* what;
        bool enabled;
        Resolution input;
        bool relabelled;
    } cases[] = {
        {"enabled", true, matched(u"La Cumparsita"_s), true},
        {"other spelling", true, matched(u"LA  CUMPARSITA!"_s), true},
        {"disabled keeps the stored genre", false, matched(u"La Cumparsita"_s), false},
        {"cortina never", true, cortina(u"La Cumparsita"_s), false},
        {"another title", true, matched(u"Cumparsita"_s), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LaCumparsitaRule rule(c.enabled);
        Resolution res = c.input;
        // apply changes its argument in place and returns a reference to that same object, not a
        // copy.
        EXPECT_EQ(&rule.apply(res), &res);
        // Starting from the input and changing just the two genre fields means that a rule
        // touching another field would fail the comparison.
        Resolution expected = c.input;
        if (c.relabelled) {
            expected.genre = u"cumparsita"_s;
            expected.sub_genre = u"Cumparsita"_s;
        }
        EXPECT_EQ(res, expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Trusted prefix

class TrustedPrefixTest : public ::testing::Test {
protected:
    // The map keys are the field names that corrections later report. There is no entry for the
    // date, so a date has no known values to be corrected to. The function is static, so that the
    // initialiser of prefix and tests that build their own parser can both call it.
    static std::map<QString, Lexicon> lexicons()
    {
        std::map<QString, Lexicon> map;
        map.emplace(u"title"_s, Lexicon({u"Título"_s, u"Milonga Triste"_s}));
        map.emplace(u"orchestra"_s,
                    Lexicon({u"Orquesta Ejemplo"_s, u"Francisco Canaro"_s}, Scorer::TokenSetRatio));
        map.emplace(u"singer"_s, Lexicon({u"Juan Modelo"_s}, Scorer::TokenSetRatio));
        return map;
    }

    // Builds the result of a clean parse. The year stays unset even when the date is "1942",
    // because the parser is expected to fill just the date.
    static Resolution trusted(const QString& genre, const QString& sub_genre, const QString& title,
                              const QString& orchestra = {}, const QStringList& singers = {},
                              const QString& date = {})
    {
        Resolution r;
        r.genre = genre;
        r.sub_genre = sub_genre;
        r.title = title;
        r.orchestra = orchestra;
        r.singers = singers;
        r.date = date;
        r.trusted = true;
        return r;
    }

    const TrustedPrefix prefix{lexicons()};
};

TEST_F(TrustedPrefixTest, ParsesTrustedInputsAsWritten)
{
    // The letters before the dash give genre and sub-genre in either case, and the rest is split
    // into title, orchestra, singer and date in that order. With "Título -  - Juan Modelo" the two
    // separators meet, so the second part is empty and the singer still lands in its own field.
    const struct Case {
        QString raw;
        std::optional<Resolution> expected;
    } cases[] = {
        {u"T- Título - Orquesta Ejemplo - Juan Modelo - 1942"_s,
         trusted(u"tango"_s, u"Tango"_s, u"Título"_s, u"Orquesta Ejemplo"_s, {u"Juan Modelo"_s},
                 u"1942"_s)},
        {u"  v-Título - Orquesta Ejemplo  "_s,
         trusted(u"vals"_s, u"Vals"_s, u"Título"_s, u"Orquesta Ejemplo"_s)},
        {u"MC-Título"_s, trusted(u"milonga"_s, u"Candombe"_s, u"Título"_s)},
        // Two singers are one credit.
        {u"M- Milonga Triste - Orquesta Ejemplo - Juan Modelo y Pedro Otro - 1938-05-02"_s,
         trusted(u"milonga"_s, u"Milonga"_s, u"Milonga Triste"_s, u"Orquesta Ejemplo"_s,
                 {u"Juan Modelo y Pedro Otro"_s}, u"1938-05-02"_s)},
        // A value that extends a known name is kept without a correction.
        {u"T- Título - Orquesta Ejemplo Sur"_s,
         trusted(u"tango"_s, u"Tango"_s, u"Título"_s, u"Orquesta Ejemplo Sur"_s)},
        // Unknown values far from every name stay as written.
        {u"T- Desconocido - Nadie Conocido"_s,
         trusted(u"tango"_s, u"Tango"_s, u"Desconocido"_s, u"Nadie Conocido"_s)},
        // An empty part leaves its field empty; parts beyond the template are dropped.
        {u"T- Título -  - Juan Modelo - 1942 - extra"_s,
         trusted(u"tango"_s, u"Tango"_s, u"Título"_s, {}, {u"Juan Modelo"_s}, u"1942"_s)},
        // Only the spaced separator splits.
        {u"T- Título-Orquesta Ejemplo"_s,
         trusted(u"tango"_s, u"Tango"_s, u"Título-Orquesta Ejemplo"_s)},
        {u"T - Título"_s, std::nullopt},      // space before the dash
        {u"X- Título"_s, std::nullopt},       // no genre
        {u"C- Loop - Nadie"_s, std::nullopt}, // a cortina code is not trusted
        {u"TANG- Título"_s, std::nullopt},    // more than three letters
        {u"Ñ- Título"_s, std::nullopt},       // ASCII letters only
        {u"T-"_s, std::nullopt},              // nothing after the dash
        {u"Título - Orquesta Ejemplo"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(prefix.parse(c.raw), c.expected);
    }
}

TEST_F(TrustedPrefixTest, TyposAreCorrectedAndNeedConfirmation)
{
    // "título" and "juan modelo" differ from the known names in case alone, and "Ejenplo" by one
    // letter. All three are replaced by the lexicon's spelling, and the date passes through.
    const std::optional<Resolution> res =
        prefix.parse(u"T- título - Orquesta Ejenplo - juan modelo - 1942"_s);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->title, u"Título"_s);
    EXPECT_EQ(res->orchestra, u"Orquesta Ejemplo"_s);
    EXPECT_EQ(res->singers, QStringList{u"Juan Modelo"_s});
    EXPECT_TRUE(res->needs_confirmation);
    EXPECT_TRUE(res->trusted);
    // A trusted parse is not a match against stored recordings, so the score stays 0 even though
    // single corrections carry scores of their own.
    EXPECT_EQ(res->match_score, 0.0);
    // Has to be fatal, since the lines below index into the list. Corrections follow the order of
    // the fields: title, orchestra, singer.
    ASSERT_EQ(res->corrections.size(), 3u);
    // A score of 100 does not mean that nothing changed: a difference in case alone scores 100 and
    // is still recorded as a correction.
    EXPECT_EQ(res->corrections[0], (FieldCorrection{u"title"_s, u"título"_s, u"Título"_s, 100.0}));
    EXPECT_EQ(res->corrections[2],
              (FieldCorrection{u"singer"_s, u"juan modelo"_s, u"Juan Modelo"_s, 100.0}));
    const FieldCorrection& typo = res->corrections[1];
    EXPECT_EQ(typo.field, u"orchestra"_s);
    EXPECT_EQ(typo.original, u"Orquesta Ejenplo"_s);
    EXPECT_EQ(typo.corrected, u"Orquesta Ejemplo"_s);
    // The exact score depends on the scorer, so the test pins just its range: at least the default
    // cutoff, or the name would not have been replaced, and below 100.
    EXPECT_GE(typo.score, TrustedPrefix::DEFAULT_SNAP_CUTOFF);
    EXPECT_LT(typo.score, 100.0);
}

TEST_F(TrustedPrefixTest, SettingsChangeTheParse)
{
    // The last argument switches the step off, and then even a well-formed prefix gives no result.
    EXPECT_FALSE(TrustedPrefix(lexicons(), TrustedPrefix::default_template(),
                               TrustedPrefix::default_separator(), 80.0, false)
                     .parse(u"T- Título"_s));

    // A cutoff above the typo's score leaves it as written.
    const std::optional<Resolution> strict =
        TrustedPrefix(lexicons(), TrustedPrefix::default_template(),
                      TrustedPrefix::default_separator(), 99.0)
            .parse(u"T- Título - Orquesta Ejenplo"_s);
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->orchestra, u"Orquesta Ejenplo"_s);
    EXPECT_FALSE(strict->needs_confirmation);

    // The template is split by the same separator as the input, so both must use " / ". The " - "
    // inside "1940 - 1941" is then ordinary text and stays in the date, and the new field order
    // puts the orchestra first.
    const TrustedPrefix custom(lexicons(), u"orchestra / title / date"_s, u" / "_s);
    EXPECT_EQ(custom.fields(), QStringList({u"orchestra"_s, u"title"_s, u"date"_s}));
    EXPECT_EQ(
        custom.parse(u"V- Orquesta Ejemplo / Título / 1940 - 1941"_s),
        trusted(u"vals"_s, u"Vals"_s, u"Título"_s, u"Orquesta Ejemplo"_s, {}, u"1940 - 1941"_s));

    // Without lexicons nothing is corrected.
    EXPECT_EQ(TrustedPrefix().parse(u"T- título"_s), trusted(u"tango"_s, u"Tango"_s, u"título"_s));
}

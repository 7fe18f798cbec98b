/*
 * Checks the record of how one input was resolved: its branch labels, the rounding of scored
 * candidates, and its JSON form in both directions. full_trace supplies a filled sample that most
 * of the JSON tests write, reread or compare, so its values must already be rounded as the writer
 * rounds them. Key order, number format and null values are compared exactly, since the text is
 * part of what readers depend on. Some fields exist for display only and are left out of the JSON.
 */
#include "metadata/debug/trace.h"

#include "printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace soravel::metadata {

// GoogleTest prints a failing trace through this. Traces that differ only in fields the JSON
// leaves out print the same text, so compare those members directly when two outputs look equal.
void PrintTo(const ResolutionTrace& trace, std::ostream* os)
{
    *os << trace_to_json(trace).toStdString();
}

namespace {

using enum FieldType;

// Decodes as UTF-8, so accented literals such as "Canción" arrive intact.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A trace with every part filled, holding values as the pipeline stores them (already rounded
// where the JSON form rounds), so that it survives the trip through JSON unchanged.
ResolutionTrace full_trace()
{
    ResolutionTrace t;
    t.raw_input = s("Orquesta Ejemplo - Canción \"de\" prueba");
    t.artist = s("Orquesta Ejemplo");
    t.branch = s("general");
    t.branch_detail = s("");
    t.typed_fields = {{Orchestra, s("Orquesta Ejemplo"), s("dj"), 92.5},
                      {Title, s("Canción de prueba"), s("dj"), 100.0},
                      {Date, s("1942-05-12"), s("tags"), 100.0}};
    // The fields are deliberately not in alphabetical order, which lets the key order test notice
    // a writer that sorts them. The date holds two competing values, each with its own sources.
    t.fused_query.fields = {
        {Orchestra, {{s("Orquesta Ejemplo"), 0.74, {s("dj")}}}},
        {Title, {{s("Canción de prueba"), 0.967, {s("dj"), s("tags")}}}},
        {Date, {{s("1942-05-12"), 0.96, {s("djdb"), s("tags")}}, {s("1942"), 0.24, {s("dj")}}}},
    };
    t.retrieval = {{s("cancion de prueba"), 100.0}, {s("cancion de otra prueba"), 88.4}};
    t.high_conf = true;
    // The total 93.44 is stored as 93.4. The two empty arguments are the singers and the genre,
    // which the JSON does not carry: filling them here would make the round trip lose data and
    // fail.
    t.add_scored(17, s("Canción de prueba"), s("Orquesta Ejemplo"), 1942, {}, {}, 93.44, 5,
                 {{s("title"), 100.0},
                  {s("orchestra"), 92.0},
                  {s("base"), 96.0},
                  {s("date"), 3.0},
                  {s("genre"), 0.0},
                  {s("duration"), -1.5},
                  {s("total"), 93.4}});
    // This candidate has no year and no breakdown, so the sample also covers null and an empty
    // object.
    t.add_scored(4, s("Otra prueba"), s(""), std::nullopt, {}, {}, 71.0, 0, {});
    t.threshold = 78.0;
    t.margin_req = 4.0;
    // Matches the two candidates above: 93.4 - 71.0 = 22.4.
    t.margin_actual = 22.4;
    t.corroboration_needed = true;
    t.corroboration_found = true;
    t.accepted = true;
    t.cumparsita_relabel = false;
    t.elapsed_ms = 3.25;
    // The result repeats candidate 17. Its duration stays unset, and so do the fields that the
    // JSON leaves out, because they would not come back when the trace is read.
    Resolution r;
    r.title = s("Canción de prueba");
    r.orchestra = s("Orquesta Ejemplo");
    r.singers = {s("Ana Ejemplo"), s("Luis Modelo")};
    r.genre = s("tango");
    r.sub_genre = s("Tango");
    r.date = s("1942-05-12");
    r.year = 1942;
    r.match_score = 93.4;
    r.margin = 22.4;
    r.record_id = 17;
    t.result = r;
    return t;
}

TEST(TraceBranchLabel, Labels)
{
    // An empty branch shows a dash, and a name without a label of its own, such as "custom", is
    // shown as it is.
    const struct Case {
        const char* branch;
        const char* label;
    } cases[] = {
        {"", "—"},
        {"cortina_marker", "Cortina marker"},
        {"exception", "Exception table"},
        {"trusted_prefix", "Trusted genre-prefix"},
        {"general", "General engine (type → fuse → match)"},
        {"custom", "custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        ResolutionTrace t;
        t.branch = s(c.branch);
        EXPECT_EQ(t.branch_label(), s(c.label));
    }
}

TEST(TraceAddScored, RoundsTotalAndBreakdownToOneDecimal)
{
    ResolutionTrace t;
    t.add_scored(7, s("Poema"), s("Orquesta"), 1935, {s("Ana")}, s("tango"), 71.2549, 4,
                 {{s("title"), 3.04}, {s("base"), 71.25}, {s("total"), 71.2549}});
    // The double nearest to 0.05 lies slightly above it, so this total rounds up to 0.1.
    t.add_scored(8, s("B"), s("C"), std::nullopt, {}, s("vals"), 0.05, 0, {});
    // Stops the test when a candidate is missing, because the lines below index the list.
    ASSERT_EQ(t.scored.size(), 2u);
    const ScoredCandidate& c = t.scored[0];
    EXPECT_EQ(c.record_id, 7);
    EXPECT_EQ(c.title, s("Poema"));
    EXPECT_EQ(c.orchestra, s("Orquesta"));
    EXPECT_EQ(c.year, 1935);
    EXPECT_EQ(c.singers, QStringList{s("Ana")});
    EXPECT_EQ(c.genre, s("tango"));
    EXPECT_EQ(c.total, 71.3);
    EXPECT_EQ(c.completeness, 4);
    // 71.25 is stored in binary just below the half, so it rounds down.
    const std::vector<std::pair<QString, double>> breakdown = {
        {s("title"), 3.0}, {s("base"), 71.2}, {s("total"), 71.3}};
    // The pairs are compared in order, so the breakdown must keep the order in which it was
    // passed.
    EXPECT_EQ(c.breakdown, breakdown);
    EXPECT_EQ(t.scored[1].record_id, 8);
    EXPECT_EQ(t.scored[1].total, 0.1);
}

TEST(TraceJson, FreshTrace)
{
    const ResolutionTrace fresh;
    EXPECT_EQ(fresh.branch_label(), s("—"));
    // The exact text fixes the key order, the two-space indent, the decimal in real numbers that
    // are zero, and null for a missing result.
    EXPECT_EQ(trace_to_json(fresh), QByteArray(R"({
  "raw_input": "",
  "artist": "",
  "branch": "",
  "branch_detail": "",
  "typed_fields": [],
  "fused_query": {},
  "retrieval": [],
  "high_conf": false,
  "scored": [],
  "threshold": 0.0,
  "margin_req": 0.0,
  "margin_actual": 0.0,
  "corroboration_needed": false,
  "corroboration_found": false,
  "accepted": false,
  "cumparsita_relabel": false,
  "elapsed_ms": 0.0,
  "result": null
})"));
    // With false as second argument the same content is written on one line without spaces.
    EXPECT_EQ(trace_to_json(fresh, false),
              QByteArray(R"({"raw_input":"","artist":"","branch":"","branch_detail":"",)"
                         R"("typed_fields":[],"fused_query":{},"retrieval":[],"high_conf":false,)"
                         R"("scored":[],"threshold":0.0,"margin_req":0.0,"margin_actual":0.0,)"
                         R"("corroboration_needed":false,"corroboration_found":false,)"
                         R"("accepted":false,"cumparsita_relabel":false,"elapsed_ms":0.0,)"
                         R"("result":null})"));
}

// Returns the keys in the order the object iterates them, so comparing the list checks the order
// as well as the names.
QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

TEST(TraceJson, KeyOrderOfEveryObject)
{
    // Kept in a variable for the whole test, because the references below and in the table point
    // into it.
    const Json json = to_jsonable(full_trace());
    const Json& typed = json.at("typed_fields").at(0);
    const Json& query = json.at("fused_query");
    const Json& fused = query.at("date").at(0);
    const Json& scored = json.at("scored").at(0);
    const Json& breakdown = scored.at("breakdown");
    const Json& result = json.at("result");

    const struct Case {
        const char* object;
        const Json& value;
        QStringList keys;
    } cases[] = {
        {"trace",
         json,
         {s("raw_input"), s("artist"), s("branch"), s("branch_detail"), s("typed_fields"),
          s("fused_query"), s("retrieval"), s("high_conf"), s("scored"), s("threshold"),
          s("margin_req"), s("margin_actual"), s("corroboration_needed"), s("corroboration_found"),
          s("accepted"), s("cumparsita_relabel"), s("elapsed_ms"), s("result")}},
        {"typed field", typed, {s("type"), s("value"), s("source"), s("confidence")}},
        // Fields in the query's own order, not alphabetical.
        {"fused query", query, {s("orchestra"), s("title"), s("date")}},
        {"fused value", fused, {s("value"), s("reliability"), s("sources")}},
        {"scored candidate",
         scored,
         {s("record_id"), s("title"), s("orchestra"), s("year"), s("total"), s("completeness"),
          s("breakdown")}},
        {"breakdown",
         breakdown,
         {s("title"), s("orchestra"), s("base"), s("date"), s("genre"), s("duration"), s("total")}},
        {"result",
         result,
         {s("title"), s("orchestra"), s("singers"), s("genre"), s("sub_genre"), s("date"),
          s("year"), s("duration_s"), s("match_score"), s("margin"), s("is_cortina"),
          s("record_id")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_EQ(keys_of(c.value), c.keys);
    }
    // The order survives writing and reading the text.
    const auto reread = parse_json(trace_to_json(full_trace()));
    // Parsing may yield nothing, and the next line dereferences the result.
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, json);
}

TEST(TraceJson, RoundsAndTypesNumbers)
{
    ResolutionTrace t;
    // Precision differs by field: confidence goes from 95.04 to 95.0, reliability from 0.8123 to
    // 0.812 and elapsed time from 12.3456 to 12.35.
    t.typed_fields = {{Title, s("Poema"), s("dj"), 95.04}};
    t.fused_query.fields = {{Title, {{s("Poema"), 0.8123, {s("dj")}}}}};
    t.add_scored(3, s("Poema"), s("X"), 1940, {}, {}, 71.0, 6, {{s("title"), 100.0}});
    t.elapsed_ms = 12.3456;
    // A cortina has no year, duration or record, which supplies the null values checked below.
    Resolution r = cortina(s("Cortina"));
    t.result = r;

    // The compact form lets the fragments match as plain text, with no line breaks or indent
    // between neighbouring keys.
    const QByteArray text = trace_to_json(t, false);
    const struct Case {
        const char* fragment;
    } cases[] = {
        {R"("confidence":95.0)"},
        {R"("reliability":0.812)"},
        {R"("elapsed_ms":12.35)"},
        // Integers stay integers; integral reals keep a decimal.
        {R"("record_id":3,"title":"Poema","orchestra":"X","year":1940,"total":71.0,)"
         R"("completeness":6,"breakdown":{"title":100.0}})"},
        // Absent optional values are null.
        {R"("year":null,"duration_s":null,"match_score":0.0,"margin":0.0,"is_cortina":true,)"
         R"("record_id":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        EXPECT_TRUE(text.contains(c.fragment)) << text.toStdString();
    }
}

TEST(TraceJson, RoundTrip)
{
    const ResolutionTrace original = full_trace();
    // Reading must give back an equal trace from either layout, and writing that trace again must
    // give the same bytes, so nothing is lost or rounded a second time.
    for (const bool indented : {true, false}) {
        SCOPED_TRACE(indented);
        const QByteArray text = trace_to_json(original, indented);
        const auto back = trace_from_json(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, original);
        EXPECT_EQ(trace_to_json(*back, indented), text);
    }
}

TEST(TraceJson, LeavesOutDisplayOnlyFields)
{
    ResolutionTrace t = full_trace();
    t.scored[0].singers = {s("Ana Ejemplo")};
    t.scored[0].genre = s("tango");
    t.result->trusted = true;
    t.result->needs_confirmation = true;
    t.result->corrections = {{s("title"), s("Poemma"), s("Poema"), 90.0}};
    const QByteArray text = trace_to_json(t);
    EXPECT_FALSE(text.contains("\"trusted\""));
    EXPECT_FALSE(text.contains("\"corrections\""));
    // Equality with the untouched sample covers all the fields set above, including the
    // candidate's singers and genre, whose names also occur as keys of the result and so cannot be
    // searched for.
    EXPECT_EQ(text, trace_to_json(full_trace()));
    EXPECT_EQ(trace_from_json(text), full_trace());
}

// Qt's reader stays here as a second opinion: the trace is read back by tools other than ours.
TEST(TraceJson, ReadableByOtherJsonReaders)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(trace_to_json(full_trace()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.value(u"raw_input").toString(), full_trace().raw_input);
    EXPECT_EQ(root.value(u"fused_query")[u"title"][0][u"reliability"].toDouble(), 0.967);
    // A retrieval entry is an array of text and score, so [1][1] is the score of the second entry.
    EXPECT_EQ(root.value(u"retrieval")[1][1].toDouble(), 88.4);
    // Qt tells null from a missing key, and isNull is false for the latter, so the year must be
    // written even when it is absent.
    EXPECT_TRUE(root.value(u"scored")[1][u"year"].isNull());
    EXPECT_EQ(root.value(u"result")[u"singers"].toArray().size(), 2);
}

TEST(TraceJson, ReadingRejectsWrongKinds)
{
    // Unknown keys and missing keys are accepted, but a value of the wrong kind at any of the
    // depths tried here rejects the whole trace. An unknown field type such as "colour", a
    // retrieval entry without its score and a fractional completeness are rejected too.
    const struct Case {
        const char* json;
        bool valid;
    } cases[] = {
        {"{}", true},
        {R"({"branch":"exception","unknown":[1]})", true},
        {R"({"result":null})", true},
        {"not json", false},
        {"[]", false},
        {R"({"branch":5})", false},
        {R"({"high_conf":"yes"})", false},
        {R"({"typed_fields":{}})", false},
        {R"({"typed_fields":[{"type":"colour","value":"x"}]})", false},
        {R"({"fused_query":{"title":{}}})", false},
        {R"({"retrieval":[["a"]]})", false},
        {R"({"scored":[{"year":"1942"}]})", false},
        {R"({"scored":[{"completeness":1.5}]})", false},
        {R"({"scored":[{"breakdown":{"title":"high"}}]})", false},
        {R"({"result":[]})", false},
        {R"({"result":{"singers":[1]}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(trace_from_json(QByteArray(c.json)).has_value(), c.valid);
    }
    // Keys that are not in the text keep the defaults of a new trace, so only the branch differs.
    const auto partial = trace_from_json(R"({"branch":"exception"})");
    ASSERT_TRUE(partial);
    ResolutionTrace expected;
    expected.branch = s("exception");
    EXPECT_EQ(*partial, expected);
}

} // namespace
} // namespace soravel::metadata

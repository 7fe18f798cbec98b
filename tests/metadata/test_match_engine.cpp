/*
 * Fixes the scoring and acceptance rules of MatchEngine, which picks the recording that best fits
 * a query of field values with reliabilities. A query first retrieves recordings by title; each is
 * then scored as a weighted base plus or minus terms for date, genre and length. The best total
 * must reach a threshold, lead the best other title by a margin and, when the title is uncertain,
 * be backed by the orchestra or singers. Otherwise the result is a cortina without a record. Most
 * tests read the steps back from a ResolutionTrace, whose figures are rounded to one decimal, so
 * comparisons with them allow 0.05.
 */
#include "metadata/debug/trace.h"
#include "metadata/match_engine.h"
#include "metadata/similarity.h"

#include "printers.h"
#include "record_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

using Fields = std::vector<std::pair<FieldType, std::vector<FieldValue>>>;

// One reading from one source. The reliability scales the weight of its field in the base score.
FieldValue value(const QString& text, double reliability, const QString& source = u"dj"_s)
{
    return FieldValue{text, reliability, {source}};
}

// An empty result means the term was not recorded at all, which is different from a recorded 0.
std::optional<double> term(const ScoredCandidate& candidate, const QString& name)
{
    for (const auto& [n, v] : candidate.breakdown)
        if (n == name)
            return v;
    return std::nullopt;
}

// Points into `trace.scored`, so it holds only while that vector is left unchanged. It is null for
// a record that is not among the scored ones, and callers have to reckon with that.
const ScoredCandidate* scored(const ResolutionTrace& trace, qint64 id)
{
    for (const ScoredCandidate& c : trace.scored)
        if (c.record_id == id)
            return &c;
    return nullptr;
}

} // namespace

TEST(MatchEngine, NothingToMatchIsACortinaWithoutScore)
{
    const std::vector<Record> poema = {recording(1, u"Poema"_s)};
    struct Case {
        const char* label;
        std::vector<Record> records;
        Query query;
    };
    // Three ways to have nothing to compare: no title field, a title that normalizes to nothing,
    // and an engine without records. The orchestra in the first case shows that other fields
    // cannot retrieve a recording by themselves.
    const Case cases[] = {
        {"no title", poema, Query{{{FieldType::Orchestra, {value(u"Canaro"_s, 0.9)}}}}},
        {"title without words", poema, Query{{{FieldType::Title, {value(u" ¿?! "_s, 0.9)}}}}},
        {"no records", {}, Query{{{FieldType::Title, {value(u"Poema"_s, 0.9)}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MatchEngine engine(c.records);
        ResolutionTrace trace;
        const MatchResult result = engine.match(c.query, &trace);
        EXPECT_TRUE(result.is_cortina);
        EXPECT_FALSE(result.record.has_value());
        EXPECT_EQ(result.score, 0.0);
        EXPECT_EQ(result.margin, 0.0);
        EXPECT_TRUE(trace.retrieval.empty());
        EXPECT_TRUE(trace.scored.empty());
        EXPECT_FALSE(trace.accepted);
        // The limits are filled in even when matching stops early; 68 and 5 are the defaults of
        // the constructor.
        EXPECT_EQ(trace.threshold, 68.0);
        EXPECT_EQ(trace.margin_req, 5.0);
    }
    // A null pointer to the records has to behave like an empty list.
    EXPECT_TRUE(MatchEngine(std::shared_ptr<const std::vector<Record>>())
                    .match(Query{{{FieldType::Title, {value(u"Poema"_s, 0.9)}}}})
                    .is_cortina);
}

TEST(MatchEngine, WorkedExample)
{
    const MatchEngine engine(std::vector<Record>{
        recording(1, u"Poema"_s).orchestra(u"Canaro"_s).year(1935),
        recording(2, u"Nostalgias"_s).orchestra(u"Canaro"_s).year(1935),
    });
    // A premise of the sum below: if the similarity changed, this line would say so before the
    // totals fail.
    ASSERT_EQ(token_set_ratio(u"calo"_s, u"canaro"_s), 60.0);
    const Query query{{
        {FieldType::Title, {value(u"Poema"_s, 0.9)}},
        {FieldType::Orchestra, {value(u"Caló"_s, 0.8)}},
        {FieldType::Date, {value(u"1935"_s, 0.7, u"tags"_s)}},
    }};
    ResolutionTrace trace;
    const MatchResult result = engine.match(query, &trace);

    ASSERT_TRUE(result.record.has_value());
    EXPECT_EQ(result.record->id, 1);
    EXPECT_FALSE(result.is_cortina);
    // Title weight 3 times 0.9 is 2.7 and orchestra weight 2 times 0.8 is 1.6, so the base is (270
    // + 96) / 4.3, about 85.12. The matching year adds 15, which gives about 100.12: the total is
    // not capped at 100.
    EXPECT_NEAR(result.score, (2.7 * 100 + 1.6 * 60) / 4.3 + 15, 1e-9);
    ASSERT_FALSE(trace.scored.empty());
    const ScoredCandidate& top = trace.scored.front();
    // The trace holds the rounded figures, 85.1 and 100.1, so they can be compared exactly.
    EXPECT_EQ(term(top, u"base"_s), 85.1);
    EXPECT_EQ(term(top, u"date"_s), 15.0);
    EXPECT_EQ(top.total, 100.1);
    // The title matches word for word, so the orchestra's 60 is not needed as support.
    EXPECT_TRUE(trace.high_conf);
    EXPECT_TRUE(trace.accepted);
    EXPECT_FALSE(trace.corroboration_needed);
}

// Two recordings whose totals are exactly 68 and 63: the top one sits on the threshold with a
// lead of exactly 5 (the other title has the same words, so retrieval is certain).
TEST(MatchEngine, ThresholdAndMarginAreInclusive)
{
    // The 75 is 3 * 100 / (3 + 1): the title weighs 3 * 1.0 and the query's orchestra 2 * 0.5,
    // which counts in the divisor although neither record has an orchestra. Both titles sort to
    // the same words and score 100. The second record has no length, so the query's 3:00 costs it
    // nothing.
    const std::vector<Record> records = {
        // 75 (no orchestra) + 8 (year in range) - 15 (length 20 s off, reliable) = 68
        recording(1, u"El choclo negro"_s).genre(u"tango"_s).year(1940).duration_s(200),
        // 75 + 8 - 20 (genre conflict) = 63
        recording(2, u"Negro el choclo"_s).genre(u"vals"_s).year(1940),
    };
    const Query query{{
        {FieldType::Title, {value(u"El Choclo Negro"_s, 1.0)}},
        {FieldType::Orchestra, {value(u"Canaro"_s, 0.5)}},
        {FieldType::Date, {value(u"1930-1949"_s, 0.6)}},
        {FieldType::Genre, {value(u"tango"_s, 0.6)}},
        {FieldType::Duration, {value(u"3:00"_s, 0.9)}},
    }};
    struct Case {
        double threshold;
        double margin;
        bool accepted;
    };
    // The first case sits on both limits at once; the other two raise one limit by 0.001 each, so
    // a failure shows which comparison is at fault.
    const Case cases[] = {{68.0, 5.0, true}, {68.001, 5.0, false}, {68.0, 5.001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " / " << c.margin);
        const MatchEngine engine(records, c.threshold, c.margin);
        ResolutionTrace trace;
        const MatchResult result = engine.match(query, &trace);
        // The score and the margin stay the same whether or not the match is accepted; only the
        // limits differ between the cases.
        EXPECT_EQ(result.score, 68.0);
        EXPECT_EQ(result.margin, 5.0);
        EXPECT_EQ(result.is_cortina, !c.accepted);
        EXPECT_EQ(result.record.has_value(), c.accepted);
        EXPECT_EQ(trace.accepted, c.accepted);
        EXPECT_EQ(trace.threshold, c.threshold);
        EXPECT_EQ(trace.margin_req, c.margin);
        EXPECT_EQ(trace.margin_actual, 5.0);
    }
}

TEST(MatchEngine, MarginIsTheLeadOverTheBestOtherTitle)
{
    const Query query{{
        {FieldType::Title, {value(u"Poema"_s, 0.9)}},
        {FieldType::Orchestra, {value(u"Canaro"_s, 0.8)}},
    }};
    // Three recordings share a title and differ in orchestra, while the fourth has a longer title.
    // The lead is measured against another title, since two takes of one piece leave no doubt
    // about the piece.
    const Record canaro = recording(1, u"Poema"_s).orchestra(u"Canaro"_s);
    const Record fresedo = recording(2, u"Poema"_s).orchestra(u"Fresedo"_s);
    const Record lomuto = recording(3, u"Poema"_s).orchestra(u"Lomuto"_s);
    const Record other = recording(4, u"Poema de amor"_s).orchestra(u"Donato"_s);
    struct Case {
        const char* label;
        std::vector<Record> records;
        std::optional<qint64> runner_up; // id of the best other title, none: margin = top
    };
    // With a single title there is no rival and the margin equals the score itself. In the second
    // case the winner stands third in the list, so its place cannot be what makes it win.
    const Case cases[] = {
        {"one title only", {canaro, fresedo, lomuto}, std::nullopt},
        {"another title below other recordings of the top title",
         {fresedo, other, canaro, lomuto},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResolutionTrace trace;
        const MatchResult result = MatchEngine(c.records).match(query, &trace);
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->id, 1);
        // The id given in the case has to be among the scored records, as the pointer is
        // dereferenced without a check.
        const double runner_up = c.runner_up ? scored(trace, *c.runner_up)->total : 0.0;
        EXPECT_NEAR(result.margin, result.score - runner_up, 0.05);
        if (c.runner_up) { // the other recordings of "Poema" score above it
            // Shows that a nearer total was passed over: measured against this recording, the
            // margin would be smaller.
            EXPECT_GT(scored(trace, 2)->total, runner_up);
        }
    }
}

TEST(MatchEngine, CompletenessBreaksEqualTotals)
{
    const Query query{{{FieldType::Title, {value(u"Poema"_s, 0.9)}}}};
    struct Case {
        const char* label;
        std::vector<Record> records;
        qint64 winner;
    };
    // Both recordings reach 100 on the title alone. In the first case the second one has a
    // sub-genre and a year filled in and wins; in the second case each has one field filled in, so
    // the order of retrieval stands.
    const Case cases[] = {
        {"richer record wins",
         {recording(1, u"Poema"_s), recording(2, u"Poema"_s).sub_genre(u"Tango"_s).year(1935)},
         2},
        {"equal completeness keeps retrieval order",
         {recording(1, u"Poema"_s).year(1935), recording(2, u"Poema"_s).sub_genre(u"Tango"_s)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MatchResult result = MatchEngine(c.records).match(query);
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->id, c.winner);
        EXPECT_EQ(result.score, 100.0);
        // No other title competes, so the lead is the whole score.
        EXPECT_EQ(result.margin, 100.0);
    }
}

// "la cumpars" retrieves "la cumparsita" at about 87, short of the title snap; "la cumparzit" at
// exactly 88.
TEST(MatchEngine, UncertainTitleNeedsOrchestraOrSingers)
{
    const MatchEngine engine(std::vector<Record>{
        recording(1, u"La cumparsita"_s)
            .orchestra(u"Francisco Canaro"_s)
            .singers(QStringList{u"Alberto Podestá"_s})
            .year(1940),
        recording(2, u"Milonga sentimental"_s).orchestra(u"Lomuto"_s),
    });
    // Both values are twice the characters in common, in order, over the two lengths: 2 * 10 / 23
    // is about 86.96 and 2 * 11 / 25 is exactly 88. The cases below rely on falling just under the
    // snap and right on it.
    ASSERT_LT(token_sort_ratio(u"la cumpars"_s, u"la cumparsita"_s), 88.0);
    ASSERT_EQ(token_sort_ratio(u"la cumparzit"_s, u"la cumparsita"_s), 88.0);
    // The year adds 15 points, which keeps even the weaker title above the threshold and margin.
    // That leaves corroboration as the one thing that can turn a match down here.
    const auto query = [](const char* title, Fields more) {
        Query q{{{FieldType::Title, {value(QString::fromUtf8(title), 1.0)}},
                 {FieldType::Date, {value(u"1940"_s, 0.7)}}}};
        q.fields.insert(q.fields.end(), more.begin(), more.end());
        return q;
    };
    // An orchestra that disagrees with the record, at low reliability so that it costs few points.
    const Fields fresedo = {{FieldType::Orchestra, {value(u"Fresedo"_s, 0.5)}}};
    struct Case {
        const char* label;
        Query query;
        bool needed;
        bool found;
    };
    const Case cases[] = {
        {"weak orchestra", query("La cumpars", fresedo), true, false},
        {"no orchestra or singers", query("La cumpars", {}), true, false},
        {"orchestra agrees",
         query("La cumpars", {{FieldType::Orchestra, {value(u"Canaro"_s, 0.5)}}}), true, true},
        {"singer agrees", query("La cumpars", {{FieldType::Singer, {value(u"Podestá"_s, 0.5)}}}),
         true, true},
        {"singer disagrees",
         query("La cumpars", {{FieldType::Singer, {value(u"Fiorentino"_s, 0.5)}}}), true, false},
        {"title at the snap", query("La cumparzit", fresedo), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ResolutionTrace trace;
        const MatchResult result = engine.match(c.query, &trace);
        // Missing support matters only when it is needed: the last case has none and is accepted
        // all the same.
        const bool accepted = !c.needed || c.found;
        EXPECT_EQ(trace.high_conf, !c.needed);
        EXPECT_EQ(trace.corroboration_needed, c.needed);
        EXPECT_EQ(trace.corroboration_found, c.found);
        EXPECT_EQ(trace.accepted, accepted);
        EXPECT_EQ(result.is_cortina, !accepted);
        EXPECT_EQ(result.record.has_value(), accepted);
        // A rejected match still reports how good it was.
        ASSERT_FALSE(trace.scored.empty());
        EXPECT_EQ(trace.scored.front().record_id, 1);
        // The result carries the unrounded total and the trace the rounded one.
        EXPECT_NEAR(result.score, trace.scored.front().total, 0.05);
        EXPECT_GE(result.score, 68.0);
        EXPECT_GE(result.margin, 5.0);
        EXPECT_NEAR(result.margin, trace.margin_actual, 0.05);
    }
}

TEST(MatchEngine, TermsOfOneRecording)
{
    // The baseline that the table varies one property at a time; its length equals the 3:00 used
    // in most of the length cases.
    const Record full = recording(1, u"Poema"_s)
                            .orchestra(u"Canaro"_s)
                            .singers(QStringList{u"Roberto Maida"_s})
                            .genre(u"tango"_s)
                            .year(1935)
                            .duration_s(180);
    // The reliability can be set because it decides whether a wrong length is punished.
    const auto length = [](const char* text, double reliability = 0.9) {
        return Fields{{FieldType::Duration, {value(QString::fromUtf8(text), reliability)}}};
    };
    const auto date = [](const char* text) {
        return Fields{{FieldType::Date, {value(QString::fromUtf8(text), 0.7)}}};
    };
    const auto genre = [](const char* text) {
        return Fields{{FieldType::Genre, {value(QString::fromUtf8(text), 0.7)}}};
    };
    // Changes a copy, so `full` stays the same for the cases that follow.
    const auto with_year = [&](int year) {
        Record r = full;
        r.year = year;
        return r;
    };
    const auto with_length = [&](int seconds) {
        Record r = full;
        r.duration_s = seconds;
        return r;
    };
    struct Case {
        const char* label;
        Fields fields; // besides the title "Poema" (reliability 0.9)
        Record record;
        const char* term;
        double expected;
    };
    // A length up to 2 s off earns 10, 7 s off earns 5 and 12 s off nothing; at 13 s it costs 15,
    // but only from a reliability of 0.8 up. A matching year earns 15 and a year within a range 8,
    // both ends included. An orchestra or singer missing from the record scores 0 yet keeps its
    // weight, so the base sinks to 270 / 4.3, about 62.8, or 270 / 3.4, about 79.4. Two singers at
    // 0.9 and 0.5 weigh in with their mean, 0.7.
    const Case cases[] = {
        {"length 2 s off", length("3:00"), with_length(182), "duration", 10.0},
        {"length 2 s short", length("3:00"), with_length(178), "duration", 10.0},
        {"length equal", length("180"), full, "duration", 10.0},
        {"length 7 s off", length("3:00"), with_length(173), "duration", 5.0},
        {"length 12 s off", length("3:00"), with_length(192), "duration", 0.0},
        {"length 13 s off, reliable", length("3:00", 0.8), with_length(193), "duration", -15.0},
        {"length 13 s off, unreliable", length("3:00", 0.79), with_length(193), "duration", 0.0},
        {"length unreadable", length("n/a"), full, "duration", 0.0},
        {"record without length", length("3:00"), recording(1, u"Poema"_s), "duration", 0.0},
        {"range", date("1910-1942"), with_year(1920), "date", 8.0},
        {"range upper end", date("1910-1942"), with_year(1942), "date", 8.0},
        {"range lower end", date("1910-1942"), with_year(1910), "date", 8.0},
        {"outside range", date("1910-1942"), with_year(1943), "date", 0.0},
        {"range does not test the first year", date("1942-1910"), with_year(1942), "date", 0.0},
        {"full date", date("1942-05-12"), with_year(1942), "date", 15.0},
        {"full date, other year", date("1942-05-12"), with_year(1941), "date", 0.0},
        {"year", date("1942"), with_year(1942), "date", 15.0},
        {"nine characters, not a range", date("1942-5-12"), with_year(1942), "date", 0.0},
        {"en-dash range reads as its first year", date("1942–1950"), with_year(1942), "date", 15.0},
        {"en-dash range, later year", date("1942–1950"), with_year(1945), "date", 0.0},
        {"no year digits", date("c. 1942"), with_year(1942), "date", 0.0},
        {"record without year", date("1942"), recording(1, u"Poema"_s), "date", 0.0},
        {"genre conflict", genre("vals"), recording(1, u"Poema"_s).genre(u"Tango"_s), "genre",
         -20.0},
        {"genre agrees ignoring case", genre("TANGO"), full, "genre", 0.0},
        {"record without genre", genre("vals"), recording(1, u"Poema"_s), "genre", 0.0},
        {"no genre in query", {}, full, "genre", 0.0},
        {"title only", {}, full, "base", 100.0},
        {"orchestra agrees",
         {{FieldType::Orchestra, {value(u"Canaro"_s, 0.8)}}},
         full,
         "base",
         100.0},
        {"record without orchestra",
         {{FieldType::Orchestra, {value(u"Canaro"_s, 0.8)}}},
         recording(1, u"Poema"_s),
         "orchestra",
         0.0},
        {"record without orchestra: base",
         {{FieldType::Orchestra, {value(u"Canaro"_s, 0.8)}}},
         recording(1, u"Poema"_s),
         "base",
         2.7 * 100 / 4.3},
        {"singers joined, mean reliability",
         {{FieldType::Singer, {value(u"Roberto Maida"_s, 0.9), value(u"Fiorentino"_s, 0.5)}}},
         full,
         "singer",
         100.0},
        {"record without singers",
         {{FieldType::Singer, {value(u"Roberto Maida"_s, 0.9), value(u"Fiorentino"_s, 0.5)}}},
         recording(1, u"Poema"_s),
         "base",
         2.7 * 100 / (2.7 + 0.7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The title comes first in each query and weighs 2.7, the figure behind the expected base
        // values.
        Query query{{{FieldType::Title, {value(u"Poema"_s, 0.9)}}}};
        query.fields.insert(query.fields.end(), c.fields.begin(), c.fields.end());
        ResolutionTrace trace;
        MatchEngine(std::vector<Record>{c.record}).match(query, &trace);
        // One record gives one entry; the check is fatal because front() follows.
        ASSERT_EQ(trace.scored.size(), 1u);
        const auto value_of = term(trace.scored.front(), QString::fromUtf8(c.term));
        // The term has to be present even where it is worth 0, as a missing entry would hide a
        // rule that was skipped.
        ASSERT_TRUE(value_of.has_value());
        // Half of the last decimal kept in the trace, with a little room for floating-point error.
        EXPECT_NEAR(*value_of, c.expected, 0.05 + 1e-9);
    }

    // Without any weight the base is 0 rather than undefined.
    ResolutionTrace trace;
    // The title is the one weighted field and its weight is 3 * 0, so dividing by the sum of
    // weights would give 0 / 0. A NaN would fail the comparison below.
    MatchEngine(std::vector<Record>{full})
        .match(Query{{{FieldType::Title, {value(u"Poema"_s, 0.0)}}}}, &trace);
    EXPECT_EQ(term(trace.scored.at(0), u"base"_s), 0.0);
}

TEST(MatchEngine, AlternativeTitleEntersThePoolOnceWithTheBetterTitle)
{
    const MatchEngine engine(std::vector<Record>{
        recording(1, u"Sueño de juventud"_s).alt_title_norm(u"ilusion de juventud"_s),
        recording(2, u"Milonga sentimental"_s),
    });
    // Titles are counted, not records: the first recording brings two and the second one.
    EXPECT_EQ(engine.title_count(), 3);
    for (const QString& title : {u"Ilusión de juventud"_s, u"Sueño de juventud"_s}) {
        SCOPED_TRACE(title.toStdString());
        ResolutionTrace trace;
        const MatchResult result =
            engine.match(Query{{{FieldType::Title, {value(title, 0.9)}}}}, &trace);
        // The two titles share "de juventud", so a query for one can also reach the other. The
        // recording must still be scored a single time, with the better of its two title scores.
        EXPECT_EQ(std::count_if(trace.scored.begin(), trace.scored.end(),
                                [](const ScoredCandidate& c) { return c.record_id == 1; }),
                  1);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(scored(trace, 1), nullptr);
        EXPECT_EQ(term(*scored(trace, 1), u"title"_s), 100.0);
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->id, 1);
    }
}

TEST(MatchEngine, TraceKeepsTheHeadOfRetrievalAndRanking)
{
    std::vector<Record> records;
    // Forty near-identical titles give more candidates than the trace keeps, so both of its lists
    // are cut.
    for (int i = 1; i <= 40; ++i)
        records.push_back(recording(i, u"Tango %1"_s.arg(i)));
    const MatchEngine engine(records);
    const Query query{{
        {FieldType::Title, {value(u"Tango 7"_s, 0.9)}},
        {FieldType::Singer, {value(u"Podestá"_s, 0.5)}},
    }};
    ResolutionTrace trace;
    engine.match(query, &trace);

    // Fifteen of the retrieved titles are kept, best first, under their normalized spelling.
    ASSERT_EQ(trace.retrieval.size(), 15u);
    EXPECT_EQ(trace.retrieval.front(), std::make_pair(u"tango 7"_s, 100.0));
    for (std::size_t i = 0; i < trace.retrieval.size(); ++i) {
        const double score = trace.retrieval[i].second;
        EXPECT_EQ(score, std::round(score * 10) / 10) << i;
        if (i > 0) {
            EXPECT_LE(score, trace.retrieval[i - 1].second) << i;
        }
    }
    // Longer than the retrieval list: thirty of the forty recordings are kept with their scores.
    ASSERT_EQ(trace.scored.size(), 30u);
    EXPECT_EQ(trace.scored.front().record_id, 7);
    QStringList names;
    for (const auto& [name, v] : trace.scored.front().breakdown)
        names.append(name);
    // The order of the terms is fixed. A weighted field appears if the query has it, so there is a
    // singer entry although the records name none, and no orchestra entry. Date, genre and
    // duration are listed even though the query lacks them.
    EXPECT_EQ(names, QStringList({u"title"_s, u"singer"_s, u"base"_s, u"date"_s, u"genre"_s,
                                  u"duration"_s, u"total"_s}));
    EXPECT_EQ(trace.margin_actual, std::round(trace.margin_actual * 10) / 10);
}

TEST(MatchEngine, ArtistWhoNeitherPlaysNorSingsTurnsTheMatchDown)
{
    // The recordings of "Poema" tie at 100 on the title, and the first wins as the most complete.
    // The names passed to match() can then move the choice to another take or turn the match down
    // altogether. The last recording has another title and its orchestra must not help.
    const std::vector<Record> poemas = {
        recording(1, u"Poema"_s)
            .orchestra(u"Francisco Canaro"_s)
            .singers({u"Roberto Maida"_s})
            .year(1935)
            .date(u"1935-10-12"_s),
        recording(2, u"Poema"_s).orchestra(u"Orquesta Típica Victor"_s).singers({u"Mario Corrales"_s}),
        recording(3, u"Poema"_s), // a learned record that names no one
        recording(4, u"Pasional"_s).orchestra(u"Alfredo De Angelis"_s),
    };
    const std::vector<Record> bare = {recording(3, u"Poema"_s)};
    // A surname close in spelling to a common given name, to show that "Carlos" is not taken for a
    // misspelt "Caló".
    const std::vector<Record> calo = {recording(5, u"Poema"_s).orchestra(u"Miguel Caló"_s)};
    const Query title_only{{{FieldType::Title, {value(u"Poema"_s, 0.9)}}}};
    struct Case {
        const char* label;
        // Points to one of the vectors above, so cases can share a list without copying it.
        const std::vector<Record>* records;
        QStringList names;
        qint64 expected; // 0: declined
        bool mismatch;
    };
    // A shared given name is not enough, but a misspelt surname is. A string may hold several
    // names, as with "&", and one that fits will do. Words that name no one, such as "Various
    // Artists", are ignored, and a recording without artists cannot contradict the names, so it is
    // kept.
    const Case cases[] = {
        {"no artist", &poemas, {}, 1, false},
        {"the orchestra", &poemas, {u"Canaro"_s}, 1, false},
        {"the singer of the best", &poemas, {u"Roberto Maida"_s}, 1, false},
        {"someone else", &poemas, {u"Ella Fitzgerald"_s}, 0, true},
        {"a given name shared with no one", &poemas, {u"Carlos Gardel"_s}, 0, true},
        {"another who shares the given name", &poemas, {u"Francisco Lomuto"_s}, 0, true},
        {"the singer of another take", &poemas, {u"Mario Corrales"_s}, 2, false},
        {"a misspelt surname of another take", &poemas, {u"Corales"_s}, 2, false},
        {"the ensemble of another take", &poemas, {u"Orquesta Victor"_s}, 2, false},
        {"one of several names fits", &poemas, {u"Ella Fitzgerald & Roberto Maida"_s}, 1, false},
        {"names no one", &poemas, {u"Orquesta Típica"_s, u"Various Artists"_s}, 1, false},
        {"a recording that names no one", &bare, {u"Ella Fitzgerald"_s}, 3, false},
        {"a given name like the orchestra's surname", &calo, {u"Carlos Gardel"_s}, 0, true},
        {"the orchestra's surname misspelt", &calo, {u"Calo"_s}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MatchEngine engine(*c.records);
        ResolutionTrace trace;
        // The names go in beside the query rather than as one of its fields, so they do not change
        // the score: it is 100 in every case below.
        const MatchResult result = engine.match(title_only, &trace, c.names);
        EXPECT_EQ(result.artist_mismatch, c.mismatch);
        EXPECT_EQ(trace.accepted, c.expected != 0);
        // A mismatch is reported apart from the score, so a caller can tell "wrong artist" from
        // "title not found", which would also be a cortina.
        if (c.expected == 0) {
            EXPECT_TRUE(result.is_cortina);
            EXPECT_FALSE(result.record.has_value());
            // The title was found all the same; the score and margin say how well.
            EXPECT_EQ(result.score, 100.0);
            continue;
        }
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->id, c.expected);
        EXPECT_EQ(result.score, 100.0);
    }
}

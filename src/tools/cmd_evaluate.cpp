/*
 * Measures how well the resolver identifies recordings, by resolving generated tags whose right
 * answer is known together with non-tango tracks that should be declined. Records are loaded from
 * the store, tags are drawn from them or from a freshly compiled discography, and each tag runs
 * through one pipeline into a Case. judge compares what would be shown with the expected record,
 * and the outcome is added to the Counts of its shape or kind. The Cases and Counts then feed
 * either a JSON report or Markdown tables. Cases point into the loaded records, so those must
 * outlive them.
 */
#include "tools/commands.h"
#include "tools/store_compiler.h"
#include "tools/tag_shapes.h"

#include "metadata/debug/trace.h"
#include "metadata/fusion.h"
#include "metadata/json.h"
#include "metadata/pipeline.h"
#include "metadata/store.h"
#include "metadata/user_paths.h"
#include "metadata/userdata.h"
#include "soravel/resolver.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>
#include <map>
#include <set>

using namespace soravel::metadata;

namespace soravel::tools {

namespace {

constexpr quint64 DEFAULT_SEED = 1941;
constexpr int DEFAULT_PER_SHAPE = 200;
// Inputs from which resolving takes long enough to want a sign of life.
constexpr int PROGRESS_FROM = 300;

// What the dancers' display would show for one input, judged against the recording the tag was
// made from.
//
// Right: the recording itself, or one the discography lists twice (same title, orchestra,
// singers and date: the same recording entered twice, which no tag can tell apart).
// Other take: another recording of the same title by the same orchestra that agrees with every
// field the tag carries (the year when the tag has one, the singers when it has them). The tag
// cannot say which take it is, so this is no mistake of identification; it is counted apart so
// that it neither flatters nor blames it.
// Declined: shown as a cortina, which is how the display shows "not a known recording".
// Wrong: any other recording shown, or a result that names no recording at all.
enum class Outcome { Right, OtherTake, Declined, Wrong };

// Tally of one group of inputs. Both add() and += keep inputs equal to the sum of the four outcome
// fields, which makes the percentages of a row add up to 100 apart from rounding.
struct Counts {
    int inputs = 0;
    int right = 0;
    int other_take = 0;
    int declined = 0;
    int wrong = 0;

    void add(Outcome outcome)
    {
        ++inputs;
        switch (outcome) {
        case Outcome::Right:
            ++right;
            break;
        case Outcome::OtherTake:
            ++other_take;
            break;
        case Outcome::Declined:
            ++declined;
            break;
        case Outcome::Wrong:
            ++wrong;
            break;
        }
    }
    // Sums the rows of shapes or kinds into a total. The percentages are worked out later from the
    // summed counts, so a large group weighs more than a small one.
    Counts& operator+=(const Counts& o)
    {
        inputs += o.inputs;
        right += o.right;
        other_take += o.other_take;
        declined += o.declined;
        wrong += o.wrong;
        return *this;
    }
};

// Joins the normalised title, orchestra and singers with the date, so two entries that differ only
// in id or in spelling removed by the normalising give equal keys. A different date gives a
// different key.
QString same_recording_key(const Record& r)
{
    return r.title_norm + u'|' + r.orch_norm + u'|' + r.singers_norm + u'|' + r.date;
}

// One resolved input with everything the reports need, so that nothing is resolved again to list
// it. The expected record is not owned; it points into the store records held by cmd_evaluate.
struct Case {
    QString group; // shape name or non-tango kind
    QString title;
    QString artist;
    const Record* expected = nullptr; // absent for a non-tango input
    ResolvedTrack shown;
    QString branch;
    Outcome outcome = Outcome::Declined;
};

// The order of the tests matters: a cortina is declined whatever else it carries, an equal id
// settles the case at once, and only then are the fields of two different records compared. With
// no expected record, anything but a cortina is wrong.
Outcome judge(const ResolvedTrack& shown, const Record* expected, const DjTag& tag,
              const QHash<qint64, const Record*>& by_id)
{
    if (shown.is_cortina)
        return Outcome::Declined;
    if (!expected || !shown.record_id)
        return Outcome::Wrong;
    if (*shown.record_id == expected->id)
        return Outcome::Right;
    // value() gives a null pointer for an id the store does not hold, and such a result counts as
    // wrong.
    const Record* got = by_id.value(*shown.record_id);
    if (!got)
        return Outcome::Wrong;
    if (same_recording_key(*got) == same_recording_key(*expected))
        return Outcome::Right;
    // Compares normalised forms, so a difference of spelling that the normalising removes does not
    // make two works of one.
    const bool same_work =
        got->title_norm == expected->title_norm && got->orch_norm == expected->orch_norm;
    // A field the tag leaves out cannot count against the result. If the expected take is from
    // 1935 and the one shown from 1943, a tag without a year gives OtherTake, and a tag with a
    // year gives Wrong.
    const bool year_fits = !tag.carries_year || got->year == expected->year;
    const bool singers_fit = !tag.carries_singers || got->singers_norm == expected->singers_norm;
    return same_work && year_fits && singers_fit ? Outcome::OtherTake : Outcome::Wrong;
}

// Builds a line such as "Title — Orchestra (1935) [Singer A, Singer B]". A missing year or an
// empty singer list drops its brackets too.
QString describe(const QString& title, const QString& orchestra, const QStringList& singers,
                 std::optional<int> year)
{
    QString text = title + QStringLiteral(" — ") + orchestra;
    if (year)
        text += QStringLiteral(" (%1)").arg(*year);
    if (!singers.isEmpty())
        text += QStringLiteral(" [") + singers.join(QStringLiteral(", ")) + u']';
    return text;
}

QString describe(const Record& r)
{
    return QStringLiteral("#%1 ").arg(r.id) + describe(r.title, r.orchestra, r.singers, r.year);
}

// Adds the score, the margin and the branch from the trace to what was shown, so a listed case can
// be examined without running it again. A cortina returns early as the bare word, without these
// figures.
QString describe_shown(const Case& c)
{
    const ResolvedTrack& t = c.shown;
    if (t.is_cortina)
        return QStringLiteral("cortina");
    QString text =
        t.record_id ? QStringLiteral("#%1 ").arg(*t.record_id) : QStringLiteral("(no record) ");
    text += describe(t.title, t.orchestra, t.singers, t.year);
    text += QStringLiteral(" score %1 margin %2 via %3")
                .arg(t.match_score, 0, 'f', 1)
                .arg(t.margin, 0, 'f', 1)
                .arg(c.branch);
    return text;
}

// Gives the count with its share, so 50 of 200 becomes "50 (25.0%)". An empty group returns a
// plain 0, which avoids dividing by zero.
QString percent_cell(int n, int of)
{
    if (of == 0)
        return QStringLiteral("0");
    return QStringLiteral("%1 (%2%)").arg(n).arg(100.0 * n / of, 0, 'f', 1);
}

// The label pair is added only when a key is given: rows name their shape or kind, while the
// totals are written without one.
Json counts_json(const Counts& c, const char* label_key = nullptr, const QString& label = {})
{
    Json json = Json::object();
    if (label_key)
        json[label_key] = label;
    json.update(Json::object({{"inputs", c.inputs},
                              {"right", c.right},
                              {"other_take", c.other_take},
                              {"declined", c.declined},
                              {"wrong", c.wrong}}));
    return json;
}

// expected is null for a non-tango input, so a reader of the report can tell such a case from a
// misidentified tango.
Json case_json(const Case& c)
{
    Json json = Json::object({{"group", c.group}, {"title", c.title}, {"artist", c.artist}});
    json["shown"] = describe_shown(c);
    json["expected"] = c.expected ? Json(describe(*c.expected)) : Json();
    return json;
}

// The population the tags are drawn from: the store's dance recordings, or those of a
// discography compiled afresh, which must then be the one the store was compiled from.
std::vector<TagSource> population_of(const std::vector<Record>& records)
{
    // The genre must equal one of these texts exactly; a record of another genre is never drawn.
    // It still stays in the store and can be shown as a wrong answer.
    static const std::set<QString> dance = {QStringLiteral("tango"), QStringLiteral("vals"),
                                            QStringLiteral("milonga")};
    std::vector<TagSource> population;
    for (const Record& r : records) {
        if (dance.count(r.genre) == 0)
            continue;
        population.push_back({r.id, r.title, r.orchestra, r.singers, r.year, r.genre});
    }
    return population;
}

// Compiles the folder into a temporary store and returns its records, which are loaded into memory
// before the scratch folder is deleted on return. Throws when the folder cannot be made or a
// record does not match the store.
std::vector<Record> compiled_discography(const QString& dir,
                                         const QHash<qint64, const Record*>& store_by_id)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw soravel::Error("cannot create a temporary folder");
    build_store(dir, scratch.path());
    std::vector<Record> records = load_records(scratch.filePath(QStringLiteral("recordings.db")));
    // The comparison is by record id, so the ids must mean the same recordings in both.
    for (const Record& r : records) {
        // If id 12 meant one recording here and another in the store, right answers would be
        // judged wrong. So a missing id, or a different title, orchestra or date, ends the run at
        // the first such record.
        const Record* in_store = store_by_id.value(r.id);
        if (!in_store || in_store->title_norm != r.title_norm ||
            in_store->orch_norm != r.orch_norm || in_store->date != r.date)
            throw soravel::Error("the store was not compiled from the discography in " +
                                 dir.toStdString() + " (record " + std::to_string(r.id) +
                                 " differs)");
    }
    return records;
}

} // namespace

// Measures identification: tags drawn from the store's own recordings in the shapes DJ
// collections write them, and well-known non-tango tracks, resolved as the application
// resolves a now-playing event, and judged by what the dancers' display would show.
int cmd_evaluate(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Resolve generated DJ tags of known recordings, and non-tango tracks, and report how "
        "many are identified right, declined or shown as the wrong recording."));
    parser.addHelpOption();
    const QCommandLineOption store_opt(
        QStringLiteral("store"), QStringLiteral("Recordings store (default: the shipped one)."),
        QStringLiteral("PATH"));
    const QCommandLineOption source_opt(
        QStringLiteral("source"),
        QStringLiteral("Folder of the lexicons and exceptions.csv (default: the shipped one)."),
        QStringLiteral("DIR"));
    const QCommandLineOption discography_opt(
        QStringLiteral("discography"),
        QStringLiteral("Draw from this discography folder, compiled afresh, instead of the "
                       "store's records; the store must have been compiled from it."),
        QStringLiteral("DIR"));
    const QCommandLineOption seed_opt(
        QStringLiteral("seed"), QStringLiteral("Seed of the draw (default %1).").arg(DEFAULT_SEED),
        QStringLiteral("N"));
    const QCommandLineOption per_shape_opt(
        QStringLiteral("per-shape"),
        QStringLiteral("Recordings drawn per shape (default %1).").arg(DEFAULT_PER_SHAPE),
        QStringLiteral("N"));
    const QCommandLineOption shape_opt(
        QStringLiteral("shape"), QStringLiteral("Only this shape (repeatable); see --list-shapes."),
        QStringLiteral("NAME"));
    const QCommandLineOption list_opt(QStringLiteral("list-shapes"),
                                      QStringLiteral("List the shapes and exit."));
    const QCommandLineOption min_score_opt(
        QStringLiteral("min-score"),
        QStringLiteral("Acceptance threshold, as the matching setting (default 68)."),
        QStringLiteral("N"));
    const QCommandLineOption json_opt(QStringLiteral("json"),
                                      QStringLiteral("Write the report as JSON."));
    const QCommandLineOption wrong_opt(QStringLiteral("show-wrong"),
                                       QStringLiteral("List every wrong recording shown."));
    const QCommandLineOption declined_opt(QStringLiteral("show-declined"),
                                          QStringLiteral("List every declined tango input."));
    parser.addOptions({store_opt, source_opt, discography_opt, seed_opt, per_shape_opt, shape_opt,
                       list_opt, min_score_opt, json_opt, wrong_opt, declined_opt});
    parser.process(QStringList{QStringLiteral("soravel-cli evaluate")} + args);

    QTextStream err(stderr);
    QFile out_file;
    // The file is opened first and the text stream laid over it. As the stream is declared later
    // it is destroyed earlier, so its buffered text is flushed while the file is still open.
    if (!out_file.open(stdout, QIODevice::WriteOnly))
        return 1;
    QTextStream out(&out_file);

    // Answered before the other options are checked and before a store is loaded, so listing the
    // shapes needs no data.
    if (parser.isSet(list_opt)) {
        for (const TagShapeInfo& info : tag_shapes())
            out << QString::fromLatin1(info.name).leftJustified(20)
                << QString::fromUtf8(info.example) << '\n';
        return 0;
    }

    // Gives the fallback when the option is absent and nothing when its text is not an unsigned
    // whole number, such as "abc" or "-3". The result takes the fallback's type, which is why one
    // lambda serves both the 64-bit seed and the int count.
    const auto number = [&](const QCommandLineOption& opt,
                            auto fallback) -> std::optional<decltype(fallback)> {
        if (!parser.isSet(opt))
            return fallback;
        bool ok = false;
        const qulonglong value = parser.value(opt).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        return decltype(fallback)(value);
    };
    const std::optional<quint64> seed = number(seed_opt, DEFAULT_SEED);
    const std::optional<int> per_shape = number(per_shape_opt, DEFAULT_PER_SHAPE);
    // An empty optional means the option was given but could not be read. A per-shape count of 0
    // passes this test.
    if (!seed || !per_shape || *per_shape < 0) {
        err << "soravel-cli evaluate: --seed and --per-shape need a whole number\n";
        return 2;
    }
    double min_score = 68.0;
    if (parser.isSet(min_score_opt)) {
        bool ok = false;
        min_score = parser.value(min_score_opt).toDouble(&ok);
        if (!ok) {
            err << "soravel-cli evaluate: --min-score needs a number\n";
            return 2;
        }
    }
    std::vector<TagShape> shapes;
    for (const QString& name : parser.values(shape_opt)) {
        const std::optional<TagShape> shape = shape_from_name(name);
        if (!shape) {
            err << "soravel-cli evaluate: unknown shape '" << name << "' (see --list-shapes)\n";
            return 2;
        }
        shapes.push_back(*shape);
    }
    // Must be read before the list is filled with all shapes, since afterwards it is no longer
    // empty in either case. It also decides whether the non-tango inputs are run.
    const bool only_some = !shapes.empty();
    if (!only_some) {
        for (const TagShapeInfo& info : tag_shapes())
            shapes.push_back(info.shape);
    }

    // Started before the store is loaded, so the time reported at the end includes loading,
    // drawing and building the pipeline as well as resolving.
    QElapsedTimer clock;
    clock.start();
    const QString store = parser.isSet(store_opt)
                              ? parser.value(store_opt)
                              : shipped_data_dir() + QStringLiteral("/recordings.db");
    const std::vector<Record> records = load_records(store);
    // Holds pointers into records, which is const and lives to the end of the function. Copying or
    // reloading the vector would not carry these pointers along.
    QHash<qint64, const Record*> by_id;
    for (const Record& r : records)
        by_id.insert(r.id, &r);
    // The store index is passed in so the ids can be checked before a tag is drawn. Without
    // --discography the vector stays empty and the population comes from the store records.
    const std::vector<Record> drawn_from =
        parser.isSet(discography_opt) ? compiled_discography(parser.value(discography_opt), by_id)
                                      : std::vector<Record>{};
    const std::vector<TagSource> population =
        population_of(parser.isSet(discography_opt) ? drawn_from : records);
    // Takes the seed and the chosen shapes, and each drawn tag keeps its source, whose id later
    // leads back to the expected record.
    const std::vector<DrawnTag> drawn = draw_tags(population, *per_shape, *seed, shapes);

    // As the application builds it for a DJ without corrections of their own: the shipped
    // exceptions, no learned records, no user layers, the relabel on.
    BuildOptions options;
    options.source_dir = parser.value(source_opt);
    options.with_user_data = false;
    options.cumparsita_as_closing = true;
    // The same threshold is printed in both reports, so figures from runs with different
    // --min-score values can be told apart.
    options.threshold = min_score;
    // Owns the pipeline that the reference below points to, so it has to stay in scope until the
    // last input is resolved.
    const BuiltPipeline built = build_pipeline(store, options);
    const Pipeline& pipeline = *built.pipeline;

    // When shapes were named, the list is empty and only those shapes are measured. The
    // conditional produces a temporary vector, which the const reference keeps alive to the end of
    // the function.
    const std::vector<NonTangoInput>& non_tango =
        only_some ? std::vector<NonTangoInput>{} : non_tango_inputs();
    const int total = int(drawn.size() + non_tango.size());
    int done = 0;
    // Writes nothing for fewer than 300 inputs. With 450 it reports at 100, 200, 300, 400 and 450;
    // the carriage return overwrites the same line, and only the last report ends it.
    const auto progress = [&] {
        ++done;
        if (total >= PROGRESS_FROM && (done % 100 == 0 || done == total)) {
            err << "\rresolved " << done << '/' << total;
            if (done == total)
                err << '\n';
            err.flush();
        }
    };
    // Fills in the tag texts, the shown track and the branch. The group, the expected record and
    // the outcome are left to the caller, because they differ between tango and non-tango inputs.
    const auto resolve = [&](const QString& title, const QString& artist,
                             const std::vector<FieldCandidate>& extra, Case& c) {
        ResolutionTrace trace;
        const Resolution res = pipeline.resolve(title, artist, extra, &trace);
        c.title = title;
        c.artist = artist;
        c.shown = to_resolved_track(res);
        c.branch = trace.branch;
    };

    std::vector<Case> cases;
    std::map<TagShape, Counts> by_shape;
    for (const DrawnTag& d : drawn) {
        std::vector<FieldCandidate> extra;
        // Year and genre from a collection reach the resolver as extra candidates, built by
        // candidates_from_djdb from a map like a lookup entry. Only fields the tag has are
        // inserted, and with neither of them the candidate list stays empty.
        if (d.tag.collection_year || !d.tag.collection_genre.isEmpty()) {
            QVariantMap entry;
            if (d.tag.collection_year)
                entry.insert(QStringLiteral("year"), *d.tag.collection_year);
            if (!d.tag.collection_genre.isEmpty())
                entry.insert(QStringLiteral("genre"), d.tag.collection_genre);
            extra = candidates_from_djdb(entry);
        }
        Case c;
        c.group = QString::fromLatin1(shape_info(d.shape).name);
        // Looked up in the store even when the tag came from a compiled discography, so judge
        // compares two records of the same store.
        c.expected = by_id.value(d.source.id);
        resolve(d.tag.title, d.tag.artist, extra, c);
        c.outcome = judge(c.shown, c.expected, d.tag, by_id);
        // Counted before the move below, after which c must not be read.
        by_shape[d.shape].add(c.outcome);
        cases.push_back(std::move(c));
        progress();
    }
    // A vector and not a map, so the kinds are reported in the order in which they first appear in
    // the input list.
    std::vector<std::pair<QString, Counts>> by_kind;
    for (const NonTangoInput& input : non_tango) {
        Case c;
        c.group = QString::fromUtf8(input.kind);
        resolve(QString::fromUtf8(input.title), QString::fromUtf8(input.artist), {}, c);
        // Same result as judge would give without an expected record: a cortina is the right
        // answer here and anything else shown is wrong.
        c.outcome = c.shown.is_cortina ? Outcome::Declined : Outcome::Wrong;
        auto it = std::find_if(by_kind.begin(), by_kind.end(),
                               [&](const auto& entry) { return entry.first == c.group; });
        // insert() returns the position of the new element, so the iterator is valid for the count
        // below even if the vector had to grow.
        if (it == by_kind.end())
            it = by_kind.insert(by_kind.end(), {c.group, Counts{}});
        it->second.add(c.outcome);
        cases.push_back(std::move(c));
        progress();
    }
    Counts all_tango;
    for (const auto& [shape, counts] : by_shape)
        all_tango += counts;
    Counts all_other;
    for (const auto& [kind, counts] : by_kind)
        all_other += counts;
    err << "resolved " << total << " inputs in "
        << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s\n";

    // Declined non-tango inputs are correct results and are left out, while wrong ones are listed
    // for both sorts of input. The pointers stay valid because cases no longer grows at this
    // point.
    const auto listed = [&](Outcome outcome) {
        std::vector<const Case*> list;
        for (const Case& c : cases) {
            if (c.outcome == outcome && (outcome == Outcome::Wrong || c.expected))
                list.push_back(&c);
        }
        return list;
    };

    if (parser.isSet(json_opt)) {
        Json report = Json::object({{"store", store},
                                    {"seed", qint64(*seed)},
                                    {"per_shape", *per_shape},
                                    {"min_score", min_score},
                                    {"population", qint64(population.size())}});
        Json shape_rows = Json::array();
        // Walks the requested shapes instead of by_shape, so a shape for which no tag could be
        // drawn still gets a row, created by the index operator with all counts at zero.
        for (const TagShape shape : shapes) {
            shape_rows.push_back(
                counts_json(by_shape[shape], "shape", QString::fromLatin1(shape_info(shape).name)));
        }
        report["shapes"] = shape_rows;
        report["tango"] = counts_json(all_tango);
        Json kind_rows = Json::array();
        for (const auto& [kind, counts] : by_kind) {
            kind_rows.push_back(counts_json(counts, "kind", kind));
        }
        report["non_tango"] = kind_rows;
        report["non_tango_all"] = counts_json(all_other);
        // The case lists are added only on request. When one is requested but has no cases, its
        // key is present with an empty array.
        if (parser.isSet(wrong_opt)) {
            Json list = Json::array();
            for (const Case* c : listed(Outcome::Wrong))
                list.push_back(case_json(*c));
            report["wrong"] = list;
        }
        if (parser.isSet(declined_opt)) {
            Json list = Json::array();
            for (const Case* c : listed(Outcome::Declined))
                list.push_back(case_json(*c));
            report["declined"] = list;
        }
        // Written straight to the file beneath the text stream. That keeps the output in order
        // because nothing has been put into the stream on this path.
        out_file.write(write_json(report, {2}));
        out_file.write("\n");
        return 0;
    }

    out << "Identification of " << all_tango.inputs << " generated tags of " << population.size()
        << " dance recordings (seed " << *seed << ", up to " << *per_shape << " per shape) and "
        << all_other.inputs << " non-tango tracks, min score " << min_score << ", store " << store
        << "\n\n";
    out << "| Shape | Example (title / artist) | Inputs | Right | Other take | Declined | Wrong |\n"
        << "|---|---|--:|--:|--:|--:|--:|\n";
    // The shares are taken from the row's own inputs, not from the grand total.
    const auto row = [&](const QString& name, const QString& example, const Counts& c) {
        out << "| " << name << " | " << example << " | " << c.inputs << " | "
            << percent_cell(c.right, c.inputs) << " | " << percent_cell(c.other_take, c.inputs)
            << " | " << percent_cell(c.declined, c.inputs) << " | "
            << percent_cell(c.wrong, c.inputs) << " |\n";
    };
    for (const TagShape shape : shapes)
        row(QString::fromLatin1(shape_info(shape).name),
            QString::fromUtf8(shape_info(shape).example), by_shape[shape]);
    row(QStringLiteral("**all shapes**"), QString(), all_tango);
    // Left out when single shapes were chosen, as no non-tango input was resolved then.
    if (!by_kind.empty()) {
        out << "\n| Non-tango track | Inputs | Declined (right) | Shown as a recording (wrong) |\n"
            << "|---|--:|--:|--:|\n";
        for (const auto& [kind, c] : by_kind)
            out << "| " << kind << " | " << c.inputs << " | " << percent_cell(c.declined, c.inputs)
                << " | " << percent_cell(c.wrong, c.inputs) << " |\n";
        out << "| **all** | " << all_other.inputs << " | "
            << percent_cell(all_other.declined, all_other.inputs) << " | "
            << percent_cell(all_other.wrong, all_other.inputs) << " |\n";
    }
    // A group heading is printed whenever the group differs from that of the case before, so this
    // relies on cases of one group standing next to each other.
    const auto list = [&](const char* heading, Outcome outcome) {
        out << "\n## " << heading << "\n";
        QString group;
        for (const Case* c : listed(outcome)) {
            if (c->group != group) {
                group = c->group;
                out << "\n### " << group << "\n\n";
            }
            out << "- `" << c->title << "` / `" << c->artist << "` → " << describe_shown(*c);
            // Non-tango cases have no expected record, so their line ends after what was shown.
            if (c->expected)
                out << "; expected " << describe(*c->expected);
            out << '\n';
        }
    };
    if (parser.isSet(wrong_opt))
        list("Wrong recordings shown", Outcome::Wrong);
    if (parser.isSet(declined_opt))
        list("Declined tango inputs", Outcome::Declined);
    return 0;
}

} // namespace soravel::tools

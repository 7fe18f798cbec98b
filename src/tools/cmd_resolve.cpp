/*
 * Turns title and artist text into recordings or cortinas and prints one JSON object per input on
 * standard output, with messages on standard error. Options are checked first, then the
 * configuration supplies what they leave open, and the pipeline is built once and shared by the
 * single input or the whole batch. The returned status is 2 for contradictory, missing or
 * non-numeric options, and 1 for a stream that cannot be opened or an overlong batch line.
 */
#include "tools/commands.h"

#include "metadata/debug/trace.h"
#include "metadata/json.h"
#include "metadata/learned.h"
#include "metadata/pipeline.h"
#include "metadata/user_paths.h"
#include "metadata/userdata.h"
#include "soravel/config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace soravel::metadata;

namespace soravel::tools {

namespace {

// Tests presence, not value: a stored 0 is written as 0, and an empty optional becomes a
// default-constructed Json, so the key stays in the object either way.
Json optional_int(const std::optional<int>& v)
{
    return v ? Json(*v) : Json();
}

// The branch is known to the trace and not to the resolution, so the caller passes it in
// separately.
Json resolution_json(const Resolution& r, const QString& branch)
{
    return Json::object({
        {"title", r.title},
        {"orchestra", r.orchestra},
        {"singers", json_names(r.singers)},
        {"genre", r.genre},
        {"sub_genre", r.sub_genre},
        {"date", r.date},
        {"year", optional_int(r.year)},
        {"match_score", r.match_score},
        {"margin", r.margin},
        {"is_cortina", r.is_cortina},
        {"record_id", r.record_id ? Json(qint64(*r.record_id)) : Json()},
        {"branch", branch},
    });
}

} // namespace

int cmd_resolve(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Resolve DJ title/artist text to a recording or a cortina and print one JSON object per "
        "input."));
    parser.addHelpOption();
    const QCommandLineOption title_opt(QStringLiteral("title"), QStringLiteral("Title text."),
                                       QStringLiteral("text"));
    const QCommandLineOption artist_opt(QStringLiteral("artist"), QStringLiteral("Artist text."),
                                        QStringLiteral("text"));
    const QCommandLineOption batch_opt(
        QStringLiteral("batch"),
        QStringLiteral(
            "Read tab-separated title<TAB>artist lines from FILE ('-': standard input)."),
        QStringLiteral("FILE"));
    const QCommandLineOption store_opt(
        QStringLiteral("store"),
        QStringLiteral("Recordings store (default: the configured or shipped one)."),
        QStringLiteral("PATH"));
    const QCommandLineOption source_opt(
        QStringLiteral("source"),
        QStringLiteral("Folder of the lexicons and exceptions.csv (default: the shipped one)."),
        QStringLiteral("DIR"));
    const QCommandLineOption trace_opt(QStringLiteral("trace"),
                                       QStringLiteral("Add the resolution trace to each object."));
    const QCommandLineOption no_user_opt(QStringLiteral("no-user-data"),
                                         QStringLiteral("Touch no per-user file at all."));
    const QCommandLineOption learn_opt(
        QStringLiteral("learn"),
        QStringLiteral("Store trusted genre-prefix results in the learned recordings, as the "
                       "application does."));
    const QCommandLineOption min_score_opt(QStringLiteral("min-score"),
                                           QStringLiteral("Acceptance threshold (default 68)."),
                                           QStringLiteral("N"));
    parser.addOptions({title_opt, artist_opt, batch_opt, store_opt, source_opt, trace_opt,
                       no_user_opt, learn_opt, min_score_opt});
    // process() takes the first list element for the program name, hence the prefix. It ends the
    // process itself on --help or an unknown option, so the code below sees parsed options only.
    parser.process(QStringList{QStringLiteral("soravel-cli resolve")} + args);

    const bool no_user = parser.isSet(no_user_opt);
    const bool learn = parser.isSet(learn_opt);
    // Learning writes to a per-user file, which --no-user-data rules out, so the pair is refused
    // before any path is touched.
    if (no_user && learn) {
        QTextStream(stderr)
            << "soravel-cli resolve: --learn and --no-user-data exclude each other\n";
        return 2;
    }
    // --artist alone is refused. When both --title and --batch are given, the batch is run and the
    // title and artist options are not read.
    if (!parser.isSet(title_opt) && !parser.isSet(batch_opt)) {
        QTextStream(stderr) << "soravel-cli resolve: give --title (and --artist) or --batch FILE\n";
        return 2;
    }

    // Without --no-user-data the configuration file is read, never written, for the store path
    // and the matching settings; a damaged one only costs the defaults.
    Config config;
    if (!no_user) {
        try {
            config = Config::load();
        } catch (const ConfigError& e) {
            QTextStream(stderr) << "soravel-cli resolve: " << QString::fromUtf8(e.what())
                                << "; using the defaults\n";
        }
    }
    BuildOptions options;
    options.source_dir = parser.value(source_opt);
    options.cumparsita_as_closing = config.traditional.cumparsita_as_closing;
    // An explicit --min-score wins over the configured score; with --no-user-data and no option,
    // the default of BuildOptions stays. For example "75.5" sets 75.5, while "abc" leaves ok false
    // and returns 2.
    if (parser.isSet(min_score_opt)) {
        bool ok = false;
        options.threshold = parser.value(min_score_opt).toDouble(&ok);
        if (!ok) {
            QTextStream(stderr) << "soravel-cli resolve: --min-score needs a number\n";
            return 2;
        }
    } else if (!no_user) {
        options.threshold = double(config.resolver.min_score);
    }

    // Reading the user's layers must not create them: they are used only when they exist.
    const QString dir = user_data_dir();
    const QString user_db = dir + QStringLiteral("/user.db");
    const QString memo = dir + QStringLiteral("/user_exceptions.csv");
    const QString learned_path = dir + QStringLiteral("/learned_recordings.db");
    // Both files must exist: with user.db alone the layer stays off.
    options.with_user_data = !no_user && config.learning.enabled && QFileInfo::exists(user_db) &&
                             QFileInfo::exists(memo);
    // The pipeline options get a plain pointer to this object. It is declared before the pipeline
    // so that it is destroyed after it.
    std::unique_ptr<LearnedDB> learned;
    // --learn opens the path even when no file is there yet, because results are to be stored in
    // it; a plain run needs an existing file.
    if (learn || (!no_user && QFileInfo::exists(learned_path))) {
        learned = std::make_unique<LearnedDB>(learned_path);
        options.learned_db = learned.get();
    }

    // With --no-user-data the configuration was never loaded, so db_path() answers from the
    // default settings.
    const QString store = parser.isSet(store_opt) ? parser.value(store_opt) : config.db_path();
    BuiltPipeline built = build_pipeline(store, options);
    // A layer that was left out is reported but does not stop the run.
    for (const SkippedLayer& layer : built.skipped)
        QTextStream(stderr) << "soravel-cli resolve: left out " << layer.file << ": "
                            << layer.reason << '\n';
    const Pipeline& pipeline = *built.pipeline;

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    const bool with_trace = parser.isSet(trace_opt);
    // The trace is collected for each input, even without --trace, because the branch in the JSON
    // comes from it. With --learn, a result is stored only if it is trusted and no cortina. The
    // flush after each object lets a reader on a pipe see it before the next line is read.
    auto resolve_one = [&](const QString& title, const QString& artist) {
        ResolutionTrace trace;
        const Resolution r = pipeline.resolve(title, artist, {}, &trace);
        if (learn && learned && r.trusted && !r.is_cortina)
            learned->upsert(r);
        Json json = resolution_json(r, trace.branch);
        if (with_trace)
            json["trace"] = to_jsonable(trace);
        out.write(write_json(json));
        out.write("\n");
        out.flush();
    };

    if (!parser.isSet(batch_opt)) {
        resolve_one(parser.value(title_opt), parser.value(artist_opt));
        return 0;
    }

    QFile in;
    const QString batch = parser.value(batch_opt);
    // The comma expression sets the file name before opening, so both cases fit one conditional.
    const bool opened = batch == u'-' ? in.open(stdin, QIODevice::ReadOnly)
                                      : (in.setFileName(batch), in.open(QIODevice::ReadOnly));
    if (!opened) {
        QTextStream(stderr) << "soravel-cli resolve: cannot read " << batch << ": "
                            << in.errorString() << '\n';
        return 1;
    }
    // A line holds a title and an artist; one far longer is no now-playing text, and reading it
    // whole would let a source without line breaks (a device, a runaway log) fill the memory. Such
    // a line is skipped in pieces, reported, and fails the run once every other line is done.
    constexpr qint64 MAX_LINE_BYTES = 64 * 1024;
    // Counts blank and skipped lines too, so the number in a message matches the line in the file.
    qint64 number = 0;
    bool skipped = false;
    while (!in.atEnd()) {
        ++number;
        // readLine(n) returns at most n - 1 bytes: room for the limit and one byte more.
        const QByteArray bytes = in.readLine(MAX_LINE_BYTES + 2);
        // A line of exactly 65536 bytes plus its line break comes back as 65537 bytes ending in a
        // break and is accepted. With one more byte of text, the 65537 bytes returned hold no
        // break, and the line is refused.
        if (bytes.size() > MAX_LINE_BYTES && !bytes.endsWith('\n')) {
            // Discards the rest of the line piece by piece up to its break or the end of input, so
            // that the next round starts on a fresh line.
            while (!in.atEnd() && !in.readLine(MAX_LINE_BYTES + 2).endsWith('\n')) {
            }
            QTextStream(stderr) << "soravel-cli resolve: line " << number << " of " << batch
                                << " is longer than " << MAX_LINE_BYTES / 1024
                                << " KiB; skipped\n";
            skipped = true;
            continue;
        }
        QString line = QString::fromUtf8(bytes);
        // Strips both characters, so files with CRLF endings do not leave a carriage return in the
        // artist. A line that is then empty produces no object.
        while (line.endsWith(u'\n') || line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Splits at the first tab: "A<TAB>B<TAB>C" gives title "A" and artist "B<TAB>C". Without a
        // tab the whole line is the title and the artist is empty.
        const qsizetype tab = line.indexOf(u'\t');
        resolve_one(tab < 0 ? line : line.left(tab), tab < 0 ? QString() : line.mid(tab + 1));
    }
    return skipped ? 1 : 0;
}

} // namespace soravel::tools

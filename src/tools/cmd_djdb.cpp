/*
 * Looks one track up in a DJ application's collection and prints the entry as JSON, or fills the
 * Traktor cache from an HTML export. cmd_djdb hands the import-html form to its own function;
 * otherwise it checks the options and the named files, then builds the one DjLookup that was asked
 * for. From there the path is shared: the build time goes to standard error, lookup() is asked
 * once and to_json turns its answer into the output. The functions return 2 for wrong usage and 1
 * for a source or output that cannot be used.
 */
#include "tools/commands.h"

#include "metadata/bounded_read.h"
#include "metadata/json.h"
#include "metadata/traktor/collection.h"
#include "metadata/traktor/html_cache.h"
#include "metadata/traktor/html_export.h"
#include "metadata/virtualdj/database.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

using namespace soravel::metadata;

namespace soravel::tools {

namespace {

// Keeps booleans and numbers as JSON types, so a year held as the int 1935 comes out as 1935 and
// not as quoted text. A type not listed in the switch goes through toString().
Json to_json(const QVariant& v)
{
    // The null test has to come first: the conversions below would turn a null value into false, 0
    // or an empty string.
    if (v.isNull())
        return Json();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Json(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return Json(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Json(v.toDouble());
    default:
        return Json(v.toString());
    }
}

// A missing entry becomes null while an entry without fields becomes an empty object, so the
// output tells the two apart.
Json to_json(const std::optional<QVariantMap>& entry)
{
    if (!entry)
        return Json();
    Json o = Json::object();
    for (auto it = entry->cbegin(); it != entry->cend(); ++it)
        o[it.key().toStdString()] = to_json(it.value());
    return o;
}

// Returns 2 unless exactly one EXPORT is left after the options. An exception from import_html is
// not caught here and goes on to the caller.
int import_html_command(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Import a Traktor collection exported as HTML into the lookup cache."));
    parser.addHelpOption();
    const QCommandLineOption cache_opt(
        QStringLiteral("cache"),
        QStringLiteral("Cache file to replace (default: the application's, %1).")
            .arg(default_traktor_cache()),
        QStringLiteral("FILE"));
    parser.addOption(cache_opt);
    parser.addPositionalArgument(QStringLiteral("EXPORT"),
                                 QStringLiteral("The HTML file Traktor exported."));
    // process() takes the first element for the program name, so the command's name is put in
    // front; without it the first real argument would be skipped. On --help or an unknown option
    // it ends the program itself.
    parser.process(QStringList{QStringLiteral("soravel-cli djdb import-html")} + args);
    if (parser.positionalArguments().size() != 1) {
        QTextStream(stderr) << "soravel-cli djdb import-html: give exactly one EXPORT file\n";
        return 2;
    }
    const QString cache =
        parser.isSet(cache_opt) ? parser.value(cache_opt) : default_traktor_cache();
    const int count = import_html(parser.positionalArguments().constFirst(), cache);
    QTextStream(stdout) << count << '\n';
    return 0;
}

} // namespace

int cmd_djdb(const QStringList& args)
{
    // Taken out before the parser below runs, which would count import-html as a positional file
    // and refuse its --cache as an unknown option.
    if (!args.isEmpty() && args.constFirst() == QLatin1String("import-html"))
        return import_html_command(args.mid(1));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Build a DJ application's lookup once and print its entry for a track as one JSON object "
        "(null when it has none). The build time and entry count go to standard error.\n"
        "'soravel-cli djdb import-html EXPORT [--cache FILE]' imports a Traktor HTML export."));
    parser.addHelpOption();
    const QCommandLineOption nml_opt(QStringLiteral("nml"),
                                     QStringLiteral("Traktor collection.nml to read."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption vdj_opt(
        QStringLiteral("vdj"),
        QStringLiteral("VirtualDJ database.xml to read; further files may follow as arguments "
                       "or repeated options, the first file answering for a track."),
        QStringLiteral("FILE"));
    const QCommandLineOption cache_opt(QStringLiteral("traktor-cache"),
                                       QStringLiteral("Imported Traktor HTML cache to ask."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption title_opt(QStringLiteral("title"), QStringLiteral("Title text."),
                                       QStringLiteral("text"));
    const QCommandLineOption artist_opt(QStringLiteral("artist"), QStringLiteral("Artist text."),
                                        QStringLiteral("text"));
    parser.addOptions({nml_opt, vdj_opt, cache_opt, title_opt, artist_opt});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("More VirtualDJ database files (with --vdj)."),
                                 QStringLiteral("[FILE...]"));
    parser.process(QStringList{QStringLiteral("soravel-cli djdb")} + args);

    QTextStream err(stderr);
    // Each isSet() adds 0 or 1, so the sum counts kinds of source: --nml with --vdj gives 2 and is
    // refused just as 0 is, while a repeated --vdj still gives 1.
    const int sources =
        int(parser.isSet(nml_opt)) + int(parser.isSet(vdj_opt)) + int(parser.isSet(cache_opt));
    if (sources != 1) {
        err << "soravel-cli djdb: give one of --nml FILE, --vdj FILE... or --traktor-cache FILE\n";
        return 2;
    }
    // Only the title is required. Without --artist, lookup() gets an empty artist text.
    if (!parser.isSet(title_opt)) {
        err << "soravel-cli djdb: give --title (and --artist)\n";
        return 2;
    }
    // Positional files are read only by the --vdj branch, so with another source they would be
    // ignored without a word.
    if (!parser.positionalArguments().isEmpty() && !parser.isSet(vdj_opt)) {
        err << "soravel-cli djdb: only --vdj takes several files\n";
        return 2;
    }

    // A source that is not there would only give an empty lookup and a "null" that reads like
    // "not in the collection".
    const QStringList files = parser.values(nml_opt) + parser.values(vdj_opt) +
                              parser.values(cache_opt) + parser.positionalArguments();
    for (const QString& file : std::as_const(files)) {
        const QFileInfo info(file);
        if (!info.exists()) {
            err << "soravel-cli djdb: " << file << " does not exist\n";
            return 1;
        }
        // A folder passes exists(), so it is turned away here with a message of its own.
        if (!info.isFile()) {
            err << "soravel-cli djdb: " << file << " is not a file\n";
            return 1;
        }
    }

    // Started after the file checks, so the time covers building the lookup and, for a cache,
    // checking it first.
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<DjLookup> lookup;
    // Stays empty for an imported cache, where no count is asked for; the summary then leaves the
    // count out instead of printing 0.
    std::optional<qsizetype> entries;
    if (parser.isSet(nml_opt)) {
        const QString nml = parser.value(nml_opt);
        // Held by its concrete type until its state and entry count have been read. The move into
        // the DjLookup pointer leaves collection null, so those questions must come before it.
        auto collection = std::make_unique<TraktorCollectionLookup>(nml);
        if (!collection->is_available()) {
            // A FIFO or a device says so rather than "no file".
            const RegularFile probe = RegularFile::open(nml, MAX_DOCUMENT_BYTES);
            // The probe only picks the message, as the command fails either way. A probe that
            // succeeds has no error to print, so it shares the plain message with a missing file.
            if (probe.ok() || probe.status() == ReadStatus::Missing)
                err << "soravel-cli djdb: no collection file at " << nml << '\n';
            else
                err << "soravel-cli djdb: " << probe.error() << '\n';
            return 1;
        }
        if (!collection->load_error().isEmpty()) {
            err << "soravel-cli djdb: cannot read the collection " << nml << ": "
                << collection->load_error() << '\n';
            return 1;
        }
        entries = collection->entry_count();
        lookup = std::move(collection);
    } else if (parser.isSet(vdj_opt)) {
        // Option values come before positional files, so "--vdj a.xml b.xml --vdj c.xml" gives the
        // order a, c, b.
        auto vdj = std::make_unique<VirtualDjLookup>(parser.values(vdj_opt) +
                                                     parser.positionalArguments());
        entries = vdj->song_count();
        lookup = std::move(vdj);
    } else {
        // Says why a file is not a cache to read (a session file, another program's database)
        // instead of answering "null" for every track.
        try {
            check_traktor_cache(parser.value(cache_opt));
        } catch (const std::exception& e) {
            err << "soravel-cli djdb: " << QString::fromUtf8(e.what()) << '\n';
            return 1;
        }
        lookup = std::make_unique<TraktorLookup>(parser.value(cache_opt));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    err << "built in " << QString::number(seconds, 'f', 3) << " s";
    if (entries)
        err << ", " << *entries << " entries";
    err << '\n';
    // Sent out before the lookup, so the build time is visible even if lookup() throws.
    err.flush();

    const auto entry = lookup->lookup(parser.value(title_opt), parser.value(artist_opt));
    // Opened on the existing stdout handle so the JSON bytes go out as they are, with no text
    // stream between. A track without an entry prints null and still returns 0.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    out.write(write_json(to_json(entry)));
    out.write("\n");
    return 0;
}

} // namespace soravel::tools

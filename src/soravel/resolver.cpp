/*
 * Turns a raw title and artist into the ResolvedTrack that the application passes around. build()
 * makes a pipeline from the configuration and puts it in service; run() then gathers candidates
 * from the DJ lookup and the audio file's tags, lets the pipeline decide, may store the result as
 * learned, and converts it. resolve(), explain() and probe() differ in whether run() gets a trace
 * and may learn. A build has to succeed before run() is used, while the DJ lookup can be exchanged
 * at any time, since it sits behind its own mutex.
 */
#include "soravel/resolver.h"

#include "metadata/debug/trace.h"
#include "metadata/djlookup.h"
#include "metadata/error.h"
#include "metadata/filetags.h"
#include "metadata/fusion.h"
#include "metadata/learned.h"
#include "metadata/pipeline.h"
#include "metadata/traktor/collection.h"
#include "metadata/traktor/html_export.h"
#include "metadata/user_paths.h"
#include "metadata/userdata.h"
#include "metadata/virtualdj/database.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <chrono>
#include <exception>
#include <vector>

namespace soravel {

// Shared by the build, the gathering of candidates and the learning step, so one filter rule
// covers the whole of resolution.
Q_LOGGING_CATEGORY(lcResolver, "soravel.resolver")

using metadata::FieldCandidate;
using metadata::Resolution;
using metadata::ResolutionTrace;

namespace {

const QString LEARNED_DB_NAME = QStringLiteral("learned_recordings.db");

} // namespace

// The leading marker goes first, then the outer spaces, then the clutter at both ends: "c- **
// Tango Break **" loses "c- ", then "** " and " **", and "Tango Break" is left. Signs inside the
// text stay, and a text made of clutter alone comes out empty.
QString clean_cortina_text(const QString& text)
{
    // Both patterns are static, so they are compiled once. The Unicode option makes \w cover
    // accented letters; without it the clutter pattern would eat the first letter of "Última".
    static const QRegularExpression marker(QStringLiteral("^[Cc]-\\s*"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Decoration around the name, but never the markup characters a real title can begin or end
    // with ("<Intro>", "&Co;"): those are part of the text the DJ sees and the session keeps.
    static const QRegularExpression clutter(QStringLiteral("^(?:_|[^\\w<>&;])+|(?:_|[^\\w<>&;])+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString s = text;
    s.remove(marker);
    s = s.trimmed();
    s.remove(clutter);
    return s;
}

// A cortina leaves early, so its year, singers, date, score, margin, duration and record id keep
// their defaults even when the library set them. Empty sub-genre and date strings become absent
// optionals, so a reader need not test for empty text as well.
ResolvedTrack to_resolved_track(const Resolution& res, const QString& file_path)
{
    ResolvedTrack t;
    if (!res.sub_genre.isEmpty())
        t.sub_genre = res.sub_genre;
    // Set before the cortina branch, so that a cortina keeps its path too.
    t.file_path = file_path;
    if (res.is_cortina) {
        t.title = clean_cortina_text(res.title);
        t.orchestra = clean_cortina_text(res.orchestra);
        t.genre = QStringLiteral("cortina");
        t.is_cortina = true;
        return t;
    }
    t.title = res.title;
    t.orchestra = res.orchestra;
    t.genre = res.genre;
    t.singers = res.singers;
    t.year = res.year;
    if (!res.date.isEmpty())
        t.date = res.date;
    t.match_score = res.match_score;
    t.duration_s = res.duration_s;
    t.record_id = res.record_id;
    t.margin = res.margin;
    return t;
}

DjLookupPtr build_dj_lookup(const QString& active, const QString& traktor_metadata_source,
                            const DjAppFolders& folders)
{
    QString app = active;
    if (app == u"auto") {
        const QStringList installed = detect_dj_apps(folders);
        // An empty name matches neither branch below, so "auto" with nothing installed ends at the
        // null return.
        app = installed.isEmpty() ? QString() : installed.first();
    }
    if (app == u"traktor") {
        if (traktor_metadata_source != u"html") {
            auto collection = std::make_shared<metadata::TraktorCollectionLookup>(
                metadata::discover_collection(folders.home));
            // An unavailable collection is dropped here and control falls through to the HTML
            // export, so the key "traktor" does not end in null.
            if (collection->is_available())
                return collection;
        }
        return std::make_shared<metadata::TraktorLookup>();
    }
    if (app == u"virtualdj")
        return std::make_shared<metadata::VirtualDjLookup>();
    return nullptr;
}

QString describe_skipped_layer(const metadata::SkippedLayer& layer)
{
    using Kind = metadata::SkippedLayer::Kind;
    QString lost;
    QString remedy;
    // A kind without a case would leave both phrases empty and a gap in the sentence, so a new
    // kind needs its own case here.
    switch (layer.kind) {
    case Kind::LearnedRecordings:
        lost = QStringLiteral("the recordings Soravel learned from your prefixed track names");
        remedy = QStringLiteral("Quit Soravel, move this file elsewhere (a new one is started) or "
                                "put back a backup copy, then restart Soravel.");
        break;
    case Kind::UserDatabase:
        lost = QStringLiteral("your learned spellings and the recordings you confirmed");
        remedy = QStringLiteral("Quit Soravel, move this file elsewhere (a new one is started) or "
                                "put back a backup copy, then restart Soravel.");
        break;
    case Kind::UserExceptions:
        lost = QStringLiteral("your corrections (the exception memo)");
        remedy = QStringLiteral("Check that the file can be read and is a text file "
                                "(semicolon-separated, saved as UTF-8), then restart Soravel.");
        break;
    }
    return QStringLiteral("This file could not be loaded:\n") +
           QDir::toNativeSeparators(layer.file) + QStringLiteral("\n\n") + layer.reason +
           QStringLiteral("\n\nSoravel continues without ") + lost +
           QStringLiteral("; everything else works as usual. ") + remedy;
}

// What the listener alone does not know: the DJ database's and the file tags' candidates, and
// the audio file's path when one is known.
struct MetadataResolver::Gathered {
    std::vector<FieldCandidate> candidates;
    QString file_path;
};

MetadataResolver::MetadataResolver(const Config& config) : m_config(config) {}

// Defined here because the header only forward-declares LearnedDB and UserData, and a unique_ptr
// needs the complete type to delete its object.
MetadataResolver::~MetadataResolver() = default;

int MetadataResolver::load()
{
    return build(false);
}

int MetadataResolver::load_without_store()
{
    return build(true);
}

// What can fail runs on local values first, and the members are replaced once build_pipeline() has
// returned. The exception is m_learned: once opened it stays open for later builds, even if this
// one throws.
int MetadataResolver::build(bool without_store)
{
    std::vector<metadata::SkippedLayer> skipped;
    if (!m_learned) {
        // A damaged file of learned recordings costs those recordings, not the evening; the next
        // build tries it again.
        const QString path = metadata::user_data_dir() + u'/' + LEARNED_DB_NAME;
        try {
            m_learned = std::make_unique<metadata::LearnedDB>(path);
        } catch (const std::exception& e) {
            skipped.push_back({metadata::SkippedLayer::Kind::LearnedRecordings, path,
                               QString::fromUtf8(e.what())});
        }
    }

    metadata::BuildOptions options;
    // A borrowed pointer: this object keeps ownership, and it is null when the store could not be
    // opened just above.
    options.learned_db = m_learned.get();
    options.source_dir = m_source_dir;
    options.cumparsita_as_closing = m_config.traditional.cumparsita_as_closing;
    // The learning switch governs the user data alone; the learned recordings are handed over
    // whatever it says.
    options.with_user_data = m_config.learning.enabled;
    options.threshold = double(m_config.resolver.min_score);
    options.without_store = without_store;
    // Built beside the running pipeline, so that a store that is missing or does not open leaves
    // the evening's resolution as it was instead of without any pipeline.
    metadata::BuiltPipeline built = metadata::build_pipeline(m_config.db_path(), options);

    // Reached only after a successful build; a throw above leaves the old user data open and in
    // service.
    if (m_user)
        m_user->close();
    // The old pipeline is destroyed here, so a reference obtained from pipeline() must not be kept
    // across a build.
    m_pipeline = std::move(built.pipeline);
    m_user = std::move(built.user_data);
    skipped.insert(skipped.end(), built.skipped.begin(), built.skipped.end());
    for (const auto& layer : skipped)
        qCWarning(lcResolver, "Left out of resolution: %s (%s)", qUtf8Printable(layer.file),
                  qUtf8Printable(layer.reason));
    // Replaces the list instead of adding to it, so a file that loads again after a reload
    // disappears from it.
    m_skipped = std::move(skipped);
    return record_count();
}

int MetadataResolver::reload()
{
    return load();
}

DjLookupBuilder MetadataResolver::djdb_builder() const
{
    const QString active = m_config.listeners.active;
    const QString source = m_config.listeners.traktor.metadata_source;
    const DjAppFolders folders = m_folders.value_or(DjAppFolders::system());
    // Captures values and not `this`, so the builder may outlive the resolver, and settings
    // changed later do not reach it.
    return [active, source, folders]() { return build_dj_lookup(active, source, folders); };
}

void MetadataResolver::set_djdb(DjLookupPtr lookup)
{
    {
        const std::lock_guard lock(m_djdb_mutex);
        m_djdb.swap(lookup);
    }
    // The previous lookup, possibly a large index, is released outside the lock.
}

// Returns its own shared reference: a caller in the middle of a lookup keeps the old index alive
// even if set_djdb() swaps it meanwhile.
DjLookupPtr MetadataResolver::djdb() const
{
    const std::lock_guard lock(m_djdb_mutex);
    return m_djdb;
}

// The guard for run(). resolve_record(), learn_correction() and the two counters test m_pipeline
// themselves and answer with nothing instead of throwing.
const metadata::Pipeline& MetadataResolver::pipeline() const
{
    if (!m_pipeline)
        throw Error("MetadataResolver: call load() first");
    return *m_pipeline;
}

// Candidates from the DJ database come first in the list, those from the tags after them. A source
// that reports an error is logged and left out, so the title and artist can still be resolved
// without it.
MetadataResolver::Gathered MetadataResolver::gather(const RawTrack& raw) const
{
    Gathered g;
    std::optional<QVariantMap> entry;
    if (const DjLookupPtr lookup = djdb()) {
        try {
            entry = lookup->lookup(raw.title, raw.artist);
        } catch (const std::exception& e) {
            qCWarning(lcResolver) << "DJ database lookup failed:" << e.what();
        } catch (...) {
            qCWarning(lcResolver) << "DJ database lookup failed";
        }
    }
    if (entry && !entry->isEmpty())
        g.candidates = metadata::candidates_from_djdb(*entry);

    // Most listeners never give a path; the DJ database is where the file is found.
    const QString from_db =
        entry ? entry->value(QStringLiteral("file_path")).toString() : QString();
    // The database's path wins; the listener's own stands in when there is no entry or the entry
    // has no path.
    g.file_path = from_db.isEmpty() ? raw.file_path : from_db;

    if (metadata::is_audio_file(g.file_path)) {
        try {
            const auto tags = metadata::candidates_from_tags(metadata::read_file_tags(g.file_path));
            g.candidates.insert(g.candidates.end(), tags.begin(), tags.end());
        } catch (const std::exception& e) {
            qCDebug(lcResolver) << "Tags of" << g.file_path << "not read:" << e.what();
        }
    }
    return g;
}

ResolvedTrack MetadataResolver::run(const RawTrack& raw, ResolutionTrace* trace, Learning learning)
{
    // Fetched first, so that a missing build throws before time is spent on the lookup and on
    // reading tags.
    const metadata::Pipeline& p = pipeline();
    const Gathered g = gather(raw);

    // Started after gather(), so elapsed_ms covers the pipeline alone and not the database lookup
    // or the file access.
    const auto start = std::chrono::steady_clock::now();
    const Resolution res = p.resolve(raw.title, raw.artist, g.candidates, trace);
    if (trace) {
        trace->elapsed_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // A result the pipeline already put into the trace is kept; the returned one only fills a
        // gap.
        if (!trace->result)
            trace->result = res;
    }

    // Trusted-prefix results teach the engine whatever the learning setting says: they cost the
    // DJ nothing and only ever add recordings the DJ named in full. A store that cannot be
    // written must not cost the event its display.
    if (learning == Learning::Learn && res.trusted && !res.is_cortina && m_learned) {
        try {
            m_learned->upsert(res);
        } catch (const std::exception& e) {
            qCWarning(lcResolver) << "Learned recording not stored:" << e.what();
        }
    }
    return to_resolved_track(res, g.file_path);
}

ResolvedTrack MetadataResolver::resolve(const RawTrack& raw)
{
    return run(raw, nullptr, Learning::Learn);
}

std::pair<ResolvedTrack, TracePtr> MetadataResolver::run_traced(const RawTrack& raw,
                                                                Learning learning)
{
    // Filled through a plain pointer while run() works, then handed out as pointer to const, so
    // readers of a TracePtr cannot change it.
    auto trace = std::make_shared<ResolutionTrace>();
    ResolvedTrack track = run(raw, trace.get(), learning);
    return {std::move(track), std::move(trace)};
}

std::pair<ResolvedTrack, TracePtr> MetadataResolver::explain(const RawTrack& raw)
{
    return run_traced(raw, Learning::Learn);
}

std::pair<ResolvedTrack, TracePtr> MetadataResolver::probe(const RawTrack& raw)
{
    return run_traced(raw, Learning::Skip);
}

std::optional<ResolvedTrack> MetadataResolver::resolve_record(qint64 record_id) const
{
    if (!m_pipeline)
        return std::nullopt;
    const auto res = m_pipeline->resolution_for_id(record_id);
    if (!res)
        return std::nullopt;
    return to_resolved_track(*res);
}

void MetadataResolver::learn_correction(const QString& raw_title, const QString& raw_artist,
                                        qint64 record_id)
{
    if (!m_user || !m_pipeline)
        return;
    // The record is looked up in the running pipeline and passed on whole, so an id it does not
    // know never reaches the store.
    const auto res = m_pipeline->resolution_for_id(record_id);
    if (!res)
        return;
    m_user->record_feedback(raw_title, raw_artist, *res, QStringLiteral("confirm"));
}

int MetadataResolver::record_count() const
{
    return m_pipeline ? int(m_pipeline->record_count()) : 0;
}

std::map<QString, int> MetadataResolver::genre_counts() const
{
    return m_pipeline ? m_pipeline->genre_counts() : std::map<QString, int>{};
}

} // namespace soravel

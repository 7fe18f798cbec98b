#pragma once

#include "soravel/config.h"
#include "soravel/dj_db_loader.h"
#include "soravel/models.h"

#include "metadata/pipeline.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace soravel::metadata {
class LearnedDB;
class UserData;
struct Resolution;
} // namespace soravel::metadata

namespace soravel {

// A cortina's title or orchestra without the DJ's marker clutter: a leading "C-" (either case)
// and the runs of non-word characters and underscores at both ends go.
QString clean_cortina_text(const QString& text);

// The application's form of a library result; a cortina's texts are cleaned for display.
ResolvedTrack to_resolved_track(const metadata::Resolution& res, const QString& file_path = {});

// Builds the DJ application's lookup for a listener key ("traktor", "virtualdj", or "auto" for
// the first DJ application installed in `folders`). Traktor answers from its collection file when
// there is one under the home folder, else from the imported HTML export, unless the metadata
// source is "html"; VirtualDJ from its database files. Null when the key has no provider. A
// provider that cannot be built throws instead of giving null, so that the caller can tell a
// failed rebuild (keep the lookup in service) from a listener without provider (install none).
DjLookupPtr build_dj_lookup(const QString& active, const QString& traktor_metadata_source,
                            const DjAppFolders& folders);

// What the DJ reads about one of their own files that did not load: which file, what went wrong,
// what Soravel does without it and what to do about it.
QString describe_skipped_layer(const metadata::SkippedLayer& layer);

// The application's side of resolution: owns the running pipeline and the learning stores, builds
// them from the configuration, gathers the DJ database entry and the file's tags for each
// now-playing event, and turns the library's answer into the ResolvedTrack of the bus.
// Everything but djdb_builder's result and the lookup exchange runs on the GUI thread.
class MetadataResolver {
public:
    // Builds nothing yet. The configuration is shared and read again at every (re)build.
    explicit MetadataResolver(const Config& config);
    ~MetadataResolver();
    MetadataResolver(const MetadataResolver&) = delete;
    MetadataResolver& operator=(const MetadataResolver&) = delete;

    // Folder of the lexicons and exceptions.csv for the next builds; empty: the shipped one.
    void set_source_dir(const QString& dir) { m_source_dir = dir; }
    // Where "auto" looks for installed DJ applications and where Traktor's collection is
    // searched; the real folders unless set.
    void set_dj_app_folders(const DjAppFolders& folders) { m_folders = folders; }

    // Builds the pipeline (opening the learned recordings on first use) and returns its record
    // count. On an error (metadata::StoreError for a store missing or unreadable, another
    // soravel::Error for shipped data that does not read) the pipeline and user data in service,
    // if any, stay in service and the error reaches the caller. The DJ's own files that do not
    // load are left out alone and listed by skipped_layers().
    int load();
    // The pipeline without the recordings store, after load() failed: cortina markers, exceptions
    // and the user's learned records still work. Errors (lexicons unreadable) reach the caller.
    int load_without_store();
    // A fresh build with the current settings; the DJ lookup stays installed.
    int reload();

    // The lookup build for the active listener, for DjDbLoader. It holds copies of the settings
    // it needs, taken now, so it may run on any thread. It returns null when the active listener
    // has no provider and throws when the provider cannot be built.
    DjLookupBuilder djdb_builder() const;
    // Installs a built lookup (null: none), in one exchange that concurrent readers see whole.
    void set_djdb(DjLookupPtr lookup);
    DjLookupPtr djdb() const;

    // Throws soravel::Error before load().
    ResolvedTrack resolve(const RawTrack& raw);
    // resolve() with a trace of every decision and the pipeline's time in it.
    std::pair<ResolvedTrack, TracePtr> explain(const RawTrack& raw);
    // explain() for an input typed in to see how it resolves: nothing is learned from it, so a
    // look at an input never changes what the evening's lookups answer.
    std::pair<ResolvedTrack, TracePtr> probe(const RawTrack& raw);

    // A loaded record as a hand-picked result (score and margin 100, no file path); absent
    // before load() or for an id no loaded record has.
    std::optional<ResolvedTrack> resolve_record(qint64 record_id) const;

    // Remembers that this input is that record, effective from the next build. Title and artist
    // are those of the exception lookup (secondary title stripped). Does nothing with learning
    // off, before load() or for an unknown id.
    void learn_correction(const QString& raw_title, const QString& raw_artist, qint64 record_id);

    // The current stores; null when learning is off (user data) or before load().
    metadata::UserData* userdata() const { return m_user.get(); }
    metadata::LearnedDB* learned_db() const { return m_learned.get(); }

    // The learning layers the last successful build went without; empty when all loaded.
    const std::vector<metadata::SkippedLayer>& skipped_layers() const { return m_skipped; }

    int record_count() const;
    std::map<QString, int> genre_counts() const;

private:
    int build(bool without_store);
    struct Gathered;
    Gathered gather(const RawTrack& raw) const;
    enum class Learning { Learn, Skip };
    ResolvedTrack run(const RawTrack& raw, metadata::ResolutionTrace* trace, Learning learning);
    std::pair<ResolvedTrack, TracePtr> run_traced(const RawTrack& raw, Learning learning);
    const metadata::Pipeline& pipeline() const;

    const Config& m_config;
    QString m_source_dir;
    std::optional<DjAppFolders> m_folders;
    std::unique_ptr<metadata::LearnedDB> m_learned;
    std::unique_ptr<metadata::Pipeline> m_pipeline;
    std::unique_ptr<metadata::UserData> m_user;
    std::vector<metadata::SkippedLayer> m_skipped;

    // Read by the GUI thread while a worker's result may be handed over; swapped whole.
    mutable std::mutex m_djdb_mutex;
    DjLookupPtr m_djdb;
};

} // namespace soravel

#pragma once

#include "metadata/cascade.h"
#include "metadata/error.h"
#include "metadata/field_typer.h"
#include "metadata/lexicon.h"
#include "metadata/match_engine.h"
#include "metadata/records.h"

#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace soravel::metadata {

struct ResolutionTrace;
class LearnedDB;
class UserData;

// Optional parts of a pipeline; each left empty takes its default.
struct PipelineOptions {
    std::optional<CortinaMarkers> markers;
    std::optional<ExceptionTable> exceptions;
    std::optional<TrustedPrefix> trusted;
    bool cumparsita_as_closing = true;
    std::optional<double> threshold;
};

// The single way in to resolution: a raw title and artist in, a recording or a cortina out.
// Certain answers first (cortina markers, exception table, trusted genre prefix), then the general
// engine (typing, fusion, match), then the La Cumparsita relabel. Immutable once built.
class Pipeline {
public:
    Pipeline(std::vector<Record> records, std::map<QString, Lexicon> lexicons,
             PipelineOptions options = {});
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    Resolution resolve(const QString& title, const QString& artist = {},
                       const std::vector<FieldCandidate>& extra = {},
                       ResolutionTrace* trace = nullptr) const;

    // A loaded record as a hand-picked result (score and margin 100).
    std::optional<Resolution> resolution_for_id(qint64 id) const;

    // Records per genre value, learned and user records included.
    std::map<QString, int> genre_counts() const;

    // Records the pipeline was built with, before ids were de-duplicated.
    qsizetype record_count() const { return m_record_count; }

    const std::map<QString, Lexicon>& lexicons() const { return *m_lexicons; }
    const ExceptionTable& exceptions() const { return m_exceptions; }
    const MatchEngine& engine() const { return m_engine; }

private:
    std::optional<Resolution> apply_exception(const ExceptionEntry& entry, const QString& title,
                                              const QString& artist) const;

    qsizetype m_record_count;
    std::shared_ptr<const std::map<QString, Lexicon>> m_lexicons;
    FieldTyper m_typer;
    MatchEngine m_engine;
    CortinaMarkers m_markers;
    ExceptionTable m_exceptions;
    TrustedPrefix m_trusted;
    LaCumparsitaRule m_cumparsita;
    QHash<qint64, const Record*> m_by_id;
};

// A record as a result with the given score and margin (one decimal).
Resolution resolution_from_record(const Record& record, double score, double margin);

// Where build_pipeline finds its files; empty paths take the defaults.
struct BuildOptions {
    LearnedDB* learned_db = nullptr;    // learned recordings to add, when given
    QString user_db;                    // default: user.db in the per-user data folder
    QString user_exceptions;            // default: user_exceptions.csv in the per-user data folder
    QString source_dir;                 // lexicons and exceptions.csv; default: the shipped ones
    bool cumparsita_as_closing = true;
    bool with_user_data = true;
    std::optional<double> threshold;
    // No recordings store at all: markers, exceptions and learned records only. The way to keep
    // the evening going when the store cannot be opened.
    bool without_store = false;
};

// The recordings store could not be loaded (missing, not a database, does not decrypt); the
// caller can still build without it.
class StoreError : public soravel::Error {
public:
    using soravel::Error::Error;
};

// One of the DJ's own files that could not be loaded. The pipeline is built without that layer
// alone: the store, the cascade and the other layers work as before.
struct SkippedLayer {
    enum class Kind {
        LearnedRecordings, // learned_recordings.db
        UserDatabase,      // user.db: aliases and confirmed recordings
        UserExceptions,    // user_exceptions.csv: the DJ's memo of decisions
    };
    Kind kind;
    QString file;
    QString reason;
};

struct BuiltPipeline {
    std::unique_ptr<Pipeline> pipeline;
    std::unique_ptr<UserData> user_data; // absent without user data or when user.db failed
    std::vector<SkippedLayer> skipped;
};

// Loads the shipped store and lexicons, merges the learning layers and wires a pipeline. A store
// that cannot be loaded is a StoreError; shipped data that cannot be read (lexicons, exceptions)
// another soravel::Error. A learning layer that cannot be loaded is left out and reported in
// `skipped` instead, since losing the DJ's corrections must not cost the evening its display.
BuiltPipeline build_pipeline(const QString& store_path, const BuildOptions& options = {});

} // namespace soravel::metadata

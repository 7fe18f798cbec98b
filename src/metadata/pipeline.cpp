/*
 * Resolves a raw title and artist to a recording or a cortina, and builds the pipeline that does
 * it. resolve() tries its stages from certain to fuzzy and returns at the first one that answers;
 * an exception entry that yields nothing lets the input fall through to the next stage. Every exit
 * goes through finish(), so a trace, when given, holds the branch and the result. build_pipeline()
 * gathers records, lexicons and exceptions layer by layer and moves them into the Pipeline, so all
 * merging has to be done before that construction.
 */
#include "metadata/pipeline.h"

#include "metadata/debug/trace.h"
#include "metadata/fusion.h"
#include "metadata/learned.h"
#include "metadata/normalize.h"
#include "metadata/store.h"
#include "metadata/user_paths.h"
#include "metadata/userdata.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace soravel::metadata {

namespace {

using namespace Qt::StringLiterals;

// "Gólgota (1938)", "Gólgota [1938] - Teófilo Ibáñez": the year written in brackets.
std::optional<QString> year_in_brackets(const QString& title)
{
    // Takes 1900 to 2099 in round or square brackets, with spaces inside allowed; the first match
    // wins. A bracket with more than the year in it, such as "(rec. 1938)", does not match.
    static const QRegularExpression year(
        QStringLiteral(u"[(\\[]\\s*((?:19|20)[0-9]{2})\\s*[)\\]]"));
    const QRegularExpressionMatch m = year.match(title);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// Trace names of the four ways resolve() can end, in the order they are tried. The general branch
// also covers inputs the engine declines.
const QString BRANCH_MARKER = QStringLiteral("cortina_marker");
const QString BRANCH_EXCEPTION = QStringLiteral("exception");
const QString BRANCH_TRUSTED = QStringLiteral("trusted_prefix");
const QString BRANCH_GENERAL = QStringLiteral("general");

// Records the outcome in the trace, when there is one, and hands the result back.
Resolution finish(ResolutionTrace* trace, const QString& branch, const QString& detail,
                  Resolution result)
{
    if (trace) {
        trace->branch = branch;
        trace->branch_detail = detail;
        // Read off the final genre, so the relabel has to be applied before finish() is called.
        trace->cumparsita_relabel = result.genre == u"cumparsita";
        trace->result = result;
    }
    return result;
}

} // namespace

// Fields not set here keep their defaults, so the result is neither a cortina nor trusted nor in
// need of confirmation. Score and margin are rounded to one decimal here, after the engine has
// made its decision.
Resolution resolution_from_record(const Record& record, double score, double margin)
{
    Resolution r;
    r.title = record.title;
    r.orchestra = record.orchestra;
    r.singers = record.singers;
    r.genre = record.genre;
    r.sub_genre = record.sub_genre;
    r.date = record.date;
    r.year = record.year;
    r.duration_s = record.duration_s;
    r.record_id = record.id;
    r.match_score = round_to(score, 1);
    r.margin = round_to(margin, 1);
    return r;
}

// Members are initialised in the order the header declares them, and this relies on it: the count
// is read before records is moved away, and m_lexicons is filled before m_typer and the default
// TrustedPrefix use it. m_by_id holds pointers to the engine's own records, so these must stay in
// place for the life of the pipeline.
Pipeline::Pipeline(std::vector<Record> records, std::map<QString, Lexicon> lexicons,
                   PipelineOptions options)
    : m_record_count(qsizetype(records.size())),
      m_lexicons(std::make_shared<const std::map<QString, Lexicon>>(std::move(lexicons))),
      m_typer(*m_lexicons),
      m_engine(std::move(records), options.threshold.value_or(MatchEngine::DEFAULT_THRESHOLD)),
      m_markers(options.markers ? std::move(*options.markers) : CortinaMarkers()),
      m_exceptions(options.exceptions ? std::move(*options.exceptions) : ExceptionTable()),
      m_trusted(options.trusted ? std::move(*options.trusted) : TrustedPrefix(m_lexicons)),
      m_cumparsita(options.cumparsita_as_closing)
{
    // A later record with the same id replaces an earlier one.
    for (const Record& r : m_engine.records())
        m_by_id.insert(r.id, &r);
}

// An absent result means the entry cannot be used (another action, or no payload and no loaded
// record behind it), and resolve() then carries on with the later stages.
std::optional<Resolution> Pipeline::apply_exception(const ExceptionEntry& entry,
                                                    const QString& title,
                                                    const QString& artist) const
{
    if (entry.action == u"cortina")
        return cortina(title, artist);
    if (entry.action != u"record")
        return std::nullopt;
    // A payload that describes a whole recording wins; only without one is the record id looked up
    // among the loaded records.
    std::optional<Resolution> res = resolution_from_payload(entry.payload);
    if (!res) {
        const auto id = payload_record_id(entry.payload);
        if (!id)
            return std::nullopt;
        res = resolution_for_id(*id);
        if (!res)
            return std::nullopt;
    }
    m_cumparsita.apply(*res);
    return res;
}

Resolution Pipeline::resolve(const QString& raw_title, const QString& artist,
                             const std::vector<FieldCandidate>& extra,
                             ResolutionTrace* trace) const
{
    const QString title = strip_secondary_title(raw_title);
    const QString raw = artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
    if (trace) {
        trace->raw_input = raw;
        trace->artist = artist;
    }

    if (m_markers.is_cortina({title, artist}))
        return finish(trace, BRANCH_MARKER, {}, cortina(title, artist));

    if (auto entry = m_exceptions.lookup(title, artist)) {
        if (auto res = apply_exception(*entry, title, artist))
            return finish(trace, BRANCH_EXCEPTION, entry->action, std::move(*res));
    }

    // The title field alone is tried first, then the joined "artist - title", for a prefix form
    // spread over both fields.
    std::optional<Resolution> trusted = m_trusted.parse(title);
    if (!trusted)
        trusted = m_trusted.parse(raw);
    if (trusted) {
        m_cumparsita.apply(*trusted);
        return finish(trace, BRANCH_TRUSTED, {}, std::move(*trusted));
    }

    // A track number or a remaster note is no part of the title, unless a known title reads so.
    // A year in brackets ("Gólgota (1938)") is the recording's year, not part of the title either.
    QString engine_title = title;
    // Searched in raw_title because strip_secondary_title may already have cut the bracket off
    // title; the removal below handles a bracket that is still there.
    std::optional<QString> bracketed_year = year_in_brackets(raw_title);
    if (bracketed_year)
        engine_title.remove(QRegularExpression(u"\\s*[(\\[]\\s*"_s + *bracketed_year +
                                               u"\\s*[)\\]]"_s));
    // A known title such as one beginning with a number is kept whole because this test comes
    // before the stripping. The lexicon map must have a "title" entry, as at() throws without one.
    if (!m_lexicons->at(QStringLiteral("title")).has_exact(engine_title))
        engine_title = strip_edition_note(strip_track_number(engine_title)).trimmed();
    // Nothing but a year or notes was there, so the title goes in unchanged and the year is not
    // appended a second time.
    if (engine_title.isEmpty()) {
        engine_title = title;
        bracketed_year.reset();
    }
    // "Gólgota (1938)" is typed as "Gólgota - 1938", with the year set off by the same spaced dash
    // that joins artist and title.
    if (bracketed_year)
        engine_title += QStringLiteral(" - ") + *bracketed_year;
    const QString engine_raw =
        artist.isEmpty() ? engine_title : artist + QStringLiteral(" - ") + engine_title;
    // Offset that splits engine_raw into its two fields. With an artist of 8 characters, artist
    // chunks start at 0 to 7 and the title begins at 11, after the dash. Without an artist it is
    // 0, so every chunk counts as title field.
    const qsizetype artist_end = artist.isEmpty() ? 0 : artist.size();
    TypedString typed = m_typer.type_fields(engine_raw, QStringLiteral("dj"), artist_end);

    // A word of the artist field taken as the title while the title field went unread: the title
    // field says something the store does not know, and the artist merely shares a title's name.
    bool artist_as_title = false;
    // One unread chunk in the title field is enough to set this, even if another chunk there was
    // recognised.
    bool title_field_unread = false;
    for (const TypedChunk& chunk : typed.chunks) {
        if (chunk.start < artist_end)
            artist_as_title = artist_as_title || chunk.type == FieldType::Title;
        else
            title_field_unread = title_field_unread || (!chunk.type && !chunk.fallback_title);
    }

    // Whom the artist field names: what was read as an orchestra or a singer there, and what was
    // not read at all (a name the lexicons do not know, a misspelt one). When the fields are
    // swapped (the title read from the artist field), the title field names the performers.
    QStringList artist_names;
    for (const TypedChunk& chunk : typed.chunks) {
        // Keeps artist-field chunks normally and title-field chunks when the fields are swapped.
        // With an empty artist nothing is kept, so the engine gets no names to check.
        if ((chunk.start < artist_end) == artist_as_title)
            continue;
        const bool person =
            chunk.type == FieldType::Orchestra || chunk.type == FieldType::Singer;
        if (person || (!chunk.type && !chunk.fallback_title))
            artist_names.append(chunk.text);
    }

    std::vector<FieldCandidate> candidates = std::move(typed.candidates);
    candidates.insert(candidates.end(), extra.begin(), extra.end());
    if (trace)
        trace->typed_fields = candidates;
    // Decided before fusion, so the trace of such an input has typed fields but no fused query.
    if (artist_as_title && title_field_unread)
        return finish(trace, BRANCH_GENERAL, QStringLiteral("artist_as_title"),
                      cortina(title, artist));
    const Query query = fuse(candidates);
    if (trace)
        trace->fused_query = query;
    const MatchResult match = m_engine.match(query, trace, artist_names);
    if (match.is_cortina || !match.record)
        return finish(trace, BRANCH_GENERAL,
                      match.artist_mismatch ? QStringLiteral("artist_mismatch") : QString(),
                      cortina(title, artist));

    Resolution res = resolution_from_record(*match.record, match.score, match.margin);
    m_cumparsita.apply(res);
    return finish(trace, BRANCH_GENERAL, {}, std::move(res));
}

// Leaves the La Cumparsita rule out; apply_exception() applies it to what it gets from here.
std::optional<Resolution> Pipeline::resolution_for_id(qint64 id) const
{
    const Record* r = m_by_id.value(id, nullptr);
    if (!r)
        return std::nullopt;
    return resolution_from_record(*r, 100.0, 100.0);
}

// Counts each id once, through m_by_id, so the sum can be lower than record_count(): two records
// sharing an id add one here and two there.
std::map<QString, int> Pipeline::genre_counts() const
{
    std::map<QString, int> counts;
    for (const Record* r : m_by_id)
        ++counts[r->genre];
    return counts;
}

// Records are appended in the order store, learned, user. As the last record with an id wins in
// the pipeline's id lookup, the DJ's own entry takes precedence there over a stored one.
BuiltPipeline build_pipeline(const QString& store_path, const BuildOptions& options)
{
    BuiltPipeline built;
    std::vector<Record> records;
    if (!options.without_store) {
        try {
            records = load_records(store_path);
        } catch (const std::exception& e) {
            throw StoreError(e.what());
        }
    }
    if (options.learned_db) {
        try {
            auto learned = options.learned_db->records();
            records.insert(records.end(), std::make_move_iterator(learned.begin()),
                           std::make_move_iterator(learned.end()));
        } catch (const std::exception& e) {
            built.skipped.push_back({SkippedLayer::Kind::LearnedRecordings,
                                     options.learned_db->path(), QString::fromUtf8(e.what())});
        }
    }

    const QString source =
        options.source_dir.isEmpty() ? shipped_source_dir() : options.source_dir;
    // Not caught here: a failure in the shipped lexicons or exceptions ends the build, unlike one
    // in a learning layer.
    std::map<QString, Lexicon> lexicons = load_lexicons(source);
    ExceptionTable exceptions =
        ExceptionTable::load({QDir(source).filePath(QStringLiteral("exceptions.csv"))});

    std::unique_ptr<UserData> user;
    if (options.with_user_data) {
        const QString dir = user_data_dir();
        const QString db = options.user_db.isEmpty() ? dir + QStringLiteral("/user.db")
                                                     : options.user_db;
        const QString memo = options.user_exceptions.isEmpty()
                                 ? dir + QStringLiteral("/user_exceptions.csv")
                                 : options.user_exceptions;
        try {
            auto opened = std::make_unique<UserData>(db, memo);
            auto mine = opened->records();
            // Aliases only add spellings, so one that fails half-way leaves nothing wrong behind.
            opened->augment_lexicons(lexicons);
            // Added only after the reads and the aliases have succeeded, so a failing user.db
            // contributes no records and leaves user null.
            records.insert(records.end(), std::make_move_iterator(mine.begin()),
                           std::make_move_iterator(mine.end()));
            user = std::move(opened);
        } catch (const std::exception& e) {
            built.skipped.push_back(
                {SkippedLayer::Kind::UserDatabase, db, QString::fromUtf8(e.what())});
        }
        // The memo is a file of its own: it still counts when user.db does not open.
        try {
            // A memo that does not exist yet is normal and is not reported as skipped.
            if (QFileInfo::exists(memo))
                exceptions.add_rows(read_exception_memo(memo));
        } catch (const std::exception& e) {
            built.skipped.push_back(
                {SkippedLayer::Kind::UserExceptions, memo, QString::fromUtf8(e.what())});
        }
    }

    PipelineOptions po;
    po.exceptions = std::move(exceptions);
    po.cumparsita_as_closing = options.cumparsita_as_closing;
    po.threshold = options.threshold;
    // Markers and trusted prefix were left unset, so the constructor makes the defaults, the
    // prefix parser from lexicons that already include the user's aliases.
    built.pipeline =
        std::make_unique<Pipeline>(std::move(records), std::move(lexicons), std::move(po));
    built.user_data = std::move(user);
    return built;
}

} // namespace soravel::metadata

#include "soravel/session/importer.h"

#include "soravel/i18n.h"
#include "soravel/qt_worker.h"
#include "soravel/session/database.h"
#include "soravel/session/editor.h"

#include "metadata/error.h"
#include "metadata/filetags.h"
#include "metadata/fusion.h"
#include "metadata/learned.h"
#include "metadata/pipeline.h"
#include "metadata/user_paths.h"
#include "metadata/userdata.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace soravel {

Q_LOGGING_CATEGORY(lcImport, "soravel.session.importer")

namespace {

const QString TANGO = QStringLiteral("tango");

// The settings a pipeline is built with, taken on the GUI thread at each start.
struct PipelineSettings {
    QString store_path;
    QString source_dir;
    QString learned_path;
    QString user_db;
    QString user_memo;
    double threshold = 0;
    bool cumparsita_as_closing = true;
    bool learning = true;

    friend bool operator==(const PipelineSettings&, const PipelineSettings&) = default;
};

// A folder's name as the DJ sees it, also for a path given with a trailing separator.
QString folder_name(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? QDir::toNativeSeparators(clean) : name;
}

QStringList audio_files_in(const QString& folder)
{
    QStringList files;
    // Hidden files are left out: the "._" companions a Mac writes beside every song on a shared
    // stick carry an audio suffix but no audio.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& entry : entries) {
        if (metadata::is_audio_file(entry.filePath()))
            files << entry.filePath();
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The genre most of the tanda's songs have; the first to reach the top count wins a tie, so the
// tanda keeps the genre its first songs gave it.
class GenreTally {
public:
    void add(const QString& genre)
    {
        const int n = ++m_counts[genre];
        if (m_leader.isEmpty() || (genre != m_leader && n > m_counts[m_leader]))
            m_leader = genre;
    }
    // Empty before the first song.
    const QString& leader() const { return m_leader; }

private:
    std::map<QString, int> m_counts;
    QString m_leader;
};

} // namespace

int ImportWork::total() const
{
    int n = int(loose.size());
    for (const ImportGroup& g : groups)
        n += int(g.files.size());
    return n;
}

ImportWork collect_import_work(const QStringList& paths)
{
    ImportWork work;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            ImportGroup group{info.filePath(), folder_name(path), audio_files_in(path)};
            if (!group.files.isEmpty())
                work.groups.push_back(std::move(group));
        } else if (metadata::is_audio_file(path)) {
            work.loose << path;
        }
    }
    return work;
}

// What one run shares between the GUI thread and its import thread.
struct SessionImporter::Run {
    std::atomic<bool> cancel{false};
};

// The pipeline is built on the first import and kept for the later ones while the settings it was
// built with stand. Only import threads touch it; the mutex covers a run abandoned by a timed-out
// shutdown that is still building when the next run starts.
struct SessionImporter::PipelineCache {
    std::mutex mutex;
    std::optional<PipelineSettings> settings;
    std::shared_ptr<const metadata::Pipeline> pipeline;
};

namespace {

// Builds a pipeline as the live resolver does, except that the learning stores are only read:
// they are opened when they exist (never created), their records copied in and their
// connections closed again before the first file is resolved.
std::shared_ptr<const metadata::Pipeline> build_import_pipeline(const PipelineSettings& s)
{
    std::unique_ptr<metadata::LearnedDB> learned;
    if (QFileInfo::exists(s.learned_path)) {
        try {
            learned = std::make_unique<metadata::LearnedDB>(s.learned_path);
        } catch (const std::exception& e) {
            qCWarning(lcImport, "Learned recordings left out of the import: %s", e.what());
        }
    }
    metadata::BuildOptions options;
    options.learned_db = learned.get();
    options.source_dir = s.source_dir;
    options.cumparsita_as_closing = s.cumparsita_as_closing;
    options.threshold = s.threshold;
    options.user_db = s.user_db;
    options.user_exceptions = s.user_memo;
    // Opening the user data creates whichever of its two files is missing; the live resolver
    // makes them when it loads, so an import only uses them once they are there.
    options.with_user_data =
        s.learning && QFileInfo::exists(s.user_db) && QFileInfo::exists(s.user_memo);
    metadata::BuiltPipeline built = metadata::build_pipeline(s.store_path, options);
    for (const auto& layer : built.skipped)
        qCWarning(lcImport, "Left out of the import: %s (%s)", qUtf8Printable(layer.file),
                  qUtf8Printable(layer.reason));
    if (built.user_data)
        built.user_data->close();
    return std::shared_ptr<const metadata::Pipeline>(std::move(built.pipeline));
}

struct Counts {
    int imported = 0;
    int skipped = 0;
};

enum class FileOutcome { Imported, Skipped, Cancelled };

// The import thread's side: one connection of its own, the pipeline, the counts.
class ImportJob {
public:
    using Progress = std::function<void(int done, int total)>;

    ImportJob(SessionDb db, const metadata::Pipeline& pipeline, const ImportPlan& plan, int total,
              const std::atomic<bool>& cancel, SessionImporter::Hooks hooks, Progress progress)
        : m_db(std::move(db)), m_pipeline(pipeline), m_plan(plan), m_total(total), m_cancel(cancel),
          m_hooks(std::move(hooks)), m_progress(std::move(progress))
    {
    }

    Counts run(const ImportWork& work)
    {
        for (const QString& file : work.loose) {
            if (import_next(file, [this] { return loose_target(); }) == FileOutcome::Cancelled)
                return m_counts;
        }
        for (const ImportGroup& group : work.groups) {
            if (!import_group(group))
                break;
        }
        return m_counts;
    }

private:
    // The target tanda as it is now: the DJ may have deleted it (or merged it away) meanwhile.
    std::optional<qint64> loose_target()
    {
        if (!m_plan.tanda_id)
            return std::nullopt;
        const std::optional<Tanda> t = m_db.tanda(*m_plan.tanda_id);
        if (!t || t->session_id != m_plan.session_id)
            return std::nullopt;
        return t->id;
    }

    // False when cancelled.
    bool import_group(const ImportGroup& group)
    {
        // The tanda is made with its first row, so a folder whose files all fail leaves no empty
        // tanda behind.
        std::optional<Tanda> tanda;
        GenreTally genres;
        for (const QString& file : group.files) {
            const FileOutcome outcome = import_next(file, [&]() -> std::optional<qint64> {
                if (!tanda)
                    tanda = create_tanda(m_db, m_plan.session_id, TANGO, group.name, next_time());
                return tanda->id;
            });
            if (outcome == FileOutcome::Cancelled)
                return false;
            if (outcome == FileOutcome::Imported && !m_last_genre.isEmpty()) {
                genres.add(m_last_genre);
                // Written as the rows come, so a cancel leaves nothing to do afterwards.
                if (genres.leader() != tanda->genre)
                    set_genre(*tanda, genres.leader());
            }
        }
        return true;
    }

    void set_genre(Tanda& tanda, const QString& genre)
    {
        m_db.write([&] {
            std::optional<Tanda> now = m_db.tanda(tanda.id);
            if (!now)
                return;
            now->genre = genre;
            m_db.update_tanda(*now);
            tanda = *now;
        });
    }

    template <typename Target> FileOutcome import_next(const QString& file, Target&& target)
    {
        if (m_cancel.load())
            return FileOutcome::Cancelled;
        if (m_hooks.before_file)
            m_hooks.before_file(m_done, file, m_cancel);
        if (m_cancel.load())
            return FileOutcome::Cancelled;
        const FileOutcome outcome = import_file(file, std::forward<Target>(target));
        if (outcome == FileOutcome::Cancelled)
            return outcome;
        if (outcome == FileOutcome::Imported)
            ++m_counts.imported;
        else
            ++m_counts.skipped;
        ++m_done;
        m_progress(m_done, m_total);
        return outcome;
    }

    template <typename Target> FileOutcome import_file(const QString& path, Target&& target)
    {
        m_last_genre.clear();
        // A file that went away or cannot be opened since the drop is no track of the evening;
        // one that opens but has no tags readable is still imported under its name.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            qCWarning(lcImport, "Cannot read %s: %s", qUtf8Printable(path),
                      qUtf8Printable(probe.errorString()));
            return FileOutcome::Skipped;
        }
        probe.close();

        const QVariantMap tags = metadata::read_file_tags(path);
        const QString tag_title = tags.value(QStringLiteral("title")).toString();
        const QString title = tag_title.isEmpty() ? QFileInfo(path).completeBaseName() : tag_title;
        const QString artist = tags.value(QStringLiteral("artist")).toString();

        metadata::Resolution res;
        try {
            const std::vector<metadata::FieldCandidate> extra =
                tags.isEmpty() ? std::vector<metadata::FieldCandidate>{}
                               : metadata::candidates_from_tags(tags);
            res = m_pipeline.resolve(title, artist, extra);
        } catch (const std::exception& e) {
            qCWarning(lcImport, "Pipeline resolve failed for %s: %s", qUtf8Printable(path),
                      e.what());
            return FileOutcome::Skipped;
        }
        // Resolving may take a while; a shutdown waiting meanwhile must find nothing written after.
        if (m_cancel.load())
            return FileOutcome::Cancelled;

        NewTrack row;
        row.title = res.title.isEmpty() ? title : res.title;
        row.orchestra = res.orchestra.isEmpty() ? artist : res.orchestra;
        row.genre = res.genre.isEmpty() ? TANGO : res.genre;
        row.singers = res.singers;
        row.year = res.year;
        row.match_score = res.match_score;
        row.is_cortina = res.is_cortina;
        row.duration_s = res.duration_s;
        row.record_id = res.record_id;
        if (!res.date.isEmpty())
            row.date = res.date;
        row.file_path = path;
        const std::optional<qint64> tanda_id = target();
        row.played_at = next_time();
        append_track(m_db, m_plan.session_id, tanda_id, row);
        if (!row.is_cortina)
            m_last_genre = *row.genre;
        return FileOutcome::Imported;
    }

    // Now, but always after the previous stamp: session files keep milliseconds, and rows written
    // within one would lose the order they were imported in.
    QDateTime next_time()
    {
        QDateTime now = QDateTime::currentDateTime();
        if (m_last_time.isValid() && now <= m_last_time)
            now = m_last_time.addMSecs(1);
        m_last_time = now;
        return now;
    }

    SessionDb m_db;
    const metadata::Pipeline& m_pipeline;
    const ImportPlan& m_plan;
    const int m_total;
    const std::atomic<bool>& m_cancel;
    SessionImporter::Hooks m_hooks;
    Progress m_progress;
    Counts m_counts;
    int m_done = 0;
    QString m_last_genre;
    QDateTime m_last_time;
};

} // namespace

SessionImporter::SessionImporter(const Config& config, QObject* parent)
    : QObject(parent), m_config(config), m_cache(std::make_shared<PipelineCache>())
{
}

SessionImporter::~SessionImporter()
{
    cancel_and_wait();
}

bool SessionImporter::start(const ImportPlan& plan)
{
    if (m_thread) {
        Q_EMIT refused(soravel::tr(QStringLiteral(
            "An import is already running. Wait for it to finish or cancel it first.")));
        return false;
    }
    if (plan.session_path.isEmpty() || plan.session_id == 0)
        return false;
    ImportWork work = collect_import_work(plan.paths);
    const int total = work.total();
    if (total == 0)
        return false;

    PipelineSettings settings;
    settings.store_path = m_config.db_path();
    settings.source_dir = m_source_dir;
    const QString data_dir = metadata::user_data_dir();
    settings.learned_path = data_dir + QStringLiteral("/learned_recordings.db");
    settings.user_db = data_dir + QStringLiteral("/user.db");
    settings.user_memo = data_dir + QStringLiteral("/user_exceptions.csv");
    settings.threshold = double(m_config.resolver.min_score);
    settings.cumparsita_as_closing = m_config.traditional.cumparsita_as_closing;
    settings.learning = m_config.learning.enabled;

    auto run = std::make_shared<Run>();
    m_run = run;
    const quint64 generation = ++m_generation;
    // Copied on this thread and only dereferenced back on it.
    const QPointer<SessionImporter> self(this);
    auto progress = [self, generation](int done, int n) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, done, n] {
                if (self && self->m_generation == generation && self->m_thread)
                    Q_EMIT self->progress(done, n);
            },
            Qt::QueuedConnection);
    };

    auto call = [run, cache = m_cache, settings, plan, work = std::move(work), total,
                 hooks = m_hooks, progress]() -> QVariant {
        std::shared_ptr<const metadata::Pipeline> pipeline;
        {
            const std::lock_guard lock(cache->mutex);
            if (!cache->pipeline || cache->settings != settings) {
                cache->pipeline.reset();
                cache->pipeline = build_import_pipeline(settings);
                cache->settings = settings;
            }
            pipeline = cache->pipeline;
        }
        // Never create a session file: a path that went away means the session went with it.
        if (!QFileInfo(plan.session_path).isFile())
            throw Error("Session file " + plan.session_path.toStdString() + " does not exist");
        ImportJob job(get_session(plan.session_path), *pipeline, plan, total, run->cancel, hooks,
                      progress);
        const Counts counts = job.run(work);
        return QVariantList{counts.imported, counts.skipped};
    };
    m_thread = run_in_background(
        std::move(call), this,
        [this, generation](const QVariant& result) {
            const QVariantList counts = result.toList();
            on_finished(generation, counts.value(0).toInt(), counts.value(1).toInt());
        },
        [this, generation](const QString& message) { on_failed(generation, message); }, this);
    // Only now, so that a receiver dropping more files meanwhile finds this import running.
    Q_EMIT started(total);
    return true;
}

void SessionImporter::cancel()
{
    if (m_run)
        m_run->cancel.store(true);
}

bool SessionImporter::cancel_and_wait()
{
    cancel();
    // Whatever the stopped run still queues is dropped.
    ++m_generation;
    return retire_thread();
}

bool SessionImporter::retire_thread()
{
    QThread* thread = std::exchange(m_thread, nullptr);
    m_run.reset();
    if (!thread)
        return true;
    thread->quit();
    if (thread->wait(QDeadlineTimer(m_thread_wait_ms))) {
        delete thread;
        return true;
    }
    // Destroying a running thread would abort the program, so it is cut loose and deletes itself
    // once its call returns; the call holds everything it uses.
    qCWarning(lcImport) << "Import still running after" << m_thread_wait_ms
                        << "ms; leaving it to end on its own";
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
    return false;
}

void SessionImporter::on_finished(quint64 generation, int imported, int skipped)
{
    if (generation != m_generation)
        return;
    retire_thread();
    Q_EMIT complete(imported, skipped);
}

void SessionImporter::on_failed(quint64 generation, const QString& message)
{
    if (generation != m_generation)
        return;
    qCCritical(lcImport, "Import failed: %s", qUtf8Printable(message));
    retire_thread();
    Q_EMIT failed(message);
}

} // namespace soravel

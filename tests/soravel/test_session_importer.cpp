/*
 * Runs `SessionImporter` on generated MP3 files and checks the rows, tandas and signals that come
 * out. The fixture writes a small recording store, source lists and a session database, then reads
 * results through its own connection while the importer gets just the session's path in an
 * `ImportPlan`. The import works on a thread of its own and reports by signals, so tests wait on a
 * `QSignalSpy`, which also runs the event loop. Where timing matters, `Gate` stops that thread
 * before a chosen file, and the test then cancels, edits, drops again or destroys the importer at
 * a known point.
 */
#include "soravel/session/importer.h"

#include "soravel/resolver.h"
#include "soravel/session/database.h"
#include "soravel/session/editor.h"
#include "soravel/session/schema.h"

#include "metadata/audio_fixtures.h"
#include "metadata/learned.h"
#include "printers.h"
#include "store_fixture.h"
#include "tagged_audio.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

using namespace soravel;

namespace {

// An upper limit in milliseconds, not a delay: the waits end as soon as their signal or semaphore
// arrives.
constexpr int WAIT_MS = 10000;

// The first column is the id a matched track carries as its `record_id`; "Poema" is expected to
// come back with 1. The genres here decide the majority counts in the folder test, so changing one
// changes those expectations.
const StoreRow ROWS[] = {
    {1, "Poema", "Francisco Canaro", R"(["Roberto Maida"])", "tango", "Tango", "1935-10-12", 1935,
     "3:05"},
    {2, "La Cumparsita", "Juan D'Arienzo", "[]", "tango", "Tango", "1951-01-23", 1951, "3:02"},
    {3, "Desde el alma", "Francisco Canaro", "[]", "vals", "Vals", "1938-06-07", 1938, "2:58"},
    {4, "Milonga sentimental", "Francisco Canaro", "[]", "milonga", "Milonga", "1933-02-14", 1933,
     "2:41"},
    {5, "Nada", "Carlos Di Sarli", R"(["Alberto Podestá"])", "tango", "", "", 1944, "3:01"},
    {6, "Corazón de oro", "Francisco Canaro", "[]", "vals", "Vals", "1938-01-01", 1938, "3:00"},
};

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Blocks the import thread at one file until the test lets it go on, so that what happens "while
// an import runs" happens there and nowhere else.
struct Gate {
    // The import thread releases `reached` and the test acquires it; `release` goes the other way.
    QSemaphore reached;
    QSemaphore release;
    // Holds the import before file `index`, until released or (when `until_cancelled`) cancelled.
    SessionImporter::Hooks at(int index, bool until_cancelled = false)
    {
        SessionImporter::Hooks hooks;
        // The hook captures `this`, so a gate must outlive the run that uses it.
        hooks.before_file = [this, index, until_cancelled](int i, const QString&,
                                                           const std::atomic<bool>& cancelled) {
            if (i != index)
                return;
            reached.release();
            // At most 2000 rounds of 5 ms, about ten seconds. After that the import goes on by
            // itself, so a test that has failed early does not leave the thread stuck for good.
            for (int waited = 0; waited < WAIT_MS; waited += 5) {
                // The two modes exclude each other: with `until_cancelled` a release has no
                // effect, and without it a cancel does not end the hold.
                if (until_cancelled ? cancelled.load() : release.tryAcquire())
                    return;
                QThread::msleep(5);
            }
        };
        return hooks;
    }
};

class SessionImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", path("data").toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", path("config").toUtf8());
        write_store(path("recordings.db"), ROWS);
        write_file(path("source/title.csv"), "title\nPoema\nLa Cumparsita\nDesde el alma\n"
                                             "Milonga sentimental\nNada\nCorazón de oro\n");
        write_file(path("source/orchestra.csv"),
                   "orchestra\nFrancisco Canaro\nJuan D'Arienzo\nCarlos Di Sarli\n"
                   "Osvaldo Pugliese\n");
        write_file(path("source/singer.csv"), "singer\nRoberto Maida\nAlberto Podestá\n");
        // Makes "Yesterday" by The Beatles a cortina, which the folder test relies on for rows
        // that are no songs.
        write_file(path("source/exceptions.csv"),
                   "title;artist;action;payload\nYesterday;The Beatles;cortina;\n");
        m_config.database.path = path("recordings.db");

        // The test's own connection, kept open during imports just as the application's tree keeps
        // one.
        m_db.emplace(get_session(session_path()));
        Session session;
        // An hour back, so rows stamped with the current time fall after the session's start.
        session.started_at = format_timestamp(QDateTime::currentDateTime().addSecs(-3600));
        m_db->write([&] { m_db->insert_session(session); });
        m_session_id = session.id;
    }
    // The importer goes first, while the variables, the database and the folder its thread may be
    // using are still there.
    void TearDown() override
    {
        m_importer.reset();
        qunsetenv("SORAVEL_DATA_DIR");
        qunsetenv("SORAVEL_CONFIG_DIR");
    }

    QString path(const char* name) const { return m_dir.filePath(u(name)); }
    QString session_path() const { return path("session.db"); }

    // Writes the file anew on each call, so using a name twice replaces the earlier song.
    QString song(const char* name, const char* title, const char* artist = "Francisco Canaro")
    {
        const QString p = path(name);
        write_file(p, tagged_mp3(u(title), u(artist)));
        return p;
    }

    // Created on first use, so a test can still change `m_config` before that. Later changes must
    // reach the same importer too, as the cumparsita test expects.
    SessionImporter& importer()
    {
        if (!m_importer) {
            m_importer = std::make_unique<SessionImporter>(m_config);
            m_importer->set_source_dir(path("source"));
        }
        return *m_importer;
    }

    ImportPlan plan(QStringList paths, std::optional<qint64> tanda_id = std::nullopt) const
    {
        return {session_path(), m_session_id, tanda_id, std::move(paths)};
    }

    // Runs the import to its end; the counts it reported.
    std::pair<int, int> import(const ImportPlan& p)
    {
        // Both spies must exist before `start`, or an early signal would go unrecorded.
        QSignalSpy complete(&importer(), &SessionImporter::complete);
        QSignalSpy failed(&importer(), &SessionImporter::failed);
        EXPECT_TRUE(importer().start(p));
        EXPECT_TRUE(complete.wait(WAIT_MS));
        EXPECT_TRUE(failed.isEmpty()) << failed.value(0).value(0).toString().toStdString();
        // No real count can equal -1, so the caller's comparison fails as well, and `at(0)` is
        // never called on an empty spy.
        if (complete.isEmpty())
            return {-1, -1};
        return {complete.at(0).at(0).toInt(), complete.at(0).at(1).toInt()};
    }

    std::vector<Track> rows() { return m_db->tracks(m_session_id); }
    QStringList titles()
    {
        QStringList out;
        for (const Track& t : rows())
            out << t.title;
        return out;
    }

    // Members are destroyed in reverse order, so the folder is removed last, after the database
    // connection has closed.
    QTemporaryDir m_dir;
    Config m_config;
    std::optional<SessionDb> m_db;
    qint64 m_session_id = 0;
    std::unique_ptr<SessionImporter> m_importer;
};

} // namespace

TEST(ImportWork, TakesAFoldersOwnAudioFilesSortedAndLooseAudioFilesInDropOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto p = [&](const char* name) { return dir.filePath(u(name)); };
    for (const char* name : {"Canaro 1938/b.mp3", "Canaro 1938/A.MP3", "Canaro 1938/c.flac",
                             "Canaro 1938/notes.txt", "Canaro 1938/.d.mp3", "Canaro 1938/sub/e.mp3",
                             "Only text/readme.txt", "z.mp3", "y.wav", "cover.jpg"})
        write_file(p(name), audio_fixtures::mp3_bytes(1));

    // The text-only folder, the picture and the missing file drop out without a trace. The
    // trailing slash must not empty the group's name, and z.mp3 stays ahead of y.wav because loose
    // files keep their drop order.
    const ImportWork work = collect_import_work({p("z.mp3"), p("cover.jpg"), p("Only text"),
                                                 p("Canaro 1938/"), p("missing.mp3"), p("y.wav")});
    EXPECT_EQ(work.loose, (QStringList{p("z.mp3"), p("y.wav")}));
    ASSERT_EQ(work.groups.size(), 1u);
    EXPECT_EQ(work.groups[0].name, u("Canaro 1938"));
    // The upper-case extension counts as audio, while the text file, the hidden file and the one
    // in the subfolder are left out.
    EXPECT_EQ(work.groups[0].files, (QStringList{p("Canaro 1938/A.MP3"), p("Canaro 1938/b.mp3"),
                                                 p("Canaro 1938/c.flac")}));
    EXPECT_EQ(work.total(), 5);
    EXPECT_EQ(collect_import_work({p("cover.jpg"), p("Only text")}).total(), 0);
}

TEST_F(SessionImport, FolderBecomesATandaNamedAfterItWithItsSongsMajorityGenre)
{
    struct Case {
        const char* folder;
        std::vector<const char*> titles; // files 1.mp3, 2.mp3… in this order
        const char* genre;
    };
    // "Valses" counts one tango against two vals, "Tangos" two tangos against one vals. In the
    // last case two cortinas outnumber a single milonga, but they have no vote, so the milonga
    // decides.
    const Case cases[] = {
        {"Valses", {"Poema", "Desde el alma", "Corazón de oro"}, "vals"},
        // A tie keeps the genre the first songs gave.
        {"Mixed", {"Milonga sentimental", "Desde el alma"}, "milonga"},
        {"Tangos", {"Nada", "Desde el alma", "Poema"}, "tango"},
        // Cortinas are no songs of the tanda.
        {"With cortinas", {"Yesterday", "Yesterday", "Milonga sentimental"}, "milonga"},
    };
    // The artist has to fit the title, as "Yesterday" is a cortina in the exceptions list together
    // with The Beatles. Taking a `QByteArray` makes `==` compare the text and not the pointers.
    const auto artist_of = [](const QByteArray& title) {
        if (title == "Nada")
            return u("Carlos Di Sarli");
        if (title == "Yesterday")
            return u("The Beatles");
        return u("Francisco Canaro");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = m_dir.filePath(u(c.folder));
        int n = 0;
        for (const char* title : c.titles)
            write_file(folder + QStringLiteral("/%1.mp3").arg(++n),
                       tagged_mp3(u(title), artist_of(title)));
        // The cases share one session, so rows pile up and the new ones start at this index.
        const int before = int(rows().size());
        EXPECT_EQ(import(plan({folder})), std::make_pair(int(c.titles.size()), 0));

        const Tanda tanda = m_db->tandas(m_session_id).back();
        EXPECT_EQ(tanda.name, u(c.folder));
        // A name taken from the folder is marked as custom, like one the DJ typed.
        EXPECT_TRUE(tanda.is_name_custom);
        EXPECT_EQ(tanda.genre, u(c.genre));
        const std::vector<Track> all = rows();
        ASSERT_EQ(int(all.size()), before + int(c.titles.size()));
        for (int i = 0; i < int(c.titles.size()); ++i) {
            const Track& row = all[std::size_t(before + i)];
            EXPECT_EQ(row.tanda_id, tanda.id);
            EXPECT_EQ(row.title, u(c.titles[std::size_t(i)]));
            EXPECT_EQ(row.is_cortina, row.title == u("Yesterday"));
            // A cortina belongs to the tanda through `tanda_id` but takes no place in its song
            // order.
            if (row.is_cortina) {
                EXPECT_FALSE(row.order_in_tanda);
            }
            EXPECT_EQ(row.file_path, folder + QStringLiteral("/%1.mp3").arg(i + 1));
        }
    }
}

TEST_F(SessionImport, ReportsProgressInOrderAndKeepsRowsInFileOrder)
{
    QStringList files;
    for (int i = 0; i < 8; ++i)
        files << song(qPrintable(QStringLiteral("s%1.mp3").arg(i)), "Poema");
    QSignalSpy started(&importer(), &SessionImporter::started);
    QSignalSpy progress(&importer(), &SessionImporter::progress);
    EXPECT_EQ(import(plan(files)), std::make_pair(8, 0));

    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 8);
    ASSERT_EQ(progress.size(), 8);
    // One report per file, counting the files finished: (1, 8), (2, 8) and so on up to (8, 8).
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(progress.at(i), (QVariantList{i + 1, 8}));

    // Rows written within one millisecond still sort in import order.
    const std::vector<Track> all = rows();
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].file_path, files[qsizetype(i)]);
        EXPECT_FALSE(all[i].tanda_id);
        if (i > 0) {
            // Strictly less: two equal time stamps would leave the order of those rows open.
            EXPECT_LT(all[i - 1].played_at, all[i].played_at);
        }
    }
}

TEST_F(SessionImport, LooseFilesGoIntoTheTargetTandaWhileItExists)
{
    const Tanda target =
        create_tanda(*m_db, m_session_id, u("tango"), u("Canaro"), QDateTime::currentDateTime());
    const Tanda gone =
        create_tanda(*m_db, m_session_id, u("tango"), u("Gone"), QDateTime::currentDateTime());
    // Creating and then deleting it yields an id that was once valid, as when a tanda vanishes
    // between the drop and the import. The file must still be imported, just without a tanda.
    delete_tanda(*m_db, gone);
    struct Case {
        const char* name;
        std::optional<qint64> tanda;
        std::optional<qint64> stored;
    };
    const Case cases[] = {
        {"into the tanda", target.id, target.id},
        {"no tanda", std::nullopt, std::nullopt},
        {"a tanda deleted since the drop", gone.id, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = song("poema.mp3", "Poema");
        EXPECT_EQ(import(plan({file}, c.tanda)), std::make_pair(1, 0));
        const Track row = rows().back();
        EXPECT_EQ(row.tanda_id, c.stored);
        EXPECT_EQ(row.title, u("Poema"));
        EXPECT_EQ(row.orchestra, u("Francisco Canaro"));
        // The tags matched the first row of the store, so the track is linked to that recording
        // and not merely named after its tags.
        EXPECT_EQ(row.record_id, 1);
    }
    EXPECT_EQ(m_db->tandas(m_session_id).size(), 1u); // no tanda made for loose files
}

TEST_F(SessionImport, AFileThatCannotBeOpenedIsSkippedOneWithoutTagsKeepsItsName)
{
    const QString untagged = path("Milonga sentimental.mp3");
    // Without tags the file name serves as the title, and it is still looked up: the genre
    // expected below comes from the store.
    write_file(untagged, audio_fixtures::mp3_bytes());
    const QString vanishing = song("vanishing.mp3", "Poema");
    const QString tagged = song("poema.mp3", "Poema");

    // The file goes away between the drop and its turn.
    SessionImporter::Hooks hooks;
    // Removed at its turn and not earlier, because a file already missing at the start is left out
    // of the work and would not count as skipped. The hook runs on the import thread and reads
    // `vanishing` by reference, so that string must outlive the run.
    hooks.before_file = [&](int, const QString& file, const std::atomic<bool>&) {
        if (file == vanishing)
            QFile::remove(vanishing);
    };
    importer().set_hooks(hooks);
    // The pair is imported and skipped: two rows written, one file that could not be opened.
    EXPECT_EQ(import(plan({untagged, vanishing, tagged})), std::make_pair(2, 1));
    EXPECT_EQ(titles(), (QStringList{u("Milonga sentimental"), u("Poema")}));
    EXPECT_EQ(rows().front().genre, u("milonga"));
}

TEST_F(SessionImport, DropsWithoutAudioFilesDoNothing)
{
    write_file(path("notes.txt"), "x");
    QSignalSpy started(&importer(), &SessionImporter::started);
    // `start` answers false when there is nothing to import, and neither a run nor a `started`
    // signal follows.
    EXPECT_FALSE(importer().start(plan({path("notes.txt"), path("nothing here")})));
    EXPECT_FALSE(importer().is_running());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SessionImport, ASecondDropWhileOneRunsIsRefused)
{
    Gate gate;
    importer().set_hooks(gate.at(0));
    QSignalSpy started(&importer(), &SessionImporter::started);
    QSignalSpy refused(&importer(), &SessionImporter::refused);
    QSignalSpy complete(&importer(), &SessionImporter::complete);
    const QString b = song("b.mp3", "Nada", "Carlos Di Sarli");
    // Even a receiver of `started` finds the import running.
    bool taken_from_started = true;
    // Tries a second drop from inside the first one's `started` signal, so the importer must
    // already count as running when it emits it.
    QObject::connect(&importer(), &SessionImporter::started, &importer(),
                     [&] { taken_from_started = importer().start(plan({b})); });
    ASSERT_TRUE(importer().start(plan({song("a.mp3", "Poema")})));
    // The flag began as true, so it is false only if the receiver really ran and was turned down.
    EXPECT_FALSE(taken_from_started);
    ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));

    EXPECT_FALSE(importer().start(plan({b})));
    // One refusal from inside the signal and one from the direct call; `started` was still emitted
    // just once.
    ASSERT_EQ(refused.size(), 2);
    EXPECT_FALSE(refused.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(started.size(), 1);
    // Without this the next accepted import would trigger the nested `start` again.
    importer().disconnect(&importer());

    gate.release.release();
    ASSERT_TRUE(complete.wait(WAIT_MS));
    EXPECT_EQ(titles(), QStringList{u("Poema")});

    // Once it has ended, the next drop is taken.
    importer().set_hooks({});
    EXPECT_EQ(import(plan({b})), std::make_pair(1, 0));
    EXPECT_EQ(titles(), (QStringList{u("Poema"), u("Nada")}));
}

TEST_F(SessionImport, TheTreesOwnEditsGoOnWhileAnImportWrites)
{
    const Tanda target =
        create_tanda(*m_db, m_session_id, u("tango"), u("Canaro"), QDateTime::currentDateTime());
    Gate gate;
    // Held before index 1, so the first file is already in the tanda when the DJ's row is added.
    importer().set_hooks(gate.at(1));
    QSignalSpy complete(&importer(), &SessionImporter::complete);
    ASSERT_TRUE(
        importer().start(plan({song("a.mp3", "Poema"), song("b.mp3", "Poema")}, target.id)));
    ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));

    // Mid-import, the DJ adds a row of their own through the tree's connection.
    NewTrack own;
    own.title = u("Nada");
    own.played_at = QDateTime::currentDateTime();
    // Takes place 2, between the two imported songs, so the import has to work out the place of
    // its second song at the time of writing and not in advance.
    append_track(*m_db, m_session_id, target.id, own);
    gate.release.release();
    ASSERT_TRUE(complete.wait(WAIT_MS));
    EXPECT_EQ(complete.at(0), (QVariantList{2, 0}));

    QList<int> orders;
    QList<int> sequences;
    for (const Track& row : m_db->tanda_tracks(target.id)) {
        orders << row.order_in_tanda.value_or(0);
        sequences << row.session_sequence;
    }
    EXPECT_EQ(orders, (QList<int>{1, 2, 3}));
    // A set drops duplicates, so a size of 3 proves that the two connections never gave out the
    // same sequence number.
    EXPECT_EQ(QSet<int>(sequences.begin(), sequences.end()).size(), 3);
}

TEST_F(SessionImport, CancelStopsBetweenFilesAndReportsTheCountsSoFar)
{
    QStringList files;
    for (int i = 0; i < 6; ++i)
        files << song(qPrintable(QStringLiteral("s%1.mp3").arg(i)), "Poema");
    Gate gate;
    // Files 0 to 3 are done when the hold begins. The cancel ends it, and file 4 must then not be
    // imported although its hook has returned, hence the count of 4.
    importer().set_hooks(gate.at(4, true));
    QSignalSpy complete(&importer(), &SessionImporter::complete);
    ASSERT_TRUE(importer().start(plan(files)));
    ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));
    importer().cancel();
    // A cancelled run still ends with `complete`, not with `failed`.
    ASSERT_TRUE(complete.wait(WAIT_MS));
    EXPECT_EQ(complete.at(0), (QVariantList{4, 0}));
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_FALSE(importer().is_running());
}

TEST_F(SessionImport, ShutdownDuringAnImportWaitsForItAndHearsNothingMore)
{
    // Destroying the importer must stop a run just as the explicit call does. The second pass gets
    // a new importer, because the first one resets the pointer.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancel_and_wait");
        const std::size_t before = rows().size();
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << song(qPrintable(QStringLiteral("s%1.mp3").arg(i)), "Poema");
        Gate gate;
        importer().set_hooks(gate.at(2, true));
        QSignalSpy complete(&importer(), &SessionImporter::complete);
        QSignalSpy progress(&importer(), &SessionImporter::progress);
        ASSERT_TRUE(importer().start(plan(files)));
        ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));
        if (destroy) {
            m_importer.reset();
        } else {
            EXPECT_TRUE(importer().cancel_and_wait());
            EXPECT_FALSE(importer().is_running());
            // Gives signals still queued from the import thread their chance to arrive; checking
            // without this would prove nothing.
            QCoreApplication::processEvents();
            EXPECT_TRUE(complete.isEmpty());
            EXPECT_TRUE(progress.isEmpty()); // the queued reports of the stopped run are dropped
            m_importer.reset();
        }
        QCoreApplication::processEvents();
        // The two files written before the hold at index 2 stay; stopping does not undo them.
        EXPECT_EQ(rows().size(), before + 2);
    }
}

TEST_F(SessionImport, AnImportOutlastingTheShutdownWaitEndsAloneAndWritesNothingMore)
{
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << song(qPrintable(QStringLiteral("s%1.mp3").arg(i)), "Poema");
    Gate gate;
    importer().set_hooks(gate.at(1)); // held until released, cancelled or not
    ASSERT_TRUE(importer().start(plan(files)));
    ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));
    // A `QPointer` turns null when its object is deleted, which lets the test watch the thread
    // after the importer is gone.
    const QPointer<QThread> thread = importer().findChild<QThread*>();
    ASSERT_TRUE(thread);

    // One millisecond is far too short while the gate holds the thread, so the wait times out and
    // `cancel_and_wait` returns false.
    importer().set_thread_wait_ms(1);
    EXPECT_FALSE(importer().cancel_and_wait());
    EXPECT_FALSE(importer().is_running());
    // Destroying a `QThread` that is still running aborts the program, so the importer must let go
    // of the thread before it dies.
    m_importer.reset();
    ASSERT_TRUE(thread); // still running: it must not have been destroyed

    gate.release.release();
    // It deletes itself once its call has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, WAIT_MS));
    // File 0 was written before the hold. The cancel from before the release still counts, so
    // files 1 and 2 add nothing.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(SessionImport, ResolvesWithTheDjsCumparsitaSetting)
{
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing);
        m_config.traditional.cumparsita_as_closing = closing;
        const QString file = song("cumparsita.mp3", "La Cumparsita", "Juan D'Arienzo");
        // The same importer rebuilds when the settings change.
        EXPECT_EQ(import(plan({file})), std::make_pair(1, 0));
        // The store gives "La Cumparsita" as a tango; with the setting on it gets a genre of its
        // own.
        EXPECT_EQ(rows().back().genre, closing ? u("cumparsita") : u("tango"));
    }
}

TEST_F(SessionImport, UsesTheLearnedRecordingsButNeverWritesTheLearningStores)
{
    const QString data = path("data");
    {
        // The live resolver learns a recording the shipped store lacks, as on a real evening.
        MetadataResolver resolver(m_config);
        resolver.set_source_dir(path("source"));
        resolver.load();
        // Neither this title nor a recording of it is in the fixture's lists and store, so the
        // resolver has something new to learn; the orchestra is a known one.
        resolver.resolve({u("T- Gallo ciego - Osvaldo Pugliese - - 1959"), {}, {}});
        ASSERT_EQ(resolver.learned_db()->count(), 1);
    }
    // Taken after the resolver's block has ended, so its own writes are already in the files.
    const QStringList files_before = QDir(data).entryList(QDir::Files, QDir::Name);
    std::map<QString, QByteArray> bytes;
    for (const QString& name : files_before)
        bytes[name] = read_bytes(data + u'/' + name);
    // Both stores must be there, or the byte comparison below could pass without having covered
    // them.
    ASSERT_TRUE(bytes.count(u("learned_recordings.db")));
    ASSERT_TRUE(bytes.count(u("user.db")));

    const QString learned = song("gallo.mp3", "Gallo ciego", "Osvaldo Pugliese");
    // A trusted name the live resolver would learn from.
    const QString trusted = song("nueve.mp3", "T- Nueve de julio - Juan D'Arienzo - - 1935", "");
    EXPECT_EQ(import(plan({learned, trusted})), std::make_pair(2, 0));
    ASSERT_EQ(rows().size(), 2u);
    // An id from `LEARNED_ID_OFFSET` upwards shows that the match came from the learned recordings
    // and not from `ROWS`.
    EXPECT_GE(rows().front().record_id.value_or(0), metadata::LEARNED_ID_OFFSET);
    EXPECT_EQ(rows().back().title, u("Nueve de julio"));

    // The importer is destroyed before the comparison, so changes made while it closes its files
    // would be caught too.
    m_importer.reset();
    // The list of names must match as well, since a new file beside the stores would escape the
    // comparison by content.
    EXPECT_EQ(QDir(data).entryList(QDir::Files, QDir::Name), files_before);
    for (const auto& [name, content] : bytes) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(read_bytes(data + u'/' + name), content);
    }
    // Still just "Gallo ciego": the trusted name was resolved for its row but not learned.
    EXPECT_EQ(metadata::LearnedDB(data + u("/learned_recordings.db")).count(), 1);
}

TEST_F(SessionImport, AStoreThatCannotBeLoadedFailsTheImport)
{
    // Has to be set before the first call of `importer()`, which builds the importer from
    // `m_config`.
    m_config.database.path = path("no-such-store.db");
    QSignalSpy failed(&importer(), &SessionImporter::failed);
    // `start` still accepts the drop, because there is an audio file to import; the broken store
    // is reported later through `failed`, with a message and without a row written.
    ASSERT_TRUE(importer().start(plan({song("a.mp3", "Poema")})));
    ASSERT_TRUE(failed.wait(WAIT_MS));
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(importer().is_running());
    EXPECT_TRUE(rows().empty());
}

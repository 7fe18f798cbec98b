/*
 * Exercises the resolver that turns a raw title, artist and path into a resolved track, from its
 * first load through reloads, failed builds and background builds of the DJ database lookup. The
 * fixture writes a small recordings store, lexicons and an exception table to a temporary folder,
 * and make() ties a resolver to m_config. Before tracks can be resolved, load() has to succeed or
 * load_without_store() has to be called. Edits to m_config take effect at the next reload(), which
 * is how tests change settings or break and repair the store. A fake lookup stands in for a DJ
 * application's database, and a scratch home folder holds the files for tests that build real
 * lookups.
 */
#include "soravel/resolver.h"

#include "metadata/debug/trace.h"
#include "metadata/djlookup.h"
#include "metadata/error.h"
#include "metadata/learned.h"
#include "metadata/records.h"
#include "metadata/store.h"
#include "metadata/traktor/collection.h"
#include "metadata/traktor/html_export.h"
#include "metadata/userdata.h"
#include "metadata/virtualdj/database.h"
#include "soravel/dj_db_loader.h"

#include "printers.h"
#include "store_fixture.h"

#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

using namespace soravel;
using metadata::ResolutionTrace;

namespace {

// The rows are picked for their overlaps and gaps. Poema occurs under two orchestras, so its title
// alone does not settle the match, and Nada has neither sub-genre nor date. Singers are a JSON
// array and durations are minutes and seconds, so 3:05 has to come back as 185 seconds.
const StoreRow ROWS[] = {
    {1, "Poema", "Francisco Canaro", R"(["Roberto Maida"])", "tango", "Tango", "1935-10-12", 1935,
     "3:05"},
    {2, "La Cumparsita", "Juan D'Arienzo", "[]", "tango", "Tango", "1951-01-23", 1951, "3:02"},
    {3, "Desde el alma", "Francisco Canaro", "[]", "vals", "Vals", "1938-06-07", 1938, "2:58"},
    {4, "Milonga sentimental", "Francisco Canaro", "[]", "milonga", "Milonga", "1933-02-14", 1933,
     "2:41"},
    {5, "Poema", "Orquesta Típica Victor", R"(["Mario Corrales"])", "tango", "Tango", "1936-03-02",
     1936, "3:10"},
    {6, "Nada", "Carlos Di Sarli", R"(["Alberto Podestá"])", "tango", "", "", 1944, "3:01"},
};
constexpr int ROW_COUNT = int(std::size(ROWS));

QByteArray read_file(const QString& path)
{
    // A file that cannot be opened reads as empty, so before and after comparisons also work for a
    // file that does not exist yet.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An MPEG file as far as its tags go: an ID3v2.3 tag with artist and genre text frames.
QByteArray id3_file(const QByteArray& artist, const QByteArray& genre)
{
    // Appends one frame: a four-letter id, the size, two zero flag bytes and the body. ID3v2.3
    // stores a frame's size as a plain big-endian number. It counts the encoding byte along with
    // the text, hence the + 1: Tango gives 6.
    auto put_frame = [](QByteArray& out, const char* id, const QByteArray& text) {
        const quint32 n = quint32(text.size() + 1);
        out.append(id, 4);
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        out.append(2, '\0');
        out.append('\0'); // ISO-8859-1
        out.append(text);
    };
    QByteArray frames;
    put_frame(frames, "TPE1", artist);
    put_frame(frames, "TCON", genre);
    frames.append(64, '\0'); // padding
    // Unlike a frame's size, the tag's own size has seven bits to a byte. Francisco Canaro and
    // Tango make frames of 27 and 16 bytes, with the padding 107 in all, which is written as 0, 0,
    // 0, 107. The ten header bytes are not counted.
    const quint32 n = quint32(frames.size());
    // The length is given because the literal contains zero bytes, at the first of which a plain C
    // string would end.
    QByteArray file("ID3\x03\x00\x00", 6);
    file.append(char((n >> 21) & 0x7f))
        .append(char((n >> 14) & 0x7f))
        .append(char((n >> 7) & 0x7f))
        .append(char(n & 0x7f));
    file.append(frames);
    return file;
}

// A DJ application's database in a box: one answer for every track, or an error.
class FakeLookup : public metadata::DjLookup {
public:
    // An empty optional means that the track is not in the database, while an empty map is an
    // entry that says nothing. With throws set, the answer is not used.
    explicit FakeLookup(std::optional<QVariantMap> answer, bool throws = false)
        : m_answer(std::move(answer)), m_throws(throws)
    {
    }
    std::optional<QVariantMap> lookup(const QString&, const QString&) const override
    {
        // Counted before the throw, so a test can tell a lookup that failed from one that was not
        // asked.
        ++calls;
        if (m_throws)
            throw Error("collection.nml went away");
        return m_answer;
    }
    mutable int calls = 0;

private:
    std::optional<QVariantMap> m_answer;
    bool m_throws;
};

// Several fields can come from one source. The set keeps just which sources had a say, which is
// what the tests compare.
std::set<QString> sources_of(const ResolutionTrace& trace)
{
    std::set<QString> out;
    for (const auto& c : trace.typed_fields)
        out.insert(c.source);
    return out;
}

// A small recordings store, lexicons and exception table in a temporary folder, with the per-user
// folders pointed there too.
class ResolverFixture : public ::testing::Test {
protected:
    // The folders and files have to be in place before a test loads a resolver. The two variables
    // send the learned recordings, the user database and the memo into m_dir, away from the files
    // of whoever runs the tests.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", path(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", path(QStringLiteral("config")).toUtf8());
        write_store(store(), ROWS);
        const QString src = path(QStringLiteral("source"));
        QDir().mkpath(src);
        write_file(src + QStringLiteral("/title.csv"),
                   "title\nPoema\nLa Cumparsita\nDesde el alma\nMilonga sentimental\nNada\n");
        // Osvaldo Pugliese is a known orchestra without a row in the store, so the learning tests
        // can use him for a recording that is still unknown.
        write_file(src + QStringLiteral("/orchestra.csv"),
                   "orchestra\nFrancisco Canaro\nJuan D'Arienzo\nCarlos Di Sarli\n"
                   "Orquesta Típica Victor\nOsvaldo Pugliese\n");
        write_file(src + QStringLiteral("/singer.csv"),
                   "singer\nRoberto Maida\nAlberto Podestá\nMario Corrales\n");
        write_file(src + QStringLiteral("/exceptions.csv"),
                   "title;artist;action;payload\nYesterday;The Beatles;cortina;\n");
        m_config.database.path = store();
    }
    void TearDown() override
    {
        qunsetenv("SORAVEL_DATA_DIR");
        qunsetenv("SORAVEL_CONFIG_DIR");
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString store() const { return path(QStringLiteral("recordings.db")); }
    // Where learn_correction() leaves its entries. It is a different file from the exceptions.csv
    // in the source folder, although both have the same columns.
    QString memo() const { return path(QStringLiteral("data/user_exceptions.csv")); }

    // Returns a resolver that has not loaded anything yet, so that tests can look at that state
    // too. It keeps following m_config after this call, so the fixture must outlive it. The two
    // application folders exist only if a test creates them, which keeps installed DJ programs out
    // of the results.
    std::unique_ptr<MetadataResolver> make()
    {
        auto r = std::make_unique<MetadataResolver>(m_config);
        r->set_source_dir(path(QStringLiteral("source")));
        r->set_dj_app_folders({path(QStringLiteral("home")), path(QStringLiteral("appdata"))});
        return r;
    }

    // A file that the tag reader understands, carrying "Francisco Canaro" and "Tango".
    QString tagged_file(const QString& name)
    {
        const QString p = path(name);
        // The content is the same whatever the name, so poema.mp3 and poema.txt differ in nothing
        // but the extension.
        write_file(p, id3_file("Francisco Canaro", "Tango"));
        return p;
    }

    QTemporaryDir m_dir;
    Config m_config;
};

// Matches row 1 by title and artist. The artist is needed to tell it from row 5, which has the
// same title.
const RawTrack POEMA{QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"), {}};

} // namespace

// The marker goes in either case, with or without a space behind it. Clutter goes at the ends but
// stays in the middle, so _The_End_ keeps its inner underscore. Accented letters count as text,
// and input made of clutter alone gives an empty string.
TEST(CortinaText, DropsMarkerAndClutterAtBothEnds)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C- *** Interludio ***", "Interludio"},
        {"___", ""},
        {"c-   Nature sounds", "Nature sounds"},
        {"C-Ambient", "Ambient"},
        {"  --- Cortina: Queen!! ", "Cortina: Queen"},
        {"¡Ñandú!", "Ñandú"},
        {"_The_End_", "The_End"},
        {"Abc- C- x", "Abc- C- x"}, // the marker counts only in front
        {"", ""},
        // Markup characters belong to the title, whatever the display makes of them.
        {"<Intro>", "<Intro>"},
        {"&Co;", "&Co;"},
        {"C- *** <b>Tango</b> ***", "<b>Tango</b>"},
        {"-- Tom & Jerry; --", "Tom & Jerry;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clean_cortina_text(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// Before load(), asking for a track is an error, while queries for records, counts and layers give
// empty answers. A correction is ignored without an exception, and the last check shows that it
// left no file behind.
TEST_F(ResolverFixture, BeforeLoadNothingIsResolvedAndNothingBreaks)
{
    auto r = make();
    EXPECT_THROW(r->resolve(POEMA), Error);
    EXPECT_THROW(r->explain(POEMA), Error);
    EXPECT_FALSE(r->resolve_record(1));
    r->learn_correction(QStringLiteral("Poema"), {}, 1);
    EXPECT_EQ(r->record_count(), 0);
    EXPECT_TRUE(r->genre_counts().empty());
    EXPECT_EQ(r->userdata(), nullptr);
    EXPECT_EQ(r->learned_db(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(memo()));
}

TEST_F(ResolverFixture, MapsRecordingsAndCortinasToTracks)
{
    auto r = make();
    EXPECT_EQ(r->load(), ROW_COUNT);
    // Counts the genres as the store has them: tango covers rows 1, 2, 5 and 6. La Cumparsita is
    // among these, although it resolves below with a genre of its own.
    EXPECT_EQ(r->genre_counts(), (std::map<QString, int>{{QStringLiteral("milonga"), 1},
                                                         {QStringLiteral("tango"), 4},
                                                         {QStringLiteral("vals"), 1}}));
    ASSERT_NE(r->learned_db(), nullptr);
    EXPECT_EQ(r->learned_db()->path(), path(QStringLiteral("data/learned_recordings.db")));

    ResolvedTrack poema;
    poema.title = QStringLiteral("Poema");
    poema.orchestra = QStringLiteral("Francisco Canaro");
    poema.genre = QStringLiteral("tango");
    poema.sub_genre = QStringLiteral("Tango");
    poema.singers = {QStringLiteral("Roberto Maida")};
    poema.year = 1935;
    poema.date = QStringLiteral("1935-10-12");
    poema.duration_s = 185;
    poema.record_id = 1;

    // Asked for below as Di Sarli. The orchestra must come back in the store's full spelling.
    ResolvedTrack nada; // no sub-genre, no date
    nada.title = QStringLiteral("Nada");
    nada.orchestra = QStringLiteral("Carlos Di Sarli");
    nada.genre = QStringLiteral("tango");
    nada.singers = {QStringLiteral("Alberto Podestá")};
    nada.year = 1944;
    nada.duration_s = 181;
    nada.record_id = 6;

    // The store calls this row a tango. The cumparsita genre is applied while resolving and
    // depends on a setting, which a later test turns off.
    ResolvedTrack cumparsita;
    cumparsita.title = QStringLiteral("La Cumparsita");
    cumparsita.orchestra = QStringLiteral("Juan D'Arienzo");
    cumparsita.genre = QStringLiteral("cumparsita");
    cumparsita.sub_genre = QStringLiteral("Cumparsita");
    cumparsita.year = 1951;
    cumparsita.date = QStringLiteral("1951-01-23");
    cumparsita.duration_s = 182;
    cumparsita.record_id = 2;

    // Its artist is given as ___, which cleans to nothing, so the orchestra has to stay empty.
    ResolvedTrack interludio;
    interludio.title = QStringLiteral("Interludio");
    interludio.genre = QStringLiteral("cortina");
    interludio.is_cortina = true;

    // Has no marker and no match in the store. Such a track is taken for a cortina and keeps the
    // title and artist it came with.
    ResolvedTrack queen;
    queen.title = QStringLiteral("Bohemian Rhapsody");
    queen.orchestra = QStringLiteral("Queen");
    queen.genre = QStringLiteral("cortina");
    queen.is_cortina = true;

    struct Case {
        RawTrack raw;
        ResolvedTrack expected;
    };
    const Case cases[] = {
        {POEMA, poema},
        {{QStringLiteral("Nada"), QStringLiteral("Di Sarli"), {}}, nada},
        {{QStringLiteral("La Cumparsita"), QStringLiteral("Juan D'Arienzo"), {}}, cumparsita},
        {{QStringLiteral("C- *** Interludio ***"), QStringLiteral("___"), {}}, interludio},
        {{QStringLiteral("Bohemian Rhapsody"), QStringLiteral("Queen"), {}}, queen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.title.toStdString());
        const auto [track, trace] = r->explain(c.raw);
        ASSERT_TRUE(trace);
        ASSERT_TRUE(trace->result);
        EXPECT_GE(trace->elapsed_ms, 0.0);
        ResolvedTrack expected = c.expected;
        // The scores are copied into the expectation so that the comparison of whole tracks below
        // covers the other fields. A cortina skips this and must still have the default scores.
        if (!expected.is_cortina) {
            // Scores are the engine's business; the track carries the result's own.
            EXPECT_GT(track.match_score, 0.0);
            EXPECT_EQ(track.match_score, trace->result->match_score);
            EXPECT_EQ(track.margin, trace->result->margin);
            expected.match_score = track.match_score;
            expected.margin = track.margin;
        }
        EXPECT_EQ(track, expected) << metadata::trace_to_json(*trace).toStdString();
        // The short path has to give the same track as the one with a trace, and asking a second
        // time must not change the answer.
        EXPECT_EQ(r->resolve(c.raw), track);
    }
}

// A record picked by its id counts as certain, so score and margin are both 100. The installed
// lookup offers an existing file for any track, yet the path stays empty. An unknown id gives no
// result instead of an exception.
TEST_F(ResolverFixture, ResolveRecordGivesAHandPickedResultWithoutPath)
{
    auto r = make();
    r->load();
    r->set_djdb(std::make_shared<FakeLookup>(
        QVariantMap{{QStringLiteral("file_path"), tagged_file(QStringLiteral("poema.mp3"))}}));
    const auto t = r->resolve_record(5);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, QStringLiteral("Poema"));
    EXPECT_EQ(t->orchestra, QStringLiteral("Orquesta Típica Victor"));
    EXPECT_EQ(t->match_score, 100.0);
    EXPECT_EQ(t->margin, 100.0);
    EXPECT_EQ(t->record_id, 5);
    EXPECT_TRUE(t->file_path.isEmpty());
    EXPECT_FALSE(r->resolve_record(999));
}

// Each case asks for the same recording and varies where the path comes from. The entry's path
// goes before the listener's, which serves as the fallback. The sources in the trace show whether
// the entry and the file's tags were really used.
TEST_F(ResolverFixture, GathersTheDjDatabaseEntryAndTheFileTags)
{
    auto r = make();
    r->load();
    const QString mp3 = tagged_file(QStringLiteral("poema.mp3"));
    // Holds the same tags as the mp3 file, so if it were opened, tags would appear among the
    // sources.
    const QString not_audio = tagged_file(QStringLiteral("poema.txt"));
    // Has an audio file's name but cannot be read as one, so the extension alone must not be
    // enough.
    const QString folder = path(QStringLiteral("album.mp3"));
    QDir().mkpath(folder);
    const QString missing = path(QStringLiteral("gone.mp3"));
    // This file is not created. Where it ends up as the track's path, no tags can come from it.
    const QString hint = path(QStringLiteral("listener.mp3"));
    // Contradicts the store, which has this recording as a tango. A wrong genre in the DJ database
    // must not draw the match away from record 1.
    const QVariantMap vals_entry{{QStringLiteral("genre"), QStringLiteral("vals")}};
    auto with_path = [&](const QString& p) {
        QVariantMap m = vals_entry;
        m.insert(QStringLiteral("file_path"), p);
        return m;
    };

    struct Case {
        const char* name;
        std::shared_ptr<FakeLookup> lookup; // null: none installed
        QString hint;
        QString expected_path;
        std::set<QString> expected_sources;
    };
    const std::set<QString> dj{QStringLiteral("dj")};
    const std::set<QString> dj_db{QStringLiteral("dj"), QStringLiteral("djdb")};
    const std::set<QString> dj_tags{QStringLiteral("dj"), QStringLiteral("tags")};
    const std::set<QString> all{QStringLiteral("dj"), QStringLiteral("djdb"),
                                QStringLiteral("tags")};
    const Case cases[] = {
        {"no lookup, no path", nullptr, {}, {}, dj},
        {"listener path only", nullptr, mp3, mp3, dj_tags},
        {"entry path wins over the listener's", std::make_shared<FakeLookup>(with_path(mp3)), hint,
         mp3, all},
        {"entry without path falls back to the hint", std::make_shared<FakeLookup>(vals_entry), mp3,
         mp3, all},
        {"unknown track", std::make_shared<FakeLookup>(std::nullopt), {}, {}, dj},
        {"empty entry", std::make_shared<FakeLookup>(QVariantMap{}), hint, hint, dj},
        {"lookup that fails", std::make_shared<FakeLookup>(vals_entry, true), {}, {}, dj},
        // Paths from other programs' files are carried but only audio files are opened.
        {"missing file", std::make_shared<FakeLookup>(with_path(missing)), {}, missing, dj_db},
        {"not an audio file",
         std::make_shared<FakeLookup>(with_path(not_audio)),
         {},
         not_audio,
         dj_db},
        {"a folder", std::make_shared<FakeLookup>(with_path(folder)), {}, folder, dj_db},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The resolver is shared by the cases, so a null pointer is passed on as well, to take
        // away the lookup of the case before.
        r->set_djdb(c.lookup);
        RawTrack raw = POEMA;
        raw.file_path = c.hint;
        const auto [track, trace] = r->explain(raw);
        EXPECT_EQ(track.file_path, c.expected_path);
        EXPECT_EQ(sources_of(*trace), c.expected_sources);
        if (c.lookup) {
            // The lookup is asked once for each track, and one that throws is not tried again.
            EXPECT_EQ(c.lookup->calls, 1);
        }
        // Whatever the extra sources say, this track stays found.
        EXPECT_EQ(track.record_id, 1) << metadata::trace_to_json(*trace).toStdString();
    }
}

// Title, orchestra and year are spelled out behind a T- prefix, and such a result is stored in the
// learned database. The learning setting governs the user data instead, which is why userdata() is
// null here while learned_db() is not.
TEST_F(ResolverFixture, TrustedResultsAreLearnedEvenWithLearningOff)
{
    m_config.learning.enabled = false;
    auto r = make();
    r->load();
    EXPECT_EQ(r->userdata(), nullptr);
    const RawTrack gallo{QStringLiteral("T- Gallo ciego - Osvaldo Pugliese - - 1959"), {}, {}};
    const ResolvedTrack t = r->resolve(gallo);
    EXPECT_FALSE(t.is_cortina);
    ASSERT_NE(r->learned_db(), nullptr);
    EXPECT_EQ(r->learned_db()->count(), 1);
    r->resolve(gallo); // counted again, not added
    EXPECT_EQ(r->learned_db()->count(), 1);
    // The same title behind a cortina marker must not be learned as a recording.
    r->resolve({QStringLiteral("C- Gallo ciego"), {}, {}});
    EXPECT_EQ(r->learned_db()->count(), 1);

    // The next build finds it without the prefix.
    EXPECT_TRUE(r->resolve({QStringLiteral("Gallo ciego"), QStringLiteral("Osvaldo Pugliese"), {}})
                    .is_cortina);
    // Learned recordings join the search only when the pipeline is built again. Until then the
    // bare title is unknown and passes for a cortina; afterwards there are 6 + 1 records and it is
    // found.
    EXPECT_EQ(r->reload(), ROW_COUNT + 1);
    EXPECT_FALSE(r->resolve({QStringLiteral("Gallo ciego"), QStringLiteral("Osvaldo Pugliese"), {}})
                     .is_cortina);
}

// A correction is written only with learning on and for a record that exists, and it works only
// after a reload. The memo's presence and its bytes show whether a call wrote anything.
TEST_F(ResolverFixture, CorrectionsNeedLearningAndAKnownRecord)
{
    const RawTrack odd{QStringLiteral("Zamba de mi pueblo"), {}, {}};
    {
        m_config.learning.enabled = false;
        auto r = make();
        r->load();
        r->learn_correction(odd.title, odd.artist, 5);
        EXPECT_FALSE(QFileInfo::exists(memo()));
    }
    // The first resolver went out of scope with its block, so the two are not working in the same
    // data folder at once.
    m_config.learning.enabled = true;
    auto r = make();
    r->load();
    ASSERT_NE(r->userdata(), nullptr);
    // Read after load(), so that anything written while loading is not mistaken for the effect of
    // the correction.
    const QByteArray before = read_file(memo());
    r->learn_correction(odd.title, odd.artist, 999);
    EXPECT_EQ(read_file(memo()), before);

    r->learn_correction(odd.title, odd.artist, 5);
    EXPECT_NE(read_file(memo()), before);
    // Effective from the next build on.
    EXPECT_TRUE(r->resolve(odd).is_cortina);
    r->reload();
    const auto [track, trace] = r->explain(odd);
    // The memo spells the recording out, so it answers without the record's id.
    EXPECT_EQ(trace->branch, QStringLiteral("exception"));
    EXPECT_FALSE(track.is_cortina);
    EXPECT_EQ(track.title, QStringLiteral("Poema"));
    EXPECT_EQ(track.orchestra, QStringLiteral("Orquesta Típica Victor"));
}

// The settings belong to the build and are read again by reload(). The lookup is installed from
// outside and has to survive a reload untouched.
TEST_F(ResolverFixture, ReloadTakesNewSettingsAndKeepsTheLookup)
{
    auto r = make();
    r->load();
    const QString mp3 = tagged_file(QStringLiteral("poema.mp3"));
    auto lookup = std::make_shared<FakeLookup>(QVariantMap{{QStringLiteral("file_path"), mp3}});
    r->set_djdb(lookup);
    const RawTrack cumparsita{
        QStringLiteral("La Cumparsita"), QStringLiteral("Juan D'Arienzo"), {}};
    EXPECT_EQ(r->resolve(cumparsita).genre, QStringLiteral("cumparsita"));

    m_config.traditional.cumparsita_as_closing = false;
    m_config.learning.enabled = false;
    // Changing the settings does nothing by itself: the user data stays available until the
    // reload.
    ASSERT_NE(r->userdata(), nullptr);
    EXPECT_EQ(r->reload(), ROW_COUNT);
    EXPECT_EQ(r->userdata(), nullptr);
    EXPECT_EQ(r->djdb(), lookup);
    const ResolvedTrack t = r->resolve(cumparsita);
    EXPECT_EQ(t.genre, QStringLiteral("tango"));
    // Only the lookup knows this path, so it shows that the lookup is still asked after the reload
    // and not just kept.
    EXPECT_EQ(t.file_path, mp3);
}

// A rebuild that throws must leave the earlier records, the user data and the ability to take
// corrections as they were. Only a first load that fails leaves the resolver with nothing to
// answer from.
TEST_F(ResolverFixture, AFailedBuildLeavesThePipelineInService)
{
    // This file can be read but is not a database, while nope.db does not exist. The build has to
    // fail cleanly in both cases.
    write_file(path(QStringLiteral("garbage.db")), QByteArray(4096, 'x'));
    {
        // Nothing to fall back on at the first load.
        m_config.database.path = path(QStringLiteral("nope.db"));
        auto r = make();
        EXPECT_THROW(r->load(), Error);
        EXPECT_EQ(r->record_count(), 0);
        EXPECT_THROW(r->resolve(POEMA), Error);
    }
    const QString bad_paths[] = {path(QStringLiteral("nope.db")),
                                 path(QStringLiteral("garbage.db"))};
    for (const QString& bad : bad_paths) {
        SCOPED_TRACE(bad.toStdString());
        // The block above left the missing path in the settings, and the first load needs the good
        // store.
        m_config.database.path = store();
        auto r = make();
        r->load();
        // Kept for comparison: the same address and an open database after the failed reload show
        // that the user data was not closed and opened again.
        metadata::UserData* user = r->userdata();
        ASSERT_NE(user, nullptr);

        m_config.database.path = bad;
        EXPECT_THROW(r->reload(), Error);
        EXPECT_EQ(r->record_count(), ROW_COUNT);
        EXPECT_EQ(r->resolve(POEMA).record_id, 1);
        EXPECT_EQ(r->userdata(), user);
        EXPECT_TRUE(user->is_open());
        r->learn_correction(QStringLiteral("Zamba"), {}, 5);

        m_config.database.path = store();
        // The correction learned just before is an exception and not a recording, so the count is
        // still six.
        EXPECT_EQ(r->reload(), ROW_COUNT);
    }
}

// load() throws when the store is missing or unreadable, and leaves it to the caller to go on with
// load_without_store(). That reports 0 records but still answers for markers and exceptions, until
// a reload finds a good store.
TEST_F(ResolverFixture, WithoutAStoreCortinasAndExceptionsStillResolve)
{
    write_file(path(QStringLiteral("garbage.db")), QByteArray(4096, 'x'));
    const QString bad_paths[] = {path(QStringLiteral("nope.db")),
                                 path(QStringLiteral("garbage.db"))};
    for (const QString& bad : bad_paths) {
        SCOPED_TRACE(bad.toStdString());
        m_config.database.path = bad;
        auto r = make();
        EXPECT_THROW(r->load(), Error);
        EXPECT_EQ(r->load_without_store(), 0);
        EXPECT_TRUE(r->resolve(RawTrack{QStringLiteral("C-Intermission"), {}, {}}).is_cortina);
        EXPECT_TRUE(
            r->resolve(RawTrack{QStringLiteral("Yesterday"), QStringLiteral("The Beatles"), {}})
                .is_cortina);
        // A recording cannot be identified, but the event is answered rather than dropped.
        EXPECT_NO_THROW(r->resolve(POEMA));

        // Once the store is repaired, the next reload brings it back.
        m_config.database.path = store();
        EXPECT_EQ(r->reload(), ROW_COUNT);
        EXPECT_EQ(r->resolve(POEMA).record_id, 1);
    }
}

// A damaged learning file costs only its own layer, whereas a damaged store makes load() throw.
// The resolver has to name the one layer it left out, by kind and by path, and work with all the
// others.
TEST_F(ResolverFixture, DamagedLearningFilesAreLeftOutAndNamed)
{
    using Kind = metadata::SkippedLayer::Kind;
    struct Case {
        const char* file;
        Kind kind;
    };
    const Case cases[] = {
        {"learned_recordings.db", Kind::LearnedRecordings},
        {"user.db", Kind::UserDatabase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts each case with an empty data folder, so that neither the databases nor the memo
        // of the case before can affect which layers are skipped.
        QDir(path(QStringLiteral("data"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("data")));
        const QString damaged = path(QStringLiteral("data/")) + QString::fromUtf8(c.file);
        write_file(damaged, QByteArray(4096, 'x'));
        // The store has this recording as a tango in row 6, so the cortina answer below can come
        // only from the memo.
        write_file(memo(), "title;artist;action;payload\r\nNada;Carlos Di Sarli;cortina;\r\n");

        auto r = make();
        // An exception ends the test here, while a wrong count is reported and the checks go on.
        ASSERT_NO_THROW(EXPECT_EQ(r->load(), ROW_COUNT));
        ASSERT_EQ(r->skipped_layers().size(), 1u);
        EXPECT_EQ(r->skipped_layers()[0].kind, c.kind);
        EXPECT_EQ(r->skipped_layers()[0].file, damaged);
        const QString message = describe_skipped_layer(r->skipped_layers()[0]);
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(damaged)));
        // The store was loaded normally, so the message must not put the blame on it.
        EXPECT_FALSE(message.contains(QStringLiteral("recordings store")));

        // Everything else resolves: the store, the cascade and the memo.
        EXPECT_EQ(r->resolve(POEMA).record_id, 1);
        EXPECT_TRUE(
            r->resolve(RawTrack{QStringLiteral("Yesterday"), QStringLiteral("The Beatles"), {}})
                .is_cortina);
        EXPECT_TRUE(
            r->resolve(RawTrack{QStringLiteral("Nada"), QStringLiteral("Carlos Di Sarli"), {}})
                .is_cortina);

        // Once the file is moved aside, the next build has every layer again.
        QFile::remove(damaged);
        EXPECT_EQ(r->reload(), ROW_COUNT);
        EXPECT_TRUE(r->skipped_layers().empty());
    }
}

// Points the home folder and the XDG folders at a scratch folder, so that the DJ applications'
// default locations are the test's own.
class ScratchHome {
public:
    // Saves all the variables before it changes the first one. Folders have to be looked up after
    // this object is made, because a path fetched earlier still points at the real home.
    explicit ScratchHome(const QString& home) : m_home(home)
    {
        for (const char* name : NAMES)
            m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    }
    ~ScratchHome()
    {
        for (const auto& [name, value, was_set] : m_saved) {
            // The flag tells a variable that was not set from one that was set to an empty value,
            // so each goes back to the state it was in.
            if (was_set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    // Creates missing parent folders and replaces a file written before. The builder test relies
    // on the latter to turn a good database into a broken one.
    QString file(const QString& relative, const QByteArray& bytes) const
    {
        const QString p = m_home + u'/' + relative;
        QDir().mkpath(QFileInfo(p).path());
        write_file(p, bytes);
        return p;
    }

private:
    static constexpr const char* NAMES[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    QString m_home;
    // The names are stored as bare pointers. They point at string literals, which last as long as
    // the program.
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

// Casting a null pointer gives null again, so a lookup that was not built is reported as false and
// does not crash the test.
template <typename T> bool is_a(const DjLookupPtr& p)
{
    return dynamic_cast<T*>(p.get()) != nullptr;
}

// The steps build on each other: files are added to the scratch home along the way, and the same
// request gives a different lookup once a file is there. Changing their order changes the expected
// results.
TEST_F(ResolverFixture, LookupBuilderFollowsTheActiveListener)
{
    const QString home = path(QStringLiteral("home"));
    QDir().mkpath(home);
    const ScratchHome scratch(home);
    const DjAppFolders folders = DjAppFolders::system();
    // Stops the test if the home folder was not redirected, since the rest would then look at the
    // real one.
    ASSERT_EQ(folders.home, home);
    auto build = [&](const char* active, const char* source = "nml") {
        return build_dj_lookup(QString::fromLatin1(active), QString::fromLatin1(source), folders);
    };

    // No provider: nothing installed, or a listener key without one.
    EXPECT_FALSE(build("auto"));
    EXPECT_FALSE(build("none"));
    EXPECT_FALSE(build(""));

    // Traktor without a collection file answers from the imported HTML export.
    QDir().mkpath(home + QStringLiteral("/.local/share/NativeInstruments/Traktor 3"));
    QDir().mkpath(home + QStringLiteral("/Documents/Native Instruments/Traktor 3"));
    EXPECT_TRUE(is_a<metadata::TraktorLookup>(build("auto")));
    scratch.file(QStringLiteral("Documents/Native Instruments/Traktor 3/collection.nml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NML VERSION=\"19\"><COLLECTION>"
                 "<ENTRY TITLE=\"Poema\" ARTIST=\"Francisco Canaro\"><INFO GENRE=\"Vals\"/>"
                 "</ENTRY></COLLECTION></NML>");
    // The same request as before the file was written. With collection.nml in place it has to give
    // the collection lookup instead of the HTML one.
    const DjLookupPtr collection = build("auto");
    ASSERT_TRUE(is_a<metadata::TraktorCollectionLookup>(collection));
    EXPECT_EQ(collection->lookup(QStringLiteral("Poema"), {})
                  .value_or(QVariantMap{})
                  .value(QStringLiteral("genre")),
              QStringLiteral("Vals"));
    // An explicit html setting wins even though the collection file now exists.
    EXPECT_TRUE(is_a<metadata::TraktorLookup>(build("traktor", "html")));

    scratch.file(QStringLiteral(".local/share/VirtualDJ/database.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VirtualDJ_Database Version=\"8\">"
                 "<Song FilePath=\"/music/poema.mp3\"><Tags Title=\"Poema\" "
                 "Author=\"Canaro, Francisco\" Genre=\"Tango\"/></Song></VirtualDJ_Database>");
    EXPECT_TRUE(is_a<metadata::VirtualDjLookup>(build("virtualdj")));

    // A provider that cannot be built is an error, not "no provider".
    scratch.file(QStringLiteral(".local/share/VirtualDJ/database.xml"),
                 "<?xml version=\"1.0\"?><VirtualDJ_Database><Song FilePath=");
    // The XML breaks off inside a tag. The error has to reach the caller, because a null result
    // would look like a listener without a provider and would displace a lookup that works.
    EXPECT_THROW(build("virtualdj"), Error);

    // The resolver's builder works on the settings of the moment it was made.
    auto r = make();
    r->set_dj_app_folders(folders);
    m_config.listeners.active = QStringLiteral("traktor");
    m_config.listeners.traktor.metadata_source = QStringLiteral("nml");
    const DjLookupBuilder builder = r->djdb_builder();
    m_config.listeners.active = QStringLiteral("none");
    m_config.listeners.traktor.metadata_source = QStringLiteral("html");
    EXPECT_TRUE(is_a<metadata::TraktorCollectionLookup>(builder()));
    // A builder made now does see the changed settings and returns null, so the two differ only in
    // when they were made.
    EXPECT_FALSE(r->djdb_builder()());
}

// The loader reports a build through one of two signals. An error leaves the installed lookup
// alone, while a finished build replaces it, even when its result is null.
TEST_F(ResolverFixture, AFailedLookupBuildKeepsTheInstalledOne)
{
    const QString home = path(QStringLiteral("home"));
    const ScratchHome scratch(home);
    scratch.file(QStringLiteral(".local/share/VirtualDJ/database.xml"),
                 "<?xml version=\"1.0\"?><VirtualDJ_Database><Song FilePath=");
    auto r = make();
    r->set_dj_app_folders(DjAppFolders::system());
    // It knows no track at all; the test only checks that this same object stays installed.
    auto working = std::make_shared<FakeLookup>(std::nullopt);
    r->set_djdb(working);

    // Wired as the control window wires it: a build's result is installed, an error is not.
    DjDbLoader loader;
    // Connected before the spies. Qt calls receivers in the order of connection, so the lookup is
    // already installed when a wait below returns.
    QObject::connect(&loader, &DjDbLoader::loaded, [&](const DjLookupPtr& p) { r->set_djdb(p); });
    QSignalSpy loaded(&loader, &DjDbLoader::loaded);
    QSignalSpy failed(&loader, &DjDbLoader::error);
    m_config.listeners.active = QStringLiteral("virtualdj");
    loader.start(r->djdb_builder());
    // start() returns before the build is done. wait() runs an event loop for at most five seconds
    // until the signal arrives.
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(r->djdb(), working);

    // A listener without a provider leaves nothing installed.
    m_config.listeners.active = QStringLiteral("none");
    // The same loader is started again after its error, which must not keep it from finishing
    // another build.
    loader.start(r->djdb_builder());
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(r->djdb(), nullptr);
}

// Looking at how an input resolves must not teach the resolver anything: a probe of a trusted
// genre-prefix input neither adds a learned recording nor counts a known one again, and the
// evening's later lookups answer as if it had never been typed.
TEST_F(ResolverFixture, ProbeLearnsNothing)
{
    m_config.learning.enabled = true;
    auto r = make();
    r->load();
    const RawTrack gallo{QStringLiteral("T- Gallo ciego - Osvaldo Pugliese - - 1959"), {}, {}};
    r->resolve(gallo); // played tonight: learned once
    ASSERT_NE(r->learned_db(), nullptr);
    ASSERT_NE(r->userdata(), nullptr);
    ASSERT_EQ(r->learned_db()->count(), 1);

    const QStringList files = {path(QStringLiteral("data/learned_recordings.db")),
                               path(QStringLiteral("data/user.db")), memo()};
    // Counting a known recording again would leave count() at 1, so the contents of the files are
    // compared as well.
    QList<QByteArray> before;
    for (const QString& file : files) {
        // read_file() gives an empty array for a missing file, so without this check the
        // comparison below could pass with nothing to compare.
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        before.push_back(read_file(file));
    }
    const auto user_records = r->userdata()->records().size();
    const auto aliases = r->userdata()->aliases().size();

    // Neither the store nor the lexicons hold this title or orchestra, so anything learned from
    // the probe would be new.
    const RawTrack laurenz{
        QStringLiteral("M- Milonga de mis amores - Pedro Laurenz - - 1937"), {}, {}};
    struct Case {
        RawTrack raw;
        const char* branch;
    };
    const Case cases[] = {
        {gallo, "trusted_prefix"},   // known: would count once more
        {laurenz, "trusted_prefix"}, // new: would be added
        {POEMA, "general"},
        {{QStringLiteral("C-Interludio"), {}, {}}, "cortina_marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.title.toStdString());
        const auto [track, trace] = r->probe(c.raw);
        ASSERT_TRUE(trace);
        // Makes sure that each case takes the branch it is meant for. A prefix input that went
        // elsewhere would prove nothing about learning.
        EXPECT_EQ(trace->branch, QString::fromUtf8(c.branch));
        ASSERT_TRUE(trace->result);
        EXPECT_GE(trace->elapsed_ms, 0.0);
        // The same answer as the live path gives.
        EXPECT_EQ(track, to_resolved_track(*trace->result));
    }

    EXPECT_EQ(r->learned_db()->count(), 1);
    EXPECT_EQ(r->userdata()->records().size(), user_records);
    EXPECT_EQ(r->userdata()->aliases().size(), aliases);
    // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not its binary
    // content.
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_TRUE(read_file(files[i]) == before[i]) << files[i].toStdString() << " changed";

    // The next build does not know the probed recording without its prefix.
    EXPECT_EQ(r->reload(), ROW_COUNT + 1);
    // The one record above the store's six is Gallo ciego, learned by the call to resolve(). Had
    // the probe been learned too, there would be eight and this title would be found; being
    // unknown, it passes for a cortina.
    EXPECT_TRUE(
        r->resolve({QStringLiteral("Milonga de mis amores"), QStringLiteral("Pedro Laurenz"), {}})
            .is_cortina);
}

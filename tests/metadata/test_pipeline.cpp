/*
 * Builds whole pipelines from a small store and a few CSV lists, then checks what they resolve.
 * Each fixture test has its own temporary folder, which SetUp fills before a pipeline is built
 * from it. A call to resolve() returns a Resolution and, when asked, fills a trace that tells
 * which branch decided. Learned recordings and the user's memo take effect at a build and not in a
 * pipeline that already exists, so the tests for them build several times. The rounding test
 * stands apart and needs no fixture.
 */
#include "metadata/debug/trace.h"
#include "metadata/error.h"
#include "metadata/learned.h"
#include "metadata/pipeline.h"
#include "metadata/store.h"
#include "metadata/userdata.h"

#include "printers.h"
#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

using namespace soravel::metadata;

namespace {

// The tests below rely on these ids, years and genres, so a changed row means changed
// expectations. "Poema" is there twice, as 1 (1935) and 6 (1936), so that the artist or the year
// has to decide between them. The singers are JSON lists held as text, and "[]" means none.
const StoreRow ROWS[] = {
    {1, "Poema", "Francisco Canaro", R"(["Roberto Maida"])", "tango", "Tango", "1935-10-12", 1935,
     "3:05"},
    {2, "La Cumparsita", "Juan D'Arienzo", "[]", "tango", "Tango", "1951-01-23", 1951, "3:02"},
    {3, "Paciencia", "Juan D'Arienzo", R"(["Enrique Carbel"])", "tango", "Tango", "1937-10-19",
     1937, "2:50"},
    {4, "Desde el alma", "Francisco Canaro", "[]", "vals", "Vals", "1938-06-07", 1938, "2:58"},
    {5, "Milonga sentimental", "Francisco Canaro", "[]", "milonga", "Milonga", "1933-02-14", 1933,
     "2:41"},
    {6, "Poema", "Orquesta Típica Victor", R"(["Mario Corrales"])", "tango", "Tango", "1936-03-02",
     1936, "3:10"},
    {7, "Corazón de oro", "Francisco Canaro", "[]", "vals", "Vals", "1938-09-28", 1938, "2:55"},
    {8, "La vida es una milonga", "Ricardo Tanturi", R"(["Alberto Castillo"])", "milonga",
     "Milonga", "1941-05-19", 1941, "2:40"},
    {9, "Nada", "Carlos Di Sarli", R"(["Alberto Podestá"])", "tango", "Tango", "1944-05-10", 1944,
     "3:01"},
    {10, "Bahía Blanca", "Carlos Di Sarli", "[]", "tango", "Tango", "1957-10-08", 1957, "2:59"},
    {11, "Pavadita", "Juan D'Arienzo", "[]", "tango", "Tango", "1939-08-01", 1939, "2:28"},
};

// ASSERT_TRUE returns from this helper only: if the file can't be opened the test is marked as
// failed, but the caller goes on. The text is flushed when f is destroyed, so it can be read as
// soon as the call returns.
void write_text(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A small shipped data set: store, lexicons and exceptions, in a temporary folder.
class PipelineFixture : public ::testing::Test {
protected:
    // Sets the data folder before a test builds anything, so that user files are looked for under
    // m_dir.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        write_store(store(), ROWS);
        QDir().mkpath(source());
        write_text(source() + QStringLiteral("/title.csv"),
                   "title\nPoema\nLa Cumparsita\nPaciencia\nDesde el alma\nMilonga sentimental\n"
                   "Corazón de oro\nLa vida es una milonga\nNada\nBahía Blanca\nPavadita\n");
        // Osvaldo Pugliese is listed here but has no row in the store. The learning test needs
        // that: a known orchestra whose recording is not known yet.
        write_text(source() + QStringLiteral("/orchestra.csv"),
                   "orchestra\nFrancisco Canaro\nJuan D'Arienzo\nCarlos Di Sarli\n"
                   "Ricardo Tanturi\nOrquesta Típica Victor\nOsvaldo Pugliese\n");
        write_text(source() + QStringLiteral("/singer.csv"),
                   "singer\nRoberto Maida\nEnrique Carbel\nAlberto Castillo\nAlberto Podestá\n"
                   "Mario Corrales\n");
        // Both "record" rows point at an id in the store. Id 6 exists, while 999 does not, which
        // lets a test see what becomes of a row without a target.
        write_text(source() + QStringLiteral("/exceptions.csv"),
                   "title;artist;action;payload\n"
                   "Yesterday;The Beatles;cortina;\n"
                   "Poema version larga;;record;{\"id\": 6}\n"
                   "Pavadita remix;;record;{\"id\": 999}\n");
    }
    // The variable belongs to the process, so it would otherwise still name this folder in later
    // tests, after m_dir has removed it.
    void TearDown() override { qunsetenv("SORAVEL_DATA_DIR"); }

    QString store() const { return m_dir.filePath(QStringLiteral("recordings.db")); }
    QString source() const { return m_dir.filePath(QStringLiteral("source")); }
    // With an empty name this is the data folder itself, which is how one test wipes it between
    // cases.
    QString data(const QString& name) const
    {
        return m_dir.filePath(QStringLiteral("data/") + name);
    }

    // User data is off unless asked for, so a plain build() leaves the data folder alone. The
    // learned database is passed as a bare pointer, and the test that uses it declares it before
    // the pipelines so that it is destroyed after them.
    BuiltPipeline build(bool with_user_data = false, LearnedDB* learned = nullptr)
    {
        BuildOptions o;
        o.source_dir = source();
        o.with_user_data = with_user_data;
        o.learned_db = learned;
        return build_pipeline(store(), o);
    }

    // Removes the folder on destruction. GoogleTest makes a new fixture object for each test, so
    // no files pass from one test to the next.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PipelineFixture, ResolvesRealisticDjStrings)
{
    const auto built = build();
    // Refers into built, which therefore has to stay in scope as long as p is used.
    const Pipeline& p = *built.pipeline;
    EXPECT_EQ(p.record_count(), 11);

    struct Case {
        const char* title;
        const char* artist;
        qint64 record_id; // 0: a cortina
        const char* genre;
        const char* branch;
    };
    // The inputs vary what a DJ may type: missing accents, a misspelt "Paciensia", a surname
    // alone, or all fields in one string. "La Cumparsita" is stored as tango but comes back with
    // the genre cumparsita. "Pavadita remix" has an exception row for id 999, which the store
    // lacks, so it goes through the general branch and still finds 11.
    const Case cases[] = {
        {"Poema", "Francisco Canaro", 1, "tango", "general"},
        {"Poema", "Orquesta Tipica Victor", 6, "tango", "general"},
        {"Bahia Blanca", "Di Sarli", 10, "tango", "general"},
        {"Paciensia", "Juan DArienzo", 3, "tango", "general"},
        {"Francisco Canaro - Corazon de oro - 1938", "", 7, "vals", "general"},
        {"La vida es una milonga - Alberto Castillo - 1941 - 2:40", "Ricardo Tanturi", 8, "milonga",
         "general"},
        {"Nada (con Podestá)", "Carlos Di Sarli", 9, "tango", "general"},
        {"Desde el alma - 1938", "Canaro", 4, "vals", "general"},
        {"La Cumparsita", "Juan D'Arienzo", 2, "cumparsita", "general"},
        {"C-Ambient", "Nature sounds", 0, "cortina", "cortina_marker"},
        {"Poema", "C-Break", 0, "cortina", "cortina_marker"},
        {"Bohemian Rhapsody", "Queen", 0, "cortina", "general"},
        {"Yesterday", "The Beatles", 0, "cortina", "exception"},
        {"Poema version larga | alt", "", 6, "tango", "exception"},
        {"Pavadita remix", "Juan D'Arienzo", 11, "tango", "general"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.title) + " / " + tc.artist);
        ResolutionTrace trace;
        const Resolution r =
            p.resolve(QString::fromUtf8(tc.title), QString::fromUtf8(tc.artist), {}, &trace);
        EXPECT_EQ(trace.branch, QString::fromLatin1(tc.branch));
        EXPECT_EQ(r.genre, QString::fromLatin1(tc.genre));
        // A cortina must carry no record id at all, not even 0; the 0 exists only in this table.
        if (tc.record_id == 0) {
            EXPECT_TRUE(r.is_cortina);
            EXPECT_FALSE(r.record_id.has_value());
        } else {
            EXPECT_FALSE(r.is_cortina);
            // With value_or a missing id shows up as -1 in the failure message instead of
            // throwing, and the trace is printed to show how the choice was made.
            EXPECT_EQ(r.record_id.value_or(-1), tc.record_id) << trace_to_json(trace).toStdString();
        }
        // Has to be fatal, because the next line dereferences the result.
        ASSERT_TRUE(trace.result);
        EXPECT_EQ(*trace.result, r);
    }
}

TEST_F(PipelineFixture, TrustedPrefixTakesTheDjAtTheirWord)
{
    const auto built = build();
    const Pipeline& p = *built.pipeline;
    struct Case {
        const char* title;
        const char* artist;
        const char* expected_title;
        const char* expected_orchestra;
        const char* genre;
        bool needs_confirmation;
    };
    // The parts after the prefix are title, orchestra, singer and year. In the second row the
    // separate artist is not copied into the orchestra, which stays empty. The last row is typed
    // in lower case and comes back in the spelling of the lists. It is also the one row that is
    // relabelled from tango to cumparsita, and the one that asks for confirmation.
    const Case cases[] = {
        {"T- Paciencia - Juan D'Arienzo - Enrique Carbel - 1937", "", "Paciencia", "Juan D'Arienzo",
         "tango", false},
        // Title alone carries the prefix when the artist is separate.
        {"V- Desde el alma", "Francisco Canaro", "Desde el alma", "", "vals", false},
        // The raw string is tried when the title alone is not a prefix string.
        {"x", "T- Poema - Francisco Canaro", "Poema", "Francisco Canaro", "tango", false},
        {"T- la cumparsita - juan d'arienzo", "", "La Cumparsita", "Juan D'Arienzo", "cumparsita",
         true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.title);
        ResolutionTrace trace;
        const Resolution r =
            p.resolve(QString::fromUtf8(tc.title), QString::fromUtf8(tc.artist), {}, &trace);
        EXPECT_EQ(trace.branch, QStringLiteral("trusted_prefix"));
        EXPECT_TRUE(r.trusted);
        EXPECT_EQ(r.title, QString::fromUtf8(tc.expected_title));
        EXPECT_EQ(r.orchestra, QString::fromUtf8(tc.expected_orchestra));
        EXPECT_EQ(r.genre, QString::fromLatin1(tc.genre));
        EXPECT_EQ(r.needs_confirmation, tc.needs_confirmation);
        // The flag must be set for the relabelled row and clear for the other rows.
        EXPECT_EQ(trace.cumparsita_relabel, r.genre == u"cumparsita");
    }
}

TEST_F(PipelineFixture, RelabelCanBeSwitchedOff)
{
    BuildOptions o;
    o.source_dir = source();
    o.with_user_data = false;
    // The same query gives cumparsita under the default options. Here the stored tango is kept,
    // and the record found is still 2, so the option changes the label and not the match.
    o.cumparsita_as_closing = false;
    const auto built = build_pipeline(store(), o);
    const Resolution r =
        built.pipeline->resolve(QStringLiteral("La Cumparsita"), QStringLiteral("Juan D'Arienzo"));
    EXPECT_EQ(r.genre, QStringLiteral("tango"));
    EXPECT_EQ(r.record_id.value_or(-1), 2);
}

TEST_F(PipelineFixture, ExtraCandidatesJoinTheQuery)
{
    const auto built = build();
    // Two recordings of "Poema": the tags' year decides.
    std::vector<FieldCandidate> tags{
        {FieldType::Date, QStringLiteral("1936"), QStringLiteral("tags"), 100}};
    ResolutionTrace trace;
    const Resolution r = built.pipeline->resolve(QStringLiteral("Poema"), {}, tags, &trace);
    EXPECT_EQ(r.record_id.value_or(-1), 6);
    // The caller's candidates follow those read from the title, so the tag is the last entry.
    EXPECT_EQ(trace.typed_fields.back().source, QStringLiteral("tags"));
}

TEST_F(PipelineFixture, ResolutionForIdAndGenreCounts)
{
    const auto built = build();
    const Pipeline& p = *built.pipeline;
    const auto r = p.resolution_for_id(4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, QStringLiteral("Desde el alma"));
    // A lookup by id involves no competing candidates, so score and margin are both full.
    EXPECT_EQ(r->match_score, 100.0);
    EXPECT_EQ(r->margin, 100.0);
    EXPECT_FALSE(p.resolution_for_id(12345));
    const auto counts = p.genre_counts();
    // The genres are counted as stored: the seven include record 2, "La Cumparsita", which
    // resolve() would label cumparsita. The three counts add up to the 11 rows.
    EXPECT_EQ(counts.at(QStringLiteral("tango")), 7);
    EXPECT_EQ(counts.at(QStringLiteral("vals")), 2);
    EXPECT_EQ(counts.at(QStringLiteral("milonga")), 2);
}

TEST_F(PipelineFixture, LearningLayersJoinAtTheNextBuild)
{
    // A trusted result learned during one evening is matched without its prefix the next time.
    LearnedDB learned(data(QStringLiteral("learned_recordings.db")));
    {
        const auto first = build(false, &learned);
        // The empty place between the two dashes is the singer, so 1959 is still read in the place
        // of the year.
        const Resolution r = first.pipeline->resolve(
            QStringLiteral("T- Gallo ciego - Osvaldo Pugliese - - 1959"), {});
        ASSERT_TRUE(r.trusted);
        EXPECT_TRUE(learned.upsert(r));
        // The pipeline that was already built does not see the new row, even though the upsert
        // succeeded.
        EXPECT_TRUE(first.pipeline
                        ->resolve(QStringLiteral("Gallo ciego"), QStringLiteral("Osvaldo Pugliese"))
                        .is_cortina);
    }
    const auto second = build(true, &learned);
    ASSERT_TRUE(second.user_data);
    const Resolution again =
        second.pipeline->resolve(QStringLiteral("Gallo ciego"), QStringLiteral("Osvaldo Pugliese"));
    EXPECT_FALSE(again.is_cortina);
    // The store's ids run from 1 to 11, so an id this high shows that the match came from the
    // learned layer.
    EXPECT_GE(again.record_id.value_or(0), 20'000'000);
    const auto by_id = second.pipeline->resolution_for_id(*again.record_id);
    ASSERT_TRUE(by_id);
    EXPECT_EQ(by_id->title, QStringLiteral("Gallo ciego"));

    // The DJ's memo marks a track as a cortina from the next build on.
    second.user_data->record_feedback(
        QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"),
        cortina(QStringLiteral("Poema"), QStringLiteral("Francisco Canaro")),
        QStringLiteral("confirm"));
    // The memo has just been written, yet this pipeline still answers from what it loaded when it
    // was built.
    EXPECT_FALSE(
        second.pipeline->resolve(QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"))
            .is_cortina);
    // The third build works on the same user files while second is still in scope, so they are
    // closed first.
    second.user_data->close();
    const auto third = build(true, &learned);
    ResolutionTrace trace;
    EXPECT_TRUE(
        third.pipeline
            ->resolve(QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"), {}, &trace)
            .is_cortina);
    EXPECT_EQ(trace.branch, QStringLiteral("exception"));
}

TEST_F(PipelineFixture, WithoutUserDataNoUserFileIsTouched)
{
    const auto built = build(false);
    EXPECT_FALSE(built.user_data);
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("user.db"))));
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("user_exceptions.csv"))));
}

TEST_F(PipelineFixture, MissingStoreIsAnError)
{
    BuildOptions o;
    o.source_dir = source();
    o.with_user_data = false;
    // EXPECT_THROW also accepts a class derived from the one named, so this does not tell which
    // kind of error it was.
    EXPECT_THROW(build_pipeline(m_dir.filePath(QStringLiteral("nope.db")), o), soravel::Error);
}

TEST(Rounding, HalvesOfBinaryDoublesGoToTheEvenNeighbour)
{
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    // 71.25 and 0.8125 are exact in binary, so they are true ties and go to the even last digit:
    // 71.2 and 0.812. 71.2549 lies above the half and goes up to 71.3.
    const Case cases[] = {
        {71.25, 1, 71.2},   {71.35, 1, 71.3}, // 71.35 is stored just below the half
        {71.2549, 1, 71.3}, {0.8125, 3, 0.812}, {0.8135, 3, 0.814},
        {2.5, 0, 2.0},      {-71.25, 1, -71.2},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.value);
        // Compares exactly, so the result must be the same double as the literal, not merely close
        // to it.
        EXPECT_EQ(round_to(tc.value, tc.decimals), tc.expected);
    }
}

TEST_F(PipelineFixture, AUserFileThatDoesNotLoadCostsOnlyItsOwnLayer)
{
    const QByteArray header = "title;artist;action;payload\r\n";
    struct Case {
        const char* name;
        QByteArray user_db; // empty: no file yet
        QByteArray memo;
        QString memo_cortina; // a title the memo turns into a cortina
        bool user_db_skipped;
    };
    // The damaged file is 4096 bytes of "x", which has no SQLite header. The memo rows leave the
    // artist empty, and the checks below resolve their titles without one.
    const Case cases[] = {
        // The memo is a file of its own: it still counts when user.db is the file at fault.
        {"damaged user.db", QByteArray(4096, 'x'), header + "Poema;;cortina;\r\n",
         QStringLiteral("Poema"), true},
        // A spreadsheet saved the memo in Latin-1: read as such, nothing left out.
        {"latin-1 memo",
         {},
         header + "Coraz\xF3n de oro;;cortina;\r\n",
         QStringLiteral("Corazón de oro"),
         false},
        {"memo with a byte-order mark",
         {},
         "\xEF\xBB\xBF" + header + "Poema;;cortina;\r\n",
         QStringLiteral("Poema"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the damaged user.db of the first case would still be there for the next
        // ones. The folder has to be made again before writing, since QFile does not create
        // missing folders.
        QDir(data({})).removeRecursively();
        QDir().mkpath(data({}));
        if (!c.user_db.isEmpty())
            write_text(data(QStringLiteral("user.db")), c.user_db);
        write_text(data(QStringLiteral("user_exceptions.csv")), c.memo);

        // Declared outside the assertion so that the checks after it can use the result.
        BuiltPipeline built;
        ASSERT_NO_THROW(built = build(true));
        ASSERT_TRUE(built.pipeline);
        EXPECT_EQ(built.pipeline->record_count(), qsizetype(std::size(ROWS)));
        if (c.user_db_skipped) {
            EXPECT_FALSE(built.user_data);
            // Fatal, so that the entry read next is sure to exist.
            ASSERT_EQ(built.skipped.size(), 1u);
            EXPECT_EQ(built.skipped[0].kind, SkippedLayer::Kind::UserDatabase);
            EXPECT_EQ(built.skipped[0].file, data(QStringLiteral("user.db")));
        } else {
            ASSERT_TRUE(built.user_data);
            EXPECT_TRUE(built.skipped.empty());
            // Counts the single memo row; the shipped exceptions are not part of this table.
            EXPECT_EQ(built.user_data->exception_table().size(), 1);
        }
        // The store, the shipped exceptions, the memo and the engine all work.
        EXPECT_TRUE(built.pipeline->resolve(c.memo_cortina).is_cortina);
        EXPECT_TRUE(
            built.pipeline->resolve(QStringLiteral("Yesterday"), QStringLiteral("The Beatles"))
                .is_cortina);
        EXPECT_EQ(built.pipeline->resolve(QStringLiteral("Nada"), QStringLiteral("Carlos Di Sarli"))
                      .record_id,
                  9);
    }
}

TEST_F(PipelineFixture, AnUnreadableStoreIsAStoreError)
{
    write_text(m_dir.filePath(QStringLiteral("garbage.db")), QByteArray(4096, 'x'));
    BuildOptions o;
    o.source_dir = source();
    o.with_user_data = false;
    EXPECT_THROW(build_pipeline(m_dir.filePath(QStringLiteral("garbage.db")), o), StoreError);
    // Shipped data that does not read is not the store's fault.
    QFile::remove(source() + QStringLiteral("/exceptions.csv"));
    // A folder now has the name of the file, so the path exists but can't be read as a file. That
    // is a different case from a missing file.
    QDir().mkpath(source() + QStringLiteral("/exceptions.csv"));
    // EXPECT_THROW can't be used here: given the base class it would pass for a StoreError too.
    // The narrower handler comes first for the same reason, and the last one is empty because
    // reaching it is the expected outcome.
    try {
        build_pipeline(store(), o);
        ADD_FAILURE() << "a folder in place of exceptions.csv was read";
    } catch (const StoreError&) {
        ADD_FAILURE() << "blamed on the store";
    } catch (const soravel::Error&) {
    }
}

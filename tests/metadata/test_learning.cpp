/*
 * Exercises two SQLite stores of tango recordings, LearnedDB and UserData, and the CSV memo that
 * UserData keeps beside its database. The tests act through the public methods, then read the
 * database over a second connection and the memo as raw bytes, so they check what reached the disk
 * and not just what an object reports. A key built from title, orchestra and year decides whether
 * a recording is new or a repeat that raises the hits of its row. Both fixtures give each test its
 * own temporary folder, and the later tests carry rows from one database to another by export and
 * import.
 */
#include "metadata/error.h"
#include "metadata/learned.h"
#include "metadata/lexicon.h"
#include "metadata/userdata.h"

#include "printers.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected bytes fails in both cases instead of throwing.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first column of the first row of a query on a file, as text ("" for none or null).
QString scalar(const QString& db_path, const std::string& sql)
{
    // Each call opens its own read-only connection, so it can run while the store under test is
    // still open and sees just what that store has committed. A missing file throws here and is
    // not created.
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, sql);
    if (!query.executeStep() || query.getColumn(0).isNull())
        return {};
    // SQLite converts the value to text itself: a REAL of 1 comes back as "1.0" and an INTEGER of
    // 2 as "2", which is why the tests compare confidences with strings such as "1.0".
    return QString::fromStdString(query.getColumn(0).getString());
}

// The table name is spliced into the SQL because SQLite cannot bind identifiers; callers pass
// literals. A missing table throws, so a result of 0 also shows that the table exists.
qint64 rows(const QString& db_path, const std::string& table)
{
    return scalar(db_path, "SELECT COUNT(*) FROM " + table).toLongLong();
}

// Creates the file if needed, but not its folder, which must exist already. One call may hold
// several statements separated by semicolons.
void exec(const QString& db_path, const std::string& sql)
{
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

// Checks the shape only: whole seconds and a literal +00:00 offset. A "Z" suffix or fractional
// seconds fail, while an impossible month such as 13 would pass.
bool is_timestamp(const QString& text)
{
    static const QRegularExpression re(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00$"_s);
    return re.match(text).hasMatch();
}

// The defaults carry a date but no year, and tests depend on that: LearnedDB derives 1942 from the
// date for its key, while UserData leaves the year part of the key empty.
Resolution trusted(const QString& title = u"Título"_s,
                   const QString& orchestra = u"Orquesta Ejemplo"_s,
                   std::optional<int> year = std::nullopt, const QString& date = u"1942-05-12"_s)
{
    Resolution r;
    r.title = title;
    r.orchestra = orchestra;
    r.singers = {u"José Modelo"_s};
    r.genre = u"tango"_s;
    r.sub_genre = u"Tango"_s;
    r.date = date;
    r.year = year;
    r.trusted = true;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared forms

TEST(LearningForms, NaturalKeyAndTimestamp)
{
    // Case and accents are folded and the double space shrinks to one, so spellings that differ
    // only in these ways share a key.
    EXPECT_EQ(natural_key(u"Título"_s, u"Orquesta  EJEMPLO"_s, 1942),
              u"titulo|orquesta ejemplo|1942"_s);
    // Missing parts stay as empty fields with both separators in place, so an orchestra can never
    // slide into the position of the year. A year of 0 counts as missing, as the next check shows.
    EXPECT_EQ(natural_key(u"Título"_s, {}, std::nullopt), u"titulo||"_s);
    EXPECT_EQ(natural_key(u"Título"_s, u"Orquesta"_s, 0), u"titulo|orquesta|"_s);

    // The zone is 3600 seconds ahead of UTC, so 22:15:07.450 becomes 21:15:07; the milliseconds
    // are dropped, not rounded into the seconds.
    const QDateTime local(QDate(2026, 3, 1), QTime(22, 15, 7, 450), QTimeZone(3600));
    EXPECT_EQ(learning_timestamp(local), u"2026-03-01T21:15:07+00:00"_s);
    EXPECT_TRUE(is_timestamp(learning_timestamp()));
}

// ---------------------------------------------------------------------------------------------
// Learned recordings

class LearnedDBTest : public ::testing::Test {
protected:
    // Must stay declared before the path, because members are initialised in declaration order and
    // the path is built from this folder. The folder and its contents go away with the fixture.
    QTemporaryDir dir;
    // A folder that does not exist yet: opening must create it.
    QString path = dir.filePath(u"data/soravel/learned_recordings.db"_s);
};

TEST_F(LearnedDBTest, SameTrustedResultIsCountedNotDuplicated)
{
    LearnedDB db(path);
    EXPECT_TRUE(db.upsert(trusted()));
    // The return value tells a new row (true) from a repeat (false). Both spellings reduce to
    // titulo|orquesta ejemplo|1942, so this call raises hits from 1 to 2 and adds no row.
    EXPECT_FALSE(db.upsert(trusted(u"TITULO"_s, u"orquesta ejemplo"_s)));
    EXPECT_EQ(db.count(), 1);
    EXPECT_EQ(scalar(path, "SELECT hits FROM learned_recordings"), u"2"_s);
    // The first spelling is kept.
    EXPECT_EQ(scalar(path, "SELECT title FROM learned_recordings"), u"Título"_s);
    EXPECT_EQ(scalar(path, "SELECT source FROM learned_recordings"), u"trusted_prefix"_s);
    EXPECT_TRUE(is_timestamp(scalar(path, "SELECT created FROM learned_recordings")));
    EXPECT_TRUE(is_timestamp(scalar(path, "SELECT updated FROM learned_recordings")));
}

TEST_F(LearnedDBTest, YearComesFromTheResultElseFromTheDate)
{
    // A non-zero year in the result wins; otherwise the year is taken from the start of the date,
    // so "1942-05-12" gives 1942, while "194" and "s/f." give none. The key and the year column
    // must agree. An empty stored_year covers a NULL column, which scalar() returns as empty text.
    const struct Case {
        const char* name;
        std::optional<int> year;
        QString date;
        QString key;
        QString stored_year;
    } cases[] = {
        {"date only", std::nullopt, u"1942-05-12"_s, u"titulo|orquesta ejemplo|1942"_s, u"1942"_s},
        {"year wins over date", 1941, u"1942-05-12"_s, u"titulo|orquesta ejemplo|1941"_s,
         u"1941"_s},
        {"year zero falls back", 0, u"1943"_s, u"titulo|orquesta ejemplo|1943"_s, u"1943"_s},
        {"short date", std::nullopt, u"194"_s, u"titulo|orquesta ejemplo|"_s, {}},
        {"date without a year", std::nullopt, u"s/f."_s, u"titulo|orquesta ejemplo|"_s, {}},
        {"no date", std::nullopt, {}, u"titulo|orquesta ejemplo|"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty store. The last three cases share the key titulo|orquesta
        // ejemplo|, so without the removal the second of them would count as a repeat, upsert
        // would return false and the assertion would stop the test.
        QFile::remove(path);
        LearnedDB db(path);
        ASSERT_TRUE(db.upsert(trusted(u"Título"_s, u"Orquesta Ejemplo"_s, c.year, c.date)));
        db.close();
        EXPECT_EQ(scalar(path, "SELECT nat_key FROM learned_recordings"), c.key);
        EXPECT_EQ(scalar(path, "SELECT year FROM learned_recordings"), c.stored_year);
    }
}

TEST_F(LearnedDBTest, RecordsRoundTripWithOffsetIds)
{
    LearnedDB db(path);
    Resolution first = trusted();
    first.singers = {u"José Modelo"_s, u"Ángel Ejemplo"_s};
    first.duration_s = 171;
    ASSERT_TRUE(db.upsert(first));
    // A record with no orchestra, no date and, after the next line, no singers, to check that
    // absent values come back empty and not as placeholder text.
    Resolution second = trusted(u"Otro tango"_s, {}, 1950, {});
    second.singers.clear();
    ASSERT_TRUE(db.upsert(second));

    // Names beyond ASCII are written as they are.
    EXPECT_EQ(scalar(path, "SELECT singers FROM learned_recordings WHERE id = 1"),
              u"[\"José Modelo\",\"Ángel Ejemplo\"]"_s);

    const std::vector<Record> records = db.records();
    ASSERT_EQ(records.size(), 2u);
    // Records are handed out with the row id plus 20'000'000, whereas UserData adds 10'000'000, so
    // equal row ids in the two stores give different record ids.
    EXPECT_EQ(records[0].id, 20'000'001);
    EXPECT_EQ(records[0].title, u"Título"_s);
    EXPECT_EQ(records[0].singers, QStringList({u"José Modelo"_s, u"Ángel Ejemplo"_s}));
    // The resolution had no year; 1942 was derived from its date when the row was stored.
    EXPECT_EQ(records[0].year, 1942);
    EXPECT_EQ(records[0].date, u"1942-05-12"_s);
    EXPECT_EQ(records[0].duration_s, 171);
    EXPECT_EQ(records[0].genre, u"tango"_s);
    EXPECT_EQ(records[0].sub_genre, u"Tango"_s);
    EXPECT_EQ(records[0].title_norm, u"titulo"_s);
    // The normalised singers are one string, with the names folded and joined by a space in their
    // stored order.
    EXPECT_EQ(records[0].singers_norm, u"jose modelo angel ejemplo"_s);
    EXPECT_EQ(records[1].id, 20'000'002);
    EXPECT_TRUE(records[1].singers.isEmpty());
    EXPECT_EQ(records[1].duration_s, std::nullopt);
    EXPECT_TRUE(records[1].orchestra.isEmpty());

    // Null and malformed cells of a hand-edited store read as empty.
    db.close();
    // The ids here are the plain row ids of the table, without the offset that records() adds. The
    // text '{bad' is not valid JSON, and one such cell must not make the whole read fail.
    exec(path, "UPDATE learned_recordings SET singers = NULL, orchestra = NULL WHERE id = 1;"
               "UPDATE learned_recordings SET singers = '{bad' WHERE id = 2;");
    LearnedDB reopened(path);
    const std::vector<Record> again = reopened.records();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].singers.isEmpty());
    EXPECT_TRUE(again[0].orchestra.isEmpty());
    EXPECT_TRUE(again[1].singers.isEmpty());
}

TEST_F(LearnedDBTest, OpeningFailuresAndClosedStoreAreErrors)
{
    QFile junk(dir.filePath(u"junk.db"_s));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // SQLite accepts such a file on opening and reports it only when it first reads the content,
    // so the constructor has to touch the database for the error to appear here and not in a later
    // call.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_THROW(LearnedDB(junk.fileName()), soravel::Error);

    LearnedDB db(path);
    db.close();
    db.close(); // harmless twice
    EXPECT_FALSE(db.is_open());
    // A closed store has to throw on reads as well as writes; an empty list or a count of 0 would
    // look like a store without recordings.
    EXPECT_THROW(db.upsert(trusted()), soravel::Error);
    EXPECT_THROW(db.records(), soravel::Error);
    EXPECT_THROW(db.count(), soravel::Error);
}

// ---------------------------------------------------------------------------------------------
// User data

class UserDataTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it. The database and the memo lie in
    // two different subfolders, neither of which exists yet, so opening has to create both.
    QTemporaryDir dir;
    QString db_path = dir.filePath(u"user/user.db"_s);
    QString memo_path = dir.filePath(u"memo/user_exceptions.csv"_s);

    QString other(const QString& name) const { return dir.filePath(name); }

    // A shared file in the user-database layout, filled with raw rows by `sql`.
    QString shared_file(const QString& name, const std::string& sql)
    {
        const QString path = other(name);
        // Opening and closing a UserData once creates the real tables, so the raw SQL works on the
        // current layout and not on a copy of it kept in the tests. The CSV path merely gives this
        // throwaway store a memo of its own.
        UserData(path, other(name + u".csv"_s)).close();
        exec(path, sql);
        return path;
    }
};

TEST_F(UserDataTest, NewMemoHoldsOnlyTheHeaderAndFeedbackAppendsOneRow)
{
    UserData user(db_path, memo_path);
    // The memo uses semicolons and CRLF line ends, and the header is written on opening, before
    // there is any feedback. The header does not count as an entry of the exception table.
    EXPECT_EQ(read_file(memo_path), QByteArray("title;artist;action;payload\r\n"));
    EXPECT_EQ(user.exceptions_path(), memo_path);
    EXPECT_EQ(user.exception_table().size(), 0);

    Resolution res = trusted(u"Título"_s, u"Orquesta Ejemplo"_s, 1942);
    res.record_id = 42;
    user.record_feedback(u"Titulo; con punto y coma"_s, u"Orq. Ejemplo"_s, res);
    // Fields are quoted only where needed: the title because it contains the separator, the
    // payload because it contains quotes, which are doubled. The artist stays bare. The record id
    // 42 does not appear in the payload.
    EXPECT_EQ(read_file(memo_path),
              "title;artist;action;payload\r\n"
              "\"Titulo; con punto y coma\";Orq. Ejemplo;record;"
              "\"{\"\"title\"\":\"\"Título\"\",\"\"orchestra\"\":\"\"Orquesta Ejemplo\"\","
              "\"\"singers\"\":[\"\"José Modelo\"\"],\"\"genre\"\":\"\"tango\"\","
              "\"\"sub_genre\"\":\"\"Tango\"\",\"\"date\"\":\"\"1942-05-12\"\","
              "\"\"year\"\":1942}\"\r\n"_ba);

    // The memo keys like the lookup of the exception table.
    const auto entry =
        user.exception_table().lookup(u"titulo; con punto y coma"_s, u"Orq Ejemplo"_s);
    // The lookup differs from the stored row in case and in the full stop of "Orq.", so finding
    // the entry shows that both sides are normalised before they are compared.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->action, u"record"_s);
    EXPECT_EQ(json_text(entry->payload.at("title")), u"Título"_s);
    EXPECT_EQ(json_integer(entry->payload.at("year")), 1942);

    // Reopening never rewrites the memo.
    const QByteArray before = read_file(memo_path);
    user.close();
    // Opens and closes at once; the memo already exists, so opening must neither add a second
    // header nor touch the rows.
    UserData(db_path, memo_path).close();
    EXPECT_EQ(read_file(memo_path), before);
}

TEST_F(UserDataTest, MemoDamagedByHandKeepsRowsApart)
{
    UserData user(db_path, memo_path);
    QFile memo(memo_path);
    ASSERT_TRUE(memo.open(QIODevice::Append));
    // Without a line end here, a plain append would join the next row to this one and spoil both.
    memo.write("Hand;written;cortina;"); // no line end
    memo.close();
    user.record_feedback(u"Break"_s, {}, cortina(u"Break"_s));
    // The missing CRLF is supplied before the new row, and the row written by hand is left as it
    // was.
    EXPECT_EQ(read_file(memo_path),
              "title;artist;action;payload\r\nHand;written;cortina;\r\nBreak;;cortina;\r\n"_ba);

    // The memo vanishes while the store is open. The next feedback has to create it again with its
    // header, so the store cannot rely on what it found when it was opened.
    QFile::remove(memo_path);
    user.record_feedback(u"Break"_s, {}, cortina(u"Break"_s));
    EXPECT_EQ(read_file(memo_path), "title;artist;action;payload\r\nBreak;;cortina;\r\n"_ba);
}

TEST_F(UserDataTest, AMemoThatIsNotAFileNeitherBlocksNorSwallowsFeedback)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    // Opening a FIFO for reading blocks until a writer arrives, and reading /dev/zero never
    // reaches an end, so code that simply opened and read the memo would hang the test here and
    // not fail it.
    const Case cases[] = {
        {"a FIFO nobody reads",
         [](const QString& path) {
             // An assertion that fails inside the lambda leaves only the lambda, not the test; the
             // loop would then go on without the special file. ASSERT macros also require a
             // function that returns void.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"a link to an endless device",
         [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString memo = folder.filePath(u"user_exceptions.csv"_s);
        c.make(memo);
        // Construction has to succeed with such a memo in place; the errors are expected only once
        // the memo is read or written.
        UserData user(folder.filePath(u"user.db"_s), memo);
        EXPECT_THROW(user.exception_table(), soravel::Error);
        EXPECT_THROW(user.record_feedback(u"Break"_s, {}, cortina(u"Break"_s)), soravel::Error);
        // The special file must not have been replaced by a regular one. For the link, isFile()
        // looks at the target, which is a device and therefore not a file either.
        EXPECT_FALSE(QFileInfo(memo).isFile());
    }
}

TEST_F(UserDataTest, AliasesAreNormalizedCountedAndKeepTheirCanonicalName)
{
    UserData user(db_path, memo_path);
    // The calls run in order against one store, so the expectations after the loop describe their
    // combined effect and depend on this order.
    const struct Case {
        const char* name;
        QString kind, alias, canonical;
        double confidence;
    } calls[] = {
        {"stored", u"orchestra"_s, u"Karlos  Di-Sarly"_s, u"Carlos Di Sarli"_s, 0.5},
        {"same alias again, other spelling", u"orchestra"_s, u"KARLOS DI SARLY"_s,
         u"Someone Else"_s, 1.0},
        {"lower confidence later", u"orchestra"_s, u"karlos di sarly"_s, u"Carlos Di Sarli"_s, 0.2},
        {"equal to canonical", u"orchestra"_s, u"CARLOS DI SÁRLI"_s, u"Carlos Di Sarli"_s, 1.0},
        {"empty alias", u"title"_s, u" ?! "_s, u"Canción"_s, 1.0},
        {"same alias, other kind", u"singer"_s, u"Karlos Di Sarly"_s, u"Carlos Di Sarli"_s, 1.0},
    };
    for (const Case& c : calls) {
        SCOPED_TRACE(c.name);
        user.add_alias(c.kind, c.alias, c.canonical, u"user"_s, c.confidence);
    }
    // The first three spellings all normalise to "karlos di sarly" and share one row with the
    // first canonical name. "CARLOS DI SÁRLI" equals its canonical name once normalised and " ?! "
    // leaves nothing, so neither is stored. The kind is part of the identity, hence the separate
    // singer row.
    EXPECT_EQ(user.aliases(), (std::vector<LearnedAlias>{
                                  {u"orchestra"_s, u"karlos di sarly"_s, u"Carlos Di Sarli"_s},
                                  {u"singer"_s, u"karlos di sarly"_s, u"Carlos Di Sarli"_s},
                              }));
    EXPECT_EQ(scalar(db_path, "SELECT hits FROM aliases WHERE kind = 'orchestra'"), u"3"_s);
    // The highest confidence seen is kept: of 0.5, 1.0 and 0.2 it is 1.0, although the lowest came
    // last.
    EXPECT_EQ(scalar(db_path, "SELECT confidence FROM aliases WHERE kind = 'orchestra'"), u"1.0"_s);
    EXPECT_EQ(scalar(db_path, "SELECT source FROM aliases WHERE kind = 'orchestra'"), u"user"_s);
}

TEST_F(UserDataTest, AliasTwiceWithRisingConfidence)
{
    UserData user(db_path, memo_path);
    user.add_alias(u"title"_s, u"Pensalo vien"_s, u"Pensalo bien"_s, u"user"_s, 0.5);
    user.add_alias(u"title"_s, u"Pensalo vien"_s, u"Pensalo bien"_s, u"user"_s, 1.0);
    // Two calls leave one row with 1 + 1 = 2 hits, and its confidence is the larger of 0.5 and
    // 1.0, not the first value or an average.
    EXPECT_EQ(scalar(db_path, "SELECT hits FROM aliases"), u"2"_s);
    EXPECT_EQ(scalar(db_path, "SELECT confidence FROM aliases"), u"1.0"_s);
}

TEST_F(UserDataTest, AugmentedLexiconSnapsAliasToCanonicalName)
{
    UserData user(db_path, memo_path);
    user.add_alias(u"orchestra"_s, u"Karlos Di Sarly"_s, u"Carlos Di Sarli"_s);
    user.add_alias(u"genre"_s, u"tangó"_s, u"Tango"_s); // no lexicon of that kind
    std::map<QString, Lexicon> lexicons;
    lexicons.emplace(u"orchestra"_s, Lexicon({u"Carlos Di Sarli"_s, u"Juan D'Arienzo"_s}));
    lexicons.emplace(u"title"_s, Lexicon({u"Tango"_s}));

    user.augment_lexicons(lexicons);
    // The genre alias has no lexicon to go to and is passed over; augmenting must not add a third
    // entry to the map.
    EXPECT_EQ(lexicons.size(), 2u);
    // The alias gives the full score of 100, like an exact match, and returns the canonical
    // spelling, not the alias.
    EXPECT_EQ(lexicons.at(u"orchestra"_s).snap(u"karlos di sarly"_s),
              (LexiconMatch{u"Carlos Di Sarli"_s, 100.0}));
    EXPECT_EQ(lexicons.at(u"title"_s).size(), 1);
}

TEST_F(UserDataTest, UserRecordsKeyOnTheResultsOwnYearAndRoundTrip)
{
    UserData user(db_path, memo_path);
    Resolution res = trusted(); // date 1942-05-12, no year
    res.duration_s = 160;
    user.upsert_record(res, u"user"_s, 0.4);
    Resolution again = res;
    // The genre is not part of the key, so this is a repeat of the same recording and the changed
    // genre is not stored.
    again.genre = u"vals"_s;
    user.upsert_record(again, u"user"_s, 0.9);
    user.upsert_record(trusted(u"Otro"_s, u"Orquesta"_s, 1950, {}));

    // The year part is empty although the date says 1942: unlike LearnedDB, this store uses just
    // the year field of the result. The hits become 1 + 1 = 2 and the confidence the larger of 0.4
    // and 0.9.
    EXPECT_EQ(scalar(db_path, "SELECT nat_key FROM user_records WHERE id = 1"),
              u"titulo|orquesta ejemplo|"_s);
    EXPECT_EQ(scalar(db_path, "SELECT hits FROM user_records WHERE id = 1"), u"2"_s);
    EXPECT_EQ(scalar(db_path, "SELECT confidence FROM user_records WHERE id = 1"), u"0.9"_s);

    const std::vector<Record> records = user.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 10'000'001);
    EXPECT_EQ(records[0].genre, u"tango"_s); // the first spelling stays
    EXPECT_EQ(records[0].year, std::nullopt);
    EXPECT_EQ(records[0].date, u"1942-05-12"_s);
    EXPECT_EQ(records[0].duration_s, 160);
    EXPECT_EQ(records[0].singers, QStringList{u"José Modelo"_s});
    EXPECT_EQ(records[0].orch_norm, u"orquesta ejemplo"_s);
    EXPECT_EQ(records[1].id, 10'000'002);
    EXPECT_EQ(records[1].year, 1950);
}

TEST_F(UserDataTest, FeedbackWritesMemoAndLogAndEnrichesOnlyConfirmedRecordings)
{
    Resolution known = trusted(u"Título"_s, u"Orquesta Ejemplo"_s, 1942);
    known.record_id = 42;
    Resolution corrected = trusted(u"Título"_s, u"Orquesta Ejemplo"_s, 1942);
    corrected.corrections = {{u"orchestra"_s, u"Orqesta Ejenplo"_s, u"Orquesta Ejemplo"_s, 91.0},
                             {u"title"_s, u"título"_s, u"Título"_s, 100.0}};
    corrected.needs_confirmation = true;
    Resolution pause = cortina(u"Break"_s, u"DJ"_s);
    pause.corrections = corrected.corrections; // never learned from a cortina

    // Aliases and records are stored for "confirm" and "edit", but not for "skip" or for a
    // cortina. A result that already has a record id adds no record of its own. The memo action
    // follows the kind of result and not the user's action, which goes into the log.
    const struct Case {
        const char* name;
        Resolution res;
        QString action;
        QString memo_action;
        QString log_payload;
        int aliases; // the title correction differs only in case: not an alias
        int records;
    } cases[] = {
        {"confirm on a known record", known, u"confirm"_s, u"record"_s,
         u"{\"record_id\":42,\"cortina\":false}"_s, 0, 0},
        {"confirm with corrections", corrected, u"confirm"_s, u"record"_s,
         u"{\"record_id\":null,\"cortina\":false}"_s, 1, 1},
        {"edit", corrected, u"edit"_s, u"record"_s, u"{\"record_id\":null,\"cortina\":false}"_s, 1,
         1},
        {"other action", corrected, u"skip"_s, u"record"_s,
         u"{\"record_id\":null,\"cortina\":false}"_s, 0, 0},
        {"cortina", pause, u"confirm"_s, u"cortina"_s, u"{\"record_id\":null,\"cortina\":true}"_s,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files must go, or the aliases, records and log rows of earlier cases would add to
        // the counts checked below. The store of the previous case is closed by then.
        QFile::remove(db_path);
        QFile::remove(memo_path);
        UserData user(db_path, memo_path);
        user.record_feedback(u"Raw title"_s, u"Raw artist"_s, c.res, c.action);

        // The memo is written whatever the action, so even "skip" leaves an entry that the lookup
        // finds under the raw title and artist.
        const auto entry = user.exception_table().lookup(u"Raw title"_s, u"Raw artist"_s);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->action, c.memo_action);
        // A cortina entry has no payload, while a record entry carries the resolved fields.
        EXPECT_EQ(entry->payload.empty(), c.res.is_cortina);
        EXPECT_EQ(int(user.aliases().size()), c.aliases);
        EXPECT_EQ(int(user.records().size()), c.records);
        user.close();

        ASSERT_EQ(rows(db_path, "feedback_log"), 1);
        EXPECT_EQ(scalar(db_path, "SELECT action FROM feedback_log"), c.action);
        EXPECT_EQ(scalar(db_path, "SELECT payload FROM feedback_log"), c.log_payload);
        EXPECT_EQ(scalar(db_path, "SELECT raw_artist FROM feedback_log"), u"Raw artist"_s);
        EXPECT_TRUE(is_timestamp(scalar(db_path, "SELECT ts FROM feedback_log")));
    }
}

TEST_F(UserDataTest, ExportFiltersAndImportSumsHits)
{
    UserData mine(db_path, memo_path);
    mine.add_alias(u"orchestra"_s, u"Karlos Di Sarly"_s, u"Carlos Di Sarli"_s, u"user"_s, 0.6);
    mine.add_alias(u"orchestra"_s, u"Karlos Di Sarly"_s, u"Carlos Di Sarli"_s, u"user"_s, 0.6);
    mine.add_alias(u"title"_s, u"Pensalo vien"_s, u"Pensalo bien"_s); // seen once
    mine.add_alias(u"singer"_s, u"Alverto Podesta"_s, u"Alberto Podestá"_s, u"user"_s, 0.1);
    mine.add_alias(u"singer"_s, u"Alverto Podesta"_s, u"Alberto Podestá"_s, u"user"_s, 0.1);
    mine.upsert_record(trusted(u"Título"_s, u"Orquesta Ejemplo"_s, 1942), u"user"_s, 0.8);
    mine.upsert_record(trusted(u"Título"_s, u"Orquesta Ejemplo"_s, 1942), u"user"_s, 0.8);
    mine.upsert_record(trusted(u"Once"_s, u"Orquesta"_s, 1950)); // seen once
    mine.record_feedback(u"x"_s, u"y"_s, cortina());

    // The folder "out" does not exist yet, so the export has to create it.
    const QString shared = other(u"out/shared.db"_s);
    // The limits are a confidence of at least 0.5 and at least 2 hits. The orchestra alias (0.6, 2
    // hits) and the record "Título" (0.8, 2 hits) pass. The rows seen once fail on hits and the
    // singer alias fails on its confidence of 0.1, which leaves 1 alias + 1 record = 2.
    EXPECT_EQ(mine.export_to(shared, 0.5, 2), 2);
    EXPECT_EQ(rows(shared, "aliases"), 1);
    EXPECT_EQ(rows(shared, "user_records"), 1);
    // The feedback log is not exported, although the source store has a row in it.
    EXPECT_EQ(rows(shared, "feedback_log"), 0);
    EXPECT_EQ(scalar(shared, "SELECT hits FROM user_records"), u"2"_s);

    // Exporting again replaces the alias and skips the record the target already has.
    exec(shared, "UPDATE user_records SET hits = 7");
    // The result is 2 again although the record is skipped, so it counts the rows that met the
    // limits and not those newly written. The 7 set by hand would have turned back into 2 if the
    // record had been overwritten.
    EXPECT_EQ(mine.export_to(shared, 0.5, 2), 2);
    EXPECT_EQ(rows(shared, "aliases"), 1);
    EXPECT_EQ(scalar(shared, "SELECT hits FROM user_records"), u"7"_s);
    // Puts the exported count back, because the sums expected after the import are built on 2
    // hits.
    exec(shared, "UPDATE user_records SET hits = 2");

    // Another DJ knows one of the aliases (another canonical spelling) and the record.
    UserData theirs(other(u"theirs.db"_s), other(u"theirs.csv"_s));
    theirs.add_alias(u"orchestra"_s, u"karlos di sarly"_s, u"Carlos di Sarli"_s, u"user"_s, 0.3);
    theirs.upsert_record(trusted(u"TITULO"_s, u"Orquesta ejemplo"_s, 1942), u"user"_s, 0.9);
    EXPECT_EQ(theirs.import_(shared), 2);

    const QString t = other(u"theirs.db"_s);
    // On a clash the importing store keeps its own canonical spelling, "Carlos di Sarli", over the
    // shared "Carlos Di Sarli".
    EXPECT_EQ(theirs.aliases(), (std::vector<LearnedAlias>{
                                    {u"orchestra"_s, u"karlos di sarly"_s, u"Carlos di Sarli"_s}}));
    // Own and shared hits are added, 1 + 2 = 3, while the confidence is the larger of 0.3 and 0.6.
    // The merged row keeps its source "user".
    EXPECT_EQ(scalar(t, "SELECT hits FROM aliases"), u"3"_s);
    EXPECT_EQ(scalar(t, "SELECT confidence FROM aliases"), u"0.6"_s);
    EXPECT_EQ(scalar(t, "SELECT source FROM aliases"), u"user"_s);
    EXPECT_EQ(scalar(t, "SELECT updated FROM aliases"),
              scalar(shared, "SELECT updated FROM aliases"));
    EXPECT_EQ(rows(t, "user_records"), 1);
    EXPECT_EQ(scalar(t, "SELECT hits FROM user_records"), u"3"_s);
    // Here the store's own confidence of 0.9 is above the shared 0.8 and stays, as does its own
    // spelling of the title.
    EXPECT_EQ(scalar(t, "SELECT confidence FROM user_records"), u"0.9"_s);
    EXPECT_EQ(scalar(t, "SELECT title FROM user_records"), u"TITULO"_s);

    // Into an empty store everything arrives as shared, with the exported counts.
    UserData fresh(other(u"fresh.db"_s), other(u"fresh.csv"_s));
    EXPECT_EQ(fresh.import_(shared), 2);
    // Joining both columns in SQL lets one query check them. A row that is new to the store is
    // marked "shared", not "user" as in the file it came from.
    EXPECT_EQ(scalar(other(u"fresh.db"_s), "SELECT source || ' ' || hits FROM aliases"),
              u"shared 2"_s);
    EXPECT_EQ(scalar(other(u"fresh.db"_s), "SELECT source || ' ' || hits FROM user_records"),
              u"shared 2"_s);
    ASSERT_EQ(fresh.records().size(), 1u);
    EXPECT_EQ(fresh.records()[0].singers, QStringList{u"José Modelo"_s});
}

TEST_F(UserDataTest, ImportRefusesFilesNotLaidOutLikeAUserDatabase)
{
    const auto make = [&](const QString& name, const std::string& sql) {
        const QString path = other(name);
        exec(path, sql);
        return path;
    };
    const QString junk = other(u"junk.db"_s);
    {
        // The inner block closes the file and so flushes it to disk before the import reads it.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // Each file fails in one respect, from not existing to a nearly complete layout. The "no_hits"
    // file starts from the real layout and loses one column; the last case offers aliases as a
    // view, whose rows would be computed by SQL stored in the file itself.
    const struct Case {
        const char* name;
        QString path;
    } cases[] = {
        {"missing file", other(u"nowhere.db"_s)},
        {"not a database", junk},
        {"no tables", make(u"empty.db"_s, "CREATE TABLE unrelated (x)")},
        {"aliases only",
         make(u"aliases_only.db"_s, "CREATE TABLE aliases (kind, alias_norm, canonical, source, "
                                    "confidence, hits, created, updated)")},
        {"a column missing",
         shared_file(u"no_hits.db"_s, "ALTER TABLE user_records DROP COLUMN hits")},
        {"a view in place of a table",
         make(u"view.db"_s, "CREATE TABLE user_records (title, orchestra, singers, genre, "
                            "sub_genre, date, year, duration_s, confidence, hits, created, "
                            "updated);"
                            "CREATE VIEW aliases AS SELECT 'title' AS kind, 'x' AS alias_norm, "
                            "'y' AS canonical, 1.0 AS confidence, 1 AS hits, '' AS created, "
                            "'' AS updated")},
    };

    UserData user(db_path, memo_path);
    // One alias is stored beforehand, so the loop can show that a refused import neither adds rows
    // nor removes existing ones.
    user.add_alias(u"title"_s, u"Pensalo vien"_s, u"Pensalo bien"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(user.import_(c.path), soravel::Error);
        EXPECT_EQ(user.aliases().size(), 1u);
        EXPECT_EQ(user.records().size(), 0u);
    }
    EXPECT_FALSE(QFileInfo::exists(other(u"nowhere.db"_s))); // read-only: nothing created
}

TEST_F(UserDataTest, ImportSkipsRowsThatFailValidation)
{
    // This text of 501 characters is refused both as the canonical name of an alias and as the
    // title of a record.
    const std::string long_text(501, 'a');
    // Just the first alias and the record "Bueno" are valid; the other rows have one flaw each,
    // such as an unknown kind, a confidence of 1.5, zero hits, a blob in place of text or a
    // negative duration. The alias rows are inserted by position, so they depend on the column
    // order of that table.
    const QString shared = shared_file(
        u"shared.db"_s,
        "INSERT INTO aliases VALUES ('title', 'pensalo vien', 'Pensalo bien', 'user', 1.0, 2, "
        "'2026-01-01T00:00:00+00:00', '2026-01-02T00:00:00+00:00');"
        "INSERT INTO aliases VALUES ('genre', 'tangó', 'Tango', 'user', 1.0, 1, NULL, NULL);"
        "INSERT INTO aliases VALUES ('title', 'x', '" +
            long_text +
            "', 'user', 1.0, 1, NULL, NULL);"
            "INSERT INTO aliases VALUES ('title', 'conf high', 'C', 'user', 1.5, 1, NULL, NULL);"
            "INSERT INTO aliases VALUES ('title', 'conf text', 'C', 'user', 'high', 1, NULL, NULL);"
            "INSERT INTO aliases VALUES ('title', 'no hits', 'C', 'user', 1.0, 0, NULL, NULL);"
            "INSERT INTO aliases VALUES ('title', 'CANON', 'Canon', 'user', 1.0, 1, NULL, NULL);"
            "INSERT INTO aliases VALUES ('title', X'00ff', 'C', 'user', 1.0, 1, NULL, NULL);"
            "INSERT INTO user_records (title, singers, year, confidence, hits) "
            "  VALUES ('Bueno', '[\"Ángel\"]', 1944, 0.7, 1);"
            "INSERT INTO user_records (title, confidence, hits) VALUES ('" +
            long_text +
            "', 1.0, 1);"
            "INSERT INTO user_records (title, singers, confidence, hits) "
            "  VALUES ('Singers object', '{\"a\":1}', 1.0, 1);"
            "INSERT INTO user_records (title, year, confidence, hits) "
            "  VALUES ('Year text', 'abc', 1.0, 1);"
            "INSERT INTO user_records (title, duration_s, confidence, hits) "
            "  VALUES ('Negative duration', -5, 1.0, 1);"
            "INSERT INTO user_records (title, confidence, hits) VALUES (NULL, 1.0, 1);"
            "INSERT INTO user_records (title, confidence, hits) VALUES ('No confidence', NULL, "
            "1);");

    UserData user(db_path, memo_path);
    // Bad rows are skipped one by one without an error, unlike a wrong layout, which refuses the
    // whole file. The count covers only the rows taken in, here 1 alias + 1 record.
    EXPECT_EQ(user.import_(shared), 2);
    EXPECT_EQ(user.aliases(),
              (std::vector<LearnedAlias>{{u"title"_s, u"pensalo vien"_s, u"Pensalo bien"_s}}));
    // Times present in the file are kept for a new alias and not replaced by the time of the
    // import.
    EXPECT_EQ(scalar(db_path, "SELECT created || ' ' || updated FROM aliases"),
              u"2026-01-01T00:00:00+00:00 2026-01-02T00:00:00+00:00"_s);
    const std::vector<Record> records = user.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, u"Bueno"_s);
    EXPECT_EQ(records[0].singers, QStringList{u"Ángel"_s});
    // The key is computed here, not taken from the file; missing times become the import's.
    EXPECT_EQ(scalar(db_path, "SELECT nat_key FROM user_records"), u"bueno||1944"_s);
    EXPECT_TRUE(is_timestamp(scalar(db_path, "SELECT created FROM user_records")));
}

TEST_F(UserDataTest, ImportFailingHalfwayCommitsNothing)
{
    const QString shared = shared_file(
        u"shared.db"_s,
        "INSERT INTO aliases VALUES ('title', 'pensalo vien', 'Pensalo bien', 'user', 1.0, 2, "
        "NULL, NULL);"
        "INSERT INTO user_records (title, confidence, hits) VALUES ('Bueno', 1.0, 1);");
    {
        // The database has to exist with its tables first, because the trigger below can only be
        // attached to an existing table.
        UserData(db_path, memo_path).close();
    }
    // The aliases merge first; the records then hit a failure.
    exec(db_path, "CREATE TRIGGER refuse BEFORE INSERT ON user_records "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    UserData user(db_path, memo_path);
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
    // import itself has to roll back the aliases it has already merged.
    EXPECT_THROW(user.import_(shared), soravel::Error);
    // The alias was valid and merged before the failure; its absence shows that aliases and
    // records share one transaction.
    EXPECT_TRUE(user.aliases().empty());
    EXPECT_TRUE(user.records().empty());
}

TEST_F(UserDataTest, OpeningCreatesFoldersAndClosedStoreIsAnError)
{
    UserData user(db_path, memo_path);
    EXPECT_TRUE(QFileInfo::exists(db_path));
    // Counting also proves that opening created all three tables, since a query on a missing table
    // would throw.
    EXPECT_EQ(rows(db_path, "aliases") + rows(db_path, "user_records") +
                  rows(db_path, "feedback_log"),
              0);
    user.close();
    EXPECT_FALSE(user.is_open());
    const QByteArray memo = read_file(memo_path);
    EXPECT_THROW(user.record_feedback(u"a"_s, {}, cortina()), soravel::Error);
    // The failed feedback must not have reached the memo, or the memo would hold an entry that the
    // log lacks.
    EXPECT_EQ(read_file(memo_path), memo);
    EXPECT_THROW(user.add_alias(u"title"_s, u"a"_s, u"b"_s), soravel::Error);
    EXPECT_THROW(user.aliases(), soravel::Error);
    // The path names a valid user database, so the error comes from the closed store and not from
    // the file.
    EXPECT_THROW(user.import_(db_path), soravel::Error);
}

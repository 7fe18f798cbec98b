/*
 * Imports an HTML export into an SQLite cache and checks both what was stored and what lookups
 * answer from it. import_html writes the cache file; the tests then read it row by row through
 * stored_tracks or ask a TraktorLookup, which follows the file when it is replaced, moved or
 * deleted. The test class gives each test an empty temporary folder and a cache path in it, so a
 * test has to import or build a cache before a lookup can answer. Refused imports throw
 * soravel::Error, and several tests check that the existing files are unchanged afterwards.
 */
#include "metadata/error.h"
#include "metadata/traktor/html_cache.h"
#include "metadata/traktor/html_export.h"

#include "printers.h"
#include "sqlite_files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Readable failure output for tag maps and picture bytes.
static void PrintTo(const QVariantMap& map, std::ostream* os)
{
    *os << '{';
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << (it == map.cbegin() ? "" : ", ") << it.key().toStdString() << ": \""
            << it.value().toString().toStdString() << '"';
    *os << '}';
}

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

// The two literals are joined before QStringLiteral sees them, so the macro has to expand to a
// string literal.
const QString FIXTURE = QStringLiteral(SORAVEL_TEST_DATA_DIR "/providers/traktor_export.html");

// One row of the tracks table. stored_tracks fills it by position, so the order of the fields has
// to match the column list of its query.
struct StoredTrack {
    QString title, artist, genre, comment, comment2, release_date, path, title_norm, artist_norm;
    // The member-wise comparison lets whole vectors of rows be compared in a single EXPECT_EQ.
    bool operator==(const StoredTrack&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as StoredTrack.
void PrintTo(const StoredTrack& t, std::ostream* os)
{
    *os << '{';
    // The list holds pointers because an initializer list of QString values would copy every
    // field.
    for (const QString* v : {&t.title, &t.artist, &t.genre, &t.comment, &t.comment2,
                             &t.release_date, &t.path, &t.title_norm, &t.artist_norm})
        *os << '"' << v->toStdString() << "\" ";
    *os << '}';
}

// Reads the cache with plain SQL, independent of the lookup class. Opening it read-only keeps the
// check from creating or changing the file; if it cannot be opened, the constructor throws.
std::vector<StoredTrack> stored_tracks(const QString& cache)
{
    SQLite::Database db(cache.toStdString(), SQLite::OPEN_READONLY);
    // Ordering by id gives the rows in the order they were inserted, which the expectations rely
    // on.
    SQLite::Statement query(db, "SELECT title, artist, genre, comment, comment2, release_date, "
                                "path, title_norm, artist_norm FROM tracks ORDER BY id");
    std::vector<StoredTrack> tracks;
    while (query.executeStep()) {
        auto text = [&](int i) { return QString::fromStdString(query.getColumn(i).getString()); };
        tracks.push_back(
            {text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), text(8)});
    }
    return tracks;
}

// A minimal export: header row plus one row per track of (title, artist, genre) in the cells
// Traktor uses.
QByteArray export_html(const std::vector<std::array<QString, 3>>& tracks)
{
    // The class of this table matters: a table of class borderless is not accepted as the track
    // table in the failed imports below.
    QString html = u"<html><body><table class=\"border\"><tr><th>#</th><th>Title</th></tr>"_s;
    for (const auto& [title, artist, genre] : tracks) {
        // Starts with 21 empty cells and fills only those at index 1, 2 and 8, so the other
        // columns are stored empty. The values are not escaped and must not contain markup.
        QStringList cells(21);
        cells[1] = title;
        cells[2] = artist;
        cells[8] = genre;
        html += u"<tr><td>"_s + cells.join(u"</td><td>"_s) + u"</td></tr>"_s;
    }
    html += u"</table></body></html>"_s;
    return html.toUtf8();
}

class TraktorHtml : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes a file and returns its full path, so the call can stand directly as an argument. It
    // creates no folders; they have to exist already. The file is closed when the function
    // returns.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        // ASSERT_TRUE cannot be used here, since it needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Asks by title alone, so the first track of that title answers. The placeholder keeps a track
    // that was not found apart from one with an empty genre.
    QString genre_of(const TraktorLookup& lookup, const QString& title) const
    {
        const auto entry = lookup.lookup(title, QString());
        return entry ? entry->value(u"genre"_s).toString() : u"<absent>"_s;
    }

    // Has to be declared before m_cache, whose initial value calls path and so needs the folder to
    // exist already.
    QTemporaryDir m_dir;
    // Nothing here creates the cache subfolder, so an import into this path also shows that
    // import_html makes it.
    const QString m_cache = path(u"cache/traktor.db"_s);
};

TEST_F(TraktorHtml, ImportStoresTheTrackTableRows)
{
    // The return value is the number of tracks stored.
    EXPECT_EQ(import_html(FIXTURE, m_cache), 4);

    // Rows come in document order, with the text as exported, including the three spaces in one
    // comment. The last two fields are search keys: lower case, without accents, and with the
    // names turned around at the comma, so "Modelo, Juan" becomes "juan modelo" and "Corazón"
    // becomes "corazon".
    const std::vector<StoredTrack> expected = {
        {u"Poema"_s, u"Canaro, Francisco"_s, u"Tango"_s, u"1935-05-15"_s, u"Roberto   Maida"_s,
         u"1935"_s, u"Macintosh HD:Users:dj:Music:poema.mp3"_s, u"poema"_s, u"francisco canaro"_s},
        // Fewer than 21 cells: the missing ones are empty.
        {u"Milonga sentimental"_s,
         u"Modelo, Juan"_s,
         u"Milonga"_s,
         {},
         {},
         {},
         {},
         u"milonga sentimental"_s,
         u"juan modelo"_s},
        {u"Poema"_s,
         u"Di Sarli, Carlos"_s,
         u"Vals"_s,
         {},
         {},
         u"1954"_s,
         u"Data:Tango:poema.flac"_s,
         u"poema"_s,
         u"carlos di sarli"_s},
        {u"Corazón"_s, {}, u"Tango"_s, {}, {}, {}, {}, u"corazon"_s, {}},
    };
    EXPECT_EQ(stored_tracks(m_cache), expected);
}

// Real exports carry a NUL byte after the doctype and another after the style block.
TEST_F(TraktorHtml, NulBytesOfARealExportDoNotEndTheDocument)
{
    QFile fixture(FIXTURE);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QByteArray bytes = fixture.readAll();
    // The first closing bracket ends the doctype. A failed search gives -1, which the addition
    // turns into 0, and the next check catches that.
    const qsizetype doctype = bytes.indexOf('>') + 1;
    ASSERT_GT(doctype, 0);
    bytes.insert(doctype, '\0');
    // Searched for only after the first insertion, so the position already counts the added byte.
    const qsizetype head_end = bytes.indexOf("</head>");
    ASSERT_GT(head_end, 0);
    // The NUL is appended as a character, because inside the literal it would end the C string and
    // be lost.
    bytes.insert(head_end, QByteArray("<style>td { color: black; }</style>") + '\0');

    const QString with_nuls = write(u"export_nul.html"_s, bytes);
    // The same count as for the untouched sample shows that reading went on past both NUL bytes.
    EXPECT_EQ(import_html(with_nuls, m_cache), 4);
    const auto tracks = stored_tracks(m_cache);
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks.front().title, u"Poema"_s);
}

TEST_F(TraktorHtml, LookupPrefersTheArtistThenTheFirstOfTheTitle)
{
    ASSERT_EQ(import_html(FIXTURE, m_cache), 4);
    const TraktorLookup lookup(m_cache);

    struct Case {
        QString title, artist;
        // Nullopt means that no track is found at all.
        std::optional<QString> genre;
    };
    // Two tracks are called Poema, first a Tango and then a Vals. A known artist picks its own
    // track in either order of names, while an unknown or empty artist gets the first one.
    const Case cases[] = {
        {u"Poema"_s, u"Francisco Canaro"_s, u"Tango"_s},
        {u"POEMA"_s, u"Carlos Di Sarli"_s, u"Vals"_s},
        {u"Poema"_s, u"Di Sarli, Carlos"_s, u"Vals"_s},
        {u"Poema"_s, u"Osvaldo Pugliese"_s, u"Tango"_s},
        {u"Poema"_s, {}, u"Tango"_s},
        {u"Milonga Sentimental"_s, u"Juan Modelo"_s, u"Milonga"_s},
        {u"Corazon"_s, u"Anyone"_s, u"Tango"_s},
        {u"Decoy"_s, u"Nobody"_s, std::nullopt}, // row of another table
        {u"Not there"_s, {}, std::nullopt},
        {{}, {}, std::nullopt}, // the row with a blank title was skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.title + u" / "_s + c.artist).toStdString());
        const auto entry = lookup.lookup(c.title, c.artist);
        ASSERT_EQ(entry.has_value(), c.genre.has_value());
        if (entry) {
            EXPECT_EQ(entry->value(u"genre"_s).toString(), *c.genre);
        }
    }

    // None of the export's files exists here, so no path is made up.
    EXPECT_EQ(lookup.lookup(u"Poema"_s, u"Francisco Canaro"_s),
              (QVariantMap{{u"genre"_s, u"Tango"_s},
                           {u"comment"_s, u"1935-05-15"_s},
                           {u"comment2"_s, u"Roberto   Maida"_s},
                           {u"release_date"_s, u"1935"_s},
                           {u"file_path"_s, QString()}}));
    // All five keys are present even when the export had nothing for them, so a caller sees empty
    // text rather than a lack of the key.
    EXPECT_EQ(lookup.lookup(u"Milonga sentimental"_s, QString()),
              (QVariantMap{{u"genre"_s, u"Milonga"_s},
                           {u"comment"_s, QString()},
                           {u"comment2"_s, QString()},
                           {u"release_date"_s, QString()},
                           {u"file_path"_s, QString()}}));
}

// "Disk:Music:both.mp3" is tried as Volumes/Disk/Music/both.mp3 first and then, without its first
// part, as Music/both.mp3. This order is the reverse of the one for collection files, and a file
// found in neither place gives an empty path instead of a guess.
TEST_F(TraktorHtml, LocationIsResolvedUnderVolumesFirst)
{
    const QString root = path(u"root"_s) + u'/';
    // both.mp3 exists in both places and so decides the order; the other two names exist in one
    // place each.
    for (const QString& file : {u"Volumes/Disk/Music/both.mp3"_s, u"Music/both.mp3"_s,
                                u"Music/plain.mp3"_s, u"Volumes/Disk/Music/volume.mp3"_s}) {
        // The write helper does not create folders, so they have to be made first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root + file).absolutePath()));
        write(u"root/"_s + file, "x");
    }

    struct Case {
        QString location, expected;
    };
    // The volume name need not match when the plain path exists, as the Other case shows. A
    // location without a separator gives no path.
    const Case cases[] = {
        {u"Disk:Music:both.mp3"_s, root + u"Volumes/Disk/Music/both.mp3"_s},
        {u"Disk:Music:volume.mp3"_s, root + u"Volumes/Disk/Music/volume.mp3"_s},
        {u"Disk:Music:plain.mp3"_s, root + u"Music/plain.mp3"_s},
        {u"Other:Music:plain.mp3"_s, root + u"Music/plain.mp3"_s},
        {u"Disk:Music:missing.mp3"_s, {}},
        {u"plain.mp3"_s, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        EXPECT_EQ(resolve_export_location(c.location, root), c.expected);
    }
}

TEST_F(TraktorHtml, NewImportReplacesTheCache)
{
    ASSERT_EQ(import_html(FIXTURE, m_cache), 4);
    // This lookup outlives the second import on purpose: it has to notice the new content without
    // being rebuilt.
    const TraktorLookup lookup(m_cache);
    ASSERT_EQ(genre_of(lookup, u"Poema"_s), u"Tango"_s);

    const QString update =
        write(u"update.html"_s, export_html({{u"La cumparsita"_s, u"Modelo, Juan"_s, u"Tango"_s}}));
    EXPECT_EQ(import_html(update, m_cache), 1);
    EXPECT_EQ(stored_tracks(m_cache).size(), 1u);
    // The old title is gone, so an import replaces the tracks and does not add to them.
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"<absent>"_s);
    EXPECT_EQ(genre_of(lookup, u"La Cumparsita"_s), u"Tango"_s);
}

TEST_F(TraktorHtml, FailedImportKeepsTheCache)
{
    ASSERT_EQ(import_html(FIXTURE, m_cache), 4);
    const TraktorLookup lookup(m_cache);
    // A folder whose name looks like an export, to show that the name alone does not get it read.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.html"_s));
    // A FIFO blocked the import forever, /dev/zero read until the memory ran out, and a row
    // with 200,000 attributes kept libxml2 busy for minutes.
    const QString fifo = path(u"fifo.html"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // HTML allows attributes without a value, so a bare name is enough to count as one.
    QByteArray crowded = "<tr";
    for (int i = 0; i < 200'000; ++i)
        crowded += " a" + QByteArray::number(i);
    crowded += ">";
    // Apart from the crowded row this is a usable export, and its genre differs from the cached
    // one. If any of it were stored, the genre check at the end of the loop would fail.
    QByteArray hostile = export_html({{u"Poema"_s, u"Canaro, Francisco"_s, u"Milonga"_s}});
    hostile.insert(hostile.indexOf("<tr"), crowded);

    struct Case {
        QString export_path;
        std::string message;
    };
    // The class borderless begins with the word border, so the case also shows that the class has
    // to match as a whole and not as a part.
    const Case cases[] = {
        {path(u"missing.html"_s), "cannot read"},
        {path(u"folder.html"_s), "cannot read"},
        {write(u"empty.html"_s, {}), "no track table in"},
        {write(u"other.html"_s, "<html><body><table class=\"borderless\"><tr><td>1</td>"
                                "<td>Poema</td></tr></table></body></html>"),
         "no track table in"},
        {fifo, "not a regular file"},
        {u"/dev/zero"_s, "not a regular file"},
        {write(u"crowded.html"_s, hostile), "more than 256 attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.export_path.toStdString());
        // The exception is caught by hand rather than with EXPECT_THROW because its message has to
        // name both the reason and the file.
        try {
            import_html(c.export_path, m_cache);
            ADD_FAILURE() << "the import did not fail";
        } catch (const soravel::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.export_path.toStdString()), std::string::npos);
        }
        // Checked after every failed import, both in the table and through a lookup that was
        // opened before it.
        EXPECT_EQ(stored_tracks(m_cache).size(), 4u);
        EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"Tango"_s);
    }
}

TEST_F(TraktorHtml, LookupFollowsTheCacheFile)
{
    // A lookup may be built before its cache exists; it answers nothing until an import creates
    // the file.
    const TraktorLookup lookup(m_cache);
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"<absent>"_s);
    EXPECT_FALSE(QFileInfo::exists(m_cache)) << "a lookup must not create the cache";

    ASSERT_EQ(import_html(FIXTURE, m_cache), 4);
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"Tango"_s);

    // A different cache moved into place: the open handle still reads the replaced file, so only
    // reopening on the changed modification time shows the new tracks.
    const QString other_cache = path(u"other.db"_s);
    // Building the second cache elsewhere leaves the first one untouched until the files are
    // swapped.
    ASSERT_EQ(import_html(write(u"other.html"_s,
                                export_html({{u"Poema"_s, u"Canaro, Francisco"_s, u"Milonga"_s}})),
                          other_cache),
              1);
    QFile moved(other_cache);
    // Changing a file's time needs an open file, and opening it for writing alone would truncate
    // the cache.
    ASSERT_TRUE(moved.open(QIODevice::ReadWrite));
    // Both caches are made within moments of each other and could carry the same time. The added
    // minute makes sure that the change is visible.
    ASSERT_TRUE(moved.setFileTime(QFileInfo(m_cache).lastModified().addSecs(60),
                                  QFileDevice::FileModificationTime));
    moved.close();
    // QFile::rename does not overwrite an existing file, so the old cache has to go first.
    ASSERT_TRUE(QFile::remove(m_cache));
    ASSERT_TRUE(QFile::rename(other_cache, m_cache));
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"Milonga"_s);

    // After the deletion the lookup must stop answering, even if it still holds an open handle to
    // the old data.
    ASSERT_TRUE(QFile::remove(m_cache));
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"<absent>"_s);
}

TEST_F(TraktorHtml, DefaultCacheLivesInTheDataFolder)
{
    // The result is null when the variable is not set and merely empty when it is set to nothing;
    // the restoring step at the end depends on this difference.
    const QByteArray saved = qgetenv("SORAVEL_DATA_DIR");
    const QString data = path(u"data/soravel"_s);
    // The environment belongs to the whole process. The checks that follow are all of the
    // non-fatal kind, so a failed one does not skip the lines that put the old value back.
    qputenv("SORAVEL_DATA_DIR", data.toUtf8());

    EXPECT_EQ(default_traktor_cache(), data + u"/traktor.db"_s);
    EXPECT_EQ(import_html(FIXTURE), 4);
    EXPECT_TRUE(QFileInfo::exists(data + u"/traktor.db"_s));
    // A lookup built without a path has to arrive at the same default file that the import just
    // wrote.
    EXPECT_EQ(genre_of(TraktorLookup(), u"Milonga sentimental"_s), u"Milonga"_s);

    if (saved.isNull())
        qunsetenv("SORAVEL_DATA_DIR");
    else
        qputenv("SORAVEL_DATA_DIR", saved);
}

// What the cache looked like before it carried its application id; such caches stay in use.
const char* const UNMARKED_CACHE = R"sql(
CREATE TABLE tracks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    artist TEXT NOT NULL DEFAULT '',
    genre TEXT DEFAULT '',
    comment TEXT DEFAULT '',
    comment2 TEXT DEFAULT '',
    release_date TEXT DEFAULT '',
    path TEXT DEFAULT '',
    title_norm TEXT NOT NULL,
    artist_norm TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ix_traktor_title_norm ON tracks (title_norm);
CREATE INDEX ix_traktor_artist_norm ON tracks (artist_norm);
INSERT INTO tracks (title, artist, genre, title_norm, artist_norm)
    VALUES ('Poema', 'Canaro, Francisco', 'Milonga', 'poema', 'francisco canaro');
)sql";

// Reads the application id from the database header; SQLite reports 0 for a file in which none was
// set.
int application_id(const QString& file)
{
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA application_id").getInt();
}

// Importing into a file that is not recognised as a cache must fail and leave the folder as it
// was. Matching table names are not enough: a foreign application id, an additional table or a
// view in place of the table each lead to a refusal.
TEST_F(TraktorHtml, OnlyACacheThisProgramMadeIsWritten)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"folder.db"_s));
    struct Case {
        QString file;
        const char* sql; // null: a text file, unless the path is a folder
        bool wal;
        std::string message;
        // Used for a genuine cache that gains a foreign table, which then makes the whole file off
        // limits.
        bool cache_first = false; // the sql runs on a cache this program made
    };
    const Case cases[] = {
        // A session file: its own `tracks` table must survive.
        {path(u"Friday.db"_s),
         "CREATE TABLE sessions (id INTEGER PRIMARY KEY, started_at DATETIME NOT NULL);"
         "CREATE TABLE tracks (id INTEGER PRIMARY KEY, title VARCHAR(500) NOT NULL);"
         "INSERT INTO sessions VALUES (1, '2024-05-18'); INSERT INTO tracks VALUES (1, 'Poema');",
         true, "is not a Traktor lookup cache"},
        {path(u"same tables, other program.db"_s),
         "PRAGMA application_id = 1234; CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " title TEXT NOT NULL, artist TEXT NOT NULL DEFAULT '', genre TEXT DEFAULT '',"
         " comment TEXT DEFAULT '', comment2 TEXT DEFAULT '', release_date TEXT DEFAULT '',"
         " path TEXT DEFAULT '', title_norm TEXT NOT NULL, artist_norm TEXT NOT NULL DEFAULT '');",
         false, "is not a Traktor lookup cache"},
        {path(u"cache and more.db"_s), "CREATE TABLE notes (text TEXT);", false,
         "is not a Traktor lookup cache", true},
        {path(u"endless.db"_s), ENDLESS_TRACKS_VIEW, false, "holds a view (tracks)"},
        {path(u"notes.txt"_s), nullptr, false, "is not a Traktor lookup cache"},
        {path(u"folder.db"_s), nullptr, false, "is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        if (c.cache_first) {
            ASSERT_EQ(import_html(FIXTURE, c.file), 4);
        }
        if (c.sql)
            make_sqlite_file(c.file, c.sql, c.wal);
        else if (!QFileInfo(c.file).isDir())
            write(QFileInfo(c.file).fileName(), "tango notes, not a database at all............");
        // Taken after the case's file has been prepared, so any difference found later comes from
        // the import itself, including extra files left beside it.
        const QStringList before = folder_listing(m_dir.path());
        try {
            import_html(FIXTURE, c.file);
            ADD_FAILURE() << "the file was written";
        } catch (const soravel::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.file.toStdString()), std::string::npos);
        }
        EXPECT_EQ(folder_listing(m_dir.path()), before);
        // Nor is it read as one.
        EXPECT_EQ(genre_of(TraktorLookup(c.file), u"Poema"_s), u"<absent>"_s);
    }
}

TEST_F(TraktorHtml, CachesOfEarlierVersionsStayInUse)
{
    make_sqlite_file(m_cache, UNMARKED_CACHE);
    // Makes sure that the test really starts from a cache without an id; otherwise the rest would
    // prove nothing about such files.
    ASSERT_EQ(application_id(m_cache), 0);
    const TraktorLookup lookup(m_cache);
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"Milonga"_s);

    ASSERT_EQ(import_html(FIXTURE, m_cache), 4);
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"Tango"_s);
    // The import also writes the application id, so the cache is marked from then on.
    EXPECT_EQ(application_id(m_cache), TRAKTOR_CACHE_APPLICATION_ID);
    // And the marked cache is recognised in turn.
    EXPECT_EQ(import_html(FIXTURE, m_cache), 4);
}

TEST_F(TraktorHtml, FilesWithNothingToLoseBecomeCaches)
{
    struct Case {
        QString file;
        const char* sql; // null: an empty file
    };
    // Neither file holds a table, so there is nothing to overwrite. SQLite treats a file of zero
    // bytes as an empty database.
    const Case cases[] = {
        {path(u"zero bytes.db"_s), nullptr},
        {path(u"empty database.db"_s), "PRAGMA user_version = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        if (c.sql)
            make_sqlite_file(c.file, c.sql);
        else
            write(QFileInfo(c.file).fileName(), {});
        EXPECT_EQ(import_html(FIXTURE, c.file), 4);
        EXPECT_EQ(genre_of(TraktorLookup(c.file), u"Poema"_s), u"Tango"_s);
    }
}

TEST_F(TraktorHtml, ExportWithoutTracksNeverReplacesTheCache)
{
    ASSERT_EQ(import_html(FIXTURE, m_cache), 4);
    // This export has the track table but only its header row. The message therefore differs from
    // the one for a page without any track table.
    const QString header_only = write(u"header.html"_s, export_html({}));
    try {
        import_html(header_only, m_cache);
        ADD_FAILURE() << "the empty export was imported";
    } catch (const soravel::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no tracks in"), std::string::npos) << e.what();
    }
    EXPECT_EQ(stored_tracks(m_cache).size(), 4u);

    // Nor does it create a cache where there was none.
    const QString fresh = path(u"fresh/traktor.db"_s);
    // The target's folder does not exist either, so the refusal is tested on a path where an
    // import would have to create everything.
    EXPECT_THROW(import_html(header_only, fresh), soravel::Error);
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// The same file is handled in two ways: a lookup quietly finds nothing, while opening it as a
// cache directly throws. Neither may start reading the view, since its rows do not end.
TEST_F(TraktorHtml, CacheWithAnEndlessViewAnswersNothing)
{
    make_sqlite_file(m_cache, ENDLESS_TRACKS_VIEW);
    const TraktorLookup lookup(m_cache);
    EXPECT_EQ(genre_of(lookup, u"Poema"_s), u"<absent>"_s);
    EXPECT_THROW(open_traktor_cache(m_cache), soravel::Error);
}

} // namespace

/*
 * Checks that a store of recordings loads into the same records whether it is a plain SQLite file
 * or the encrypted container, that its schema is complete, and that a failed load names the file.
 * Fixtures are written with direct SQL by write_store, and write_encrypted_store wraps the
 * resulting file with encrypt. ROWS and expected_records describe the same data before and after
 * loading, so a change to one needs the matching change in the other. The error cases put
 * something unusable at the store's path and look for fragments in the message.
 */
#include "metadata/crypto.h"
#include "metadata/error.h"
#include "metadata/store.h"

#include "printers.h"
#include "record_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <ostream>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace soravel::metadata {
// GoogleTest finds this function through the namespace of Record, so it has to be declared here
// and not in the anonymous namespace below. An absent year or duration prints as -1.
inline void PrintTo(const Record& r, std::ostream* os)
{
    *os << "{id " << r.id << ", " << r.title.toStdString() << " / " << r.orchestra.toStdString()
        << ", year " << (r.year ? *r.year : -1) << ", duration "
        << (r.duration_s ? *r.duration_s : -1) << ", norms [" << r.title_norm.toStdString() << "|"
        << r.orch_norm.toStdString() << "|" << r.singers_norm.toStdString() << "|"
        << r.alt_title_norm.toStdString() << "]}";
}
} // namespace soravel::metadata

namespace {

using Text = std::optional<QString>;

// One row of `performances`; absent values are stored as NULL.
struct Row {
    // Takes the columns that are written for every row; the optional ones start empty and are
    // stored as NULL unless with or with_year fills them.
    Row(qint64 row_id, const QString& row_title, const QString& row_title_norm)
        : id(row_id), title(row_title), title_norm(row_title_norm)
    {
    }
    // The column is chosen by a pointer to member, as in with(&Row::genre, u"tango"_s), so one
    // setter serves all the Text columns. The year is an int and needs its own. Returning the row
    // lets calls be chained.
    Row& with(Text Row::*column, const QString& v)
    {
        this->*column = v;
        return *this;
    }
    Row& with_year(int v)
    {
        year = v;
        return *this;
    }

    qint64 id = 0;
    QString title;
    QString title_norm;
    Text orchestra;
    Text orchestra_norm;
    Text singers;
    Text singers_norm;
    Text genre;
    Text sub_genre;
    Text date;
    std::optional<int> year;
    Text length;
    Text alt_title_norm;
};

// NULL is bound explicitly because SQLite keeps old bindings after a reset: without it, a row
// lacking a singer would be stored with the singer of the row before. An empty string is a value
// and is stored as '', not as NULL.
void bind_text(SQLite::Statement& statement, int index, const Text& value)
{
    if (value)
        statement.bind(index, value->toStdString());
    else
        statement.bind(index);
}

void write_store(const QString& path, const std::vector<Row>& rows)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The schema comes from the code under test, so the insert below must keep to its column
    // names.
    create_store_schema(db);
    SQLite::Statement insert(
        db, "INSERT INTO performances (id, title, title_normalized, orchestra, "
            "orchestra_normalized, singers, singers_normalized, genre, sub_genre, date, year, "
            "length, search_key, alt_title_normalized) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Row& r : rows) {
        // The cast picks one bind overload: qint64 is long long, which on some platforms is a
        // different type from int64_t and would make the call ambiguous.
        insert.bind(1, static_cast<int64_t>(r.id));
        insert.bind(2, r.title.toStdString());
        insert.bind(3, r.title_norm.toStdString());
        bind_text(insert, 4, r.orchestra);
        bind_text(insert, 5, r.orchestra_norm);
        bind_text(insert, 6, r.singers);
        bind_text(insert, 7, r.singers_norm);
        bind_text(insert, 8, r.genre);
        bind_text(insert, 9, r.sub_genre);
        bind_text(insert, 10, r.date);
        if (r.year)
            insert.bind(11, *r.year);
        else
            insert.bind(11);
        bind_text(insert, 12, r.length);
        // The search key gets the same text as the normalized title in column 3.
        insert.bind(13, r.title_norm.toStdString());
        bind_text(insert, 14, r.alt_title_norm);
        insert.exec();
        // SQLite refuses new bindings on a statement that has run and was not reset, so the next
        // row depends on this.
        insert.reset();
    }
}

// A file that cannot be opened gives the same empty array as an empty file, so a missing fixture
// shows up only in what the caller does with it.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write counts as a failure too. The failure is recorded without stopping the caller,
    // and the data is flushed when file goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        ADD_FAILURE() << "cannot write fixture " << path.toStdString();
}

// A store written by SQLite, then wrapped in the asset container; the plain file is removed.
void write_encrypted_store(const QString& path, const std::vector<Row>& rows)
{
    const QString plain = path + u".plain"_s;
    // write_store closes its database on return, so the bytes read on the next line are the
    // finished file. The plain copy has to go because a test compares the folder listing.
    write_store(plain, rows);
    write_file(path, encrypt(read_file(plain)));
    QFile::remove(plain);
}

bool has_table(const QString& path, const char* table)
{
    // SQLiteCpp opens read-only unless told otherwise, so this check cannot create the file or the
    // table it looks for.
    SQLite::Database db(path.toStdString());
    return db.tableExists(table);
}

// The ids are out of order on purpose of the sort check: 7, 3, 12 must load as 3, 7, 12. Between
// them the rows cover singers as a filled list, an empty string and an empty list, a valid and an
// unreadable length, and normalized columns both present and absent.
const std::vector<Row> ROWS = {
    Row(7, u"Poema"_s, u"poema"_s)
        .with(&Row::orchestra, u"Francisco Canaro"_s)
        .with(&Row::singers, u"[\"Roberto Maida\"]"_s)
        .with(&Row::genre, u"tango"_s)
        .with(&Row::sub_genre, u"Tango"_s)
        .with(&Row::date, u"1935-10-22"_s)
        .with_year(1935)
        .with(&Row::length, u"3:05"_s),
    Row(3, u"Bahía Blanca"_s, u"bahia blanca"_s)
        .with(&Row::singers, u""_s)
        .with(&Row::alt_title_norm, u"bahia blanca tango"_s),
    Row(12, u"El Choclo"_s, u"choclo clave"_s)
        .with(&Row::orchestra, u"Juan D'Arienzo"_s)
        .with(&Row::orchestra_norm, u"juan d arienzo clave"_s)
        .with(&Row::singers, u"[]"_s)
        .with_year(1940)
        .with(&Row::length, u"abc"_s),
};

// What ROWS load as: id order, stored normalized columns kept, missing ones derived.
std::vector<Record> expected_records()
{
    // The length 3:05 becomes 3 * 60 + 5 = 185 seconds, while "abc" gives no duration and no
    // error. The empty string of record 3 and the [] of record 12 both mean no singers. The stored
    // "choclo clave" has a word that the title lacks, so it can only come from the column itself.
    return {
        recording(3, u"Bahía Blanca"_s)
            .title_norm(u"bahia blanca"_s)
            .alt_title_norm(u"bahia blanca tango"_s),
        recording(7, u"Poema"_s)
            .orchestra(u"Francisco Canaro"_s)
            .singers({u"Roberto Maida"_s})
            .genre(u"tango"_s)
            .sub_genre(u"Tango"_s)
            .year(1935)
            .date(u"1935-10-22"_s)
            .duration_s(185),
        recording(12, u"El Choclo"_s)
            .orchestra(u"Juan D'Arienzo"_s)
            .year(1940)
            .title_norm(u"choclo clave"_s)
            .orch_norm(u"juan d arienzo clave"_s),
    };
}

} // namespace

TEST(StoreSchema, CreatesEveryTableAndIndex)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SQLite::Database db(dir.filePath(u"s.db"_s).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    create_store_schema(db);
    create_store_schema(db); // idempotent

    const auto names = [&](const char* sql) {
        QStringList out;
        SQLite::Statement query(db, sql);
        while (query.executeStep())
            out.append(QString::fromStdString(query.getColumn(0).getString()));
        // Sorting makes the comparison independent of the order in the schema, so the expected
        // lists must be alphabetical.
        out.sort();
        return out;
    };
    EXPECT_EQ(names("SELECT name FROM pragma_table_info('performances')"),
              QStringList({u"alt_title"_s, u"alt_title_normalized"_s, u"date"_s, u"genre"_s,
                           u"id"_s, u"length"_s, u"orchestra"_s, u"orchestra_normalized"_s,
                           u"search_key"_s, u"singers"_s, u"singers_normalized"_s, u"sub_genre"_s,
                           u"title"_s, u"title_normalized"_s, u"year"_s}));
    for (const char* table : {"orchestras", "singers"}) {
        SCOPED_TRACE(table);
        const std::string sql = std::string("SELECT name FROM pragma_table_info('") + table + "')";
        EXPECT_EQ(names(sql.c_str()), QStringList({u"id"_s, u"name"_s, u"name_normalized"_s}));
    }
    // The name pattern leaves out the indexes SQLite makes by itself, whose names start with
    // sqlite_.
    EXPECT_EQ(names("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix_%'"),
              QStringList({u"ix_orch_name_norm"_s, u"ix_perf_alt_title_norm"_s, u"ix_perf_genre"_s,
                           u"ix_perf_orch_norm"_s, u"ix_perf_search_key"_s, u"ix_perf_title_norm"_s,
                           u"ix_perf_year"_s, u"ix_singer_name_norm"_s}));
}

TEST(LoadRecords, PlainAndEncryptedStoresGiveTheSameRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(u"plain.db"_s);
    const QString sealed = dir.filePath(u"recordings.db"_s);
    write_store(plain, ROWS);
    write_encrypted_store(sealed, ROWS);

    EXPECT_EQ(load_records(plain), expected_records());
    EXPECT_EQ(load_records(sealed), expected_records());
    // The container is read from memory only: no decrypted copy, journal or temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              QStringList({u"plain.db"_s, u"recordings.db"_s}));
}

TEST(LoadRecords, PlainStoreWithoutTablesGainsThemAndIsEmpty)
{
    struct Case {
        const char* label;
        std::function<void(const QString&)> make;
    };
    // SQLite accepts a file of zero bytes as an empty database, so both cases are valid stores
    // that merely lack tables. An encrypted store without performances is an error instead, as the
    // cases of the next test show.
    const Case cases[] = {
        {"empty file", [](const QString& path) { write_file(path, {}); }},
        {"database with another table",
         [](const QString& path) {
             SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             db.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(u"recordings.db"_s);
        c.make(path);
        EXPECT_TRUE(load_records(path).empty());
        // The tables are looked up through a new connection, which proves that load_records wrote
        // them to the file.
        for (const char* table : {"performances", "orchestras", "singers"})
            EXPECT_TRUE(has_table(path, table)) << table;
    }
}

TEST(LoadRecords, ErrorsNameTheStore)
{
    struct Case {
        const char* label;
        std::function<void(const QString&)> make; // null: no file at all
        // Every fragment listed must occur in the message.
        std::vector<const char*> message_parts;
        // True when the load must fail with AssetAuthError, false when it must fail with another
        // soravel::Error.
        bool auth_error = false;
    };
    // Builds a maker that writes a good row and then a row with id 5 whose singers cell is the
    // given text. The error must therefore point at record 5 and not at the store as a whole. The
    // captured pointer stays valid because the cells are string literals.
    const auto bad_singers = [](const char* cell) {
        return [cell](const QString& path) {
            write_store(path, {ROWS[0], Row(5, u"Gallo ciego"_s, u"gallo ciego"_s)
                                            .with(&Row::singers, QString::fromUtf8(cell))});
        };
    };
    const Case cases[] = {
        {"missing file", nullptr, {"recordings.db", "not found"}},
        {"a FIFO in its place",
         [](const QString& path) {
             // Opening a FIFO for reading normally waits for a writer, so the kind of file has to
             // be checked before it is read or the test would hang. ASSERT_EQ leaves only this
             // lambda, not the test.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         {"recordings.db", "not a regular file"}},
        {"an endless device in its place",
         [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         {"recordings.db", "not a regular file"}},
        {"singers not JSON", bad_singers("[\"Roberto Maida\""), {"recordings.db", "record 5"}},
        {"singers not a list", bad_singers("\"Roberto Maida\""), {"recordings.db", "record 5"}},
        {"singers not names", bad_singers("[1935]"), {"recordings.db", "record 5"}},
        {"decrypted store without performances",
         [](const QString& path) {
             const QString plain = path + u".plain"_s;
             {
                 // The inner block closes the database before its file is read and encrypted.
                 SQLite::Database db(plain.toStdString(),
                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                 db.exec("CREATE TABLE orchestras (id INTEGER PRIMARY KEY, name TEXT)");
             }
             write_file(path, encrypt(read_file(plain)));
             QFile::remove(plain);
         },
         {"recordings.db", "performances"}},
        {"empty container",
         [](const QString& path) { write_file(path, encrypt({})); },
         {"recordings.db", "performances"}},
        {"damaged container",
         [](const QString& path) {
             write_encrypted_store(path, ROWS);
             QByteArray data = read_file(path);
             // XOR with a value other than zero changes the byte whatever it was, for example 00
             // to 55 or FF to AA, so the damage is certain and the container must fail
             // authentication.
             data[data.size() / 2] = char(data[data.size() / 2] ^ 0x55);
             write_file(path, data);
         },
         {"recordings.db"},
         true},
        {"plain file that is no database",
         [](const QString& path) {
             // The text is 29 bytes repeated 200 times, 5,800 bytes in all, so it is long enough
             // to hold a database header and cannot pass for an empty file.
             write_file(path, QByteArray("title,orchestra\nPoema,Canaro\n").repeated(200));
         },
         {"recordings.db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(u"recordings.db"_s);
        if (c.make)
            c.make(path);
        try {
            load_records(path);
            ADD_FAILURE() << "no error";
        } catch (const AssetAuthError& e) {
            EXPECT_TRUE(c.auth_error) << e.what();
            for (const char* part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        } catch (const soravel::Error& e) {
            EXPECT_FALSE(c.auth_error) << e.what();
            for (const char* part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

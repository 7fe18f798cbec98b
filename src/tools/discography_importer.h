#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextStream;

namespace SQLite {
class Database;
class Transaction;
} // namespace SQLite

// Builds a plain `recordings` table from an HTML export of a public tango discography: pages of
// recordings ("track") and, optionally, pages of compositions ("work") that give the dates. An
// offline tool for inspecting raw discography data; the application never reads this table.
namespace soravel::tools::discography {

// This importer's own key form, kept apart from the resolution library's so that tables built
// earlier keep their keys: lower case (no full case folding), accents removed, every run of
// characters other than letters, digits and "_" (apostrophes included) a single space, no spaces
// at the ends.
QString normalize(const QString& text);

// The first whole four-digit word starting with 19 or 20 ("c. 1935", "12/3/1942"); absent when
// there is none.
std::optional<int> extract_year(const QString& text);

// One recording as read from a recording page. The year is that of the composition (from the work
// pages), not of the recording session.
struct DiscographyRecording {
    QString title;
    QString orchestra;
    QStringList singers;
    QString genre;     // "Tango", "Vals", ...: first letter upper case, the rest lower case
    QString sub_genre; // "Tango chanté" for a sung tango, else empty
    QString raw_date;  // the composition's date as the work page writes it, or empty
    std::optional<int> year;

    bool operator==(const DiscographyRecording&) const = default;
};

// Work code → composition date, as the work pages give them.
using WorkDates = QHash<QString, QString>;

// Reads every "*.html" page of `work_dir` in name order; a later page's date for a work code
// replaces an earlier one. An absent folder gives no dates. Throws soravel::Error when a page
// cannot be read.
WorkDates build_year_lookup(const QString& work_dir);

// The recordings of one page (read as UTF-8, undecodable bytes replaced), in row order, once per
// work code and orchestra; a page without a table has none. Throws soravel::Error when the page
// cannot be read or parsed.
std::vector<DiscographyRecording> parse_recording_page(const QString& path,
                                                       const WorkDates& work_dates = {});

// A row of the `recordings` table; `id` is absent until the row is written.
struct RecordingRow {
    std::optional<qint64> id;
    QString title;
    QString title_normalized;
    QString orchestra;
    QString orchestra_normalized;
    QString singers; // names joined by ", "
    std::optional<int> year;
    QString genre;
    std::optional<QString> sub_genre;
    std::optional<QString> raw_date;
    QString search_key; // normalized title, a space, normalized orchestra

    bool operator==(const RecordingRow&) const = default;
};

// The row's form in logs: <Recording id=12 title='Pensalo bien' orchestra='Juan D'Arienzo'>,
// each text quoted the way a Python literal would be.
QString to_string(const RecordingRow& row);

// An open connection to a recordings database with one unit of work: added rows wait in memory
// until `flush` writes them inside a transaction that only `commit` ends. Destroying the handle
// without committing leaves the database as it was.
class RecordingsHandle {
public:
    explicit RecordingsHandle(const QString& path);
    RecordingsHandle(RecordingsHandle&&) noexcept;
    RecordingsHandle& operator=(RecordingsHandle&&) noexcept;
    ~RecordingsHandle();

    void add(RecordingRow row);
    // Writes the added rows; the transaction starts with the first write.
    void flush();
    // Flushes, then makes everything written so far permanent. The handle stays usable.
    void commit();
    // Forgets the added rows and undoes what was written since the last commit.
    void rollback();

    SQLite::Database& database();

private:
    std::unique_ptr<SQLite::Database> m_db;
    std::unique_ptr<SQLite::Transaction> m_transaction; // destroyed first: rolls back if open
    std::vector<RecordingRow> m_pending;
};

// Opens handles on one recordings database file.
class RecordingsDb {
public:
    explicit RecordingsDb(QString path) : m_path(std::move(path)) {}
    RecordingsHandle open() const { return RecordingsHandle(m_path); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Creates the file's parent folders, the `recordings` table and its indexes when missing.
// Throws soravel::Error when a folder or the database cannot be created.
RecordingsDb init_db(const QString& path);

// Imports a discography folder: the structured form when it has a "track" folder (its "*.html"
// pages, dated from the "work" folder's pages when present; a page that cannot be read stops the
// import with its error), else the flat form (its "*.html" then "*.htm" pages; a page that cannot
// be read is skipped with a warning). A recording whose normalized title and orchestra were
// already added by this call is left out. Progress goes to `out` (standard output when null) with
// `verbose`; warnings always. Returns the number of rows added; nothing is committed.
int import_directory(const QString& source_dir, RecordingsHandle& handle, bool verbose = false,
                     QTextStream* out = nullptr);

} // namespace soravel::tools::discography

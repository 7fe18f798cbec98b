#pragma once

#include "metadata/cascade.h"
#include "metadata/lexicon.h"
#include "metadata/records.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace SQLite {
class Database;
}

// What the DJ taught the application: learned aliases, confirmed recordings the curated store
// lacks and an audit log of feedback (`user.db`), plus an exact memo from input to decision in
// the exception-table format (`user_exceptions.csv`), which stays a plain, user-editable file.
namespace soravel::metadata {

// A learned misspelling of a lexicon name.
struct LearnedAlias {
    QString kind;       // "title", "orchestra" or "singer": the lexicon it extends
    QString alias_norm; // normalized misspelling
    QString canonical;  // the lexicon spelling

    friend bool operator==(const LearnedAlias&, const LearnedAlias&) = default;
};

// The memo's text. A spreadsheet may have saved it in Latin-1 or Windows-1252: such lines are read
// as that (with a warning in the log) instead of refusing the file; UTF-8 stays UTF-8 and a
// byte-order mark is dropped. A file that cannot be read is a soravel::Error naming it.
QString read_exception_memo(const QString& path);

class UserData {
public:
    // Opens both files, creating folders, the database and a memo holding only its header line
    // when missing; throws soravel::Error when it cannot.
    UserData(const QString& user_db_path, const QString& exceptions_path);
    ~UserData();
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    // Learns that `alias` means `canonical`. Nothing happens when the alias normalizes to nothing
    // or to the canonical name itself. Seen again, the alias counts one more hit and keeps the
    // larger confidence; its canonical name never changes.
    void add_alias(const QString& kind, const QString& alias, const QString& canonical,
                   const QString& source = QStringLiteral("user"), double confidence = 1.0);

    // In the order they were first learned.
    std::vector<LearnedAlias> aliases() const;

    // Adds each alias to the lexicon of its kind, where the map has one.
    void augment_lexicons(std::map<QString, Lexicon>& lexicons) const;

    // Stores a recording the DJ confirmed, keyed by title, orchestra and the result's own year;
    // seen again, it counts one more hit and keeps the larger confidence.
    void upsert_record(const Resolution& res, const QString& source = QStringLiteral("user"),
                       double confidence = 1.0);

    // Every user record, ids offset by USER_ID_OFFSET, in row order.
    std::vector<Record> records() const;

    // The memo file alone as an exception table.
    ExceptionTable exception_table() const;

    // Remembers the DJ's decision for a raw input: a memo row and a log row always; with
    // "confirm" or "edit" on a recording also its corrections as aliases and, when it is not a
    // known record, the recording itself. The raw title must be the one the exception lookup
    // sees (secondary title stripped) so that the memo row keys like the lookup.
    void record_feedback(const QString& raw_title, const QString& raw_artist, const Resolution& res,
                         const QString& action = QStringLiteral("confirm"));

    // Copies aliases and records that pass both minimums into the database at `path` (created
    // with this schema when missing): aliases replace rows with the same kind and alias, records
    // whose natural key the target has already are skipped. The feedback log stays private.
    // Returns the number of rows read for copying.
    int export_to(const QString& path, double min_confidence = 0.0, int min_hits = 1) const;

    // Merges another DJ's exported file, read-only and treated as untrusted: a file without the
    // expected tables and columns is an error and nothing is merged; rows that fail validation
    // (unknown kind, oversized or mistyped values, confidence outside 0–1, hits below 1) are
    // skipped. Known aliases and records sum hits, keep the larger confidence and take the
    // imported update time; new ones arrive with source "shared". All or nothing. Returns the
    // number of rows merged.
    int import_(const QString& path);

    const QString& user_db_path() const { return m_db_path; }
    const QString& exceptions_path() const { return m_exceptions_path; }
    bool is_open() const;

    // Releases the database; later calls other than close() throw soravel::Error.
    void close();

private:
    SQLite::Database& db() const;
    void append_memo_row(const QStringList& fields);

    QString m_db_path;
    QString m_exceptions_path;
    std::unique_ptr<SQLite::Database> m_db;
    mutable std::mutex m_mutex;
};

} // namespace soravel::metadata

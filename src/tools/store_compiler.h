#pragma once

#include <QString>

#include <optional>
#include <vector>

// Compiles the discography tables the application ships (one CSV file per bandleader: Bandleader,
// Orchestra, Date, Title, AltTitle, Genre, Singer and more) into the shipped data: the recordings
// store and the title, orchestra and singer lexicons, plus the exception table. Run by the build;
// the same input always gives byte-identical plain files.
namespace soravel::tools {

// A recording date in the store's form ("YYYY", "YYYY-MM" or "YYYY-MM-DD") with its year.
struct SourceDate {
    QString date;
    std::optional<int> year;

    bool operator==(const SourceDate&) const = default;
};

// How a discography file writes its slash dates. The tables write month first ("11/26/1928"),
// but a file compiled from another source may write day first throughout.
enum class SlashDateOrder { MonthFirst, DayFirst };

// Day first when some slash date of the cells can only be read that way (first number above 12)
// and none only month first; month first otherwise.
SlashDateOrder slash_date_order(const QStringList& cells);

// The date of a discography cell: "M/D/YYYY" (or "D/M/YYYY" for a day-first file), "YYYY",
// "YYYY-MM", "YYYY-MM-DD", a day range "D-D/M/YYYY" or a Spanish month name and year (both kept to
// the month). A blank cell gives an empty date; anything else, or an impossible day, gives absent.
std::optional<SourceDate> parse_source_date(const QString& cell,
                                            SlashDateOrder order = SlashDateOrder::MonthFirst);

// A source row that is not in the store, or is there without a value its cell held.
struct SourceIssue {
    QString file;         // file name inside the source folder
    int line = 0;         // line on which the row starts; the header is line 1
    bool skipped = false; // the row was left out entirely
    QString reason;       // fixed wording, one per kind of problem ("placeholder title", ...)
    QString value;        // the offending cell or count, as found

    bool operator==(const SourceIssue&) const = default;
};

struct StoreBuildSummary {
    int files_read = 0;
    int rows_read = 0;
    int rows_written = 0;
    int orchestras = 0;  // rows of the `orchestras` table
    int singers = 0;     // rows of the `singers` table
    int title_names = 0; // rows of title.csv
    int orchestra_names = 0;
    int singer_names = 0;
    std::vector<SourceIssue> issues; // in file order, then line order
};

struct StoreBuildOptions {
    // Wrap every output file in the asset container (fresh nonces: no longer byte-identical).
    bool encrypt = false;
};

// Reads every "*.csv" file of `source_dir` (in file-name order; UTF-8, comma-separated, header
// row) and writes `out_dir`/recordings.db and `out_dir`/source/{title,orchestra,singer,
// exceptions}.csv, replacing earlier ones only once each is complete. Rows that cannot be used are
// reported, not fatal. Throws soravel::Error when the folder has no such file, a file cannot be
// read, is not UTF-8 or lacks one of the columns Bandleader, Orchestra, Date, Title, AltTitle,
// Genre and Singer, or when an output cannot be written.
StoreBuildSummary build_store(const QString& source_dir, const QString& out_dir,
                              const StoreBuildOptions& options = {});

} // namespace soravel::tools

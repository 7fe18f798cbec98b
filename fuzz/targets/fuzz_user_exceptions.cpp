// The DJ's own exception memo, which comes back from spreadsheets in any encoding. Each row read
// must also survive being written back: the memo is appended to with csv_line and read with
// parse_csv, so a row that does not come back is a correction lost.
#include "fuzz_support.h"

#include "metadata/cascade.h"
#include "metadata/csv.h"
#include "metadata/userdata.h"

#include <cstdio>
#include <cstdlib>

int fuzz_user_exceptions(const uint8_t* data, size_t size)
{
    fuzz_init();
    using namespace soravel::metadata;
    const QString path = fuzz_file(QStringLiteral("user_exceptions.csv"), fuzz_bytes(data, size));
    fuzz_expect_errors([&] {
        const QString text = read_exception_memo(path);
        ExceptionTable table;
        table.add_rows(text);

        const std::vector<QStringList> rows = parse_csv(text);
        for (std::size_t i = 0; i < rows.size() && i < 16; ++i) {
            const QStringList& row = rows[i];
            // A byte-order mark at the start of the text is dropped by design.
            if (!row.isEmpty() && row.front().startsWith(QChar(0xFEFF)))
                continue;
            const std::vector<QStringList> again = parse_csv(csv_line(row));
            if (again.size() != 1 || again.front() != row) {
                std::fprintf(stderr, "row %zu does not read back after csv_line: %s\n", i,
                             qUtf8Printable(csv_line(row)));
                std::abort();
            }
        }
    });
    return 0;
}

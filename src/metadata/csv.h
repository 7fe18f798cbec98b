#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The one CSV dialect of the application's data files and exports: a configurable delimiter
// (semicolon by default), double-quote quoting with doubled quotes, delimiters and line breaks
// inside quotes, CRLF or LF line ends. Every table reader and writer goes through here so they
// agree on the edge cases.
namespace soravel::metadata {

// Splits text into rows of fields. A leading byte-order mark is ignored and empty lines (including
// the one after a final line break) give no row. Malformed quoting is read leniently: text after a
// closing quote joins the field, and an unterminated quoted field runs to the end of the text.
std::vector<QStringList> parse_csv(const QString& text, QChar delimiter = u';');

// A table whose first row names the columns.
struct CsvTable {
    QStringList header;
    std::vector<QStringList> rows;

    // Index of the named column, -1 when the header has none (first match wins).
    int column(const QString& name) const;

    // The row's value in the column, absent when the column is -1 or the row is shorter.
    static std::optional<QString> cell(const QStringList& row, int column);
};

// parse_csv() with the first row taken as the header; empty text gives an empty table.
CsvTable parse_csv_table(const QString& text, QChar delimiter = u';');

// One row in the same dialect, without a line terminator. Fields holding the delimiter, a quote or
// a line break are quoted; a row of one empty field is written as "" so it reads back as a row.
QString csv_line(const QStringList& fields, QChar delimiter = u';');

} // namespace soravel::metadata

/*
 * Splits delimited text into rows of fields in one pass over the characters, and writes rows back
 * with the quoting that pass understands. Two flags carry the parser's state: whether it is inside
 * quotes, and whether the current row holds anything yet. The table reader peels off the first row
 * as the header, and column() and cell() then address the remaining rows by name and index.
 */
#include "metadata/csv.h"

namespace soravel::metadata {

namespace {

constexpr QChar QUOTE = u'"';
constexpr QChar BOM = QChar(0xFEFF);

} // namespace

std::vector<QStringList> parse_csv(const QString& text, QChar delimiter)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    // A row has started as soon as it holds any character, so that a line of one empty quoted
    // field ("") is a row while a truly empty line is not.
    bool row_started = false;
    bool in_quotes = false;

    // Runs at each unquoted line break and once after the last character. A delimiter has already
    // set row_started, so "a;" gives "a" and an empty field, while the blank line between two line
    // breaks gives nothing.
    const auto end_row = [&] {
        if (row_started) {
            row.append(field);
            rows.push_back(row);
        }
        row.clear();
        field.clear();
        row_started = false;
    };

    const qsizetype n = text.size();
    qsizetype i = (n > 0 && text.at(0) == BOM) ? 1 : 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (in_quotes) {
            if (c == QUOTE) {
                // Two quotes in a row stand for one literal quote and the section stays open, so
                // "a""b" reads as a"b.
                if (i + 1 < n && text.at(i + 1) == QUOTE) {
                    field.append(QUOTE);
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == delimiter) {
            row.append(field);
            field.clear();
            row_started = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            end_row();
        } else if (c == QUOTE && field.isEmpty()) {
            // Quotes only open a quoted section at the start of a field; elsewhere they are text.
            in_quotes = true;
            row_started = true;
        } else {
            field.append(c);
            row_started = true;
        }
    }
    // Flushes a last row that has no line break or whose quoted field was never closed.
    end_row();
    return rows;
}

int CsvTable::column(const QString& name) const
{
    return static_cast<int>(header.indexOf(name));
}

std::optional<QString> CsvTable::cell(const QStringList& row, int column)
{
    if (column < 0 || column >= row.size())
        return std::nullopt;
    return row.at(column);
}

CsvTable parse_csv_table(const QString& text, QChar delimiter)
{
    CsvTable table;
    std::vector<QStringList> rows = parse_csv(text, delimiter);
    if (rows.empty())
        return table;
    table.header = std::move(rows.front());
    table.rows.assign(std::make_move_iterator(rows.begin() + 1),
                      std::make_move_iterator(rows.end()));
    return table;
}

// A list without fields gives an empty line, which parse_csv reads back as no row.
QString csv_line(const QStringList& fields, QChar delimiter)
{
    if (fields.size() == 1 && fields.front().isEmpty())
        return QStringLiteral("\"\"");
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append(delimiter);
        const QString& field = fields.at(i);
        // With the semicolon, a;"b is written as "a;""b". Spaces need no quotes because parse_csv
        // trims nothing.
        const bool needs_quotes = field.contains(delimiter) || field.contains(QUOTE) ||
                                  field.contains(u'\r') || field.contains(u'\n');
        if (!needs_quotes) {
            line.append(field);
            continue;
        }
        line.append(QUOTE);
        for (const QChar c : field) {
            if (c == QUOTE)
                line.append(QUOTE);
            line.append(c);
        }
        line.append(QUOTE);
    }
    return line;
}

} // namespace soravel::metadata

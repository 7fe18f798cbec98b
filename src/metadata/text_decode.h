#pragma once

#include <QByteArray>
#include <QString>

// Text files the DJ edits by hand (the exception memo) come back from spreadsheets and editors in
// whatever encoding those programs prefer. They are read rather than refused, so that one saved
// copy does not cost the evening its corrections.
namespace soravel::metadata {

struct DecodedText {
    QString text;
    // Lines that were not valid UTF-8 and were read as Windows-1252; 0 for a clean UTF-8 file.
    int legacy_lines = 0;
};

// UTF-8 with or without a byte-order mark, UTF-16 or UTF-32 when a byte-order mark says so; any
// other line that is not valid UTF-8 is read as Windows-1252 (a spreadsheet's "ANSI", a superset
// of Latin-1's printable characters). Line by line, because a memo saved once in Latin-1 gets its
// later rows appended in UTF-8.
DecodedText decode_user_text(const QByteArray& data);

} // namespace soravel::metadata

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace SQLite {
class Database;
}

namespace soravel {

// Sets the journal pragmas of a session-file connection; must run before its first transaction, so
// the live writer and a reader of the same file never block each other.
void configure_session_connection(SQLite::Database& db);

// Creates the missing tables and indexes (existing ones stay exactly as they are) and adds the
// columns that files of older versions lack.
void ensure_session_schema(SQLite::Database& db);

// Session-file timestamps: local wall-clock text "YYYY-MM-DD HH:MM:SS.ffffff".
QString format_timestamp(const QDateTime& time);
// Empty, null or unparsable text gives nothing.
std::optional<QDateTime> parse_timestamp(const QString& text);

// JSON array of strings as the session files hold it: ", " between items, non-ASCII escaped.
// metadata::parse_singers_json reads it back.
QString encode_string_list(const QStringList& items);

} // namespace soravel

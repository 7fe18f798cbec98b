#pragma once

#include "metadata/records.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Plumbing shared by the two learning stores (learned recordings and user data): opening a store
// with its schema, the JSON forms they write and reading recordings back. Only the stores' own
// sources include this; SQLiteCpp is private to the library.
namespace soravel::metadata::learning {

// Creates the parent folder of `path` when missing; throws soravel::Error naming it otherwise.
void ensure_parent_dir(const QString& path);

// Opens (creating when missing) the SQLite file at `path` and applies `schema` to it. Every
// failure, including a file that is not a database, becomes a soravel::Error naming the file.
std::unique_ptr<SQLite::Database> open_store(const QString& path, const char* schema);

// `["a","b"]`, compact, non-ASCII as is.
QString singers_json(const QStringList& singers);

void bind_text(SQLite::Statement& stmt, int index, const QString& text);
void bind_int(SQLite::Statement& stmt, int index, std::optional<int> value);

// The column as text, empty when null.
QString column_text(const SQLite::Statement& stmt, int index);
std::optional<int> column_int(const SQLite::Statement& stmt, int index);

// Runs a query selecting id, title, orchestra, singers, genre, sub_genre, date, year and
// duration_s (in this order) and turns every row into a Record whose id is the row id + offset.
std::vector<Record> read_records(SQLite::Database& db, const char* sql, qint64 id_offset);

} // namespace soravel::metadata::learning

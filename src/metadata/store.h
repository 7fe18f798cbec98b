#pragma once

#include "metadata/records.h"

#include <QString>

#include <vector>

namespace SQLite {
class Database;
}

// The recordings store: the curated SQLite table of tango recordings shipped with the application,
// plain during development or inside the encrypted asset container. The match engine works on the
// records read from it and never on the database itself.
namespace soravel::metadata {

// Creates the tables `performances`, `orchestras` and `singers` with their indexes where they do
// not exist yet. Shared by the loader (a plain store without tables gains them) and by the tool
// that compiles a store.
void create_store_schema(SQLite::Database& db);

// Every recording of the store at `path`, in id order. A container is decrypted and read from
// memory only. Throws soravel::Error naming the file when it is missing or unreadable, when a
// container does not decrypt (AssetAuthError when it fails authentication), when a decrypted store
// lacks the `performances` table, or when a `singers` cell is not a JSON array of names. A plain
// file without the tables gains them and yields no records.
std::vector<Record> load_records(const QString& path);

} // namespace soravel::metadata

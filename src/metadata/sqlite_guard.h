#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace SQLite {
class Database;
}

// Opening database files that this run did not create: past session files (copied from a USB
// drive, another machine, a synchronised folder), DJ-lookup caches, learning files shared by other
// DJs. Such a file can carry a schema built to run code of its own: a view or trigger named like
// one of our tables, a recursive query that never ends. These helpers open them so that only plain
// tables are read, no statement runs unbounded, and reading leaves nothing beside the file.
namespace soravel::metadata {

// How much work one statement may do on such a file before it is stopped with an error: SQLite
// virtual-machine instructions and wall time, whichever runs out first. Far beyond what any of our
// queries needs on a genuine file, so only a file built to keep a query busy ever meets it.
struct StatementBudget {
    std::int64_t instructions = 200'000'000;
    std::chrono::milliseconds time{10'000};
};

enum class OutsideOpen {
    // A short read that never leaves a side file behind. Without a journal beside the file nothing
    // is writing it, and it is read as it lies without taking SQLite's locks (which would create
    // the "-wal"/"-shm" files of a WAL file and leave them there); with one, as read_only.
    snapshot,
    // Through SQLite's locks, so that a writer's commits (a live recorder's journal) are seen.
    read_only,
    read_write,
};

// Switches off what lets a file's schema run code here (triggers, views, functions called from the
// schema, writes to the schema itself) and puts `budget` on every statement of the connection.
// The connection keeps the budget until it closes.
void guard_connection(SQLite::Database& db, const StatementBudget& budget = {});

// An existing file opened and guarded; never creates one. Throws Error when it cannot be opened.
std::unique_ptr<SQLite::Database> open_outside(const QString& path, OutsideOpen mode,
                                               const StatementBudget& budget = {});

// Runs `work` on a snapshot connection. When the file or its journal changed while it was read
// without locks (a writer started meanwhile), `work` runs again on a fresh connection, so it must
// only replace what it produces. Errors of `work` and SQLite reach the caller; a statement stopped
// by the budget becomes an Error naming the file.
void read_outside(const QString& path, const std::function<void(SQLite::Database&)>& work,
                  const StatementBudget& budget = {});

// Throws Error naming `path` when the schema holds a view or trigger, or when one of `tables` is
// present as something other than an ordinary table (a virtual table, say). Absent names pass.
void require_plain_tables(SQLite::Database& db, const QString& path,
                          std::initializer_list<const char*> tables);

// The file name as an SQLite URI with `query` appended, every character that URI syntax would read
// escaped, so no name (with "?", "#" or "%" in it) reads as anything but itself.
std::string sqlite_file_uri(const QString& path, const char* query);

} // namespace soravel::metadata

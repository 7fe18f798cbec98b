#include "metadata/sqlite_guard.h"

#include "metadata/error.h"
#include "metadata/normalize.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace soravel::metadata {

namespace {

// The progress handler runs once per this many virtual-machine instructions.
constexpr int INSTRUCTIONS_PER_CALL = 1000;

struct BudgetState {
    StatementBudget budget;
    std::int64_t calls = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

int on_progress(void* data)
{
    auto* state = static_cast<BudgetState*>(data);
    ++state->calls;
    if (state->calls * INSTRUCTIONS_PER_CALL > state->budget.instructions)
        return 1;
    return std::chrono::steady_clock::now() - state->started > state->budget.time ? 1 : 0;
}

// Each statement starts with its whole budget: the trace fires when a statement begins to run.
int on_trace(unsigned type, void* data, void*, void*)
{
    if (type == SQLITE_TRACE_STMT) {
        auto* state = static_cast<BudgetState*>(data);
        state->calls = 0;
        state->started = std::chrono::steady_clock::now();
    }
    return 0;
}

void no_op(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_null(context);
}

void free_budget(void* data)
{
    delete static_cast<BudgetState*>(data);
}

std::filesystem::path native_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// What tells whether a file changed while it was read: the file itself and the journals a writer
// would open beside it.
struct FileState {
    bool has_wal = false;
    bool has_journal = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileState&) const = default;
};

FileState state_of(const QString& path)
{
    FileState state;
    std::error_code error;
    state.has_wal = QFileInfo::exists(path + QLatin1String("-wal"));
    state.has_journal = QFileInfo::exists(path + QLatin1String("-journal"));
    const std::filesystem::path native = native_path(path);
    state.size = std::filesystem::file_size(native, error);
    if (error)
        state.size = 0;
    state.modified = std::filesystem::last_write_time(native, error);
    if (error)
        state.modified = {};
    return state;
}

std::unique_ptr<SQLite::Database> open_with(const QString& path, OutsideOpen mode,
                                            const FileState& state, const StatementBudget& budget)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    std::unique_ptr<SQLite::Database> db;
    if (mode == OutsideOpen::snapshot && !state.has_wal && !state.has_journal) {
        // Nothing writes the file (a writer keeps its journal beside it), so the file alone holds
        // every committed row, and reading it as immutable takes no lock and creates no side file.
        db = std::make_unique<SQLite::Database>(sqlite_file_uri(absolute, "immutable=1"),
                                                SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    } else {
        // An absolute name never starts with "file:", and without OPEN_URI nothing in it is read
        // as URI syntax.
        const int flags =
            mode == OutsideOpen::read_write ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY;
        db = std::make_unique<SQLite::Database>(utf8(absolute), flags);
        // A writer may be committing; a read waits for it instead of failing.
        db->setBusyTimeout(5000);
    }
    guard_connection(*db, budget);
    return db;
}

bool is_budget_stop(const SQLite::Exception& e)
{
    return e.getErrorCode() == SQLITE_INTERRUPT;
}

} // namespace

void guard_connection(SQLite::Database& db, const StatementBudget& budget)
{
    sqlite3* handle = db.getHandle();
    // Defensive mode: no writes to the schema table, no journal_mode=OFF, nothing that can corrupt
    // the file by hand. Untrusted schema: functions with side effects cannot be called from it.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Our files hold neither triggers nor views; one that does is refused by
    // require_plain_tables, and switched off here it cannot run even before that check.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);

    // The connection owns its budget: SQLite frees it with the function it is attached to when
    // the connection closes, whoever holds the connection.
    auto* state = new BudgetState{budget};
    const int rc = sqlite3_create_function_v2(handle, "soravel_statement_budget", 0,
                                              SQLITE_UTF8 | SQLITE_DIRECTONLY, state, no_op,
                                              nullptr, nullptr, free_budget);
    if (rc != SQLITE_OK)
        throw Error(std::string("Cannot guard a database connection: ") + sqlite3_errstr(rc));
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, on_trace, state);
    sqlite3_progress_handler(handle, INSTRUCTIONS_PER_CALL, on_progress, state);
}

std::unique_ptr<SQLite::Database> open_outside(const QString& path, OutsideOpen mode,
                                               const StatementBudget& budget)
{
    if (!QFileInfo(path).isFile())
        throw Error(utf8(path) + " does not exist");
    try {
        return open_with(path, mode, state_of(path), budget);
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot open " + utf8(path) + ": " + e.what());
    }
}

void read_outside(const QString& path, const std::function<void(SQLite::Database&)>& work,
                  const StatementBudget& budget)
{
    if (!QFileInfo(path).isFile())
        throw Error(utf8(path) + " does not exist");
    // Twice at most after the first: a file that keeps changing under an unlocked read is read the
    // last time through the writer's journal, which by then is beside it.
    for (int attempt = 0;; ++attempt) {
        const FileState before = state_of(path);
        const bool unlocked = !before.has_wal && !before.has_journal;
        try {
            std::unique_ptr<SQLite::Database> db =
                open_with(path, OutsideOpen::snapshot, before, budget);
            work(*db);
        } catch (const SQLite::Exception& e) {
            if (is_budget_stop(e))
                throw Error(utf8(path) + " takes too long to read; it was given up");
            // A write that tore the unlocked read can look like a damaged file.
            if (!unlocked || attempt >= 2 || state_of(path) == before)
                throw Error("Cannot read " + utf8(path) + ": " + e.what());
            continue;
        }
        if (!unlocked || attempt >= 2 || state_of(path) == before)
            return;
    }
}

void require_plain_tables(SQLite::Database& db, const QString& path,
                          std::initializer_list<const char*> tables)
{
    std::set<std::string> expected;
    for (const char* table : tables)
        expected.insert(QString::fromUtf8(table).toCaseFolded().toStdString());
    try {
        SQLite::Statement schema(db, "SELECT type, name, sql FROM sqlite_schema");
        while (schema.executeStep()) {
            const std::string type = schema.getColumn(0).getString();
            const std::string name = schema.getColumn(1).getString();
            if (type == "view" || type == "trigger")
                throw Error(utf8(path) + " holds a " + type + " (" + name +
                            "); files with views or triggers are not read");
            // SQLite matches names without regard to case, so "TRACKS" stands for "tracks".
            const std::string folded = QString::fromStdString(name).toCaseFolded().toStdString();
            if (!expected.count(folded))
                continue;
            const QString sql = QString::fromStdString(schema.getColumn(2).getString());
            const bool plain =
                type == "table" &&
                !sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
            if (!plain)
                throw Error(utf8(path) + ": " + name +
                            " is not a plain table; the file is not read");
        }
    } catch (const SQLite::Exception& e) {
        if (is_budget_stop(e))
            throw Error(utf8(path) + " takes too long to read; it was given up");
        throw Error("Cannot read " + utf8(path) + ": " + e.what());
    }
}

std::string sqlite_file_uri(const QString& path, const char* query)
{
    QByteArray file = path.toUtf8();
    // "file:///C:/…" on Windows: the path part of the URI always starts with a slash.
    if (!file.startsWith('/'))
        file.prepend('/');
    std::string uri = "file://";
    static const char HEX[] = "0123456789ABCDEF";
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' ||
                           byte == '.' || byte == '_' || byte == '~' || byte == ':';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 0x0F];
        }
    }
    if (query && *query) {
        uri += '?';
        uri += query;
    }
    return uri;
}

} // namespace soravel::metadata

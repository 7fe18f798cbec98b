#pragma once

#include "metadata/records.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

// Recordings learned from DJ strings in the trusted genre-prefix format, kept per user in
// `learned_recordings.db` so that the general engine finds them later even without the prefix.
namespace soravel::metadata {

// Learned records enter the engine with ids from here on, user records from USER_ID_OFFSET; the
// shipped store's ids stay below both, so the three ranges never collide.
inline constexpr qint64 LEARNED_ID_OFFSET = 20'000'000;
inline constexpr qint64 USER_ID_OFFSET = 10'000'000;

// Identity of a recording in the learning stores: normalized title, "|", normalized orchestra,
// "|", the year in decimal (empty when absent or 0).
QString natural_key(const QString& title, const QString& orchestra, std::optional<int> year);

// UTC to the second with the offset written out: "2026-03-01T21:15:07+00:00".
QString learning_timestamp(const QDateTime& when = QDateTime::currentDateTimeUtc());

class LearnedDB {
public:
    // Opens (and creates, with its folder) the store; throws soravel::Error when it cannot.
    explicit LearnedDB(const QString& path);
    ~LearnedDB();
    LearnedDB(const LearnedDB&) = delete;
    LearnedDB& operator=(const LearnedDB&) = delete;

    // Stores a trusted result: true when it was new, false when an existing recording with the
    // same natural key was counted once more. Without a year the date's leading year is used.
    bool upsert(const Resolution& res);

    // Every learned recording, ids offset by LEARNED_ID_OFFSET, in row order.
    std::vector<Record> records() const;

    qint64 count() const;

    const QString& path() const { return m_path; }
    bool is_open() const;

    // Releases the file; later calls other than close() throw soravel::Error.
    void close();

private:
    SQLite::Database& db() const;

    QString m_path;
    std::unique_ptr<SQLite::Database> m_db;
    mutable std::mutex m_mutex;
};

} // namespace soravel::metadata

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace soravel {

class SessionDb;

// One played row of a session, flattened for the exports.
struct LogEntry {
    QDateTime time;
    QString title;
    QString orchestra;
    QString genre;
    std::optional<int> year;
    QStringList singers;
    bool is_cortina = false;
    int tanda_number = 0; // 0 for a tanda-less row or one whose tanda is gone
    int song_in_tanda = 0;
    QString file_path;
};

// What the session recorded about itself; the configuration may have changed since.
struct SessionHeader {
    QString dj_name;
    QString venue;
    QString milonga_name;
};

// All rows in play order, cortinas included.
std::vector<LogEntry> load_entries(SessionDb& db);
SessionHeader load_header(SessionDb& db);

// The file contents, as written by the exports below.
QByteArray csv_bytes(const std::vector<LogEntry>& entries);
QByteArray text_bytes(const SessionHeader& header, const std::vector<LogEntry>& entries);
QByteArray m3u8_bytes(const std::vector<LogEntry>& entries);

// Replaces the export at `path` by `bytes`, written beside it and renamed into place, so a full
// disk or a lost drive leaves the previous export as it was. Throws Error, and writes nothing, when
// `path` is not a place for an export: a device, a FIFO or a folder (renaming over it would
// replace the node itself), or the session file `session_file` or one of its journal, log and
// shared-memory side files, by any name that reaches them.
void write_export(const QString& session_file, const QString& path, const QByteArray& bytes);

// Write `path`, replacing any existing file; throw Error when it cannot be written.
void export_csv(SessionDb& db, const QString& path);
void export_text(SessionDb& db, const QString& path);
void export_m3u8(SessionDb& db, const QString& path);

// The same from a session file opened read-only, so a past session (or the live one, being written
// by the recorder) is never changed by exporting it. Throw Error when the file cannot be read.
void export_csv(const QString& session_file, const QString& path);
void export_text(const QString& session_file, const QString& path);
void export_m3u8(const QString& session_file, const QString& path);

} // namespace soravel

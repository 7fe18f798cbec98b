/*
 * Turns the tracks of a session into a CSV table, a readable text or an M3U8 playlist and writes
 * it to a file. `read_entries` and `read_header` load the rows into plain structs, the functions
 * ending in `_bytes` format those in memory, and `write_export` checks the destination before it
 * writes. An export starts from an open `SessionDb` or from the path of a session file; for a
 * path, `with_read_only` supplies the connection and the output is written after reading has
 * ended.
 */
#include "soravel/session/export.h"

#include "metadata/atomic_file.h"
#include "metadata/error.h"
#include "metadata/json.h"
#include "metadata/normalize.h"
#include "soravel/session/database.h"
#include "soravel/session/schema.h"

#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace soravel {

using metadata::utf8;

namespace {

#ifdef Q_OS_WIN
// Line end of the text and playlist exports, following the platform. The CSV export has its own,
// fixed one.
const QLatin1String LINE_END("\r\n");
#else
const QLatin1String LINE_END("\n");
#endif

QString column_text(const SQLite::Column& column)
{
    // By its byte length: a NUL inside a title must not end it.
    return column.isNull() ? QString() : QString::fromStdString(column.getString());
}

std::vector<LogEntry> read_entries(SQLite::Database& sql)
{
    // The LEFT JOIN keeps tracks that belong to no tanda; their tanda number comes back as NULL.
    // The id settles the order of rows with an equal `session_sequence`.
    SQLite::Statement st(sql, "SELECT t.played_at, t.title, t.orchestra, t.genre, t.year, "
                              "t.singers, t.is_cortina, d.sequence, t.order_in_tanda, t.file_path "
                              "FROM tracks t LEFT JOIN tandas d ON d.id = t.tanda_id "
                              "ORDER BY t.session_sequence, t.id");
    std::vector<LogEntry> entries;
    while (st.executeStep()) {
        LogEntry e;
        // A time that cannot be parsed becomes an invalid QDateTime, which formats as empty text,
        // so one bad row does not stop the export.
        e.time = parse_timestamp(column_text(st.getColumn(0))).value_or(QDateTime());
        e.title = column_text(st.getColumn(1));
        e.orchestra = column_text(st.getColumn(2));
        e.genre = column_text(st.getColumn(3));
        if (!st.getColumn(4).isNull())
            e.year = st.getColumn(4).getInt();
        // Text that is not a readable singer list counts as no singers.
        e.singers =
            metadata::parse_singers_json(column_text(st.getColumn(5))).value_or(QStringList());
        e.is_cortina = st.getColumn(6).getInt() != 0;
        // 0 stands for a row without a tanda, and below for one without a song number, as a
        // cortina has.
        e.tanda_number = st.getColumn(7).isNull() ? 0 : st.getColumn(7).getInt();
        e.song_in_tanda = st.getColumn(8).isNull() ? 0 : st.getColumn(8).getInt();
        e.file_path = column_text(st.getColumn(9));
        entries.push_back(std::move(e));
    }
    return entries;
}

SessionHeader read_header(SQLite::Database& sql)
{
    SQLite::Statement st(sql, "SELECT dj_name, venue, milonga_name FROM sessions "
                              "ORDER BY id LIMIT 1");
    SessionHeader header;
    // Without a session row the header's fields keep their defaults and the export goes on.
    if (st.executeStep()) {
        header.dj_name = column_text(st.getColumn(0));
        header.venue = column_text(st.getColumn(1));
        header.milonga_name = column_text(st.getColumn(2));
    }
    return header;
}

// Quotes a field when it holds a comma, a quote or a line break. The title La "Yumba" becomes "La
// ""Yumba""" in the file.
QString csv_field(const QString& value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) &&
        !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer pair is added, otherwise that pair would be
    // doubled too.
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString hour_minute(const QDateTime& time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

// A stored year of 0 counts as no year.
bool has_year(const LogEntry& e)
{
    return e.year && *e.year != 0;
}

// The path with every link resolved, also for a file that does not exist yet (through its folder).
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // When the folder does not exist either, the plain absolute path has to do.
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

// Both sides are resolved before they are compared, so a relative path or a link that leads to the
// session file is recognised as well.
bool is_session_or_side_file(const QString& session_file, const QString& path)
{
    const QString target = resolved(path);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        if (target == resolved(session_file + QLatin1String(suffix)))
            return true;
    return false;
}

// Read-only: never creates the file, never migrates it, never touches its journal mode, and
// leaves nothing beside it; a file from elsewhere is read guarded.
template <typename Work> void with_read_only(const QString& session_file, Work work)
{
    try {
        read_session_file(session_file, work);
    } catch (const Error&) {
        // An Error already carries its reason and passes unchanged; other exceptions, such as
        // those of SQLiteCpp, are turned into an Error that names the file.
        throw;
    } catch (const std::exception& e) {
        throw Error("Cannot read session file " + utf8(session_file) + ": " + e.what());
    }
}

} // namespace

void write_export(const QString& session_file, const QString& path, const QByteArray& bytes)
{
    // Both checks come before the write: an export that replaced the session file or its journal
    // would destroy the recorded evening.
    if (is_session_or_side_file(session_file, path))
        throw Error("Cannot write " + utf8(path) + ": it is the session file " +
                    utf8(session_file) + " or one of its side files");
    // A path where nothing exists yet passes; an existing target has to be a regular file.
    if (const QFileInfo target(path); target.exists() && !target.isFile())
        throw Error("Cannot write " + utf8(path) +
                    ": it is not a regular file (a device, a pipe or a folder)");
    // The function reports failure through the text it returns; an empty one means success.
    if (const QString error = write_file_atomically(path, bytes); !error.isEmpty())
        throw Error("Cannot write " + utf8(path) + ": " + utf8(error));
}

std::vector<LogEntry> load_entries(SessionDb& db)
{
    return read_entries(db.database());
}

SessionHeader load_header(SessionDb& db)
{
    return read_header(db.database());
}

QByteArray csv_bytes(const std::vector<LogEntry>& entries)
{
    // The same on every platform, unlike `LINE_END`.
    const QLatin1String crlf("\r\n");
    QString out = QStringLiteral("Time,Tanda,Song,Genre,Orchestra,Title,Year,Singers") + crlf;
    for (const LogEntry& e : entries) {
        // The order has to match the column titles above. Cortinas leave the tanda and song
        // columns empty, which sets them apart from songs.
        const QStringList fields = {
            e.time.toString(QStringLiteral("HH:mm:ss")),
            e.is_cortina ? QString() : QString::number(e.tanda_number),
            e.is_cortina ? QString() : QString::number(e.song_in_tanda),
            e.genre,
            e.orchestra,
            e.title,
            has_year(e) ? QString::number(*e.year) : QString(),
            e.singers.join(QLatin1String("; ")),
        };
        QStringList quoted;
        // Quoting comes after formatting, so a comma inside a singer's name is covered in the
        // joined singers field too.
        for (const QString& f : fields)
            quoted << csv_field(f);
        out += quoted.join(QLatin1Char(',')) + crlf;
    }
    return out.toUtf8();
}

QByteArray text_bytes(const SessionHeader& header, const std::vector<LogEntry>& entries)
{
    QStringList lines;
    QString title = QStringLiteral("Soravel Session");
    QStringList place;
    if (!header.milonga_name.isEmpty())
        place << header.milonga_name;
    if (!header.venue.isEmpty())
        place << header.venue;
    // Milonga name and venue are both optional; the dash appears when at least one is there.
    if (!place.isEmpty())
        title += QStringLiteral(" \u2014 ") + place.join(QStringLiteral(" \u00b7 "));
    lines << title;
    lines << QStringLiteral("DJ: ") +
                 (header.dj_name.isEmpty() ? QStringLiteral("\u2014") : header.dj_name);
    // `front()` and `back()` need at least one entry. They are the first and last rows in session
    // order, cortinas included, so the line spans the whole evening.
    if (!entries.empty())
        lines << QStringLiteral("Date: ") +
                     entries.front().time.toString(QStringLiteral("yyyy-MM-dd")) +
                     QLatin1String("  ") + hour_minute(entries.front().time) +
                     QStringLiteral(" \u2013 ") + hour_minute(entries.back().time);
    lines << QString();

    // Starts at 0, the number of a song without a tanda, so such songs at the start get no
    // heading.
    int last_tanda = 0;
    int songs = 0;
    int highest_tanda = 0;
    for (const LogEntry& e : entries) {
        if (e.is_cortina) {
            lines << QLatin1String("  ") + hour_minute(e.time) +
                         QStringLiteral("  \u2500\u2500\u2500 Cortina \u2500\u2500\u2500");
            lines << QString();
            // `last_tanda` stays as it is, so a tanda that goes on after a cortina does not get a
            // second heading.
            continue;
        }
        ++songs;
        highest_tanda = std::max(highest_tanda, e.tanda_number);
        // A heading comes with each change of number: songs of tandas 1, 1, 2 get one before the
        // first and one before the third. Its genre is that of the song at hand.
        if (e.tanda_number != last_tanda) {
            lines << QStringLiteral("TANDA %1 \u2014 %2")
                         .arg(e.tanda_number)
                         .arg(metadata::capitalized(e.genre));
            last_tanda = e.tanda_number;
        }
        QString line = QLatin1String("  ") + hour_minute(e.time) + QLatin1String("  ") +
                       e.orchestra + QStringLiteral(" \u2014 ") + e.title;
        if (has_year(e))
            line += QStringLiteral(" (%1)").arg(*e.year);
        if (!e.singers.isEmpty())
            line += QStringLiteral("  \u266a ") + e.singers.join(QLatin1String(", "));
        lines << line;
    }
    lines << QString();
    // Cortinas skipped the counter above, so the track total covers songs alone.
    lines << QStringLiteral("Total: %1 tracks \u00b7 %2 tandas").arg(songs).arg(highest_tanda);
    return lines.join(LINE_END).toUtf8();
}

QByteArray m3u8_bytes(const std::vector<LogEntry>& entries)
{
    QStringList lines = {QStringLiteral("#EXTM3U")};
    for (const LogEntry& e : entries) {
        // A length of -1 tells players that the duration is not given. Cortinas are listed like
        // songs, so the playlist repeats the evening as it was played.
        lines << QStringLiteral("#EXTINF:-1,") +
                     (e.orchestra.isEmpty() ? e.title
                                            : e.orchestra + QLatin1String(" - ") + e.title);
        lines << e.file_path;
    }
    return lines.join(LINE_END).toUtf8();
}

void export_csv(SessionDb& db, const QString& path)
{
    write_export(db.path(), path, csv_bytes(load_entries(db)));
}

void export_text(SessionDb& db, const QString& path)
{
    write_export(db.path(), path, text_bytes(load_header(db), load_entries(db)));
}

void export_m3u8(SessionDb& db, const QString& path)
{
    write_export(db.path(), path, m3u8_bytes(load_entries(db)));
}

void export_csv(const QString& session_file, const QString& path)
{
    QByteArray bytes;
    // The bytes are assigned, not appended: the reading may run twice, and the second result then
    // replaces the first.
    with_read_only(session_file,
                   [&](SQLite::Database& sql) { bytes = csv_bytes(read_entries(sql)); });
    // Outside the callback, so the output is written once however often the reading ran. When
    // reading fails, the exception leaves before this line and the destination is not touched.
    write_export(session_file, path, bytes);
}

void export_text(const QString& session_file, const QString& path)
{
    QByteArray bytes;
    with_read_only(session_file, [&](SQLite::Database& sql) {
        // Header and entries are read through the same connection and formatted before it goes
        // away.
        bytes = text_bytes(read_header(sql), read_entries(sql));
    });
    write_export(session_file, path, bytes);
}

void export_m3u8(const QString& session_file, const QString& path)
{
    QByteArray bytes;
    // As for the CSV, a repeated run overwrites the earlier result.
    with_read_only(session_file,
                   [&](SQLite::Database& sql) { bytes = m3u8_bytes(read_entries(sql)); });
    write_export(session_file, path, bytes);
}

} // namespace soravel

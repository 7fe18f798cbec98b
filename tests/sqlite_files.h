#pragma once

// SQLite files built statement by statement for the tests of files that come from elsewhere:
// hostile schemas, other programs' databases, files in WAL mode.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

// Creates `path` and runs `sql` on it; a WAL file keeps its journal mode, its side files are
// folded in and removed when the connection closes, as after a clean exit.
inline void make_sqlite_file(const QString& path, const char* sql, bool wal = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SQLite::Database db(QFile::encodeName(path).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (wal)
        db.exec("PRAGMA journal_mode=WAL");
    db.exec(sql);
}

// A schema whose `tracks` is a view that never ends: any query of it runs forever.
inline const char* const ENDLESS_TRACKS_VIEW =
    "CREATE VIEW tracks AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
    "SELECT x AS id, 'x' AS title, 0 AS is_cortina, x AS title_norm, '' AS artist_norm, "
    "'' AS genre, '' AS comment, '' AS comment2, '' AS release_date, '' AS path FROM r";

// The names in `folder` and their bytes, to show that a reader changed or added nothing.
inline QStringList folder_listing(const QString& folder)
{
    QStringList out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        QFile file(info.filePath());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        out.append(info.fileName() + QStringLiteral(" ") +
                   QString::fromLatin1(QByteArray::number(qHash(bytes), 16)));
    }
    return out;
}

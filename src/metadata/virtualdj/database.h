#pragma once

#include "metadata/djlookup.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace soravel::metadata {

namespace xml {
class ElementStream;
}

// VirtualDJ's database.xml files that exist on this computer: the one in the per-user
// application-data folder "VirtualDJ", the one in Documents/VirtualDJ (where VirtualDJ 8 keeps
// it), then <drive>/VirtualDJ/database.xml for every drive mounted under /Volumes.
QStringList default_database_paths();

// VirtualDJ's track databases, read once at construction and answered from memory: genre, year,
// album, length and file of the track the DJ plays.
class VirtualDjLookup : public DjLookup {
public:
    // Reads the databases default_database_paths() finds, and keeps looking there: a database
    // that appears later (a drive plugged in) makes needs_reload() true.
    VirtualDjLookup();

    // Reads every listed file that exists, in order; for a track known to several files the
    // first answers. A file that cannot be read to its end raises soravel::Error naming it.
    explicit VirtualDjLookup(const QStringList& db_paths);

    // A reader over one document held in memory (never asks to be reloaded). Raises
    // soravel::Error when the document is not readable XML.
    static std::unique_ptr<VirtualDjLookup> from_bytes(const QByteArray& xml);

    bool can_reload() const override { return true; }
    // A listed file exists and its modification time is not the one read (a file that appeared
    // since counts as changed); for the default databases also one found where none was before.
    bool needs_reload() const override;

    // genre, year (integer or null), album, duration_s (integer or null) and file_path.
    std::optional<QVariantMap> lookup(const QString& title, const QString& artist) const override;

    qsizetype song_count() const { return static_cast<qsizetype>(m_songs.size()); }

private:
    // What a lookup answers with; the title and artist live on only in the index keys.
    struct Song {
        QString genre;
        std::optional<int> year;
        QString album;
        std::optional<int> duration_s;
        QString file_path;
    };

    struct InMemory {};
    explicit VirtualDjLookup(InMemory) {}
    // Adds the songs of one document; `name` says which in the error raised when it is damaged.
    void index_document(xml::ElementStream& stream, const QString& name);

    QStringList m_paths;
    bool m_follows_defaults = false;      // the paths came from default_database_paths()
    QHash<QString, qint64> m_modified_ms; // per listed file that existed when read
    std::vector<Song> m_songs;
    QHash<QString, qsizetype> m_by_title_artist;
    QHash<QString, qsizetype> m_by_title;
};

} // namespace soravel::metadata

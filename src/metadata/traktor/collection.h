#pragma once

#include "metadata/djlookup.h"

#include <QDir>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace soravel::metadata {

// Where Traktor keeps its collection for the user of this home folder: collection.nml in a
// "Traktor*" folder under Documents/Native Instruments (the one that sorts last when there are
// several); on Linux, where Traktor runs under a compatibility layer, also under
// .local/share/NativeInstruments/Traktor*. Empty when there is none.
QString discover_collection(const QString& home = QDir::homePath());

// Absolute path of a collection entry's audio file from its location (volume, "/:"-separated
// folder, file name): the path under `root` when it exists, else the same path on the mounted
// volume under <root>Volumes/<volume> when that exists, else the first one. `root` ends with "/".
QString collection_file_path(const QString& volume, const QString& dir, const QString& file,
                             const QString& root = QStringLiteral("/"));

// Traktor's own collection.nml, read once at construction and answered from memory: genre,
// release date, length and file of the track the DJ plays. Building it takes seconds on a large
// collection, so it is built off the GUI thread and replaced when the file changes.
class TraktorCollectionLookup : public DjLookup {
public:
    explicit TraktorCollectionLookup(const QString& nml_path = discover_collection());

    // The collection file is known and exists.
    bool is_available() const;

    bool can_reload() const override { return true; }
    // The file exists and is not the one fully read at construction (also true after a damaged
    // read, so that the reader keeps being rebuilt until the file is whole again).
    bool needs_reload() const override;

    // genre, release_date, duration_s (only when positive) and file_path.
    std::optional<QVariantMap> lookup(const QString& title, const QString& artist) const override;

    const QString& path() const { return m_path; }
    // Why the last read did not reach the end of the file (which is then kept in part); empty
    // after a complete read.
    const QString& load_error() const { return m_error; }
    // Number of entries read (one per track with a title, duplicates included).
    qsizetype entry_count() const { return static_cast<qsizetype>(m_entries.size()); }

private:
    struct Entry {
        QString genre;
        QString release_date;
        std::optional<int> duration_s;
        // Location, kept only when both folder and file name are known.
        QString volume;
        QString dir;
        QString file;
    };

    void load();

    QString m_path;
    std::optional<qint64> m_modified_ms; // set only after a complete read
    QString m_error;
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index; // "title|artist" and "title|" keys → entry
};

} // namespace soravel::metadata

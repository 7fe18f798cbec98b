#pragma once

#include "metadata/djlookup.h"

#include <QDir>
#include <QHash>
#include <QString>

#include <optional>
#include <string>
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
    // Compact, since a collection holds up to a hundred thousand of them: the shared texts are
    // numbers into m_texts, the audio file's name stays UTF-8 until a lookup asks for it.
    struct Entry {
        quint32 genre = 0;
        quint32 release_date = 0;
        // Location, kept only when both folder and file name are known.
        quint32 volume = 0;
        quint32 dir = 0;
        quint32 artist = 0;              // into m_artist_keys
        qint32 next_same_title = -1;     // the next entry with the same title key
        int duration_s = 0;              // 0: unknown
        quint32 file_at = 0;             // the file name: a piece of m_file_names
        quint32 file_size = 0;           // 0: no location
    };
    // The entries with one title key, in document order.
    struct TitleChain {
        qint32 first = -1;
        qint32 last = -1;
    };

    void load();

    QString m_path;
    std::optional<qint64> m_modified_ms; // set only after a complete read
    QString m_error;
    std::vector<Entry> m_entries;
    std::string m_file_names;           // every entry's file name, UTF-8, end to end
    std::vector<QString> m_texts;       // genres, dates, volumes, folders; [0] is empty
    std::vector<QString> m_artist_keys; // distinct artist keys
    QHash<QString, TitleChain> m_by_title;
};

} // namespace soravel::metadata

/*
 * Finds a Traktor collection file, reads it once into compact in-memory tables and answers title
 * and artist lookups from them. The constructor runs load(), which streams the ENTRY elements,
 * stores repeated texts once through Numbering and links entries with equal title keys into
 * chains. lookup() walks such a chain, turns the stored numbers back into texts and only then
 * builds the file path, checking the disk. The modification time kept by a complete load is what
 * needs_reload() compares with the file, so new content is picked up by building a new object.
 */
#include "metadata/traktor/collection.h"

#include "metadata/xml_stream.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace soravel::metadata {

namespace {

Q_LOGGING_CATEGORY(lcCollection, "soravel.metadata.traktor.collection")

const QString COLLECTION_FILE = QStringLiteral("collection.nml");

// collection.nml files in the "Traktor*" folders directly under `parent`, in plain text order.
QStringList collections_under(const QString& parent)
{
    QStringList found;
    const QDir dir(parent);
    // A missing parent folder gives an empty list here, so the result is empty and no separate
    // check is needed.
    const QStringList folders =
        dir.entryList({QStringLiteral("Traktor*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        const QString candidate = dir.filePath(folder) + u'/' + COLLECTION_FILE;
        if (QFileInfo(candidate).isFile())
            found.append(candidate);
    }
    found.sort(Qt::CaseSensitive);
    return found;
}

// Whole seconds of a PLAYTIME value (seconds, possibly with a fraction), cut toward zero; only a
// positive result counts as a length.
std::optional<int> playtime_seconds(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The range is checked before the cast because converting a double that does not fit an int is
    // undefined. "215.9" gives 215, while "0.7" is cut to 0 and so counts as no length.
    if (!ok || !std::isfinite(value) || value >= double(std::numeric_limits<int>::max()))
        return std::nullopt;
    const int seconds = static_cast<int>(value);
    if (seconds <= 0)
        return std::nullopt;
    return seconds;
}

// The same for the value's bytes; Traktor writes whole seconds, which need no text conversion.
std::optional<int> playtime_seconds(QByteArrayView bytes)
{
    // Nine digits reach at most 999,999,999, which fits an int, so the loop below cannot overflow.
    // Longer values, and any with a sign, point or space, take the slower text route instead.
    if (bytes.isEmpty() || bytes.size() > 9)
        return playtime_seconds(QString::fromUtf8(bytes));
    int value = 0;
    for (const char c : bytes) {
        if (c < '0' || c > '9')
            return playtime_seconds(QString::fromUtf8(bytes));
        value = value * 10 + (c - '0');
    }
    if (value <= 0)
        return std::nullopt;
    return value;
}

// Thousands of entries share a handful of genres, dates, volumes, folders and artists: each is
// converted (and an artist normalised) once, found again by the value's bytes.
class Numbering {
public:
    explicit Numbering(std::vector<QString>& texts) : m_texts(texts) {}

    // Returns the index in m_texts of the text made from `bytes`, calling `make` only for bytes
    // this object has not met. Equality is by raw bytes, so two spellings that `make` turns into
    // the same text still get separate numbers.
    template <typename Make>
    quint32 number(QByteArrayView bytes, Make make)
    {
        // Neighbouring entries often share the value (one volume, one album's folder).
        if (m_has_last && bytes == QByteArrayView(m_last))
            return m_last_number;
        // fromRawData wraps the bytes without copying, which is enough for a search. A key that
        // stays in the hash must own its bytes, hence the toByteArray() copy further down.
        const auto it = m_seen.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        quint32 number = 0;
        if (it != m_seen.constEnd()) {
            number = *it;
            m_last = it.key(); // shared, not copied
        } else {
            // The size before push_back is the index the new text will get.
            number = quint32(m_texts.size());
            m_texts.push_back(make(bytes));
            m_last = bytes.toByteArray();
            m_seen.insert(m_last, number);
        }
        m_last_number = number;
        m_has_last = true;
        return number;
    }

private:
    std::vector<QString>& m_texts;
    QHash<QByteArray, quint32> m_seen;
    QByteArray m_last;
    quint32 m_last_number = 0;
    // Needed because m_last starts out empty: if the very first value were empty too, it would
    // match and return 0 although no text had been stored.
    bool m_has_last = false;
};

} // namespace

QString discover_collection(const QString& home)
{
    QStringList found = collections_under(home + QStringLiteral("/Documents/Native Instruments"));
#if defined(Q_OS_LINUX)
    if (found.isEmpty())
        found = collections_under(home + QStringLiteral("/.local/share/NativeInstruments"));
#endif
    return found.isEmpty() ? QString() : found.constLast();
}

QString collection_file_path(const QString& volume, const QString& dir, const QString& file,
                             const QString& root)
{
    // Leading separators are dropped so that the result is relative to `root`. "/:Music/:Tango/:"
    // becomes "Music/:Tango/:", splits into "Music", "Tango" and an empty piece that is skipped,
    // and with the file name gives "Music/Tango/a.mp3".
    qsizetype start = 0;
    while (start < dir.size() && (dir.at(start) == u'/' || dir.at(start) == u':'))
        ++start;
    QStringList segments;
    const QStringList pieces = dir.mid(start).split(QStringLiteral("/:"));
    for (QString piece : pieces) {
        while (piece.endsWith(u':'))
            piece.chop(1);
        if (!piece.isEmpty())
            segments.append(piece);
    }
    const QString relative = segments.isEmpty() ? file : segments.join(u'/') + u'/' + file;

    const QString direct = root + relative;
    if (QFileInfo::exists(direct))
        return direct;
#ifdef Q_OS_WIN
    // Traktor for Windows names the drive ("G:") as the volume.
    if (volume.endsWith(u':')) {
        const QString on_drive = volume + u'/' + relative;
        if (QFileInfo::exists(on_drive))
            return on_drive;
    }
#endif
    if (!volume.isEmpty()) {
        const QString on_volume = root + QStringLiteral("Volumes/") + volume + u'/' + relative;
        if (QFileInfo::exists(on_volume))
            return on_volume;
    }
    // Nothing was found on disk, so callers can receive a path that does not exist.
    return direct;
}

TraktorCollectionLookup::TraktorCollectionLookup(const QString& nml_path) : m_path(nml_path)
{
    // Without a file the tables stay empty and lookup() answers nothing; m_modified_ms stays
    // unset, so needs_reload() turns true once the file appears.
    if (is_available())
        load();
}

bool TraktorCollectionLookup::is_available() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isFile();
}

bool TraktorCollectionLookup::needs_reload() const
{
    if (m_path.isEmpty())
        return false;
    const auto modified = file_modified_ms(m_path);
    // An unset m_modified_ms differs from every real time. The test is for inequality, so a file
    // replaced by an older copy also counts as changed.
    return modified && modified != m_modified_ms;
}

// Appends to the entries, artist keys and file names without clearing them, so it relies on
// running once on a fresh object.
void TraktorCollectionLookup::load()
{
    // Taken before reading, so that a write during the read makes the result stale at once.
    const auto modified = file_modified_ms(m_path);
    // Index 0 is the empty text that a default Entry points to, so it must be in place before any
    // Numbering adds to m_texts.
    m_texts.assign(1, QString());
    // The four share one text table but each remembers its own values, so a text used both as
    // genre and as folder is stored twice.
    Numbering genres(m_texts), dates(m_texts), volumes(m_texts), folders(m_texts);
    const auto text = [](Numbering& numbering, QByteArrayView bytes) -> quint32 {
        if (bytes.isEmpty())
            return 0;
        return numbering.number(bytes, [](QByteArrayView b) { return QString::fromUtf8(b); });
    };
    Numbering artists(m_artist_keys);
    // Traktor writes about a kilobyte per entry: room for them all from the start spares the
    // copies of growing.
    const qint64 expected = std::min<qint64>(QFileInfo(m_path).size() / 1024, 1'000'000);
    m_entries.reserve(std::size_t(expected));
    m_by_title.reserve(qsizetype(expected));

    xml::ElementStream stream = xml::ElementStream::from_file(m_path);
    const int title_slot = stream.attribute(nullptr, "TITLE");
    const int artist_slot = stream.attribute(nullptr, "ARTIST");
    const int genre_slot = stream.attribute("INFO", "GENRE");
    const int release_slot = stream.attribute("INFO", "RELEASE_DATE");
    const int playtime_slot = stream.attribute("INFO", "PLAYTIME");
    const int dir_slot = stream.attribute("LOCATION", "DIR");
    const int file_slot = stream.attribute("LOCATION", "FILE");
    const int volume_slot = stream.attribute("LOCATION", "VOLUME");

    const bool complete = stream.for_each("ENTRY", [&](const xml::Record& record) {
        const QString title = record.text(title_slot);
        if (title.trimmed().isEmpty())
            return;

        Entry entry;
        entry.genre = text(genres, record.value(genre_slot));
        entry.release_date = text(dates, record.value(release_slot));
        entry.duration_s = playtime_seconds(record.value(playtime_slot)).value_or(0);
        const QByteArrayView dir = record.value(dir_slot);
        const QByteArrayView file = record.value(file_slot);
        // When either part is missing, file_size stays 0, which lookup() reads as no location.
        if (!dir.isEmpty() && !file.isEmpty()) {
            entry.volume = text(volumes, record.value(volume_slot));
            entry.dir = text(folders, dir);
            // The offset must be taken before the name is appended, since it marks where that name
            // begins.
            entry.file_at = quint32(m_file_names.size());
            entry.file_size = quint32(file.size());
            m_file_names.append(file.data(), std::size_t(file.size()));
        }
        // Empty artists are numbered as well, because m_artist_keys has no reserved empty slot at
        // 0.
        entry.artist = artists.number(record.value(artist_slot), [](QByteArrayView b) {
            return dj_artist_key(QString::fromUtf8(b));
        });

        // Links are indexes, which stay valid when m_entries reallocates. If entries 4 and 9 share
        // a title, the chain has first 4 and last 9, and entry 4 points to 9; keeping `last` makes
        // appending possible without walking the chain.
        const auto position = qint32(m_entries.size());
        TitleChain& chain = m_by_title[dj_title_key(title)];
        if (chain.first < 0)
            chain.first = position;
        else
            m_entries[std::size_t(chain.last)].next_same_title = position;
        chain.last = position;
        m_entries.push_back(std::move(entry));
    });

    // Shrinking copies the entries, so up to a quarter of spare room is tolerated: 1000 entries
    // keep a capacity of 1250 but not 1251.
    if (m_entries.capacity() > m_entries.size() + m_entries.size() / 4)
        m_entries.shrink_to_fit();
    m_file_names.shrink_to_fit();
    if (complete) {
        m_modified_ms = modified;
        m_error.clear();
    } else {
        m_error = stream.error();
        qCWarning(lcCollection).noquote() << QStringLiteral("%1: read stopped after %2 entries: %3")
                                                 .arg(m_path)
                                                 .arg(m_entries.size())
                                                 .arg(stream.error());
    }
}

std::optional<QVariantMap> TraktorCollectionLookup::lookup(const QString& title,
                                                           const QString& artist) const
{
    if (m_by_title.isEmpty())
        return std::nullopt;
    const auto chain = m_by_title.constFind(dj_title_key(title));
    if (chain == m_by_title.constEnd())
        return std::nullopt;
    // The first entry of the title and artist, else the first of the title.
    qint32 position = chain->first;
    const QString wanted = dj_artist_key(artist);
    // With no artist given, or none that matches, `position` stays at the first entry of the
    // title, so a known title still gets an answer.
    if (!wanted.isEmpty()) {
        for (qint32 p = chain->first; p >= 0; p = m_entries[std::size_t(p)].next_same_title) {
            // Compares the key texts rather than their numbers, as one key can be stored under
            // several numbers.
            if (m_artist_keys[m_entries[std::size_t(p)].artist] == wanted) {
                position = p;
                break;
            }
        }
    }

    const Entry& entry = m_entries[std::size_t(position)];
    QVariantMap answer{
        {QStringLiteral("genre"), m_texts[entry.genre]},
        {QStringLiteral("release_date"), m_texts[entry.release_date]},
        {QStringLiteral("file_path"),
          entry.file_size == 0
             ? QString()
             : collection_file_path(m_texts[entry.volume], m_texts[entry.dir],
                                    QString::fromUtf8(m_file_names.data() + entry.file_at,
                                                      qsizetype(entry.file_size)))},
    };
    // An unknown length is left out of the map, whereas an unknown genre, date or path is present
    // as an empty string.
    if (entry.duration_s > 0)
        answer.insert(QStringLiteral("duration_s"), entry.duration_s);
    return answer;
}

} // namespace soravel::metadata

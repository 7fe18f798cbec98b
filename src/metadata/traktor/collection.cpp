#include "metadata/traktor/collection.h"

#include "metadata/xml_stream.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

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

// Thousands of entries share a handful of genres, dates, volumes and folders: one copy of each,
// found by the value's bytes before any text conversion.
class Interner {
public:
    QString operator()(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return {};
        const auto it = m_seen.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != m_seen.constEnd())
            return *it;
        QString text = QString::fromUtf8(bytes);
        if (text.isEmpty())
            return {};
        m_seen.insert(bytes.toByteArray(), text);
        return text;
    }

private:
    QHash<QByteArray, QString> m_seen;
};

// Orchestras and singers repeat across thousands of entries: each artist is normalised once.
class ArtistKeys {
public:
    const QString& operator()(QByteArrayView bytes)
    {
        const auto it = m_keys.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != m_keys.constEnd())
            return *it;
        return *m_keys.insert(bytes.toByteArray(), dj_artist_key(QString::fromUtf8(bytes)));
    }

private:
    QHash<QByteArray, QString> m_keys;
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
    return direct;
}

TraktorCollectionLookup::TraktorCollectionLookup(const QString& nml_path) : m_path(nml_path)
{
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
    return modified && modified != m_modified_ms;
}

void TraktorCollectionLookup::load()
{
    // Taken before reading, so that a write during the read makes the result stale at once.
    const auto modified = file_modified_ms(m_path);
    Interner intern;
    ArtistKeys artist_key;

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
        entry.genre = intern(record.value(genre_slot));
        entry.release_date = intern(record.value(release_slot));
        entry.duration_s = playtime_seconds(record.value(playtime_slot));
        const QByteArrayView dir = record.value(dir_slot);
        const QByteArrayView file = record.value(file_slot);
        if (!dir.isEmpty() && !file.isEmpty()) {
            entry.volume = intern(record.value(volume_slot));
            entry.dir = intern(dir);
            entry.file = QString::fromUtf8(file);
        }

        const auto position = static_cast<qsizetype>(m_entries.size());
        m_entries.push_back(std::move(entry));
        const QString by_title = dj_title_key(title);
        for (const QString& key : {dj_pair_key(by_title, artist_key(record.value(artist_slot))),
                                   dj_pair_key(by_title, QString())}) {
            if (!m_index.contains(key))
                m_index.insert(key, position);
        }
    });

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
    m_entries.shrink_to_fit();
}

std::optional<QVariantMap> TraktorCollectionLookup::lookup(const QString& title,
                                                           const QString& artist) const
{
    if (m_index.isEmpty())
        return std::nullopt;
    const QString by_title = dj_title_key(title);
    auto it = m_index.constFind(dj_pair_key(by_title, dj_artist_key(artist)));
    if (it == m_index.constEnd())
        it = m_index.constFind(dj_pair_key(by_title, QString()));
    if (it == m_index.constEnd())
        return std::nullopt;

    const Entry& entry = m_entries[static_cast<std::size_t>(*it)];
    QVariantMap answer{
        {QStringLiteral("genre"), entry.genre},
        {QStringLiteral("release_date"), entry.release_date},
        {QStringLiteral("file_path"),
         entry.file.isEmpty() ? QString()
                              : collection_file_path(entry.volume, entry.dir, entry.file)},
    };
    if (entry.duration_s)
        answer.insert(QStringLiteral("duration_s"), *entry.duration_s);
    return answer;
}

} // namespace soravel::metadata

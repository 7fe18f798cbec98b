#include "metadata/traktor/collection.h"

#include "metadata/xml_stream.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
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

// Thousands of entries share a handful of genres, dates, volumes and folders: one copy of each.
class Interner {
public:
    QString operator()(const QString& text)
    {
        if (text.isEmpty())
            return {};
        const auto it = m_seen.constFind(text);
        if (it != m_seen.constEnd())
            return *it;
        m_seen.insert(text);
        return text;
    }

private:
    QSet<QString> m_seen;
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

    xml::ElementStream stream = xml::ElementStream::from_file(m_path);
    const bool complete = stream.for_each("ENTRY", [&](xmlNodePtr node) {
        const QString title = xml::attribute(node, "TITLE");
        if (title.trimmed().isEmpty())
            return;

        Entry entry;
        if (xmlNodePtr info = xml::child_element(node, "INFO")) {
            entry.genre = intern(xml::attribute(info, "GENRE"));
            entry.release_date = intern(xml::attribute(info, "RELEASE_DATE"));
            entry.duration_s = playtime_seconds(xml::attribute(info, "PLAYTIME"));
        }
        if (xmlNodePtr location = xml::child_element(node, "LOCATION")) {
            QString dir = xml::attribute(location, "DIR");
            QString file = xml::attribute(location, "FILE");
            if (!dir.isEmpty() && !file.isEmpty()) {
                entry.volume = intern(xml::attribute(location, "VOLUME"));
                entry.dir = intern(dir);
                entry.file = std::move(file);
            }
        }

        const auto position = static_cast<qsizetype>(m_entries.size());
        m_entries.push_back(std::move(entry));
        const QString by_title = dj_title_key(title);
        for (const QString& key :
             {dj_pair_key(by_title, dj_artist_key(xml::attribute(node, "ARTIST"))),
              dj_pair_key(by_title, QString())}) {
            if (!m_index.contains(key))
                m_index.insert(key, position);
        }
    });

    if (complete) {
        m_modified_ms = modified;
    } else {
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

/*
 * Loads the songs of one or more VirtualDJ XML documents into a vector and answers title and
 * artist queries from two hash indexes that hold positions in it. Each constructor path, as well
 * as from_bytes, ends in index_document, which registers the wanted values on the stream, runs one
 * pass over the Song elements and fills vector and indexes together. Lookups normalise their input
 * with the same key functions, so indexing and querying must change together. needs_reload
 * compares the paths and modification times kept at construction with the disk; it only reports,
 * and never re-reads songs into the object.
 */
#include "metadata/virtualdj/database.h"

#include "metadata/duration.h"
#include "metadata/error.h"
#include "metadata/xml_stream.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QHash>
#include <QStandardPaths>

namespace soravel::metadata {

namespace {

const QString DATABASE_FILE = QStringLiteral("VirtualDJ/database.xml");

// Value of a run of decimal digits of any script; absent when it is not one or too large.
std::optional<int> digits_value(QStringView text)
{
    // Nine digits give at most 999999999, which fits a 32-bit int, so the multiplication below
    // cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
        value = value * 10 + c.digitValue();
    }
    return value;
}

// The Year tag when it is a number; else the first year written as a word of its own in the
// comment ("grabado 1942-05-12"), which is where many tango collections keep the recording date.
std::optional<int> song_year(const QString& year_tag, const QString& comment)
{
    // A tag such as "1942-05-12" is not all digits, so it falls through to the comment search.
    if (const auto year = digits_value(year_tag))
        return year;
    // Matches 1900 to 2029. The word boundaries accept "1942-05-12" but not "19420512". With
    // Unicode properties \d also matches digits of other scripts, which digits_value can convert.
    static const QRegularExpression YEAR(QStringLiteral("\\b(19\\d{2}|20[0-2]\\d)\\b"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = YEAR.match(comment);
    if (!match.hasMatch())
        return std::nullopt;
    return digits_value(match.capturedView(1));
}

QVariant optional_int(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

QStringList default_database_paths()
{
    // Order matters: the constructor indexes files in this order and the first song under a key
    // keeps it.
    QStringList candidates;
    const QString app_data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!app_data.isEmpty())
        candidates.append(app_data + u'/' + DATABASE_FILE);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        candidates.append(documents + u'/' + DATABASE_FILE);

    // Where /Volumes does not exist the listing is empty and adds no candidates.
    const QDir volumes(QStringLiteral("/Volumes"));
    const QStringList drives = volumes.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& drive : drives)
        candidates.append(volumes.filePath(drive) + u'/' + DATABASE_FILE);

    QStringList existing;
    for (const QString& path : std::as_const(candidates)) {
        // Cleaned first, so that two spellings of one path compare equal in the duplicate check.
        const QString clean = QDir::cleanPath(path);
        if (QFileInfo(clean).isFile() && !existing.contains(clean))
            existing.append(clean);
    }
    return existing;
}

VirtualDjLookup::VirtualDjLookup() : VirtualDjLookup(default_database_paths())
{
    // Set in the body because a delegating constructor cannot initialise members itself; the
    // delegated one leaves it false.
    m_follows_defaults = true;
}

VirtualDjLookup::VirtualDjLookup(const QStringList& db_paths) : m_paths(db_paths)
{
    for (const QString& path : db_paths) {
        // Taken before the file is parsed: a write that lands during the read leaves a different
        // time on disk, and needs_reload() notices it.
        const auto modified = file_modified_ms(path);
        // A missing file gets no entry in m_modified_ms, which is how needs_reload() recognises it
        // once it appears.
        if (!modified && !QFileInfo::exists(path))
            continue;
        if (modified)
            m_modified_ms.insert(path, *modified);
        // Something that is not a regular file (a FIFO, a device) is refused by the stream
        // before anything is read, and reported like a damaged file.
        xml::ElementStream stream = xml::ElementStream::from_file(path);
        index_document(stream, path);
    }
}

std::unique_ptr<VirtualDjLookup> VirtualDjLookup::from_bytes(const QByteArray& xml)
{
    // The constructor is private, so std::make_unique could not call it. It leaves the path list
    // empty and the defaults flag false, hence needs_reload() stays false.
    std::unique_ptr<VirtualDjLookup> reader(new VirtualDjLookup(InMemory{}));
    xml::ElementStream stream = xml::ElementStream::from_bytes(xml);
    reader->index_document(stream, QStringLiteral("(in memory)"));
    return reader;
}

void VirtualDjLookup::index_document(xml::ElementStream& stream, const QString& name)
{
    // Whole collections share a few genres and albums: one copy of each, found by the value's
    // bytes before any text conversion.
    QHash<QByteArray, QString> shared;
    const auto intern = [&shared](QByteArrayView bytes) {
        // fromRawData wraps the bytes without copying, which is enough for a search. The insert
        // below makes a real copy, because the key must outlive the record's buffer, reused for
        // the next song.
        const auto it = shared.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != shared.constEnd())
            return *it;
        const QString text = QString::fromUtf8(bytes).trimmed();
        shared.insert(bytes.toByteArray(), text);
        return text;
    };
    // Artists repeat across thousands of songs: each is normalised once.
    QHash<QByteArray, QString> artist_keys;
    const auto artist_key = [&artist_keys](QByteArrayView bytes) {
        const auto it = artist_keys.constFind(QByteArray::fromRawData(bytes.data(), bytes.size()));
        if (it != artist_keys.constEnd())
            return *it;
        const QString key = dj_artist_key(QString::fromUtf8(bytes).trimmed());
        artist_keys.insert(bytes.toByteArray(), key);
        return key;
    };

    // Slots are indexes into the record's values and must be requested before for_each, which
    // sizes the record from them.
    const int tags_slot = stream.attribute("Tags", "Title");
    const int author_slot = stream.attribute("Tags", "Author");
    const int year_slot = stream.attribute("Tags", "Year");
    const int genre_slot = stream.attribute("Tags", "Genre");
    const int album_slot = stream.attribute("Tags", "Album");
    const int comment_slot = stream.text("Comment");
    const int length_slot = stream.attribute("Infos", "SongLength");
    const int path_slot = stream.attribute(nullptr, "FilePath");
    // These two serve only as presence tests: a text slot counts as present once its element
    // opens, even when it holds no text.
    const int has_tags_slot = stream.text("Tags");
    const int has_infos_slot = stream.text("Infos");

    const bool complete = stream.for_each("Song", [&](const xml::Record& record) {
        if (!record.has(has_tags_slot))
            return;
        const QString title = record.text(tags_slot).trimmed();
        if (title.isEmpty())
            return;
        const QString artist = artist_key(record.value(author_slot));

        Song song;
        song.year = song_year(record.text(year_slot).trimmed(), record.text(comment_slot));
        if (record.has(has_infos_slot)) {
            const QString length = record.text(length_slot);
            if (!length.isEmpty())
                song.duration_s = parse_duration(length);
        }
        song.genre = intern(record.value(genre_slot));
        song.album = intern(record.value(album_slot));
        song.file_path = record.text(path_slot).trimmed();

        // Taken before push_back, so it is the new song's index. An index stays valid when the
        // vector reallocates, where a pointer would not.
        const auto position = static_cast<qsizetype>(m_songs.size());
        m_songs.push_back(std::move(song));
        const QString title_norm = dj_title_key(title);
        const QString by_pair = dj_pair_key(title_norm, artist);
        // The first song under a key wins, within a file and across files. With song 0 "A" by X
        // and song 1 "A" by Y, the pairs map to 0 and 1 while title "A" alone maps to 0.
        if (!m_by_title_artist.contains(by_pair))
            m_by_title_artist.insert(by_pair, position);
        if (!m_by_title.contains(title_norm))
            m_by_title.insert(title_norm, position);
    });
    // Songs read before the failure are already stored, but the exception discards the whole
    // object under construction.
    if (!complete) {
        throw Error(QStringLiteral("VirtualDJ database %1 cannot be read: %2")
                        .arg(QDir::toNativeSeparators(name), stream.error())
                        .toStdString());
    }
}

bool VirtualDjLookup::needs_reload() const
{
    for (const QString& path : m_paths) {
        const auto modified = file_modified_ms(path);
        // A file that is gone, such as one on an unplugged drive, asks for no reload; its songs
        // keep answering.
        if (!modified)
            continue;
        const auto recorded = m_modified_ms.constFind(path);
        // Any difference counts, so a restored older copy also triggers a reload.
        if (recorded == m_modified_ms.constEnd() || *recorded != *modified)
            return true;
    }
    // The default list holds only the databases that existed when it was made: one on a drive
    // mounted since, or in a folder VirtualDJ created since, is not in it.
    if (m_follows_defaults) {
        const QStringList now = default_database_paths();
        for (const QString& path : now) {
            if (!m_paths.contains(path))
                return true;
        }
    }
    return false;
}

std::optional<QVariantMap> VirtualDjLookup::lookup(const QString& title,
                                                   const QString& artist) const
{
    // Every stored song has an entry in the title index, so an empty one means there are no songs
    // and no key need be computed.
    if (m_by_title.isEmpty())
        return std::nullopt;
    const QString title_norm = dj_title_key(title);
    std::optional<qsizetype> position;
    // An artist that matches no pair falls back to the title alone, so the answer may belong to
    // another artist's recording of that title.
    if (const auto pair =
            m_by_title_artist.constFind(dj_pair_key(title_norm, dj_artist_key(artist)));
        pair != m_by_title_artist.constEnd())
        position = *pair;
    else if (const auto alone = m_by_title.constFind(title_norm); alone != m_by_title.constEnd())
        position = *alone;
    if (!position)
        return std::nullopt;

    const Song& song = m_songs[static_cast<std::size_t>(*position)];
    // All five keys are always present; an unknown year or duration is an invalid QVariant rather
    // than a missing key.
    return QVariantMap{
        {QStringLiteral("genre"), song.genre},
        {QStringLiteral("year"), optional_int(song.year)},
        {QStringLiteral("album"), song.album},
        {QStringLiteral("duration_s"), optional_int(song.duration_s)},
        {QStringLiteral("file_path"), song.file_path},
    };
}

} // namespace soravel::metadata

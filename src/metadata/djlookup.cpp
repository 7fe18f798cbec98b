/*
 * Reduces titles and artists to normalized keys, joined into one for pair lookups, and separately
 * reads a file's modification time.
 */
#include "metadata/djlookup.h"

#include "metadata/normalize.h"

#include <QDateTime>
#include <QFileInfo>

namespace soravel::metadata {

QString dj_title_key(const QString& title)
{
    return normalize(title);
}

QString dj_artist_key(const QString& artist)
{
    return normalize(canonical_name(artist));
}

QString dj_pair_key(const QString& title_key, const QString& artist_key)
{
    // Pass finished keys only: raw "a|b" with "c" and "a" with "b|c" would both give "a|b|c".
    return title_key + u'|' + artist_key;
}

std::optional<qint64> file_modified_ms(const QString& path)
{
    const QFileInfo info(path);
    // A directory also gives no value.
    if (!info.isFile())
        return std::nullopt;
    return info.lastModified().toMSecsSinceEpoch();
}

} // namespace soravel::metadata

/*
 * Builds default names for sessions and tandas, and a tanda's year, from track data. Live and
 * stored tracks are both reduced to NamingTrack first, so the tanda functions treat them alike. A
 * session stem joins date, cleaned event name and tanda count, while a tanda name is built from
 * its genre, its commonest orchestra and sometimes a singer. The functions share no mutable state
 * and can be called in any order.
 */
#include "soravel/session/naming.h"

#include "metadata/json.h"
#include "metadata/normalize.h"
#include "metadata/numeric.h"
#include "soravel/session/schema.h"

#include <QRegularExpression>

namespace soravel {

NamingTrack NamingTrack::from(const ResolvedTrack& track)
{
    return NamingTrack{track.orchestra, track.singers, track.year};
}

// Null columns and unparsable singers become empty values, which default_tanda_name passes over.
NamingTrack NamingTrack::from(const Track& row)
{
    return NamingTrack{
        row.orchestra.value_or(QString()),
        metadata::parse_singers_json(row.singers.value_or(QString())).value_or(QStringList()),
        row.year};
}

bool is_default_session_name(const QString& stem)
{
    static const QRegularExpression pattern(QStringLiteral("^session_\\d{8}_\\d{6}(_\\d+)?$"));
    return pattern.match(stem).hasMatch();
}

QString clean_file_name(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        // A blank rather than nothing, so that "A/B" becomes "A B" and the words stay apart.
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char(' ');
    }
    out = out.simplified();
    // Blanks left between the dots ("..<>..") would otherwise survive as the whole name.
    qsizetype begin = 0;
    qsizetype end = out.size();
    const auto trimmable = [&out](qsizetype i) {
        return out.at(i) == QLatin1Char('.') || out.at(i) == QLatin1Char(' ');
    };
    // "..<>.." is ".. .." by now and trims to an empty string, which final_session_stem leaves
    // out.
    while (begin < end && trimmable(begin))
        ++begin;
    while (end > begin && trimmable(end - 1))
        --end;
    return out.mid(begin, end - begin);
}

QString final_session_stem(const std::optional<QDateTime>& started_at, const QString& milonga_name,
                           int tanda_count)
{
    QStringList parts;
    parts.append(started_at ? started_at->toString(QStringLiteral("yyyy-MM-dd"))
                            : QStringLiteral("session"));
    const QString event = clean_file_name(milonga_name);
    if (!event.isEmpty())
        parts.append(event);
    // Zero also takes the singular: "0 tanda".
    parts.append(QString::number(tanda_count) +
                 (tanda_count > 1 ? QLatin1String(" tandas") : QLatin1String(" tanda")));
    return parts.join(QLatin1String(" - "));
}

namespace {

// The most frequent value; ties go to the one met first.
QString most_frequent(const QStringList& values, int* count)
{
    QString best;
    int best_count = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Counts each distinct value once, at its first position; with the strict comparison
        // below, a later value of equal count cannot replace the leader.
        if (values.indexOf(values.at(i)) != i)
            continue;
        const int n = static_cast<int>(values.count(values.at(i)));
        if (n > best_count) {
            best = values.at(i);
            best_count = n;
        }
    }
    *count = best_count;
    return best;
}

} // namespace

QString default_tanda_name(const QString& genre, const std::vector<NamingTrack>& tracks)
{
    const QString base = metadata::capitalized(genre);
    QStringList orchestras;
    QStringList singers;
    for (const NamingTrack& track : tracks) {
        if (!track.orchestra.isEmpty())
            orchestras.append(track.orchestra);
        singers.append(track.singers);
    }
    if (orchestras.isEmpty())
        return base;
    int count = 0;
    QString name = base + QStringLiteral(" \u2014 ") + most_frequent(orchestras, &count);
    if (!singers.isEmpty()) {
        const QString singer = most_frequent(singers, &count);
        // The share is taken over all tracks, also those without singers: of 4 tracks, a count of
        // 2 names the singer and 1 does not.
        if (2 * count >= static_cast<int>(tracks.size()))
            name += QLatin1String(" (") + singer + QLatin1Char(')');
    }
    return name;
}

std::optional<int> default_tanda_year(const std::vector<NamingTrack>& tracks)
{
    double sum = 0.0;
    int count = 0;
    for (const NamingTrack& track : tracks) {
        if (track.year) {
            sum += *track.year;
            ++count;
        }
    }
    // Tracks without a year affect neither sum nor divisor: 1940, 1941 and none average 1940.5
    // before rounding. This return also keeps the division from a zero count.
    if (count == 0)
        return std::nullopt;
    return metadata::round_half_even_int(sum / count);
}

} // namespace soravel

/*
 * Computes the summary figures of a session directly from its database rows and formats durations
 * for display. compute_stats first reads the tandas and tracks into memory, both in playing
 * sequence, and derives the rest from those two lists. Genres are counted per tanda, orchestras
 * and decades per song. Times that are missing or cannot be parsed stay empty, and each average
 * leaves them out instead of treating them as zero.
 */
#include "soravel/session/stats.h"

#include "metadata/normalize.h"
#include "metadata/numeric.h"
#include "soravel/session/database.h"
#include "soravel/session/schema.h"

#include <QHash>
#include <QSet>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace soravel {

namespace {

// The times are empty both for a null column and for text that cannot be parsed, so later steps
// need only one check.
struct TandaRow {
    qint64 id = 0;
    int sequence = 0;
    QString genre;
    std::optional<QDateTime> started_at;
    std::optional<QDateTime> ended_at;
};

struct TrackRow {
    std::optional<qint64> tanda_id;
    QString orchestra;
    std::optional<int> year;
    bool is_cortina = false;
    std::optional<QDateTime> played_at;
};

QString column_text(const SQLite::Column& column)
{
    // By its byte length: a NUL inside a title must not end it.
    return column.isNull() ? QString() : QString::fromStdString(column.getString());
}

// Works in milliseconds, so fractions of a second are kept. The result is negative when the second
// time lies before the first.
std::optional<double> seconds_between(const std::optional<QDateTime>& from,
                                      const std::optional<QDateTime>& to)
{
    if (!from || !to)
        return std::nullopt;
    return static_cast<double>(from->msecsTo(*to)) / 1000.0;
}

std::optional<double> mean(const std::vector<double>& values)
{
    // No values give no mean, which also avoids a division by zero and keeps "unknown" apart from
    // 0 seconds.
    if (values.empty())
        return std::nullopt;
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// Counts keyed by first occurrence, then sorted by count; the stable sort keeps that order for
// ties.
struct OrderedCounter {
    void add(const QString& key)
    {
        auto it = m_index.constFind(key);
        if (it == m_index.constEnd()) {
            // The index holds the position of each key in m_items. Items are only appended, and
            // by_count sorts a copy, so these positions stay valid.
            m_index.insert(key, static_cast<int>(m_items.size()));
            m_items.push_back({key, 1});
        } else {
            ++m_items[static_cast<size_t>(*it)].second;
        }
    }
    std::vector<std::pair<QString, int>> by_count() const
    {
        auto items = m_items;
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return items;
    }

private:
    QHash<QString, int> m_index;
    std::vector<std::pair<QString, int>> m_items;
};

} // namespace

SessionStats compute_stats(SessionDb& db)
{
    SQLite::Database& sql = db.database();

    // A session file holds one session, so every row belongs to it.
    std::vector<TandaRow> tandas;
    {
        // The order by sequence decides which genre counts as met first, and the id settles
        // repeated sequence numbers.
        SQLite::Statement st(sql, "SELECT id, sequence, genre, started_at, ended_at FROM tandas "
                                  "ORDER BY sequence, id");
        while (st.executeStep()) {
            TandaRow t;
            t.id = st.getColumn(0).getInt64();
            t.sequence = st.getColumn(1).getInt();
            t.genre = column_text(st.getColumn(2));
            t.started_at = parse_timestamp(column_text(st.getColumn(3)));
            t.ended_at = parse_timestamp(column_text(st.getColumn(4)));
            tandas.push_back(std::move(t));
        }
    }
    std::vector<TrackRow> tracks;
    {
        SQLite::Statement st(sql, "SELECT tanda_id, orchestra, year, is_cortina, played_at "
                                  "FROM tracks ORDER BY session_sequence, id");
        while (st.executeStep()) {
            TrackRow t;
            if (!st.getColumn(0).isNull())
                t.tanda_id = st.getColumn(0).getInt64();
            t.orchestra = column_text(st.getColumn(1));
            if (!st.getColumn(2).isNull())
                t.year = st.getColumn(2).getInt();
            t.is_cortina = st.getColumn(3).getInt() != 0;
            t.played_at = parse_timestamp(column_text(st.getColumn(4)));
            tracks.push_back(std::move(t));
        }
    }

    SessionStats stats;
    stats.tanda_count = static_cast<int>(tandas.size());
    // Runs from the start of the first track to the start of the last, cortinas included, so the
    // playing time of the last track is not part of it. It stays empty if either time is missing.
    if (!tracks.empty())
        stats.duration_s = seconds_between(tracks.front().played_at, tracks.back().played_at);

    OrderedCounter genres;
    for (const TandaRow& t : tandas)
        genres.add(t.genre);
    for (const auto& [genre, count] : genres.by_count()) {
        // Compared exactly, in lower case. A genre outside these three still gets its item, but
        // with an empty third field.
        const bool coloured = genre == QLatin1String("tango") || genre == QLatin1String("vals") ||
                              genre == QLatin1String("milonga");
        stats.genre_items.push_back(
            {metadata::capitalized(genre), count, coloured ? genre : QString()});
    }

    OrderedCounter orchestras;
    std::map<int, int> decades;
    QSet<qint64> tandas_with_cortina;
    for (const TrackRow& t : tracks) {
        // A cortina adds nothing to the song figures; only its tanda is remembered, for the
        // cortina average further down.
        if (t.is_cortina) {
            if (t.tanda_id)
                tandas_with_cortina.insert(*t.tanda_id);
            continue;
        }
        ++stats.track_count;
        if (!t.orchestra.isEmpty())
            orchestras.add(t.orchestra);
        if (t.year && *t.year != 0) {
            // Rounded down, also for the (nonsensical) negative years.
            const int year = *t.year;
            // 1937 gives 1930. For -5 the sum 5 + 9 is 14, cut to 10 and negated to -10, where
            // plain integer division would give 0.
            const int decade = year >= 0 ? year / 10 * 10 : -((-year + 9) / 10 * 10);
            ++decades[decade];
        }
    }
    auto top = orchestras.by_count();
    // Cut after sorting, so the ten highest counts remain, and ties at the limit go to the
    // orchestra met first.
    if (top.size() > 10)
        top.resize(10);
    for (const auto& [orchestra, count] : top)
        stats.orchestra_items.push_back({orchestra, count, QString()});
    for (const auto& [decade, count] : decades)
        stats.decade_items.push_back(
            {QString::number(decade) + QLatin1Char('s'), count, QStringLiteral("decade")});

    std::vector<double> lengths;
    for (const TandaRow& t : tandas) {
        // A tanda without an end has no length yet and is left out of the average.
        if (t.ended_at)
            if (auto length = seconds_between(t.started_at, t.ended_at))
                lengths.push_back(*length);
    }
    stats.avg_tanda_duration_s = mean(lengths);

    // Holds pointers into tandas, so that vector must not grow or be reordered from here on.
    QHash<int, const TandaRow*> by_sequence;
    for (const TandaRow& t : tandas)
        by_sequence.insert(t.sequence, &t); // the one read last wins
    std::vector<double> gaps;
    std::vector<double> cortinas;
    for (const TandaRow& t : tandas) {
        // Only the tanda with the directly following number counts as next. The last tanda, and
        // one before a hole in the numbering, have no gap.
        const TandaRow* next = by_sequence.value(t.sequence + 1, nullptr);
        if (!next || !t.ended_at)
            continue;
        const auto gap = seconds_between(t.ended_at, next->started_at);
        if (!gap)
            continue;
        gaps.push_back(*gap);
        // The gap after a tanda also counts as a cortina length when a cortina is stored under
        // that tanda. If it ends at 21:12:00 and the next starts at 21:12:45, both lists get 45
        // seconds.
        if (tandas_with_cortina.contains(t.id))
            cortinas.push_back(*gap);
    }
    stats.avg_gap_s = mean(gaps);
    stats.avg_cortina_length_s = mean(cortinas);
    return stats;
}

QString format_hms(std::optional<double> seconds)
{
    // Infinity and NaN are caught here because converting them to an integer below would be
    // undefined.
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("\u2014");
    // Rounding before the sign test means -0.4 becomes zero and is shown without a minus sign.
    // Halves go to the even second, so 2.5 gives 2.
    const double rounded = metadata::round_half_even(*seconds);
    const bool negative = rounded < 0;
    const qint64 total = static_cast<qint64>(std::fabs(rounded));
    // 3725 seconds give 01:02:05. The hours are not wrapped at 24 and simply grow wider from 100
    // on.
    const QString text = QStringLiteral("%1:%2:%3")
                             .arg(total / 3600, 2, 10, QLatin1Char('0'))
                             .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(total % 60, 2, 10, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace soravel

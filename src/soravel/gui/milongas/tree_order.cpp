#include "soravel/gui/milongas/tree_order.h"

#include "metadata/json.h"
#include "soravel/session/schema.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace soravel::gui {

namespace {

constexpr qsizetype SECONDS_LENGTH = 19; // "YYYY-MM-DD HH:MM:SS"
constexpr qsizetype FRACTION_DIGITS = 6;

bool digits_at(const QString& text, std::initializer_list<qsizetype> positions)
{
    for (const qsizetype i : positions) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The stored form, or a "T" in place of the blank, with any number of fraction digits.
std::optional<QString> fast_key(const QString& text)
{
    if (text.size() < SECONDS_LENGTH)
        return std::nullopt;
    if (!digits_at(text, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) || text.at(4) != u'-' ||
        text.at(7) != u'-' || (text.at(10) != u' ' && text.at(10) != u'T') || text.at(13) != u':' ||
        text.at(16) != u':')
        return std::nullopt;
    QString fraction;
    if (text.size() > SECONDS_LENGTH) {
        if (text.at(SECONDS_LENGTH) != u'.')
            return std::nullopt;
        fraction = text.mid(SECONDS_LENGTH + 1);
        if (fraction.isEmpty())
            return std::nullopt;
        for (const QChar c : std::as_const(fraction)) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
    }
    fraction = fraction.left(FRACTION_DIGITS).leftJustified(FRACTION_DIGITS, u'0');
    QString key = text.left(SECONDS_LENGTH);
    key[10] = u' ';
    return key + u'.' + fraction;
}

bool is_blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

std::optional<QString> time_key(const QString& stored)
{
    if (auto key = fast_key(stored))
        return key;
    // Anything else the file may hold (a zone suffix, a date alone) goes through the full parser.
    const std::optional<QDateTime> parsed = parse_timestamp(stored);
    if (!parsed)
        return std::nullopt;
    return format_timestamp(*parsed);
}

std::vector<TopLevelEntry> top_level_order(const QStringList& tanda_starts,
                                           const QStringList& row_times)
{
    struct Anchor {
        QString key;
        int tanda = 0;
    };
    std::vector<Anchor> anchors;
    anchors.reserve(static_cast<size_t>(tanda_starts.size()));
    for (qsizetype i = 0; i < tanda_starts.size(); ++i) {
        if (auto key = time_key(tanda_starts.at(i)))
            anchors.push_back({*key, static_cast<int>(i)});
    }
    // Stable, so that of two tandas started at the same moment the later in sequence stays last.
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const Anchor& a, const Anchor& b) { return a.key < b.key; });

    struct Row {
        std::optional<QString> key;
        int index = 0;
    };
    // Group 0 holds the rows without an anchor, group t + 1 the rows after tanda t.
    std::vector<std::vector<Row>> groups(static_cast<size_t>(tanda_starts.size()) + 1);
    for (qsizetype i = 0; i < row_times.size(); ++i) {
        Row row{time_key(row_times.at(i)), static_cast<int>(i)};
        size_t group = 0;
        if (row.key) {
            const auto after = std::upper_bound(
                anchors.begin(), anchors.end(), *row.key,
                [](const QString& key, const Anchor& anchor) { return key < anchor.key; });
            if (after != anchors.begin())
                group = static_cast<size_t>(std::prev(after)->tanda) + 1;
        }
        groups[group].push_back(std::move(row));
    }

    std::vector<TopLevelEntry> order;
    order.reserve(static_cast<size_t>(tanda_starts.size() + row_times.size()));
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            order.push_back({true, static_cast<int>(g - 1)});
        std::vector<Row>& rows = groups[g];
        // Rows without a time sort first; only the unanchored group can hold them.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.key < b.key; });
        for (const Row& row : rows)
            order.push_back({false, row.index});
    }
    return order;
}

std::vector<Track> tanda_children_order(std::vector<Track> rows)
{
    const auto before = [](const Track& a, const Track& b) {
        const auto rank = [](const Track& t) {
            // Songs by number, unnumbered songs, then cortinas.
            const int group = t.is_cortina ? 2 : (t.order_in_tanda ? 0 : 1);
            return std::make_tuple(group, group == 0 ? *t.order_in_tanda : 0, t.session_sequence);
        };
        return rank(a) < rank(b);
    };
    // Rows read in play order mostly are in display order already; a sort moves whole rows.
    if (!std::is_sorted(rows.begin(), rows.end(), before))
        std::stable_sort(rows.begin(), rows.end(), before);
    return rows;
}

std::vector<Track> loose_rows_order(std::vector<Track> rows)
{
    const auto before = [](const Track& a, const Track& b) {
        return std::make_pair(a.is_cortina, a.session_sequence) <
               std::make_pair(b.is_cortina, b.session_sequence);
    };
    if (!std::is_sorted(rows.begin(), rows.end(), before))
        std::stable_sort(rows.begin(), rows.end(), before);
    return rows;
}

QStringList singer_list(const std::optional<QString>& singers_json)
{
    if (!singers_json || singers_json->isEmpty())
        return {};
    // A rebuild reads every row's cell twice (the row and its tanda's summary), and an evening
    // holds few distinct singer cells: decoding each text once keeps a live rebuild cheap.
    constexpr qsizetype MAX_REMEMBERED = 4096;
    thread_local QHash<QString, QStringList> decoded;
    const auto it = decoded.constFind(*singers_json);
    if (it != decoded.cend())
        return *it;
    if (decoded.size() >= MAX_REMEMBERED)
        decoded.clear();
    QStringList singers = metadata::parse_singers_json(*singers_json).value_or(QStringList());
    decoded.insert(*singers_json, singers);
    return singers;
}

QStringList split_singers(const QString& typed)
{
    QStringList singers;
    for (const QString& piece : typed.split(u';')) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            singers << name;
    }
    return singers;
}

QString dominant_orchestra(const std::vector<Track>& children)
{
    QHash<QString, int> counts;
    QStringList first_met;
    for (const Track& row : children) {
        if (row.is_cortina || is_blank(row.orchestra))
            continue;
        if (counts[*row.orchestra]++ == 0)
            first_met << *row.orchestra;
    }
    QString best;
    int best_count = 0;
    // Strictly more: on a tie the orchestra met first stays.
    for (const QString& orchestra : std::as_const(first_met)) {
        if (counts.value(orchestra) > best_count) {
            best = orchestra;
            best_count = counts.value(orchestra);
        }
    }
    return best;
}

QString singers_summary(const std::vector<Track>& children)
{
    QStringList singers;
    QSet<QString> seen;
    for (const Track& row : children) {
        if (row.is_cortina)
            continue;
        for (const QString& singer : singer_list(row.singers)) {
            if (singer.trimmed().isEmpty() || seen.contains(singer))
                continue;
            seen.insert(singer);
            singers << singer;
        }
    }
    return singers.join(QStringLiteral("; "));
}

} // namespace soravel::gui

/*
 * Turns what the DJ types into a description of the writes to make, without touching the session
 * itself. A tree cell goes through one function for tanda rows and one for track rows; the Edit
 * Track form is built from a track and later compared with the accepted values. Either way the
 * result carries the fields to write or a refusal to show, and the refusal has to be looked at
 * first. Two further helpers find the place for a new tanda and the commonest genre of a set of
 * tracks.
 */
#include "soravel/gui/milongas/cell_edit.h"

#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/milongas/tree_order.h"
#include "soravel/i18n.h"

#include <QRegularExpression>

namespace soravel::gui {

namespace {

constexpr int FIRST_YEAR = 1850;
constexpr int LAST_YEAR = 2100;
const QString CORTINA = QStringLiteral("cortina");

EditRefusal year_refusal()
{
    return {soravel::tr(QStringLiteral("Invalid Year")),
            soravel::tr(QStringLiteral("Year must be 4 digits."))};
}

} // namespace

// TrackForm::genre_index is a position in this list, so the form's choices must keep the same
// order.
const QStringList& track_genres()
{
    static const QStringList genres{QStringLiteral("tango"), QStringLiteral("vals"),
                                    QStringLiteral("milonga"), CORTINA,
                                    QStringLiteral("cumparsita")};
    return genres;
}

const QStringList& tanda_genres()
{
    static const QStringList genres{QStringLiteral("tango"), QStringLiteral("vals"),
                                    QStringLiteral("milonga")};
    return genres;
}

// Both limits are allowed. "0940" has four digits but is 940, so it is refused.
std::optional<int> parse_year(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const int year = text.toInt();
    if (year < FIRST_YEAR || year > LAST_YEAR)
        return std::nullopt;
    return year;
}

std::optional<QDate> parse_date(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // The pattern lets through impossible days such as 1941-2-30; the calendar check stops them.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

CellEdit tanda_cell_edit(int column, const QString& typed)
{
    CellEdit edit;
    const QString text = typed.trimmed();
    if (column == COL_NAME) {
        edit.rename = text;
    } else if (column == COL_DATE) {
        // The outer optional is set and the inner one empty, which means "clear the year".
        // Assigning std::nullopt would leave the outer one empty, meaning "don't touch it".
        if (text.isEmpty())
            edit.year = std::optional<int>();
        else if (const std::optional<int> year = parse_year(text))
            edit.year = year;
        else
            edit.refusal = year_refusal();
    }
    return edit;
}

CellEdit track_cell_edit(const Track& track, int column, const QString& typed)
{
    // `fields` is copied into the result only at the end, so the early returns for a refusal or an
    // ignored column leave nothing to write.
    CellEdit edit;
    const QString text = typed.trimmed();
    TrackFieldsUpdate fields;
    switch (column) {
    case COL_NAME:
        fields.title = text;
        break;
    case COL_ORCHESTRA:
        fields.orchestra = text;
        break;
    case COL_SINGERS:
        fields.singers = split_singers(typed);
        break;
    case COL_DATE:
        // An emptied date cell writes nothing, so the stored date and year stay.
        if (text.isEmpty())
            return edit;
        if (const std::optional<int> year = parse_year(text)) {
            // The cell shows the date before the year: a date left in place would hide the year
            // just typed, so it goes.
            fields.year = year;
            if (track.date && !track.date->trimmed().isEmpty())
                fields.date = QString();
        } else if (const std::optional<QDate> date = parse_date(text)) {
            // The year is what the tanda's year is computed from; it follows the date.
            fields.date = text;
            // The year is copied only within the limits of parse_year(): "1700-5-1" stores the
            // date and leaves the year alone.
            if (parse_year(QString::number(date->year())))
                fields.year = date->year();
        } else {
            edit.refusal = {soravel::tr(QStringLiteral("Invalid Date")),
                            soravel::tr(QStringLiteral("Use yyyy-mm-dd or a 4-digit year."))};
            return edit;
        }
        break;
    case COL_GENRE: {
        // Lower case makes "Vals" match the list and be stored as "vals".
        const QString genre = text.toLower();
        if (!track_genres().contains(genre)) {
            edit.refusal = {soravel::tr(QStringLiteral("Invalid Genre")),
                            fill(soravel::tr(QStringLiteral("Genre must be one of: {0}")),
                                 {track_genres().join(QStringLiteral(", "))})};
            return edit;
        }
        fields.genre = genre;
        // A cortina's cell shows "Cortina" whatever its stored genre: the flag is what the DJ
        // sees, so typing a genre is what sets or clears it.
        const bool cortina = genre == CORTINA;
        // The flag is written only when it changes: "vals" typed on a cortina clears it, while
        // "vals" on a tango leaves it out of the edit.
        if (cortina != track.is_cortina)
            edit.cortina = cortina;
        break;
    }
    default:
        return edit;
    }
    edit.fields = fields;
    return edit;
}

TrackForm track_form(const Track& track)
{
    TrackForm form;
    form.title = track.title;
    form.orchestra = track.orchestra.value_or(QString());
    const QString genre =
        track.is_cortina ? CORTINA : track.genre.value_or(QStringLiteral("tango")).toLower();
    // indexOf() gives -1 for a genre outside the list, which becomes 0, the entry for tango.
    // track_form_edit() therefore compares positions to tell a real choice from this fallback.
    form.genre_index = std::max(0, int(track_genres().indexOf(genre)));
    form.singers = singer_list(track.singers).join(QStringLiteral("; "));
    form.year = track.year ? QString::number(*track.year) : QString();
    form.date = track.date.value_or(QString());
    return form;
}

// Title, orchestra, singers and year are set even when unchanged. A refusal can come after some
// fields are filled, so `fields` must not be written when `refusal` is set.
TrackFormEdit track_form_edit(const TrackForm& opened, const TrackForm& accepted)
{
    TrackFormEdit edit;
    TrackFieldsUpdate& fields = edit.fields;
    fields.title = accepted.title.trimmed();
    fields.orchestra = accepted.orchestra.trimmed();
    fields.singers = split_singers(accepted.singers);

    const QString year = accepted.year.trimmed();
    if (year.isEmpty()) {
        fields.year = std::optional<int>();
    } else if (const std::optional<int> value = parse_year(year)) {
        fields.year = value;
    } else {
        edit.refusal = year_refusal();
        return edit;
    }

    const QString date = accepted.date.trimmed();
    // Clearing wins over whatever text the date field holds. A blank date without that request
    // leaves the stored one as it is.
    if (accepted.clear_date) {
        fields.date = QString();
    } else if (!date.isEmpty()) {
        if (!parse_date(date)) {
            edit.refusal = {soravel::tr(QStringLiteral("Invalid Date")),
                            soravel::tr(QStringLiteral("Use yyyy-mm-dd."))};
            return edit;
        }
        fields.date = date;
    }

    if (accepted.genre_index != opened.genre_index && accepted.genre_index >= 0 &&
        accepted.genre_index < track_genres().size()) {
        const QString genre = track_genres().at(accepted.genre_index);
        fields.genre = genre;
        // value() gives an empty string for a position outside the list, which counts as no
        // cortina. Going from cortina to vals sets the flag to false; from tango to vals it stays
        // unset.
        const bool was_cortina = track_genres().value(opened.genre_index) == CORTINA;
        if ((genre == CORTINA) != was_cortina)
            edit.cortina = genre == CORTINA;
    }
    return edit;
}

// Rows must come from top to bottom. With two rows of height 40 at 0 and 40, y = 5 gives 0, y = 20
// and y = 45 give 1, and y = 60 gives none, the end.
std::optional<size_t> new_tanda_slot(const std::vector<RowSpan>& tanda_rows, int y)
{
    for (size_t i = 0; i < tanda_rows.size(); ++i) {
        const RowSpan& row = tanda_rows[i];
        if (y < row.top + row.height / 4)
            return i;
        if (y < row.top + row.height)
            return i + 1 < tanda_rows.size() ? std::optional<size_t>(i + 1) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> dominant_genre(const std::vector<Track>& rows)
{
    // QHash has no fixed order, so the list remembers which genre was met first.
    QStringList order;
    QHash<QString, int> counts;
    for (const Track& row : rows) {
        if (row.is_cortina)
            continue;
        const QString genre = row.genre.value_or(QString()).trimmed();
        if (genre.isEmpty())
            continue;
        if (!counts.contains(genre))
            order << genre;
        ++counts[genre];
    }
    std::optional<QString> best;
    for (const QString& genre : std::as_const(order)) {
        // The strict comparison keeps the earlier genre on a tie: vals, tango, tango, vals gives
        // vals. Without any counted genre the result stays empty.
        if (!best || counts.value(genre) > counts.value(*best))
            best = genre;
    }
    return best;
}

} // namespace soravel::gui

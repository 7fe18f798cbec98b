/*
 * Holds the rules that settle a track from its own tags or from a hand-kept table. CortinaMarkers
 * recognises cortinas by marker text, and TrustedPrefix reads titles that carry a genre prefix and
 * corrects their parts against lexicons. ExceptionTable finds an entry by title and artist; its
 * payload is then read either as a full answer by resolution_from_payload or as a record number by
 * payload_record_id. LaCumparsitaRule adjusts the genre of a Resolution that already exists.
 */
#include "metadata/cascade.h"

#include "metadata/crypto.h"
#include "metadata/csv.h"
#include "metadata/normalize.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace soravel::metadata {

namespace {

bool marker_matches(const QString& text, const Marker& m)
{
    const QString& position = m.position;
    if (position == QLatin1String("prefix"))
        return text.startsWith(m.marker);
    if (position == QLatin1String("suffix"))
        return text.endsWith(m.marker);
    // The two ends may overlap, so a text that is just "***" is surrounded by "***".
    if (position == QLatin1String("surrounds"))
        return text.startsWith(m.marker) && text.endsWith(m.marker);
    if (position == QLatin1String("contains"))
        return text.contains(m.marker);
    // "either" ends up here, and so does a position that is none of the words above.
    return text.startsWith(m.marker) || text.endsWith(m.marker);
}

// Beyond 2^53 a double no longer holds every whole number, so "whole" would be meaningless.
constexpr double MAX_EXACT_WHOLE = 9007199254740992.0;

// Accepts a number or digits in text: 12.0 and the text " 12 " both give 12, while 12.5 and the
// text "12.0" give nothing.
std::optional<qint64> whole_number(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (const auto n = json_integer(*value))
        return n;
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // The size check also keeps the cast defined, since converting a double outside the range
        // of qint64 is not.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= MAX_EXACT_WHOLE)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    if (value->is_string()) {
        bool ok = false;
        const qint64 n = json_text(*value).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

QString text_of(const Json& payload, const char* key)
{
    const Json* v = json_member(payload, key);
    return v ? json_text(*v) : QString();
}

// Payloads may hold one name or an array of names; both become a list. Array elements that are not
// text are skipped, and a lone empty text means no singer.
QStringList singers_of(const Json* value)
{
    QStringList names;
    if (!value)
        return names;
    if (value->is_array()) {
        for (const Json& name : *value)
            if (name.is_string())
                names.append(json_text(name));
    } else if (value->is_string() && !value->get_ref<const std::string&>().empty()) {
        names.append(json_text(*value));
    }
    return names;
}

// Reads the short form "title=A, singers=B, year=1940" into the same shape as the JSON form, with
// singers as an array and year as a number. The commas are split first, so a value cannot contain
// one; only the first "=" of a piece separates, so "title=A=B" has the value "A=B". A repeated key
// keeps its last value.
Json parse_legacy_payload(const QString& text)
{
    Json payload = Json::object();
    for (const QStringView piece : QStringView(text).split(u',')) {
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            continue;
        const std::string key = piece.first(eq).trimmed().toString().toStdString();
        const QString value = piece.sliced(eq + 1).trimmed().toString();
        if (key == "singers") {
            payload[key] = value.isEmpty() ? Json::array() : Json::array({value});
        } else if (key == "year") {
            // The last year counts even when it is unreadable: "year=1940, year=x" leaves no year
            // at all.
            bool ok = false;
            const int year = value.toInt(&ok);
            if (ok)
                payload[key] = year;
            else
                payload.erase(key);
        } else {
            payload[key] = value;
        }
    }
    return payload;
}

// One to three ASCII letters, a hyphen, then the rest: "T-Name - Band" gives "T" and "Name -
// Band". Four letters before the hyphen do not match. Compiled once and shared by later calls.
const QRegularExpression& prefix_pattern()
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z]{1,3})-\\s*(.+)$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool is_trusted_genre(const QString& genre)
{
    return genre == QLatin1String("tango") || genre == QLatin1String("vals") ||
           genre == QLatin1String("milonga");
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::vector<Marker> CortinaMarkers::default_markers()
{
    return {
        {QStringLiteral("C-"), QStringLiteral("prefix")},
        {QStringLiteral("***"), QStringLiteral("either")},
        {QStringLiteral("---"), QStringLiteral("prefix")},
    };
}

CortinaMarkers::CortinaMarkers(std::vector<Marker> markers) : m_markers(std::move(markers)) {}

// One matching text is enough. Texts are trimmed first, so blanks before a prefix do not hide it,
// but case counts: "c-" is not "C-".
bool CortinaMarkers::is_cortina(const QStringList& texts) const
{
    for (const QString& raw : texts) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        for (const Marker& m : m_markers) {
            // An empty marker would match every text and turn the whole evening into cortinas.
            if (!m.marker.isEmpty() && marker_matches(text, m))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

ExceptionTable::ExceptionTable(QHash<QString, ExceptionEntry> entries)
    : m_entries(std::move(entries))
{
}

// With an artist the key is "title|artist", without one the title alone. add_rows and lookup both
// build their keys here, so they must not diverge.
QString ExceptionTable::key(const QString& title, const QString& artist)
{
    QString k = normalize(title);
    const QString a = normalize(artist);
    if (!a.isEmpty()) {
        k.append(u'|');
        k.append(a);
    }
    return k;
}

// Order matters: all files fill one table, so an entry in a later path replaces one with the same
// key from an earlier path. Paths that are empty or do not exist are skipped.
ExceptionTable ExceptionTable::load(const QStringList& paths)
{
    ExceptionTable table;
    for (const QString& path : paths) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        table.add_rows(read_asset_text(path));
    }
    return table;
}

void ExceptionTable::add_rows(const QString& text)
{
    const CsvTable table = parse_csv_table(text, u';');
    const int title_col = table.column(QStringLiteral("title"));
    const int artist_col = table.column(QStringLiteral("artist"));
    const int action_col = table.column(QStringLiteral("action"));
    const int payload_col = table.column(QStringLiteral("payload"));
    for (const QStringList& row : table.rows) {
        const QString title = CsvTable::cell(row, title_col).value_or(QString()).trimmed();
        // A row without a title would have no usable key.
        if (title.isEmpty())
            continue;
        const QString artist = CsvTable::cell(row, artist_col).value_or(QString()).trimmed();
        ExceptionEntry entry;
        entry.action = CsvTable::cell(row, action_col).value_or(QString()).trimmed();
        entry.payload =
            parse_exception_payload(CsvTable::cell(row, payload_col).value_or(QString()));
        m_entries.insert(key(title, artist), std::move(entry));
    }
}

std::optional<ExceptionEntry> ExceptionTable::lookup(const QString& title,
                                                     const QString& artist) const
{
    auto it = m_entries.constFind(key(title, artist));
    // An entry for this very artist wins; otherwise one written without an artist applies to
    // everybody. An entry for a different artist is not used.
    if (it == m_entries.cend())
        it = m_entries.constFind(key(title));
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

// The result is an object in every case: empty text, broken JSON and JSON of another kind all give
// an empty one, so callers can look up members without checking first.
Json parse_exception_payload(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Json::object();
    if (trimmed.startsWith(u'{')) {
        auto json = parse_json(trimmed.toUtf8());
        if (!json || !json->is_object())
            return Json::object();
        return std::move(*json);
    }
    return parse_legacy_payload(trimmed);
}

// A title is the one thing required; without it the payload is no answer by itself and the result
// is absent. Other missing members leave their fields empty.
std::optional<Resolution> resolution_from_payload(const Json& payload)
{
    const QString title = text_of(payload, "title");
    if (title.isEmpty())
        return std::nullopt;
    Resolution res;
    res.title = title;
    res.orchestra = text_of(payload, "orchestra");
    res.singers = singers_of(json_member(payload, "singers"));
    res.genre = text_of(payload, "genre");
    res.sub_genre = text_of(payload, "sub_genre");
    res.date = text_of(payload, "date");
    const Json* year = json_member(payload, "year");
    // Unlike an id, a year must be a JSON number: 1940 counts, the text "1940" does not. The range
    // is checked before narrowing to int.
    if (year && year->is_number()) {
        const std::optional<qint64> y = whole_number(year);
        if (y && *y >= std::numeric_limits<int>::min() && *y <= std::numeric_limits<int>::max())
            res.year = static_cast<int>(*y);
    }
    // Nothing was compared to get here, so both values are set outright instead of measured.
    res.match_score = 100.0;
    res.margin = 100.0;
    return res;
}

// Digits in text are accepted because the short payload form keeps values as text, so "id=42"
// gives 42 like the JSON number.
std::optional<qint64> payload_record_id(const Json& payload)
{
    return whole_number(json_member(payload, "id"));
}

// ---------------------------------------------------------------------------------------------

QString LaCumparsitaRule::key()
{
    // Normalized in the same way as the title it is compared with, and only once.
    static const QString k = normalize(QStringLiteral("La Cumparsita"));
    return k;
}

// Changes the given object and returns it. The genre is replaced whatever it was before, except on
// a cortina.
Resolution& LaCumparsitaRule::apply(Resolution& res) const
{
    if (m_enabled && !res.is_cortina && normalize(res.title) == key()) {
        res.genre = QStringLiteral("cumparsita");
        res.sub_genre = QStringLiteral("Cumparsita");
    }
    return res;
}

// ---------------------------------------------------------------------------------------------

QString TrustedPrefix::default_template()
{
    return QStringLiteral("title - orchestra - singer - date");
}

QString TrustedPrefix::default_separator()
{
    return QStringLiteral(" - ");
}

TrustedPrefix::TrustedPrefix(std::shared_ptr<const std::map<QString, Lexicon>> lexicons,
                             const QString& field_template, const QString& separator,
                             double snap_cutoff, bool enabled)
    : m_lexicons(std::move(lexicons)), m_separator(separator), m_snap_cutoff(snap_cutoff),
      m_enabled(enabled)
{
    // Splitting at an empty separator would cut between all characters, so the template then
    // counts as a single field name. parse treats the text the same way.
    const QStringList names =
        separator.isEmpty() ? QStringList{field_template} : field_template.split(separator);
    for (const QString& name : names)
        m_fields.append(name.trimmed());
}

TrustedPrefix::TrustedPrefix(std::map<QString, Lexicon> lexicons, const QString& field_template,
                             const QString& separator, double snap_cutoff, bool enabled)
    : TrustedPrefix(std::make_shared<const std::map<QString, Lexicon>>(std::move(lexicons)),
                    field_template, separator, snap_cutoff, enabled)
{
}

// Returns the trimmed value, or the lexicon's name when one is close enough for the cutoff. Fields
// without a lexicon pass through unchanged.
QString TrustedPrefix::fix(const QString& field, const QString& value,
                           std::vector<FieldCorrection>& corrections) const
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || !m_lexicons)
        return trimmed;
    const auto lexicon = m_lexicons->find(field);
    if (lexicon == m_lexicons->end())
        return trimmed;
    const std::optional<LexiconMatch> snapped = lexicon->second.snap(trimmed, m_snap_cutoff);
    // An exact name is no correction; recording it would make parse ask for confirmation
    // needlessly.
    if (!snapped || snapped->name == trimmed)
        return trimmed;
    corrections.push_back(FieldCorrection{field, trimmed, snapped->name, snapped->score});
    return snapped->name;
}

std::optional<Resolution> TrustedPrefix::parse(const QString& raw) const
{
    if (!m_enabled)
        return std::nullopt;
    const QRegularExpressionMatch match = prefix_pattern().match(raw.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const GenrePair genre = genre_from_prefix(match.captured(1).toLower());
    // A prefix of another genre gives no result here, however well the rest would split.
    if (!is_trusted_genre(genre.genre))
        return std::nullopt;

    const QString rest = match.captured(2);
    // Empty parts are kept because fields are matched by position: in "Name -  - Voice" the voice
    // must stay third, where the default template has the singer.
    const QStringList parts =
        m_separator.isEmpty() ? QStringList{rest} : rest.split(m_separator, Qt::KeepEmptyParts);
    QHash<QString, QString> by_field;
    // Stops at the shorter list: surplus parts are dropped, and fields without a part stay empty.
    for (qsizetype i = 0; i < m_fields.size() && i < parts.size(); ++i)
        by_field.insert(m_fields.at(i), parts.at(i).trimmed());

    Resolution res;
    res.genre = genre.genre;
    res.sub_genre = genre.sub_genre;
    res.trusted = true;
    res.title =
        fix(QStringLiteral("title"), by_field.value(QStringLiteral("title")), res.corrections);
    res.orchestra = fix(QStringLiteral("orchestra"), by_field.value(QStringLiteral("orchestra")),
                        res.corrections);
    // A singer part like "Juan Modelo y Pedro Ejemplo" is one credit; splitting it would guess.
    const QString singer = by_field.value(QStringLiteral("singer"));
    if (!singer.isEmpty())
        res.singers = QStringList{fix(QStringLiteral("singer"), singer, res.corrections)};
    res.date = by_field.value(QStringLiteral("date"));
    // Set as soon as a lexicon changed anything, since a close name can still be the wrong one.
    // The date is taken as written and has no part in this.
    res.needs_confirmation = !res.corrections.empty();
    return res;
}

} // namespace soravel::metadata

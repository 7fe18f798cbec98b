#include "metadata/lexicon.h"

#include "metadata/crypto.h"
#include "metadata/csv.h"
#include "metadata/normalize.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace soravel::metadata {

namespace {

QSet<QString> words(const QString& key)
{
    const QStringList list = key.split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

// A word of a name as written: its key, and whether it is an abbreviation of a given name ("R.",
// "Fco.", or a lone capital).
struct WrittenWord {
    QString key;
    bool abbreviation = false;
};

std::vector<WrittenWord> written_words(const QString& value)
{
    static const QRegularExpression word_break(QStringLiteral(u"\\s+|(?<=\\.)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression dotted(QStringLiteral(u"^\\p{L}{1,4}\\.$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    std::vector<WrittenWord> words;
    const QStringList pieces = value.split(word_break, Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QString key = normalize(piece);
        if (key.isEmpty())
            continue;
        // Lower-case single letters are the connectives of names ("y", "e"), not initials.
        const bool lone_capital = piece.size() == 1 && piece.front().isUpper();
        words.push_back({key, lone_capital || dotted.match(piece).hasMatch()});
    }
    return words;
}

// "fco" abbreviates "francisco": same first letter, the other letters in order.
bool abbreviates(const QString& abbreviation, const QString& word)
{
    if (abbreviation.isEmpty() || word.isEmpty() || abbreviation.front() != word.front())
        return false;
    qsizetype at = 1;
    for (qsizetype i = 1; i < abbreviation.size(); ++i) {
        at = word.indexOf(abbreviation[i], at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// The value written out against one known name, or empty when the abbreviations do not fit it:
// each abbreviation takes a distinct word of the name that no full word of the value already
// names, at least one full word of the value, longer than a particle ("de", "la"), is a word of
// the name, and no such word is missing from it.
QString written_out(const std::vector<WrittenWord>& value, const QStringList& name)
{
    std::vector<bool> taken(static_cast<std::size_t>(name.size()), false);
    bool anchored = false;
    for (const WrittenWord& word : value) {
        if (word.abbreviation)
            continue;
        const qsizetype at = name.indexOf(word.key);
        if (at >= 0) {
            taken[static_cast<std::size_t>(at)] = true;
            anchored = anchored || word.key.size() >= 3;
        } else if (word.key.size() >= 3) {
            // A word the name lacks: a title with a capital "A" in it, not an abbreviated name.
            return {};
        }
    }
    if (!anchored)
        return {};
    QStringList out;
    for (const WrittenWord& word : value) {
        if (!word.abbreviation) {
            out.append(word.key);
            continue;
        }
        qsizetype found = -1;
        for (qsizetype i = 0; i < name.size() && found < 0; ++i)
            if (!taken[static_cast<std::size_t>(i)] && abbreviates(word.key, name[i]))
                found = i;
        if (found < 0)
            return {};
        taken[static_cast<std::size_t>(found)] = true;
        out.append(name[found]);
    }
    return out.join(u' ');
}

struct LexiconTable {
    const char* kind;
    const char* file;
    const char* column;
    Scorer scorer;
};

// Titles must not forgive a missing part (a short input would reach a longer title); orchestra and
// singer names are routinely cut down to a surname, so a missing part is forgiven there.
constexpr LexiconTable TABLES[] = {
    {"title", "title.csv", "title", Scorer::TokenSortRatio},
    {"orchestra", "orchestra.csv", "orchestra", Scorer::TokenSetRatio},
    {"singer", "singer.csv", "singer", Scorer::TokenSetRatio},
};

} // namespace

Lexicon::Lexicon(const QStringList& names, Scorer scorer) : m_scorer(scorer)
{
    // Every chunk of a now-playing string that is not an exact name is snapped by a full scan.
    m_choices.pack_for(scorer);
    m_choices.reserve(names.size());
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        const QString key = normalize(name);
        if (key.isEmpty() || m_display.contains(key))
            continue;
        insert(key, name);
    }
}

void Lexicon::insert(const QString& key, const QString& display)
{
    m_display.insert(key, display);
    m_choices.append(key);
    m_keys.append(key);
    if (!m_name_set.contains(display)) {
        m_name_set.insert(display);
        m_names.append(display);
    }
}

void Lexicon::add_alias(const QString& alias, const QString& canonical)
{
    const QString key = normalize(alias);
    if (key.isEmpty() || m_display.contains(key))
        return;
    insert(key, canonical);
}

std::optional<LexiconMatch> Lexicon::snap(const QString& value, double cutoff) const
{
    const QString key = normalize(value);
    if (key.isEmpty())
        return std::nullopt;
    const auto exact = m_display.constFind(key);
    if (exact != m_display.cend())
        return LexiconMatch{*exact, 100.0};

    const std::optional<ScoredChoice> best = extract_one(key, m_choices, m_scorer, cutoff);
    if (!best)
        return std::nullopt;
    const QString& matched = m_keys.at(best->index);

    // 'Orquesta Ejemplo Sur' against 'Orquesta Ejemplo': the input says more than the entry, so it
    // is kept; the score still tells the caller what kind of value it is.
    const QSet<QString> matched_words = words(matched);
    const QSet<QString> query_words = words(key);
    if (!matched_words.isEmpty() && matched_words.size() < query_words.size() &&
        query_words.contains(matched_words))
        return LexiconMatch{value, best->score};
    return LexiconMatch{m_display.value(matched), best->score};
}

double Lexicon::score(const QString& value) const
{
    const std::optional<LexiconMatch> match = snap(value);
    return match ? match->score : 0.0;
}

std::optional<LexiconMatch> Lexicon::snap_abbreviated(const QString& value) const
{
    const std::vector<WrittenWord> words = written_words(value);
    const bool abbreviated = std::any_of(words.begin(), words.end(),
                                         [](const WrittenWord& w) { return w.abbreviation; });
    const bool written = std::any_of(words.begin(), words.end(),
                                     [](const WrittenWord& w) { return !w.abbreviation; });
    if (!abbreviated || !written)
        return std::nullopt;
    std::optional<LexiconMatch> best;
    for (const QString& key : m_keys) {
        const QString expanded = written_out(words, key.split(u' ', Qt::SkipEmptyParts));
        if (expanded.isEmpty())
            continue;
        const double score = metadata::score(m_scorer, expanded, key);
        if (!best || score > best->score)
            best = LexiconMatch{m_display.value(key), score};
    }
    return best;
}

bool Lexicon::has_exact(const QString& value) const
{
    const QString key = normalize(value);
    return !key.isEmpty() && m_display.contains(key);
}

QStringList load_lexicon_names(const QString& path, const QString& column)
{
    if (!QFileInfo::exists(path))
        return {};
    const CsvTable table = parse_csv_table(read_asset_text(path), u';');
    const int index = table.column(column);
    QStringList names;
    if (index < 0)
        return names;
    for (const QStringList& row : table.rows) {
        const std::optional<QString> value = CsvTable::cell(row, index);
        if (value && !value->isEmpty())
            names.append(*value);
    }
    return names;
}

std::map<QString, Lexicon> load_lexicons(const QString& source_dir)
{
    const QDir dir(source_dir);
    std::map<QString, Lexicon> lexicons;
    for (const LexiconTable& table : TABLES) {
        const QStringList names = load_lexicon_names(dir.filePath(QLatin1String(table.file)),
                                                     QLatin1String(table.column));
        lexicons.emplace(QLatin1String(table.kind), Lexicon(names, table.scorer));
    }
    return lexicons;
}

} // namespace soravel::metadata

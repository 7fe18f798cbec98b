/*
 * Finds the record that best fits a set of more or less reliable field values, or reports that
 * none fits well enough. build_index() runs in the constructor and numbers each distinct title,
 * orchestra and singers text. match() then retrieves the nearest titles, gathers their records
 * with pool_of(), rates them with score() and ranks them. The best must reach a threshold and lead
 * the next different title; after that it is tested against the artist with fits() and, for a less
 * certain title, against orchestra or singers. match() leaves the index unchanged, and what a
 * single query needs lives in Prepared.
 */
#include "metadata/match_engine.h"

#include "metadata/debug/trace.h"
#include "metadata/duration.h"
#include "metadata/normalize.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace soravel::metadata {

namespace {

// A date value as the date term reads it: a year range "YYYY-YYYY", an exact year from the first
// four characters, or nothing usable.
struct DateRule {
    // None is the default and earns no bonus. Exact keeps the same year in both bounds; Range
    // includes both of its ends.
    enum class Kind { None, Exact, Range } kind = Kind::None;
    int low = 0;
    int high = 0;
};

std::optional<int> four_digits(QStringView text)
{
    // Exactly four characters are required, so "193" gives nothing instead of year 193. isDigit()
    // also accepts the decimal digits of other scripts, which digitValue() converts.
    if (text.size() != 4)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
        value = value * 10 + c.digitValue();
    }
    return value;
}

qsizetype code_point_count(QStringView text)
{
    qsizetype count = 0;
    // A surrogate pair counts once, at its first half, so length is measured in characters and not
    // in UTF-16 units. A low surrogate standing alone still counts.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++count;
    return count;
}

DateRule date_rule(const QString& value)
{
    DateRule rule;
    // A value with a dash of exactly the length of "1930-1945" is read as a range only; a
    // malformed one gives nothing rather than falling back to its first year.
    if (value.contains(u'-') && code_point_count(value) == 9) {
        // "1930-1945" gives 1930 and 1945. "1935-11-2" also has nine characters and a dash, but
        // its last four are "11-2", so the rule stays None. A reversed range such as "1945-1930"
        // is kept and matches no year.
        const auto low = four_digits(QStringView(value).left(4));
        const auto high = four_digits(QStringView(value).right(4));
        if (low && high)
            rule = {DateRule::Kind::Range, *low, *high};
        return rule;
    }
    // "1935-11-02" has ten characters and arrives here, giving the exact year 1935. Text shorter
    // than four characters fails in four_digits().
    if (const auto year = four_digits(QStringView(value).left(4)))
        rule = {DateRule::Kind::Exact, *year, *year};
    return rule;
}

double date_bonus(const DateRule& rule, const std::optional<int>& year)
{
    // Dates can just add to a total: an unknown year and a wrong year both give 0, so neither
    // pushes a record down.
    if (!year)
        return 0.0;
    switch (rule.kind) {
    case DateRule::Kind::Range:
        return rule.low <= *year && *year <= rule.high ? MatchEngine::YEAR_RANGE_BONUS : 0.0;
    case DateRule::Kind::Exact:
        return rule.low == *year ? MatchEngine::EXACT_YEAR_BONUS : 0.0;
    case DateRule::Kind::None:
        break;
    }
    return 0.0;
}

double duration_term(int query_s, int record_s, double reliability)
{
    const int d = std::abs(query_s - record_s);
    if (d <= MatchEngine::FULL_BONUS_WINDOW_S)
        return MatchEngine::DURATION_BONUS;
    // The bonus falls in a straight line from full at the edge of the window to 0 at the zero
    // point; halfway between them it is half. The divisor is positive here, because d lies above
    // the one bound and not above the other.
    if (d <= MatchEngine::ZERO_BONUS_POINT_S)
        return MatchEngine::DURATION_BONUS * (1.0 - double(d - MatchEngine::FULL_BONUS_WINDOW_S) /
                                                        double(MatchEngine::ZERO_BONUS_POINT_S -
                                                               MatchEngine::FULL_BONUS_WINDOW_S));
    // A clear difference in length counts against the record just when the query's length is
    // reliable enough; otherwise it is ignored.
    return reliability >= MatchEngine::RELIABLE_LENGTH ? -MatchEngine::DURATION_PENALTY : 0.0;
}

// Index of `key` in the choice set, appending it when new.
int intern(const QString& key, ChoiceSet& choices, QHash<QString, int>& seen)
{
    // `seen` must mirror `choices` exactly, so both are passed as a pair for one field. The index
    // is the position at which the key was appended, which lets equal texts share one number and
    // one score.
    const auto it = seen.constFind(key);
    if (it != seen.cend())
        return it.value();
    const int index = static_cast<int>(choices.size());
    choices.append(key);
    seen.insert(key, index);
    return index;
}

// Scores of one query value against choices of a set, each choice scored once per match.
class MemoScorer {
public:
    MemoScorer(Scorer scorer, const QString& value) : m_scorer(scorer, value) {}

    // Stores a score that is already known; a score stored earlier for the same index is kept.
    void remember(int index, double score) { m_scores.emplace(index, score); }

    double score(const ChoiceSet& choices, int index)
    {
        // One lookup both finds an old score and reserves a place for a new one. The memo is keyed
        // by index alone, so one scorer must always be given the same choice set.
        const auto [it, inserted] = m_scores.try_emplace(index, 0.0);
        if (inserted)
            it->second = m_scorer.score(choices, index);
        return it->second;
    }

private:
    CachedScorer m_scorer;
    std::unordered_map<int, double> m_scores;
};

// Words of an artist field that name no one: the ensemble, connectives, credits and the
// placeholders of collections.
bool is_generic_word(const QString& word)
{
    using namespace Qt::StringLiterals;
    // The lookup is exact and the words tested come from normalize(), so entries have to be
    // spelled in the form it produces: lower case and without accents here.
    static const QSet<QString> GENERIC = {
        u"orquesta"_s,  u"orq"_s,        u"orchestra"_s,  u"orchestre"_s, u"orquestra"_s,
        u"tipica"_s,    u"typique"_s,    u"su"_s,         u"sus"_s,       u"y"_s,
        u"e"_s,         u"con"_s,        u"and"_s,        u"with"_s,      u"feat"_s,
        u"ft"_s,        u"featuring"_s,  u"the"_s,        u"de"_s,        u"del"_s,
        u"la"_s,        u"el"_s,         u"los"_s,        u"las"_s,       u"di"_s,
        u"da"_s,        u"conjunto"_s,   u"sexteto"_s,    u"cuarteto"_s,  u"quinteto"_s,
        u"trio"_s,      u"duo"_s,        u"quartet"_s,    u"quintet"_s,   u"sextet"_s,
        u"ensemble"_s,  u"band"_s,       u"gran"_s,       u"grande"_s,    u"grandes"_s,
        u"argentina"_s, u"argentino"_s,  u"tango"_s,      u"tangos"_s,    u"canta"_s,
        u"cantan"_s,    u"cantor"_s,     u"cantora"_s,    u"voz"_s,       u"vocal"_s,
        u"vocals"_s,    u"estribillo"_s, u"muchachos"_s,  u"unknown"_s,   u"desconocido"_s,
        u"artist"_s,    u"artists"_s,    u"artista"_s,    u"artistas"_s,  u"various"_s,
        u"varios"_s,    u"va"_s,         u"instrumental"_s, u"remastered"_s, u"remaster"_s,
        u"remasterizado"_s, u"live"_s,   u"en"_s,         u"vivo"_s,      u"collection"_s,
        u"coleccion"_s, u"greatest"_s,   u"hits"_s,       u"best"_s,      u"of"_s,
        u"exitos"_s,    u"antologia"_s,  u"album"_s,      u"orquestas"_s, u"orchestras"_s,
        u"original"_s,  u"originales"_s, u"recordings"_s, u"grabaciones"_s, u"vol"_s,
        u"volume"_s,    u"cd"_s,         u"disc"_s,       u"guitarra"_s,  u"guitarras"_s,
    };
    return GENERIC.contains(word);
}

} // namespace

// The people an input's artist field names, as keys without the words that name no one.
struct MatchEngine::Named {
    // The key is the piece's words joined again, for comparing whole names; the separate words
    // serve the surname comparison in fits().
    struct Piece {
        QString key;
        QStringList words;
    };
    std::vector<Piece> pieces;
    // A recording that names no one fits only when not asked for a positive fit.
    bool positive_only = false;

    explicit Named(const QStringList& artist_names)
    {
        // Signs such as "," and "/" split with or without blanks around them, but words such as
        // "con" need blanks on both sides, so a name that merely contains those letters stays
        // whole.
        static const QRegularExpression separator(
            QStringLiteral(u"\\s*[,;/|&+()\\[\\]]\\s*|\\s+(?:y|e|con|and|with|feat\\.?|ft\\.?|"
                           u"featuring|vs\\.?|canta|cantan)\\s+"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::UseUnicodePropertiesOption);
        for (const QString& name : artist_names) {
            const QStringList parts = name.split(separator, Qt::SkipEmptyParts);
            for (const QString& part : parts) {
                QStringList words;
                const QStringList all = normalize(part).split(u' ', Qt::SkipEmptyParts);
                for (const QString& word : all)
                    if (!is_generic_word(word))
                        words.append(word);
                const QString key = words.join(u' ');
                // "Orquesta X con Y" splits at "con", but with one-letter names nothing remains:
                // keys under two characters are dropped, as are pieces made up of generic words.
                // If no piece is left, match() skips the artist check.
                if (key.size() >= 2)
                    pieces.push_back({key, words});
            }
        }
    }
};

// One pooled record with its terms.
struct MatchEngine::Scored {
    int position = 0;
    double title = 0.0;
    double orchestra = 0.0;
    double singer = 0.0;
    // The weighted mean of title, orchestra and singer scores. Date, genre and duration are added
    // on top of it and have no share in the mean.
    double base = 0.0;
    double date = 0.0;
    double genre = 0.0;
    double duration = 0.0;
    double total = 0.0;
    int completeness = 0;
};

// The query reduced once per match to what the per-record scoring needs.
struct MatchEngine::Prepared {
    explicit Prepared(const QString& title_norm) : title(Scorer::TokenSortRatio, title_norm) {}

    // The memos fill while records are scored, which is why score() takes the query by non-const
    // reference.
    MemoScorer title;
    double title_weight = 0.0;
    // Empty when the query names no orchestra. The term is then left out of the mean, unlike the
    // case of a record without one, which scores 0.
    std::optional<MemoScorer> orchestra;
    double orchestra_weight = 0.0;
    std::optional<MemoScorer> singers;
    double singer_weight = 0.0;
    DateRule date;
    QString genre;
    std::optional<int> duration_s;
    double duration_reliability = 0.0;
};

// A null list is replaced by an empty one, so m_records can be dereferenced everywhere without a
// test.
MatchEngine::MatchEngine(std::shared_ptr<const RecordList> records, double threshold, double margin,
                         double snap_threshold)
    : m_records(records ? std::move(records) : std::make_shared<const RecordList>()),
      m_threshold(threshold), m_margin(margin), m_snap_threshold(snap_threshold)
{
    // Has to come after m_records is set, as the index is built from it and stores positions in
    // it.
    build_index();
}

MatchEngine::MatchEngine(RecordList records, double threshold, double margin, double snap_threshold)
    : MatchEngine(std::make_shared<const RecordList>(std::move(records)), threshold, margin,
                  snap_threshold)
{
}

void MatchEngine::build_index()
{
    const RecordList& records = *m_records;
    const auto count = records.size();
    m_title_key.resize(count);
    // -1 marks a record without that field; the scoring tests for it before using the number as an
    // index.
    m_alt_key.assign(count, -1);
    m_orchestra_key.assign(count, -1);
    m_singers_key.assign(count, -1);

    // Every match scans all titles for its pool.
    m_titles.pack_for(Scorer::TokenSortRatio);
    QHash<QString, int> titles;
    QHash<QString, int> orchestras;
    QHash<QString, int> singers;
    std::vector<int> members_per_title;
    for (std::size_t i = 0; i < count; ++i) {
        const Record& r = records[i];
        m_title_key[i] = intern(r.title_norm, m_titles, titles);
        if (!r.alt_title_norm.isEmpty()) {
            // An alternative title equal to the main one is not stored, so the record is not
            // listed twice under the same title.
            const int alt = intern(r.alt_title_norm, m_titles, titles);
            if (alt != m_title_key[i])
                m_alt_key[i] = alt;
        }
        // Interning may have added up to two titles for this record, so the counters grow before
        // they are used.
        members_per_title.resize(static_cast<std::size_t>(m_titles.size()), 0);
        ++members_per_title[static_cast<std::size_t>(m_title_key[i])];
        if (m_alt_key[i] >= 0)
            ++members_per_title[static_cast<std::size_t>(m_alt_key[i])];
        if (!r.orch_norm.isEmpty())
            m_orchestra_key[i] = intern(r.orch_norm, m_orchestras, orchestras);
        if (!r.singers_norm.isEmpty())
            m_singers_key[i] = intern(r.singers_norm, m_singers, singers);
    }

    // Flat lists of members per title, filled in record order.
    m_title_offsets.assign(members_per_title.size() + 1, 0);
    // Running sums turn counts into start positions: counts 2, 1, 3 give offsets 0, 2, 3, 6, so
    // title 1 owns the single slot 2. The extra last entry is the total, and it exists even when
    // there are no records.
    for (std::size_t t = 0; t < members_per_title.size(); ++t)
        m_title_offsets[t + 1] = m_title_offsets[t] + members_per_title[t];
    m_title_members.resize(static_cast<std::size_t>(m_title_offsets.back()));
    // A copy of the start positions serves as write cursors, so m_title_offsets itself stays
    // intact for reading.
    std::vector<int> fill(m_title_offsets.begin(), m_title_offsets.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        // This pass must visit the same titles under the same conditions as the counting pass, or
        // a list would run into its neighbour.
        m_title_members[static_cast<std::size_t>(
            fill[static_cast<std::size_t>(m_title_key[i])]++)] = static_cast<int>(i);
        if (m_alt_key[i] >= 0)
            m_title_members[static_cast<std::size_t>(
                fill[static_cast<std::size_t>(m_alt_key[i])]++)] = static_cast<int>(i);
    }
}

std::vector<int> MatchEngine::pool_of(const std::vector<ScoredChoice>& retrieved) const
{
    // Records come out in the order of the retrieved titles and, within a title, in list order.
    // That order later settles full ties in the ranking.
    std::vector<int> pool;
    // Only a record with an alternative title can be reached twice.
    std::unordered_set<int> seen_with_alt;
    for (const ScoredChoice& choice : retrieved) {
        const auto t = static_cast<std::size_t>(choice.index);
        for (int m = m_title_offsets[t]; m < m_title_offsets[t + 1]; ++m) {
            const int position = m_title_members[static_cast<std::size_t>(m)];
            // The check costs a set lookup just for records with an alternative title; the others
            // sit in one list and cannot repeat.
            if (m_alt_key[static_cast<std::size_t>(position)] >= 0 &&
                !seen_with_alt.insert(position).second)
                continue;
            pool.push_back(position);
        }
    }
    return pool;
}

MatchEngine::Scored MatchEngine::score(int position, Prepared& query) const
{
    // One position indexes the record list and all the key vectors alike.
    const auto p = static_cast<std::size_t>(position);
    const Record& r = (*m_records)[p];
    Scored s;
    s.position = position;
    s.completeness = r.completeness();

    double weighted = 0.0;
    double weights = 0.0;
    // The better of the two titles counts, so a record known by its alternative title loses
    // nothing. That title may be outside the retrieved ones and is then scored here for the first
    // time.
    s.title = query.title.score(m_titles, m_title_key[p]);
    if (m_alt_key[p] >= 0)
        s.title = std::max(s.title, query.title.score(m_titles, m_alt_key[p]));
    weighted += query.title_weight * s.title;
    weights += query.title_weight;
    if (query.orchestra) {
        // A record without an orchestra keeps the score 0 while the weight still enters below, so
        // a missing value lowers the mean. The singers are treated the same way.
        if (m_orchestra_key[p] >= 0)
            s.orchestra = query.orchestra->score(m_orchestras, m_orchestra_key[p]);
        weighted += query.orchestra_weight * s.orchestra;
        weights += query.orchestra_weight;
    }
    if (query.singers) {
        if (m_singers_key[p] >= 0)
            s.singer = query.singers->score(m_singers, m_singers_key[p]);
        weighted += query.singer_weight * s.singer;
        weights += query.singer_weight;
    }
    // Dividing by the weights in use keeps the mean on the scale of the scores: with weights 0.5
    // and 0.3 and scores 90 and 60 it is 63 / 0.8 = 78.75. If all reliabilities are 0, the base is
    // 0 and no division takes place.
    s.base = weights > 0.0 ? weighted / weights : 0.0;

    s.date = date_bonus(query.date, r.year);
    // Two known genres that differ in more than letter case cost a penalty. Equal genres earn
    // nothing, and a genre missing on either side is ignored.
    if (!query.genre.isEmpty() && !r.genre.isEmpty() &&
        query.genre.compare(r.genre, Qt::CaseInsensitive) != 0)
        s.genre = -GENRE_PENALTY;
    // Without a length on both sides the term stays 0.
    if (query.duration_s && r.duration_s)
        s.duration = duration_term(*query.duration_s, *r.duration_s, query.duration_reliability);
    s.total = s.base + s.date + s.genre + s.duration;
    return s;
}

// Whether one of the named people plays or sings on the recording: a name that reads like its
// orchestra or one of its singers (a missing given name forgiven), or a surname within a typo of
// theirs. A recording that names no one cannot be contradicted, but neither does it fit when a
// positive fit is asked for.
bool MatchEngine::fits(int position, const Named& named) const
{
    const Record& r = (*m_records)[static_cast<std::size_t>(position)];
    // Singers are compared one at a time here, whereas score() uses their joined text; otherwise
    // words of two different people could combine into one match.
    QStringList people;
    if (!r.orch_norm.isEmpty())
        people.append(r.orch_norm);
    for (const QString& singer : r.singers) {
        const QString key = normalize(singer);
        if (!key.isEmpty())
            people.append(key);
    }
    if (people.isEmpty())
        return !named.positive_only;
    for (const Named::Piece& piece : named.pieces) {
        for (const QString& person : std::as_const(people)) {
            if (token_set_ratio(piece.key, person) >= NAME_FIT)
                return true;
            // Given names are shared by half the orchestras (Carlos, Francisco, Osvaldo); only the
            // words after the first one tell people apart.
            const QStringList words = person.split(u' ', Qt::SkipEmptyParts);
            // The first word is skipped as a given name unless it is the only one: "carlos foo" is
            // compared by "foo", a single "foo" by itself. The artist's words follow the same
            // rule.
            for (qsizetype i = words.size() > 1 ? 1 : 0; i < words.size(); ++i) {
                // Short words are left out because a single changed letter weighs too much in them
                // for a typo test.
                if (words[i].size() < 4)
                    continue;
                // Nor is the artist's own given name ("Carlos") a typo of a surname ("Caló").
                for (qsizetype j = piece.words.size() > 1 ? 1 : 0; j < piece.words.size(); ++j)
                    if (piece.words[j].size() >= 4 &&
                        ratio(piece.words[j], words[i]) >= SURNAME_TYPO)
                        return true;
            }
        }
    }
    return false;
}

// Artist names are optional and do not influence the scores; they can replace or reject a result
// that has already been accepted. A null trace switches off the recording and changes nothing in
// the outcome.
MatchResult MatchEngine::match(const Query& query, ResolutionTrace* trace,
                               const QStringList& artist_names) const
{
    // Returned by the early exits: no record and marked as a cortina. The trace then holds what
    // was recorded up to that point.
    MatchResult cortina_result;
    cortina_result.is_cortina = true;
    if (trace) {
        trace->threshold = m_threshold;
        trace->margin_req = m_margin;
    }

    // The title is the one field a match cannot do without, because the pool of candidates is
    // drawn from titles alone.
    const FieldValue* title = query.top(FieldType::Title);
    if (!title)
        return cortina_result;
    const QString title_norm = normalize(title->value);
    // A title may be present and still normalise to nothing, which would leave no text to search
    // with.
    if (title_norm.isEmpty() || m_titles.empty())
        return cortina_result;

    Prepared prepared(title_norm);
    const std::vector<ScoredChoice> retrieved = [&] {
        CachedScorer retrieval(Scorer::TokenSortRatio, title_norm);
        return retrieval.extract(m_titles, POOL_TITLES);
    }();
    // Measured on the title score alone, before any other field. It decides further down whether
    // the title needs support from orchestra or singers.
    const bool high_conf = !retrieved.empty() && retrieved.front().score >= m_snap_threshold;
    if (trace) {
        const auto shown = std::min<std::size_t>(retrieved.size(), TRACE_RETRIEVED);
        for (std::size_t i = 0; i < shown; ++i)
            trace->retrieval.emplace_back(m_titles.at(retrieved[i].index),
                                          round_to(retrieved[i].score, 1));
        trace->high_conf = high_conf;
    }
    const std::vector<int> pool = pool_of(retrieved);
    if (pool.empty())
        return cortina_result;

    // Retrieval used the same scorer and the same text, so its scores can be reused. If either of
    // the two changed, this seeding would mix incompatible values.
    for (const ScoredChoice& choice : retrieved)
        prepared.title.remember(static_cast<int>(choice.index), choice.score);
    // Each weight is scaled by how reliable the query's value is, so a doubtful field has less
    // influence on the mean.
    prepared.title_weight = TITLE_WEIGHT * title->reliability;
    if (const FieldValue* orchestra = query.top(FieldType::Orchestra)) {
        prepared.orchestra.emplace(Scorer::TokenSetRatio, normalize(orchestra->value));
        prepared.orchestra_weight = ORCHESTRA_WEIGHT * orchestra->reliability;
    }
    if (const auto* singers = query.values(FieldType::Singer); singers && !singers->empty()) {
        QStringList names;
        double reliability = 0.0;
        // All singers of the query form one text, and their reliabilities are averaged: 0.9 and
        // 0.5 give 0.7. The test for an empty list above keeps the division valid.
        for (const FieldValue& singer : *singers) {
            names.append(singer.value);
            reliability += singer.reliability;
        }
        prepared.singers.emplace(Scorer::TokenSetRatio, normalize(names.join(u' ')));
        prepared.singer_weight = SINGER_WEIGHT * reliability / double(singers->size());
    }
    if (const FieldValue* date = query.top(FieldType::Date))
        prepared.date = date_rule(date->value);
    if (const FieldValue* genre = query.top(FieldType::Genre))
        prepared.genre = genre->value;
    if (const FieldValue* duration = query.top(FieldType::Duration)) {
        prepared.duration_s = parse_duration(duration->value);
        prepared.duration_reliability = duration->reliability;
    }

    // The pool is not empty at this point, so the ranking has a front element for the steps below.
    std::vector<Scored> ranking;
    ranking.reserve(pool.size());
    for (const int position : pool)
        ranking.push_back(score(position, prepared));
    // Equal totals are settled by the more complete record. The sort is stable, so if that ties
    // too, the order of the pool stands and results are repeatable.
    std::stable_sort(ranking.begin(), ranking.end(), [](const Scored& a, const Scored& b) {
        if (a.total != b.total)
            return a.total > b.total;
        return a.completeness > b.completeness;
    });

    std::size_t chosen = 0;
    const Record& first_record = (*m_records)[static_cast<std::size_t>(ranking.front().position)];
    double runner_up = 0.0;
    // Recordings of the same title do not compete for the margin. With totals 95 and 94 for one
    // title and 80 for another, the runner-up is 80 and the margin 15, not 1. If no other title is
    // in the pool, the runner-up stays 0.
    for (const Scored& other : ranking) {
        if ((*m_records)[static_cast<std::size_t>(other.position)].title_norm !=
            first_record.title_norm) {
            runner_up = other.total;
            break;
        }
    }
    double margin = ranking.front().total - runner_up;
    bool accepted = ranking.front().total >= m_threshold && margin >= m_margin;

    // An artist who neither plays nor sings on the best recording: another recording of the same
    // title that the artist does fit, or nothing.
    bool artist_mismatch = false;
    // Just an accepted match is questioned, and an artist field without any usable name is no
    // ground for doubt.
    if (accepted && !artist_names.isEmpty()) {
        Named named(artist_names);
        if (!named.pieces.empty() && !fits(ranking.front().position, named)) {
            // Only a recording the artist does name may stand in for the best one.
            named.positive_only = true;
            std::optional<std::size_t> fitting;
            for (std::size_t i = 1; i < ranking.size() && !fitting; ++i) {
                const Scored& other = ranking[i];
                // The ranking is sorted by total, so once one record is below the threshold the
                // rest are too.
                if (other.total < m_threshold)
                    break;
                // The title is compared first, which spares the slower fits() for other titles.
                if ((*m_records)[static_cast<std::size_t>(other.position)].title_norm ==
                        first_record.title_norm &&
                    fits(other.position, named))
                    fitting = i;
            }
            if (fitting) {
                chosen = *fitting;
                margin = ranking[chosen].total - runner_up;
                accepted = margin >= m_margin;
            } else {
                accepted = false;
                artist_mismatch = true;
            }
        }
    }
    // Taken after the artist check, because `chosen` may have moved. Score, margin and record all
    // have to describe this same entry.
    const Scored& top = ranking[chosen];
    const Record& top_record = (*m_records)[static_cast<std::size_t>(top.position)];

    // A title that was not a near-certain match must be backed by the orchestra or the singers.
    const bool corroboration_needed = accepted && !high_conf;
    bool corroboration_found = false;
    if (corroboration_needed) {
        const auto p = static_cast<std::size_t>(top.position);
        // One of the two is enough, but it must be present in both query and record. A query with
        // just a title therefore succeeds only when that title reached the snap threshold.
        corroboration_found =
            (prepared.orchestra && m_orchestra_key[p] >= 0 && top.orchestra >= CORROBORATION) ||
            (prepared.singers && m_singers_key[p] >= 0 && top.singer >= CORROBORATION);
        accepted = corroboration_found;
    }

    if (trace) {
        // Rounded for display; the decisions above used the exact margin.
        trace->margin_actual = round_to(margin, 1);
        trace->corroboration_needed = corroboration_needed;
        trace->corroboration_found = corroboration_found;
        trace->accepted = accepted;
        // The entries are listed in ranking order, so after an artist replacement the chosen
        // record need not be the first one shown.
        const auto shown = std::min<std::size_t>(ranking.size(), TRACE_SCORED);
        for (std::size_t i = 0; i < shown; ++i) {
            const Scored& s = ranking[i];
            const Record& r = (*m_records)[static_cast<std::size_t>(s.position)];
            std::vector<std::pair<QString, double>> breakdown;
            breakdown.reserve(8);
            breakdown.emplace_back(QStringLiteral("title"), s.title);
            // Orchestra and singer appear just when the query had them, so a 0 listed here is a
            // real score and not an unused term.
            if (prepared.orchestra)
                breakdown.emplace_back(QStringLiteral("orchestra"), s.orchestra);
            if (prepared.singers)
                breakdown.emplace_back(QStringLiteral("singer"), s.singer);
            breakdown.emplace_back(QStringLiteral("base"), s.base);
            breakdown.emplace_back(QStringLiteral("date"), s.date);
            breakdown.emplace_back(QStringLiteral("genre"), s.genre);
            breakdown.emplace_back(QStringLiteral("duration"), s.duration);
            breakdown.emplace_back(QStringLiteral("total"), s.total);
            trace->add_scored(r.id, r.title, r.orchestra, r.year, r.singers, r.genre, s.total,
                              s.completeness, breakdown);
        }
    }

    MatchResult result;
    // Score and margin are reported for a rejected match too, so the caller can see how near it
    // came; the record is filled in just on acceptance.
    result.score = top.total;
    result.margin = margin;
    if (accepted)
        result.record = top_record;
    result.is_cortina = !accepted;
    result.artist_mismatch = artist_mismatch;
    return result;
}

} // namespace soravel::metadata

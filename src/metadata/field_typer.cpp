#include "metadata/field_typer.h"

#include "metadata/duration.h"
#include "metadata/error.h"
#include "metadata/normalize.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>

namespace soravel::metadata {

namespace {

// Digits in durations are Unicode decimal digits, as parse_duration reads them in any script.
// Years are ASCII digits only: a date value is kept as written and read back as a year by plain
// integer parsing elsewhere, so a year in another script could be typed but never used.
constexpr QLatin1String YEAR("(?:19[0-9]{2}|20[0-2][0-9])");

QRegularExpression compiled(
    const QString& pattern,
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption)
{
    QRegularExpression re(pattern, options);
    // Compiled here, once, rather than lazily on the first match of whichever thread.
    re.optimize();
    return re;
}

struct Patterns {
    // A dash with whitespace on both sides; the ends of the text count as whitespace, so a
    // leading or trailing dash, or a string made only of dashes, leaves no chunk behind. A dash
    // inside a word or a year range ('1910-1942') does not separate.
    QRegularExpression chunk_separator =
        compiled(QStringLiteral(u"(?:^|\\s+)[-\u2013\u2014](?=\\s|$)"));
    QRegularExpression duration = compiled(QStringLiteral(u"^\\d{1,2}:\\d{2}(?::\\d{2})?$"));
    QRegularExpression date = compiled(QLatin1String("^") % YEAR %
                                       QLatin1String("(?:[-/.][0-9]{2}(?:[-/.][0-9]{2})?)?$"));
    QRegularExpression year_range =
        compiled(QLatin1String("^") % YEAR % QStringLiteral(u"\\s*[-\u2013]\\s*") % YEAR %
                 QLatin1String("$"));
    // Matched on normalized text, where 'inst.' has already lost its dot; the dot is allowed
    // all the same.
    QRegularExpression genre_qualifier =
        compiled(QStringLiteral(u" +(?:cant|inst|electro|chante|cancion)\\.?$"));
    QRegularExpression genre_code = compiled(QStringLiteral(u"^[a-z]{1,2}$"));
    // Between the orchestra and its singers in an artist credit ("Biagi, Teófilo Ibáñez", "Biagi
    // & Ibáñez", "Biagi feat. Ibáñez").
    QRegularExpression credit_separator = compiled(
        QStringLiteral(u"\\s*[,&|/+]\\s*|\\s+(?:y|con|feat\\.?|ft\\.?|featuring)\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QRegularExpression singer_separator = compiled(
        QStringLiteral(u"\\s*[,|/]\\s*|\\s+(?:y|con)\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
};

const Patterns& patterns()
{
    static const Patterns instance;
    return instance;
}

bool is_genre_label(const QString& text)
{
    static constexpr std::array<QLatin1String, 14> LABELS = {
        QLatin1String("vals"),         QLatin1String("tango"),         QLatin1String("marcha"),
        QLatin1String("cortina"),      QLatin1String("foxtrot"),       QLatin1String("milonga"),
        QLatin1String("ambiance"),     QLatin1String("candombe"),      QLatin1String("ranchera"),
        QLatin1String("canyengue"),    QLatin1String("cumparsita"),    QLatin1String("fox trot"),
        QLatin1String("vals criollo"), QLatin1String("tango campero"),
    };
    for (const QLatin1String label : LABELS) {
        if (text == label)
            return true;
    }
    return false;
}

// Main genre named by a chunk: a genre word, possibly with a qualifier ('Tango Canción'), or a
// one- or two-letter genre code ('T', 'MC'). A code that maps to cortina ('X') is no genre: any
// unknown letter pair would otherwise turn a track into a cortina.
std::optional<QString> detect_genre(const QString& chunk)
{
    const QString normalized = normalize(chunk);
    if (normalized.isEmpty())
        return std::nullopt;
    QString base = normalized;
    base.remove(patterns().genre_qualifier);
    if (is_genre_label(normalized) || is_genre_label(base)) {
        const std::optional<GenrePair> pair = map_genre(base);
        if (pair && !pair->genre.isEmpty())
            return pair->genre;
        return std::nullopt;
    }
    if (patterns().genre_code.match(normalized).hasMatch()) {
        const QString genre = genre_from_prefix(normalized).genre;
        if (genre.isEmpty() || genre == QLatin1String("cortina"))
            return std::nullopt;
        return genre;
    }
    return std::nullopt;
}

// Orchestra before singer before title when a chunk reads equally well as several of them (a lone
// surname); a hard type never competes with another reading of its chunk.
int type_priority(FieldType type)
{
    switch (type) {
    case FieldType::Orchestra:
        return 3;
    case FieldType::Singer:
        return 2;
    case FieldType::Title:
        return 1;
    case FieldType::Date:
    case FieldType::Genre:
    case FieldType::Duration:
        break;
    }
    return 9;
}

bool is_singleton(FieldType type)
{
    return type != FieldType::Singer;
}

struct Option {
    FieldType type;
    QString value;
    double confidence;
    bool exact;
};

struct Chunk {
    QString text;
    std::vector<Option> options; // best first
    // Soft chunks only: the names of a singer reading with their snaps, reused when committing.
    QStringList singer_names;
    std::vector<std::optional<LexiconMatch>> singer_snaps;
    std::optional<double> title_score;
    // An artist credit read as an orchestra followed by its singers: what the orchestra reading
    // commits instead of the whole credit.
    std::optional<QString> credited_orchestra;
    QStringList credited_singers;
};

// A chunk's bid to be committed next: how clearly its best reading beats the runner-up, then how
// confident and whether exact.
struct Claim {
    double gap;
    double confidence;
    bool exact;

    bool operator>(const Claim& other) const
    {
        return std::tie(gap, confidence, exact) >
               std::tie(other.gap, other.confidence, other.exact);
    }
};

struct ChunkText {
    QString text;
    qsizetype start;
};

std::vector<ChunkText> split_chunks(const QString& text)
{
    std::vector<ChunkText> chunks;
    const auto add = [&](qsizetype from, qsizetype to) {
        while (from < to && text[from].isSpace())
            ++from;
        while (to > from && text[to - 1].isSpace())
            --to;
        if (from < to)
            chunks.push_back({text.mid(from, to - from), from});
    };
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = patterns().chunk_separator.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        add(from, m.capturedStart());
        from = m.capturedEnd();
    }
    add(from, text.size());
    return chunks;
}

QStringList split_singer_names(const QString& chunk)
{
    QStringList names;
    const QStringList pieces = chunk.split(patterns().singer_separator);
    for (const QString& piece : pieces) {
        QString name = piece.trimmed();
        if (!name.isEmpty())
            names.append(std::move(name));
    }
    return names;
}

// Names are often written with an abbreviated given name ("R. Biagi"); the written-out reading
// counts when it fits better.
std::optional<LexiconMatch> snap_name(const Lexicon& lexicon, const QString& name)
{
    std::optional<LexiconMatch> match = lexicon.snap(name);
    if (const std::optional<LexiconMatch> abbreviated = lexicon.snap_abbreviated(name)) {
        if (!match || abbreviated->score > match->score)
            match = abbreviated;
    }
    return match;
}

Option snap_option(FieldType type, const Lexicon& lexicon, const QString& chunk, bool person)
{
    const std::optional<LexiconMatch> match = person ? snap_name(lexicon, chunk) : lexicon.snap(chunk);
    return Option{type, match ? match->name : chunk, match ? match->score : 0.0,
                  lexicon.has_exact(chunk)};
}

} // namespace

// "Francisco Canaro, Ada Falcón": the orchestra snaps as such and every other part is a singer the
// lexicon knows by full name (a lone given name such as the "Rodolfo" of "Biagi, Rodolfo" is no
// singer). The orchestra reading then names the orchestra and the singers apart, so the singers
// can tell the orchestra's takes of a title apart.
static void read_credit(Chunk& chunk, const Lexicon& orchestras, const Lexicon& singer_names,
                        double threshold)
{
    const QStringList parts = chunk.text.split(patterns().credit_separator, Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return;
    const std::optional<LexiconMatch> orchestra = snap_name(orchestras, parts.front().trimmed());
    if (!orchestra || orchestra->score < threshold)
        return;
    QStringList singers;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const bool whole_name = normalize(part).contains(u' ') || singer_names.has_exact(part);
        const std::optional<LexiconMatch> singer = snap_name(singer_names, part);
        if (!whole_name || !singer || singer->score < threshold)
            return;
        singers.append(singer->name);
    }
    chunk.credited_orchestra = orchestra->name;
    chunk.credited_singers = singers;
}

FieldTyper::FieldTyper(const std::map<QString, Lexicon>& lexicons, double commit_threshold,
                       int singer_capacity)
    : m_commit_threshold(commit_threshold), m_singer_capacity(singer_capacity)
{
    const auto find = [&lexicons](const char* kind) {
        const auto it = lexicons.find(QLatin1String(kind));
        if (it == lexicons.end())
            throw soravel::Error(std::string("field typer needs a '") + kind +
                                 "' lexicon, which the lexicon map lacks");
        return &it->second;
    };
    m_title = find("title");
    m_orchestra = find("orchestra");
    m_singer = find("singer");
}

std::vector<FieldCandidate> FieldTyper::type_string(const QString& text,
                                                    const QString& source) const
{
    return type_fields(text, source).candidates;
}

TypedString FieldTyper::type_fields(const QString& text, const QString& source,
                                    qsizetype artist_end) const
{
    TypedString typed;
    std::vector<FieldCandidate>& result = typed.candidates;
    const std::vector<ChunkText> texts = split_chunks(text);
    if (texts.empty())
        return typed;

    // Every lexicon scan happens here, once per chunk; the commit loop below only re-reads them.
    std::vector<Chunk> chunks;
    chunks.reserve(texts.size());
    for (const ChunkText& piece : texts) {
        const QString& chunk_text = piece.text;
        typed.chunks.push_back(TypedChunk{chunk_text, piece.start, std::nullopt, false});
        const bool in_artist = piece.start < artist_end;
        Chunk chunk;
        chunk.text = chunk_text;
        std::optional<int> seconds;
        if (patterns().duration.match(chunk_text).hasMatch())
            seconds = parse_duration(chunk_text);
        if (seconds) {
            chunk.options.push_back(
                Option{FieldType::Duration, QString::number(*seconds), 100.0, true});
        } else if (patterns().year_range.match(chunk_text).hasMatch() ||
                   patterns().date.match(chunk_text).hasMatch()) {
            chunk.options.push_back(Option{FieldType::Date, chunk_text, 100.0, true});
        } else if (const std::optional<QString> genre = detect_genre(chunk_text)) {
            chunk.options.push_back(Option{FieldType::Genre, *genre, 100.0, true});
        } else {
            Option title = snap_option(FieldType::Title, *m_title, chunk_text, false);
            chunk.title_score = title.confidence;
            chunk.options.push_back(std::move(title));
            chunk.options.push_back(
                snap_option(FieldType::Orchestra, *m_orchestra, chunk_text, true));

            // A chunk listing several singers is as much a singer field as a chunk naming one.
            chunk.singer_names = split_singer_names(chunk_text);
            double total = 0.0;
            for (const QString& name : std::as_const(chunk.singer_names)) {
                chunk.singer_snaps.push_back(snap_name(*m_singer, name));
                total += chunk.singer_snaps.back() ? chunk.singer_snaps.back()->score : 0.0;
            }
            const double mean =
                chunk.singer_names.isEmpty() ? 0.0 : total / double(chunk.singer_names.size());
            chunk.options.push_back(
                Option{FieldType::Singer, chunk_text, mean, m_singer->has_exact(chunk_text)});
            read_credit(chunk, *m_orchestra, *m_singer, m_commit_threshold);

            // Closing types and the singer capacity only ever remove options, so this order
            // holds for whatever stays available.
            const auto artist_orchestra = [in_artist](const Option& o) {
                return in_artist && o.type == FieldType::Orchestra;
            };
            std::stable_sort(chunk.options.begin(), chunk.options.end(),
                             [&](const Option& a, const Option& b) {
                                 return std::tuple(a.confidence, artist_orchestra(a), a.exact,
                                                   type_priority(a.type)) >
                                        std::tuple(b.confidence, artist_orchestra(b), b.exact,
                                                   type_priority(b.type));
                             });
        }
        chunks.push_back(std::move(chunk));
    }

    std::vector<std::size_t> remaining(chunks.size());
    for (std::size_t i = 0; i < remaining.size(); ++i)
        remaining[i] = i;
    std::array<bool, 6> closed{};
    int singer_count = 0;
    const auto available = [&](const Option& option) {
        if (closed[static_cast<std::size_t>(option.type)])
            return false;
        return option.type != FieldType::Singer || singer_count < m_singer_capacity;
    };

    while (!remaining.empty()) {
        std::optional<std::size_t> picked; // position in `remaining`
        const Option* picked_option = nullptr;
        Claim best_claim{};
        for (std::size_t pos = 0; pos < remaining.size(); ++pos) {
            const Chunk& chunk = chunks[remaining[pos]];
            const Option* first = nullptr;
            const Option* second = nullptr;
            for (const Option& option : chunk.options) {
                if (!available(option))
                    continue;
                if (!first) {
                    first = &option;
                } else {
                    second = &option;
                    break;
                }
            }
            if (!first || first->confidence < m_commit_threshold)
                continue;
            const Claim claim{first->confidence - (second ? second->confidence : 0.0),
                              first->confidence, first->exact};
            // Strictly greater: on a complete tie the chunk nearer the start wins.
            if (!picked || claim > best_claim) {
                picked = pos;
                picked_option = first;
                best_claim = claim;
            }
        }
        if (!picked)
            break;

        const Chunk& chunk = chunks[remaining[*picked]];
        typed.chunks[remaining[*picked]].type = picked_option->type;
        if (picked_option->type == FieldType::Singer) {
            for (qsizetype i = 0; i < chunk.singer_names.size(); ++i) {
                const std::optional<LexiconMatch>& snap =
                    chunk.singer_snaps[static_cast<std::size_t>(i)];
                const bool confident = snap && snap->score >= m_commit_threshold;
                result.push_back(FieldCandidate{FieldType::Singer,
                                                confident ? snap->name : chunk.singer_names[i],
                                                source, picked_option->confidence});
                ++singer_count;
            }
        } else if (picked_option->type == FieldType::Orchestra && chunk.credited_orchestra) {
            result.push_back(FieldCandidate{FieldType::Orchestra, *chunk.credited_orchestra, source,
                                            picked_option->confidence});
            closed[static_cast<std::size_t>(FieldType::Orchestra)] = true;
            for (const QString& singer : std::as_const(chunk.credited_singers)) {
                result.push_back(
                    FieldCandidate{FieldType::Singer, singer, source, picked_option->confidence});
                ++singer_count;
            }
        } else {
            result.push_back(FieldCandidate{picked_option->type, picked_option->value, source,
                                            picked_option->confidence});
            if (is_singleton(picked_option->type))
                closed[static_cast<std::size_t>(picked_option->type)] = true;
        }
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*picked));
    }

    // A string rarely lacks a title, and the engine needs one to search with: the leftover chunk
    // most like a known title stands in, as written, however weak the likeness.
    if (!closed[static_cast<std::size_t>(FieldType::Title)] && !remaining.empty()) {
        std::optional<std::size_t> best;
        double best_score = 0.0;
        for (const std::size_t index : remaining) {
            const Chunk& chunk = chunks[index];
            const double score =
                chunk.title_score ? *chunk.title_score : m_title->score(chunk.text);
            if (!best || score > best_score) {
                best = index;
                best_score = score;
            }
        }
        result.push_back(FieldCandidate{FieldType::Title, chunks[*best].text, source, best_score});
        typed.chunks[*best].fallback_title = true;
    }
    return typed;
}

} // namespace soravel::metadata

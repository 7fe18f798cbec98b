#include "tools/store_compiler.h"

#include "metadata/atomic_file.h"
#include "metadata/bounded_read.h"
#include "metadata/crypto.h"
#include "metadata/csv.h"
#include "metadata/error.h"
#include "metadata/json.h"
#include "metadata/normalize.h"
#include "metadata/store.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace soravel::tools {

using metadata::normalize;
using metadata::utf8;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading the discography files

constexpr std::array<QLatin1StringView, 7> REQUIRED_COLUMNS = {
    QLatin1StringView("Bandleader"), QLatin1StringView("Orchestra"), QLatin1StringView("Date"),
    QLatin1StringView("Title"),      QLatin1StringView("AltTitle"),  QLatin1StringView("Genre"),
    QLatin1StringView("Singer"),
};

struct SourceRow {
    QString file;
    int line = 0;
    QString bandleader;
    QString credit; // the ensemble as credited on the record
    QString date;
    QString title;
    QString alt_title;
    QString genre;
    QString singer;
};

std::string native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

struct RawRecord {
    int line = 0;
    QString text;
};

// Cuts the text into records with the line each starts on, following the quoting rules of the
// shared CSV reader, so that a quoted line break neither ends a record nor shifts the line
// numbers of the rows after it.
std::vector<RawRecord> split_records(const QString& text)
{
    std::vector<RawRecord> records;
    int line = 1;
    int record_line = 1;
    qsizetype start = 0;
    bool in_quotes = false;
    bool field_empty = true;
    const qsizetype n = text.size();
    const auto close = [&](qsizetype end) {
        if (end > start)
            records.push_back({record_line, text.sliced(start, end - start)});
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (in_quotes) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    ++i;
                    field_empty = false;
                } else {
                    in_quotes = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field_empty = false;
            }
            continue;
        }
        if (c == u',') {
            field_empty = true;
        } else if (c == u'\r' || c == u'\n') {
            close(i);
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            start = i + 1;
            record_line = line;
            field_empty = true;
        } else if (c == u'"' && field_empty) {
            in_quotes = true;
        } else {
            field_empty = false;
        }
    }
    close(n);
    return records;
}

QString read_text(const QString& path)
{
    const metadata::BoundedRead read =
        metadata::read_regular_file(path, metadata::MAX_DOCUMENT_BYTES);
    if (!read.ok())
        throw soravel::Error("cannot read discography " + native(path) + ": " +
                             read.error.toStdString());
    const QByteArray& bytes = read.bytes;
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw soravel::Error("discography " + native(path) + " is not valid UTF-8");
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

void read_discography(const QString& path, std::vector<SourceRow>& rows, StoreBuildSummary& summary)
{
    const QString name = QFileInfo(path).fileName();
    const std::vector<RawRecord> records = split_records(read_text(path));
    if (records.empty())
        throw soravel::Error("discography " + native(path) + " has no header row");

    std::vector<QStringList> header_rows = metadata::parse_csv(records.front().text, u',');
    QStringList header = header_rows.empty() ? QStringList() : header_rows.front();
    for (QString& column : header)
        column = column.trimmed();
    std::array<int, REQUIRED_COLUMNS.size()> index{};
    for (std::size_t k = 0; k < REQUIRED_COLUMNS.size(); ++k) {
        index[k] = static_cast<int>(header.indexOf(REQUIRED_COLUMNS[k]));
        if (index[k] < 0)
            throw soravel::Error(
                "discography " + native(path) + " has no column " +
                std::string(REQUIRED_COLUMNS[k].data(), std::size_t(REQUIRED_COLUMNS[k].size())));
    }

    for (std::size_t r = 1; r < records.size(); ++r) {
        const RawRecord& record = records[r];
        const std::vector<QStringList> parsed = metadata::parse_csv(record.text, u',');
        if (parsed.empty())
            continue;
        ++summary.rows_read;
        const QStringList& fields = parsed.front();
        if (fields.size() != header.size()) {
            summary.issues.push_back(
                {name, record.line, true, QStringLiteral("wrong number of fields"),
                 QStringLiteral("%1 instead of %2").arg(fields.size()).arg(header.size())});
            continue;
        }
        const auto cell = [&](std::size_t k) { return fields.at(index[k]).trimmed(); };
        rows.push_back(
            {name, record.line, cell(0), cell(1), cell(2), cell(3), cell(4), cell(5), cell(6)});
    }
}

// ---------------------------------------------------------------------------------------------
// Names: spellings and frequencies

// Counts the spellings of names. Spellings with the same search key are one name; the order it
// gives lists the most frequent names first and, within a name, its most frequent spelling
// first, so that a lexicon built from it displays that spelling. Every tie is broken by text so
// the order never depends on the input order.
class SpellingCounter {
public:
    void add(const QString& spelling, int count = 1)
    {
        const QString key = normalize(spelling);
        if (key.isEmpty())
            return;
        Entry& entry = m_entries[key];
        entry.total += count;
        entry.spellings[spelling] += count;
    }

    bool contains(const QString& key) const { return m_entries.count(key) > 0; }

    QString preferred(const QString& key) const
    {
        const auto it = m_entries.find(key);
        return it == m_entries.end() ? QString() : ordered_spellings(it->second).front();
    }

    QStringList keys() const
    {
        QStringList keys;
        for (const auto& [key, entry] : m_entries)
            keys.append(key);
        return keys;
    }

    // Every spelling, most frequent name first.
    QStringList ordered() const
    {
        std::vector<const std::pair<const QString, Entry>*> entries;
        for (const auto& item : m_entries)
            entries.push_back(&item);
        std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
            return a->second.total > b->second.total; // keys are already in text order
        });
        QStringList names;
        for (const auto* item : entries)
            names.append(ordered_spellings(item->second));
        return names;
    }

private:
    struct Entry {
        int total = 0;
        std::map<QString, int> spellings;
    };

    static QStringList ordered_spellings(const Entry& entry)
    {
        std::vector<std::pair<QString, int>> spellings(entry.spellings.begin(),
                                                       entry.spellings.end());
        std::stable_sort(spellings.begin(), spellings.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList names;
        for (const auto& [spelling, count] : spellings)
            names.append(spelling);
        return names;
    }

    std::map<QString, Entry> m_entries;
};

QStringList words_of(const QString& key)
{
    return key.split(u' ', Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------------------------------------
// Orchestras

// Words that say what kind of ensemble plays, in search-key form.
bool is_ensemble_word(const QString& word)
{
    static const std::set<QString> words = {
        QStringLiteral("orquesta"),  QStringLiteral("orchestra"), QStringLiteral("orchestre"),
        QStringLiteral("orquestra"), QStringLiteral("sexteto"),   QStringLiteral("sextet"),
        QStringLiteral("quinteto"),  QStringLiteral("quintet"),   QStringLiteral("cuarteto"),
        QStringLiteral("quartet"),   QStringLiteral("trio"),      QStringLiteral("duo"),
        QStringLiteral("octeto"),    QStringLiteral("conjunto"),  QStringLiteral("band"),
        QStringLiteral("jazz"),      QStringLiteral("grupo"),
    };
    return words.count(word) > 0;
}

// Words of an ensemble name that name nobody ("Orquesta Típica", "y su Gran Orquesta").
bool is_generic_word(const QString& word)
{
    static const std::set<QString> words = {
        QStringLiteral("tipica"),  QStringLiteral("tipico"), QStringLiteral("sinfonica"),
        QStringLiteral("gran"),    QStringLiteral("nuevo"),  QStringLiteral("nueva"),
        QStringLiteral("moderna"), QStringLiteral("y"),      QStringLiteral("su"),
        QStringLiteral("sus"),     QStringLiteral("de"),     QStringLiteral("del"),
        QStringLiteral("la"),      QStringLiteral("el"),     QStringLiteral("los"),
        QStringLiteral("his"),     QStringLiteral("the"),    QStringLiteral("dir"),
    };
    return is_ensemble_word(word) || words.count(word) > 0;
}

// A credit that names a second party (a guest, a partner orchestra): as a spelling of the
// leader's orchestra it would make the guest's own name look like that orchestra.
bool names_a_guest(const QString& credit)
{
    static const QRegularExpression guest(
        QStringLiteral("\\s(?:con|with|mit|avec|and|&|/|-)\\s|\\("),
        QRegularExpression::CaseInsensitiveOption);
    return guest.match(credit).hasMatch();
}

// Whether the credited ensemble is a spelling of the bandleader's orchestra for the orchestra
// lexicon: it carries the leader's surname ("Cuarteto Troilo", "Troilo-Grela") or is an ensemble
// with a name of its own ("Quinteto Pirincho"). A person credited in that column (a singer who
// fronts the record) is not, and neither is a bare "Cuarteto".
bool is_orchestra_spelling(const QString& credit, const QString& leader_key)
{
    const QString key = normalize(credit);
    // "X y Astor Piazzolla y su Quinteto": X is a guest fronting the leader's ensemble.
    if (key.isEmpty() || key == leader_key || names_a_guest(credit) ||
        key.contains(QStringLiteral(" y ") + leader_key))
        return false;
    const QStringList words = words_of(key);
    const QString surname = leader_key.section(u' ', -1);
    if (words.contains(surname))
        return true;
    const bool ensemble = std::any_of(words.begin(), words.end(), is_ensemble_word);
    const bool named = std::any_of(words.begin(), words.end(),
                                   [](const QString& w) { return !is_generic_word(w); });
    return ensemble && named;
}

// ---------------------------------------------------------------------------------------------
// Singers

// A Singer cell that credits an orchestra ("Orquesta", "Héctor Varela y su Orquesta") rather
// than voices.
bool credits_an_orchestra(const QString& value)
{
    const QStringList words = words_of(normalize(value));
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString& w = words.at(k);
        if (w == u"orquesta" || w == u"orchestra" || w == u"orquestra" || w == u"orchestre")
            return true;
        if (w == u"y" && k + 1 < words.size() &&
            (words.at(k + 1) == u"su" || words.at(k + 1) == u"sus"))
            return true;
    }
    return words == QStringList{QStringLiteral("jazz"), QStringLiteral("band")};
}

// The voice named by one piece of a Singer cell, or empty when the piece credits no particular
// voice (a choir, an unnamed singer, a refrain) or something that is not a voice.
QString voice_of(QString piece)
{
    // A named spoken or sung part: "glosas de X", "pregón por X".
    static const QRegularExpression part(
        QStringLiteral("^(?:glosas|recita|pregón|refrán|coplas|estribillo recitado)\\s+(?:por|de)"
                       "\\s+(.+)$"),
        QRegularExpression::CaseInsensitiveOption);
    // Notes after the name: "a dúo", "de guitarras", "con palabras de Y".
    static const QRegularExpression note(QStringLiteral("\\s+(?:a dúo|de guitarras|con\\s.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const std::set<QString> anonymous = {
        QStringLiteral("coro"),       QStringLiteral("con coro"),
        QStringLiteral("canto"),      QStringLiteral("cantor"),
        QStringLiteral("cantora"),    QStringLiteral("cantora sin identificar"),
        QStringLiteral("estribillo"), QStringLiteral("estribillo coreado"),
        QStringLiteral("orquesta"),   QStringLiteral("jazz band"),
    };
    static const std::array<QLatin1StringView, 4> not_voices = {
        QLatin1StringView("coro "),
        QLatin1StringView("su "),
        QLatin1StringView("direccion orquestal "),
        QLatin1StringView("japanese presentation "),
    };

    if (const QRegularExpressionMatch m = part.match(piece); m.hasMatch())
        piece = m.captured(1);
    piece.remove(note);
    piece = piece.trimmed();
    const QString key = normalize(piece);
    if (key.isEmpty() || metadata::is_instrumental(piece) || anonymous.count(key) > 0)
        return {};
    for (const QLatin1StringView prefix : not_voices) {
        if (key.startsWith(prefix))
            return {};
    }
    return piece;
}

// The voices of a Singer cell, split at " y ", ", " and " & ", in the cell's order.
QStringList voices_of(const QString& cell)
{
    static const QRegularExpression separator(QStringLiteral("\\s+[yY]\\s+|\\s*,\\s*|\\s+&\\s+"));
    QStringList voices;
    for (const QString& piece : cell.split(separator, Qt::SkipEmptyParts)) {
        const QString voice = voice_of(piece);
        if (!voice.isEmpty())
            voices.append(voice);
    }
    return voices;
}

// Resolves the short forms of singer names ("Echagüe" for "Alberto Echagüe", "Fontán Luna" for
// "Alberto Fontán Luna"): a name that ends exactly one longer name among the bandleader's
// singers, or failing that among all singers, stands for it. Ambiguous short forms stay.
class SingerNames {
public:
    void add(const QString& leader_key, const QString& name)
    {
        m_counter.add(name);
        m_by_leader[leader_key].insert(normalize(name));
    }

    // The display name that `name` stands for, spelled the most frequent way.
    QString resolve(const QString& leader_key, const QString& name) const
    {
        const QString key = normalize(name);
        const auto leader = m_by_leader.find(leader_key);
        QString full = leader == m_by_leader.end() ? QString() : unique_longer(leader->second, key);
        if (full.isEmpty())
            full = unique_longer(m_all_keys, key);
        return m_counter.preferred(full.isEmpty() ? key : full);
    }

    void freeze()
    {
        const QStringList keys = m_counter.keys();
        m_all_keys = std::set<QString>(keys.begin(), keys.end());
    }

private:
    static QString unique_longer(const std::set<QString>& keys, const QString& key)
    {
        const QString tail = u' ' + key;
        QString found;
        for (const QString& candidate : keys) {
            if (!candidate.endsWith(tail))
                continue;
            if (!found.isEmpty())
                return {};
            found = candidate;
        }
        return found;
    }

    SpellingCounter m_counter;
    std::map<QString, std::set<QString>> m_by_leader;
    std::set<QString> m_all_keys;
};

// ---------------------------------------------------------------------------------------------
// Compiling rows into recordings

struct Recording {
    QString title;
    QString alt_title;
    QStringList alt_titles; // every alternative, for the title lexicon
    QString orchestra;
    QString credit;
    QStringList singers;
    QString genre;
    QString sub_genre;
    QString date;
    std::optional<int> year;
};

// A row on its way to the store, with the raw voices still to be resolved.
struct Pending {
    QString leader_key;
    QStringList voices;
    Recording recording;
};

bool is_placeholder_title(const QString& title)
{
    return normalize(title) == u"tbc";
}

// Alternatives of an AltTitle cell are separated by "|" or "/".
QStringList alternatives_of(const QString& cell, const QString& title_key)
{
    static const QRegularExpression separator(QStringLiteral("\\s*[|/]\\s*"));
    QStringList alternatives;
    std::set<QString> seen{title_key};
    for (const QString& piece : cell.split(separator, Qt::SkipEmptyParts)) {
        const QString alternative = piece.trimmed();
        const QString key = normalize(alternative);
        if (key.isEmpty() || is_placeholder_title(alternative) || !seen.insert(key).second)
            continue;
        alternatives.append(alternative);
    }
    return alternatives;
}

// Leader names by key, each in its most frequent spelling. A Bandleader cell that extends
// another leader's name ("Osvaldo Pugliese con cuerdas …") is a credit of that leader.
class Leaders {
public:
    explicit Leaders(const std::vector<SourceRow>& rows)
    {
        for (const SourceRow& row : rows)
            m_counter.add(metadata::canonical_name(row.bandleader));
        m_keys = m_counter.keys();
    }

    // The key of the row's leader; empty when the cell names nobody.
    QString key_of(const QString& bandleader) const
    {
        const QString key = normalize(metadata::canonical_name(bandleader));
        QString best;
        for (const QString& other : m_keys) {
            if (other.size() > best.size() && key.startsWith(other + u' '))
                best = other;
        }
        return best.isEmpty() ? key : best;
    }

    QString name_of(const QString& key) const { return m_counter.preferred(key); }

private:
    SpellingCounter m_counter;
    QStringList m_keys;
};

// Maps every usable row to a recording, in row order, and reports the rest.
std::vector<Recording> compile(const std::vector<SourceRow>& rows, std::vector<SourceIssue>& issues)
{
    const Leaders leaders(rows);
    std::map<QString, QStringList> dates_by_file;
    for (const SourceRow& row : rows)
        dates_by_file[row.file].append(row.date);
    std::map<QString, SlashDateOrder> date_order;
    for (const auto& [file, dates] : dates_by_file)
        date_order[file] = slash_date_order(dates);
    SingerNames singer_names;
    std::vector<Pending> pending;
    pending.reserve(rows.size());

    for (const SourceRow& row : rows) {
        const auto skip = [&](const QString& reason, const QString& value) {
            issues.push_back({row.file, row.line, true, reason, value});
        };
        if (row.title.isEmpty()) {
            skip(QStringLiteral("no title"), QString());
            continue;
        }
        if (is_placeholder_title(row.title)) {
            skip(QStringLiteral("placeholder title"), row.title);
            continue;
        }
        Pending p;
        p.leader_key = leaders.key_of(row.bandleader);
        if (p.leader_key.isEmpty()) {
            skip(QStringLiteral("no bandleader"), row.bandleader);
            continue;
        }
        Recording& r = p.recording;
        r.title = row.title;
        r.orchestra = leaders.name_of(p.leader_key);
        r.credit = row.credit;
        r.alt_titles = alternatives_of(row.alt_title, normalize(row.title));
        if (!r.alt_titles.isEmpty())
            r.alt_title = r.alt_titles.front();

        if (const auto date = parse_source_date(row.date, date_order.at(row.file))) {
            r.date = date->date;
            r.year = date->year;
        } else {
            issues.push_back(
                {row.file, row.line, false, QStringLiteral("unreadable date"), row.date});
        }

        if (const std::optional<metadata::GenrePair> genre = metadata::map_genre(row.genre)) {
            r.genre = genre->genre;
            r.sub_genre = genre->sub_genre;
        } else {
            // A concert form ("Preludio") describes the piece but is no dance genre to
            // conflict with.
            r.sub_genre = row.genre;
        }

        if (metadata::is_instrumental(row.singer)) {
            // no voices
        } else if (credits_an_orchestra(row.singer)) {
            // The orchestra sits in the Singer column. When the Orchestra column holds a person
            // instead, the two were swapped and that person is the singer.
            const QString credit_key = normalize(row.credit);
            const QStringList words = words_of(credit_key);
            const bool person = !credit_key.isEmpty() && credit_key != p.leader_key &&
                                !credits_an_orchestra(row.credit) &&
                                !is_orchestra_spelling(row.credit, p.leader_key) &&
                                std::none_of(words.begin(), words.end(), is_ensemble_word);
            if (person)
                p.voices = voices_of(row.credit);
        } else {
            p.voices = voices_of(row.singer);
        }
        for (const QString& voice : p.voices)
            singer_names.add(p.leader_key, voice);
        pending.push_back(std::move(p));
    }

    singer_names.freeze();
    std::vector<Recording> recordings;
    recordings.reserve(pending.size());
    for (Pending& p : pending) {
        std::set<QString> seen;
        for (const QString& voice : p.voices) {
            const QString name = singer_names.resolve(p.leader_key, voice);
            if (seen.insert(normalize(name)).second)
                p.recording.singers.append(name);
        }
        recordings.push_back(std::move(p.recording));
    }
    return recordings;
}

// ---------------------------------------------------------------------------------------------
// Writing

void bind_text(SQLite::Statement& statement, int index, const QString& text)
{
    if (text.isEmpty())
        statement.bind(index); // NULL: the source has no value
    else
        statement.bind(index, utf8(text));
}

QString search_key_of(const Recording& r)
{
    QStringList parts{r.title, r.orchestra};
    parts.append(r.singers);
    if (r.year)
        parts.append(QString::number(*r.year));
    return normalize(parts.join(u' '));
}

void insert_names(SQLite::Database& db, const char* sql, const SpellingCounter& names)
{
    SQLite::Statement insert(db, sql);
    int id = 0;
    for (const QString& key : names.keys()) {
        insert.bind(1, ++id);
        insert.bind(2, utf8(names.preferred(key)));
        insert.bind(3, utf8(key));
        insert.exec();
        insert.reset();
    }
}

// Writes the store in a fixed way so that equal input gives equal bytes: explicit ids in
// source order, names in key order, one transaction, compacted at the end.
void write_store(const QString& path, const std::vector<Recording>& recordings,
                 const SpellingCounter& orchestras, const SpellingCounter& singers)
{
    SQLite::Database db(path.toUtf8().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA page_size = 4096");
    db.exec("PRAGMA journal_mode = OFF");
    metadata::create_store_schema(db);

    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db, "INSERT INTO performances (id, title, title_normalized, orchestra, "
            "orchestra_normalized, singers, singers_normalized, genre, sub_genre, date, year, "
            "length, search_key, alt_title, alt_title_normalized) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::int64_t id = 0;
    for (const Recording& r : recordings) {
        insert.bind(1, ++id);
        insert.bind(2, utf8(r.title));
        insert.bind(3, utf8(normalize(r.title)));
        bind_text(insert, 4, r.orchestra);
        bind_text(insert, 5, normalize(r.orchestra));
        if (r.singers.isEmpty()) {
            insert.bind(6);
            insert.bind(7);
        } else {
            insert.bind(6, metadata::write_json(metadata::json_names(r.singers)).toStdString());
            insert.bind(7, utf8(normalize(r.singers.join(u' '))));
        }
        bind_text(insert, 8, r.genre);
        bind_text(insert, 9, r.sub_genre);
        bind_text(insert, 10, r.date);
        if (r.year)
            insert.bind(11, *r.year);
        else
            insert.bind(11);
        insert.bind(12); // the discographies give no lengths
        insert.bind(13, utf8(search_key_of(r)));
        bind_text(insert, 14, r.alt_title);
        bind_text(insert, 15, normalize(r.alt_title));
        insert.exec();
        insert.reset();
    }
    insert_names(db, "INSERT INTO orchestras (id, name, name_normalized) VALUES (?, ?, ?)",
                 orchestras);
    insert_names(db, "INSERT INTO singers (id, name, name_normalized) VALUES (?, ?, ?)", singers);
    transaction.commit();
    db.exec("VACUUM");
}

void write_file(const QString& path, const QByteArray& bytes, bool encrypt)
{
    const QString error =
        soravel::write_file_atomically(path, encrypt ? metadata::encrypt(bytes) : bytes);
    if (!error.isEmpty())
        throw soravel::Error("cannot write " + native(path) + ": " + error.toStdString());
}

// One name per line under a header, LF line ends, no byte-order mark.
QByteArray name_table(const QString& column, const QStringList& names)
{
    QString text = column + u'\n';
    for (const QString& name : names)
        text += metadata::csv_line(QStringList{name}) + u'\n';
    return text.toUtf8();
}

QByteArray read_file(const QString& path)
{
    metadata::BoundedRead read = metadata::read_regular_file(path, metadata::MAX_DOCUMENT_BYTES);
    if (!read.ok())
        throw soravel::Error("cannot read " + native(path) + ": " + read.error.toStdString());
    return std::move(read.bytes);
}

} // namespace

SlashDateOrder slash_date_order(const QStringList& cells)
{
    static const QRegularExpression slashed(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/\\d{4}$"));
    bool day_first = false;
    bool month_first = false;
    for (const QString& cell : cells) {
        const QRegularExpressionMatch m = slashed.match(cell.trimmed());
        if (!m.hasMatch())
            continue;
        const int first = m.captured(1).toInt();
        const int second = m.captured(2).toInt();
        day_first = day_first || (first > 12 && second <= 12);
        month_first = month_first || (second > 12 && first <= 12);
    }
    return day_first && !month_first ? SlashDateOrder::DayFirst : SlashDateOrder::MonthFirst;
}

std::optional<SourceDate> parse_source_date(const QString& cell, SlashDateOrder order)
{
    const QString text = cell.trimmed();
    if (text.isEmpty())
        return SourceDate{};

    const auto day = [](int y, int m, int d) -> std::optional<SourceDate> {
        if (y <= 0 || !QDate(y, m, d).isValid())
            return std::nullopt;
        return SourceDate{QStringLiteral("%1-%2-%3")
                              .arg(y, 4, 10, QChar(u'0'))
                              .arg(m, 2, 10, QChar(u'0'))
                              .arg(d, 2, 10, QChar(u'0')),
                          y};
    };
    const auto month = [](int y, int m) -> std::optional<SourceDate> {
        if (y <= 0 || m < 1 || m > 12)
            return std::nullopt;
        return SourceDate{
            QStringLiteral("%1-%2").arg(y, 4, 10, QChar(u'0')).arg(m, 2, 10, QChar(u'0')), y};
    };

    static const QRegularExpression slashed(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})(?:-(\\d{2})(?:-(\\d{2}))?)?$"));
    static const QRegularExpression days(
        QStringLiteral("^(\\d{1,2})-(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    static const QRegularExpression named(QStringLiteral("^(\\w+)\\s+(\\d{4})$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const auto number = [](const QRegularExpressionMatch& m, int group) {
        return m.captured(group).toInt();
    };

    if (const auto m = slashed.match(text); m.hasMatch()) {
        const bool month_first = order == SlashDateOrder::MonthFirst;
        return day(number(m, 3), number(m, month_first ? 1 : 2), number(m, month_first ? 2 : 1));
    }
    if (const auto m = iso.match(text); m.hasMatch()) {
        const int y = number(m, 1);
        if (m.hasCaptured(3))
            return day(y, number(m, 2), number(m, 3));
        if (m.hasCaptured(2))
            return month(y, number(m, 2));
        if (y <= 0)
            return std::nullopt;
        return SourceDate{m.captured(1), y};
    }
    // A session over several days of one month: only the month is certain. Such ranges are
    // written day first.
    if (const auto m = days.match(text); m.hasMatch()) {
        const int y = number(m, 4);
        const int mo = number(m, 3);
        const auto first = day(y, mo, number(m, 1));
        const auto last = day(y, mo, number(m, 2));
        if (!first || !last || first->date > last->date)
            return std::nullopt;
        return month(y, mo);
    }
    if (const auto m = named.match(text); m.hasMatch()) {
        static const std::map<QString, int> months = {
            {QStringLiteral("enero"), 1},      {QStringLiteral("febrero"), 2},
            {QStringLiteral("marzo"), 3},      {QStringLiteral("abril"), 4},
            {QStringLiteral("mayo"), 5},       {QStringLiteral("junio"), 6},
            {QStringLiteral("julio"), 7},      {QStringLiteral("agosto"), 8},
            {QStringLiteral("septiembre"), 9}, {QStringLiteral("setiembre"), 9},
            {QStringLiteral("octubre"), 10},   {QStringLiteral("noviembre"), 11},
            {QStringLiteral("diciembre"), 12},
        };
        const auto it = months.find(normalize(m.captured(1)));
        if (it != months.end())
            return month(number(m, 2), it->second);
    }
    return std::nullopt;
}

StoreBuildSummary build_store(const QString& source_dir, const QString& out_dir,
                              const StoreBuildOptions& options)
{
    StoreBuildSummary summary;
    const QDir source(source_dir);
    if (!source.exists())
        throw soravel::Error("discography folder " + native(source_dir) + " not found");
    // Sorted by the names' UTF-16 code units, the same on every platform and locale.
    QStringList files = source.entryList(QStringList{QStringLiteral("*.csv")},
                                         QDir::Files | QDir::Readable, QDir::NoSort);
    std::sort(files.begin(), files.end());
    if (files.isEmpty())
        throw soravel::Error("no discography (*.csv) in " + native(source_dir));

    std::vector<SourceRow> rows;
    for (const QString& file : files) {
        read_discography(source.filePath(file), rows, summary);
        ++summary.files_read;
    }

    std::vector<Recording> recordings = compile(rows, summary.issues);
    std::stable_sort(summary.issues.begin(), summary.issues.end(),
                     [](const SourceIssue& a, const SourceIssue& b) {
                         return a.file != b.file ? a.file < b.file : a.line < b.line;
                     });
    summary.rows_written = static_cast<int>(recordings.size());
    // An empty store would replace a working one and leave every track unresolved; whatever
    // emptied the sources (a bad export, a wrong folder) is fixed there, not shipped.
    if (recordings.empty()) {
        std::string why = std::to_string(summary.rows_read) + " rows read";
        if (!summary.issues.empty()) {
            const SourceIssue& first = summary.issues.front();
            why += ", none usable; the first problem: " + first.file.toStdString() + ":" +
                   std::to_string(first.line) + " " + first.reason.toStdString();
        }
        throw soravel::Error("no recording to write from the discographies in " +
                             native(source_dir) + " (" + why +
                             "); the store and lexicons are left as they were");
    }

    SpellingCounter orchestras; // the store's orchestra names: the bandleaders
    SpellingCounter singers;
    SpellingCounter titles;
    SpellingCounter orchestra_lexicon; // bandleaders and the ensembles credited for them
    for (const Recording& r : recordings) {
        orchestras.add(r.orchestra);
        orchestra_lexicon.add(r.orchestra);
        if (is_orchestra_spelling(r.credit, normalize(r.orchestra)))
            orchestra_lexicon.add(r.credit);
        for (const QString& name : r.singers)
            singers.add(name);
        titles.add(r.title);
        for (const QString& alternative : r.alt_titles)
            titles.add(alternative);
    }
    summary.orchestras = static_cast<int>(orchestras.keys().size());
    summary.singers = static_cast<int>(singers.keys().size());

    const QDir out(out_dir);
    if (!out.mkpath(QStringLiteral("source")))
        throw soravel::Error("cannot create " + native(out.filePath(QStringLiteral("source"))));

    {
        // Built beside nothing the application reads, then moved into place whole.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw soravel::Error("cannot create a temporary folder: " +
                                 scratch.errorString().toStdString());
        const QString db_path = scratch.filePath(QStringLiteral("recordings.db"));
        try {
            write_store(db_path, recordings, orchestras, singers);
        } catch (const SQLite::Exception& e) {
            throw soravel::Error("cannot build the recordings store: " + std::string(e.what()));
        }
        write_file(out.filePath(QStringLiteral("recordings.db")), read_file(db_path),
                   options.encrypt);
    }

    const QStringList title_names = titles.ordered();
    const QStringList orchestra_names = orchestra_lexicon.ordered();
    const QStringList singer_names = singers.ordered();
    summary.title_names = static_cast<int>(title_names.size());
    summary.orchestra_names = static_cast<int>(orchestra_names.size());
    summary.singer_names = static_cast<int>(singer_names.size());
    const QDir lexicons(out.filePath(QStringLiteral("source")));
    write_file(lexicons.filePath(QStringLiteral("title.csv")),
               name_table(QStringLiteral("title"), title_names), options.encrypt);
    write_file(lexicons.filePath(QStringLiteral("orchestra.csv")),
               name_table(QStringLiteral("orchestra"), orchestra_names), options.encrypt);
    write_file(lexicons.filePath(QStringLiteral("singer.csv")),
               name_table(QStringLiteral("singer"), singer_names), options.encrypt);
    // The discographies describe recordings, not what a DJ program reports for them, so they
    // give no exact overrides: the table ships with its header only.
    write_file(lexicons.filePath(QStringLiteral("exceptions.csv")),
               QByteArrayLiteral("title;artist;action;payload\n"), options.encrypt);
    return summary;
}

} // namespace soravel::tools

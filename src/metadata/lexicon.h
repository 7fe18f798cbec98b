#pragma once

#include "metadata/similarity.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Canonical names of one field kind (titles, orchestras or singers) with a fuzzy "snap to the
// nearest known name". Lexicons type the chunks of a noisy now-playing string and correct
// misspelled values; learned aliases are added on top of the curated names.
namespace soravel::metadata {

// A snapped name and its similarity (0–100).
struct LexiconMatch {
    QString name;
    double score = 0.0;

    friend bool operator==(const LexiconMatch&, const LexiconMatch&) = default;
};

class Lexicon {
public:
    // Names are trimmed; empty names and names whose normalized key is empty or already present
    // are skipped, so among several spellings of one key the first is the display name.
    explicit Lexicon(const QStringList& names = {}, Scorer scorer = Scorer::TokenSortRatio);

    Scorer scorer() const { return m_scorer; }

    // Number of keys, aliases included.
    qsizetype size() const { return m_choices.size(); }

    // Registers a learned spelling of `canonical`. Ignored when the alias normalizes to nothing or
    // to a key that is already present: an alias never replaces a curated name or an earlier alias.
    void add_alias(const QString& alias, const QString& canonical);

    // The known name nearest to `value` with a score ≥ cutoff; absent when the value normalizes to
    // nothing, the lexicon is empty or nothing reaches the cutoff. An exact key scores 100. Equal
    // scores go to the earlier name. When the value extends the matched name with more words, the
    // value itself is returned (as passed) with the score, so the extra words are not lost.
    std::optional<LexiconMatch> snap(const QString& value, double cutoff = 0.0) const;

    // Best score of `value` against the lexicon, 0 when nothing matches.
    double score(const QString& value) const;

    // The known name that `value` writes with abbreviated given names ("R. Biagi", "Fco. Canaro",
    // "J Basso"): every abbreviation stands for a word of the name that begins with its first
    // letter and holds its letters in order, and the words written out in full belong to the name
    // (at least one of them). Scored like snap() with the abbreviations written out; the best such
    // name, the earlier on equal scores. Absent when the value abbreviates nothing or no name fits.
    std::optional<LexiconMatch> snap_abbreviated(const QString& value) const;

    // Every display name once, alias targets included, in insertion order.
    QStringList names() const { return m_names; }

    // True when the normalized value is a key (curated name or alias).
    bool has_exact(const QString& value) const;

private:
    void insert(const QString& key, const QString& display);

    Scorer m_scorer;
    QHash<QString, QString> m_display; // normalized key → display name
    ChoiceSet m_choices;               // keys in insertion order; the order decides ties
    QStringList m_keys;                // the same keys as QString, for the word comparison
    QStringList m_names;
    QSet<QString> m_name_set;
};

// Values of one column of a lexicon table, in file order, rows without the column or with an
// empty value skipped. A file that does not exist gives an empty list; unreadable, undecodable or
// undecryptable files are errors.
QStringList load_lexicon_names(const QString& path, const QString& column);

// The lexicons "title", "orchestra" and "singer" built from title.csv, orchestra.csv and singer.csv
// in `source_dir` (plain or packaged). A missing table gives an empty lexicon.
std::map<QString, Lexicon> load_lexicons(const QString& source_dir);

} // namespace soravel::metadata

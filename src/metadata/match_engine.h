#pragma once

#include "metadata/records.h"
#include "metadata/similarity.h"

#include <QString>

#include <memory>
#include <vector>

namespace soravel::metadata {

struct ResolutionTrace;

// Decides which recording of the in-memory record list a fused query describes, or that none does
// (a cortina). Retrieval compares the query title with every distinct known title and pools the
// recordings of the closest ones; each pooled recording gets a weighted fuzzy score plus date,
// genre and duration terms; the best one is accepted only when it clears the threshold, leads the
// best recording of any other title by the margin and, unless the title was a near-certain match,
// is corroborated by its orchestra or singers.
//
// Immutable after construction and safe to use from several threads. The record list is held
// through a shared pointer to a const vector so that the pipeline's id map and the engine share
// one copy of what can be tens of thousands of records.
class MatchEngine {
public:
    static constexpr double TITLE_WEIGHT = 3.0;
    static constexpr double ORCHESTRA_WEIGHT = 2.0;
    static constexpr double SINGER_WEIGHT = 1.0;
    static constexpr double EXACT_YEAR_BONUS = 15.0;
    static constexpr double YEAR_RANGE_BONUS = 8.0;
    static constexpr double GENRE_PENALTY = 20.0;
    static constexpr double DURATION_BONUS = 10.0;
    static constexpr double DURATION_PENALTY = 15.0;
    static constexpr int FULL_BONUS_WINDOW_S = 2;
    static constexpr int ZERO_BONUS_POINT_S = 12;
    static constexpr double RELIABLE_LENGTH = 0.8;
    static constexpr double DEFAULT_THRESHOLD = 68.0;
    static constexpr double DEFAULT_MARGIN = 5.0;
    static constexpr double TITLE_SNAP = 88.0;
    static constexpr int POOL_TITLES = 50;
    static constexpr double CORROBORATION = 70.0;
    // Similarity from which a name in the artist field is taken for a performer's: above the
    // corroboration bar, since two people who share a given name ("Carlos Gardel", "Carlos Di
    // Sarli") already reach that; and from which a surname is taken for a typo of theirs.
    static constexpr double NAME_FIT = 80.0;
    static constexpr double SURNAME_TYPO = 80.0;
    // How much of the retrieval and of the ranking a trace keeps.
    static constexpr int TRACE_RETRIEVED = 15;
    static constexpr int TRACE_SCORED = 30;

    using RecordList = std::vector<Record>;

    // A null pointer is an empty list.
    explicit MatchEngine(std::shared_ptr<const RecordList> records,
                         double threshold = DEFAULT_THRESHOLD, double margin = DEFAULT_MARGIN,
                         double snap_threshold = TITLE_SNAP);
    explicit MatchEngine(RecordList records, double threshold = DEFAULT_THRESHOLD,
                         double margin = DEFAULT_MARGIN, double snap_threshold = TITLE_SNAP);

    // Never fails: fields the query lacks contribute nothing. The trace, when given, receives the
    // thresholds, the retrieved titles, the ranking with every term and the decision.
    //
    // `artist_names` are the pieces of the input's artist field that name people (read as an
    // orchestra or a singer, or not read at all). When some of them name someone, a recording on
    // which none of them plays or sings is not accepted: the best recording of the same title that
    // one of them does fit takes its place, or the input is declined. A cover, a soundtrack or a
    // remix by another artist thus never shows as the tango it is named after.
    MatchResult match(const Query& query, ResolutionTrace* trace = nullptr,
                      const QStringList& artist_names = {}) const;

    const RecordList& records() const { return *m_records; }
    std::shared_ptr<const RecordList> shared_records() const { return m_records; }
    double threshold() const { return m_threshold; }
    double margin() const { return m_margin; }
    double snap_threshold() const { return m_snap_threshold; }
    // Number of distinct normalized titles, alternative titles included.
    qsizetype title_count() const { return m_titles.size(); }

private:
    struct Scored;
    struct Prepared;
    struct Named;

    void build_index();
    std::vector<int> pool_of(const std::vector<ScoredChoice>& retrieved) const;
    Scored score(int position, Prepared& query) const;
    bool fits(int position, const Named& named) const;

    std::shared_ptr<const RecordList> m_records;
    double m_threshold;
    double m_margin;
    double m_snap_threshold;

    // Distinct titles in first-seen order; the records carrying title i are
    // m_title_members[m_title_offsets[i] .. m_title_offsets[i + 1]), in record order.
    ChoiceSet m_titles;
    std::vector<int> m_title_offsets;
    std::vector<int> m_title_members;
    // Per record: its title's and alternative title's index in m_titles (-1 when it has none),
    // and its orchestra's and singers' index in the choice sets below (-1 when empty). Scoring by
    // index reuses the word splitting done once here.
    std::vector<int> m_title_key;
    std::vector<int> m_alt_key;
    std::vector<int> m_orchestra_key;
    std::vector<int> m_singers_key;
    ChoiceSet m_orchestras;
    ChoiceSet m_singers;
};

} // namespace soravel::metadata

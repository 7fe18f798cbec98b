#pragma once

#include "metadata/lexicon.h"
#include "metadata/records.h"

#include <QString>

#include <map>
#include <vector>

namespace soravel::metadata {

// Splits the DJ software's noisy now-playing string ("Bahía Blanca - Carlos Di Sarli - 1958 - T")
// into chunks and decides, without relying on their order, which field each chunk is: durations,
// dates and genres by their shape, titles, orchestras and singers by how well they match their
// lexicon. The most confident reading is committed first and constrains the rest.
class FieldTyper {
public:
    static constexpr double DEFAULT_COMMIT_THRESHOLD = 85.0;
    static constexpr int DEFAULT_SINGER_CAPACITY = 4;

    // The map must hold the lexicons "title", "orchestra" and "singer"; a missing one is a
    // soravel::Error. The typer refers to those lexicons and does not copy them: the map must
    // outlive the typer, and aliases added to the lexicons later take effect at once.
    explicit FieldTyper(const std::map<QString, Lexicon>& lexicons,
                        double commit_threshold = DEFAULT_COMMIT_THRESHOLD,
                        int singer_capacity = DEFAULT_SINGER_CAPACITY);

    // Lowest confidence at which a chunk's reading is committed.
    double commit_threshold() const { return m_commit_threshold; }
    // Singer names after which no further singer chunk is committed (one chunk may pass it).
    int singer_capacity() const { return m_singer_capacity; }

    // The typed candidates of `text` in the order they were committed, followed by a fallback
    // title (the remaining chunk most like a known title, as written) when no title was committed.
    // Every candidate carries `source`.
    std::vector<FieldCandidate> type_string(const QString& text,
                                            const QString& source = QStringLiteral("dj")) const;

private:
    const Lexicon* m_title;
    const Lexicon* m_orchestra;
    const Lexicon* m_singer;
    double m_commit_threshold;
    int m_singer_capacity;
};

} // namespace soravel::metadata

#pragma once

#include "metadata/lexicon.h"
#include "metadata/records.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace soravel::metadata {

// Splits the DJ software's noisy now-playing string ("Bahía Blanca - Carlos Di Sarli - 1958 - T")
// into chunks and decides, without relying on their order, which field each chunk is: durations,
// dates and genres by their shape, titles, orchestras and singers by how well they match their
// lexicon. The most confident reading is committed first and constrains the rest.
// What became of one chunk of a typed string.
struct TypedChunk {
    QString text;
    qsizetype start = 0;               // offset of the chunk in the typed text
    std::optional<FieldType> type;     // the committed reading; absent when left over
    bool fallback_title = false;       // left over, then taken as the fallback title
};

// The typed candidates with the chunks they came from, in string order.
struct TypedString {
    std::vector<FieldCandidate> candidates;
    std::vector<TypedChunk> chunks;
};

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

    // type_string with the fate of every chunk. The first `artist_end` characters of the text are
    // the artist field: a chunk there that reads equally well as an orchestra and as a title is
    // read as the orchestra, since an artist field names who plays far more often than what.
    TypedString type_fields(const QString& text, const QString& source = QStringLiteral("dj"),
                            qsizetype artist_end = 0) const;

private:
    const Lexicon* m_title;
    const Lexicon* m_orchestra;
    const Lexicon* m_singer;
    double m_commit_threshold;
    int m_singer_capacity;
};

} // namespace soravel::metadata

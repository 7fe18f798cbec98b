#pragma once

#include "metadata/json.h"
#include "metadata/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace soravel::metadata {

// One ranked recording as the engine scored it.
struct ScoredCandidate {
    qint64 record_id = 0;
    QString title;
    QString orchestra;
    std::optional<int> year;
    QStringList singers;
    QString genre;
    double total = 0.0; // one decimal
    int completeness = 0;
    // Term name -> value (one decimal), in the order the engine computed them.
    std::vector<std::pair<QString, double>> breakdown;

    friend bool operator==(const ScoredCandidate&, const ScoredCandidate&) = default;
};

// Every decision taken while resolving one input, for the debug views and problem reports.
struct ResolutionTrace {
    QString raw_input;
    QString artist;
    QString branch; // "cortina_marker", "exception", "trusted_prefix" or "general"
    QString branch_detail;
    std::vector<FieldCandidate> typed_fields;
    Query fused_query;
    std::vector<std::pair<QString, double>> retrieval; // at most 15 (title, score)
    bool high_conf = false;
    std::vector<ScoredCandidate> scored; // at most 30, in ranking order
    double threshold = 0.0;
    double margin_req = 0.0;
    double margin_actual = 0.0;
    bool corroboration_needed = false;
    bool corroboration_found = false;
    bool accepted = false;
    bool cumparsita_relabel = false;
    double elapsed_ms = 0.0;
    std::optional<Resolution> result;

    // Appends a ranked recording with its total and every term rounded to one decimal.
    void add_scored(qint64 record_id, const QString& title, const QString& orchestra,
                    std::optional<int> year, const QStringList& singers, const QString& genre,
                    double total, int completeness,
                    const std::vector<std::pair<QString, double>>& breakdown);

    // Display name of the branch; an unknown branch shows as itself, none as "—".
    QString branch_label() const;

    friend bool operator==(const ResolutionTrace&, const ResolutionTrace&) = default;
};

// The trace as a JSON tree with its keys in their fixed order. Confidences are rounded to one
// decimal, reliabilities to three and the elapsed time to two; scored candidates leave out their
// singers and genre, the result its trust flags and corrections.
Json to_jsonable(const ResolutionTrace& trace);
// The same as UTF-8 text: indented by two spaces, or on one line without blanks.
QByteArray trace_to_json(const ResolutionTrace& trace, bool indented = true);
// A trace read back from that text; what the JSON form leaves out keeps its default. Absent when
// the text is not JSON or a known key holds a value of the wrong kind.
std::optional<ResolutionTrace> trace_from_json(const QByteArray& json);

} // namespace soravel::metadata

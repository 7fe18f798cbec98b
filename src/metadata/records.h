#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The plain records that travel through the resolution library: typed candidates, the fused
// query, recordings, match results and resolutions.
namespace soravel::metadata {

// Kinds of field a piece of a DJ string can be; the order is the declaration order of the values.
enum class FieldType { Title, Orchestra, Singer, Date, Genre, Duration };

// "title", "orchestra", "singer", "date", "genre", "duration".
QString field_type_name(FieldType type);
std::optional<FieldType> field_type_from_name(const QString& name);

// One typed value from one source ("dj", "tags", "djdb", "path").
struct FieldCandidate {
    FieldType type = FieldType::Title;
    QString value;
    QString source = QStringLiteral("dj");
    double confidence = 0.0; // 0-100

    friend bool operator==(const FieldCandidate&, const FieldCandidate&) = default;
};

// One fused value of one field.
struct FieldValue {
    QString value;
    double reliability = 0.0; // 0-1
    QStringList sources;      // distinct, sorted

    friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// For every field that any source gave, its values ranked by reliability, highest first; the fields
// keep the order in which they first appeared.
struct Query {
    std::vector<std::pair<FieldType, std::vector<FieldValue>>> fields;

    // The ranked values of a field, or null when the query lacks it.
    const std::vector<FieldValue>* values(FieldType type) const
    {
        for (const auto& [t, v] : fields)
            if (t == type)
                return &v;
        return nullptr;
    }
    // The strongest value of a field, or null.
    const FieldValue* top(FieldType type) const
    {
        const auto* v = values(type);
        return v && !v->empty() ? &v->front() : nullptr;
    }
    bool empty() const { return fields.empty(); }

    friend bool operator==(const Query&, const Query&) = default;
};

// One recording in memory. The normalized fields are derived on construction when left empty
// (see make_record); the alternative title's is only ever set from the store.
struct Record {
    qint64 id = 0;
    QString title;
    QString orchestra;
    QStringList singers;
    QString genre;
    QString sub_genre;
    std::optional<int> year;
    QString date;
    std::optional<int> duration_s;
    QString title_norm;
    QString orch_norm;
    QString singers_norm;
    QString alt_title_norm;

    // How many of orchestra, singers, year, date, sub-genre and duration the record has (0-6);
    // breaks ties between equally scored records.
    int completeness() const
    {
        return int(!orch_norm.isEmpty()) + int(!singers_norm.isEmpty()) + int(year.has_value()) +
               int(!date.isEmpty()) + int(!sub_genre.isEmpty()) + int(duration_s.has_value());
    }

    friend bool operator==(const Record&, const Record&) = default;
};

// Fills the empty normalized fields of a record from its display fields.
Record make_record(Record r);

struct MatchResult {
    std::optional<Record> record;
    double score = 0.0;
    double margin = 0.0;
    bool is_cortina = false;
    // Declined because the artist named someone who neither plays nor sings on the best match.
    bool artist_mismatch = false;
};

// A typo fix proposed for a trusted-prefix input.
struct FieldCorrection {
    QString field; // "title", "orchestra" or "singer"
    QString original;
    QString corrected;
    double score = 0.0;

    friend bool operator==(const FieldCorrection&, const FieldCorrection&) = default;
};

// The answer for one raw input: a recording, or a cortina.
struct Resolution {
    QString title;
    QString orchestra;
    QStringList singers;
    QString genre;
    QString sub_genre;
    QString date;
    std::optional<int> year;
    std::optional<int> duration_s;
    double match_score = 0.0;
    double margin = 0.0;
    bool is_cortina = false;
    std::optional<qint64> record_id;
    bool trusted = false;
    bool needs_confirmation = false;
    std::vector<FieldCorrection> corrections;

    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// The cortina result for an input.
Resolution cortina(const QString& title = {}, const QString& orchestra = {});

// Python-style rounding to a number of decimals (half to even on the binary value), as the
// documented one- and three-decimal roundings of scores and reliabilities need.
double round_to(double value, int decimals);

} // namespace soravel::metadata

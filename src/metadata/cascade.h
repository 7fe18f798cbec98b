#pragma once

#include "metadata/json.h"
#include "metadata/lexicon.h"
#include "metadata/records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// The certain answers tried before the general engine: cortina markers, the exception table and
// the trusted genre prefix, plus the La Cumparsita relabel applied after any match.
namespace soravel::metadata {

// A text the DJ puts into a cortina's title or artist, and where it has to stand.
struct Marker {
    QString marker;
    // "prefix", "suffix", "surrounds", "contains"; anything else means "either" (start or end).
    QString position = QStringLiteral("either");

    friend bool operator==(const Marker&, const Marker&) = default;
};

// Recognises cortinas by the markers in their title or artist, before any lookup is made.
class CortinaMarkers {
public:
    // "C-" prefix, "***" either, "---" prefix.
    static std::vector<Marker> default_markers();

    explicit CortinaMarkers(std::vector<Marker> markers = default_markers());

    // True when any of the texts (trimmed; null and empty texts are skipped) carries a marker in
    // its position. Case-sensitive.
    bool is_cortina(const QStringList& texts) const;

    const std::vector<Marker>& markers() const { return m_markers; }

private:
    std::vector<Marker> m_markers;
};

// One override: "cortina", or "record" with the recording in the payload (fields or an "id").
struct ExceptionEntry {
    QString action;
    Json payload = Json::object();

    friend bool operator==(const ExceptionEntry&, const ExceptionEntry&) = default;
};

// Exact-keyed overrides of the resolution, curated and learned. Keys are normalized, so the
// spelling of the DJ software's text does not matter, but a fuzzy neighbour never hits.
class ExceptionTable {
public:
    explicit ExceptionTable(QHash<QString, ExceptionEntry> entries = {});

    // Reads the tables in order ("title;artist;action;payload", plain or packaged); a later row
    // or file replaces an earlier entry with the same key, so the user's table goes last. Empty
    // and non-existent paths are skipped; unreadable or undecryptable files are errors.
    static ExceptionTable load(const QStringList& paths);

    // The rows of one more table's text, replacing entries with the same key.
    void add_rows(const QString& text);

    // The normalized title, then "|" and the normalized artist when that is not empty.
    static QString key(const QString& title, const QString& artist = {});

    // The entry for title and artist, else the title-only entry.
    std::optional<ExceptionEntry> lookup(const QString& title, const QString& artist = {}) const;

    qsizetype size() const { return m_entries.size(); }
    const QHash<QString, ExceptionEntry>& entries() const { return m_entries; }

private:
    QHash<QString, ExceptionEntry> m_entries;
};

// The payload cell of an exception row: a JSON object when it starts with "{" (empty when that
// is not valid JSON), otherwise legacy "key=value, key=value" pairs, where "singers" becomes a
// one-name list and "year" an integer (left out when it is not a whole number).
Json parse_exception_payload(const QString& text);

// The recording a "record" payload spells out, when it has a non-empty string "title": singers
// empty when missing or null, year absent unless a whole number, score and margin 100. The La
// Cumparsita relabel is the caller's to apply.
std::optional<Resolution> resolution_from_payload(const Json& payload);

// The payload's "id" as a whole number (a JSON number, or text holding one, as legacy rows give);
// absent otherwise.
std::optional<qint64> payload_record_id(const Json& payload);

// Marks a matched La Cumparsita with the genre "cumparsita" so the tanda tracker can treat it as
// the closing tango of the evening.
class LaCumparsitaRule {
public:
    explicit LaCumparsitaRule(bool enabled = true) : m_enabled(enabled) {}

    bool enabled() const { return m_enabled; }
    void set_enabled(bool on) { m_enabled = on; }

    // The normalized "La Cumparsita".
    static QString key();

    // Relabels in place (never a cortina) and returns the same record.
    Resolution& apply(Resolution& res) const;

private:
    bool m_enabled;
};

// Takes a DJ who names tracks "T- Title - Orchestra - Singer - Date" at their word, only snapping
// typos to the lexicons; the proposed corrections are returned for the application to confirm.
class TrustedPrefix {
public:
    static constexpr double DEFAULT_SNAP_CUTOFF = 80.0;
    static QString default_template();  // "title - orchestra - singer - date"
    static QString default_separator(); // " - "

    // The lexicons ("title", "orchestra", "singer") are shared, not copied; a field without a
    // lexicon is taken as written.
    explicit TrustedPrefix(std::shared_ptr<const std::map<QString, Lexicon>> lexicons = {},
                           const QString& field_template = default_template(),
                           const QString& separator = default_separator(),
                           double snap_cutoff = DEFAULT_SNAP_CUTOFF, bool enabled = true);
    explicit TrustedPrefix(std::map<QString, Lexicon> lexicons,
                           const QString& field_template = default_template(),
                           const QString& separator = default_separator(),
                           double snap_cutoff = DEFAULT_SNAP_CUTOFF, bool enabled = true);

    // Absent when disabled, when the text has no "<1-3 letters>-" prefix or when the code is not
    // a tango, vals or milonga code.
    std::optional<Resolution> parse(const QString& raw) const;

    // The template's field names in order.
    const QStringList& fields() const { return m_fields; }
    bool enabled() const { return m_enabled; }

private:
    QString fix(const QString& field, const QString& value,
                std::vector<FieldCorrection>& corrections) const;

    std::shared_ptr<const std::map<QString, Lexicon>> m_lexicons;
    QStringList m_fields;
    QString m_separator;
    double m_snap_cutoff;
    bool m_enabled;
};

} // namespace soravel::metadata

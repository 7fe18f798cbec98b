/*
 * Records how a text was resolved and carries that record to JSON and back. Scored candidates are
 * rounded as they are added; to_jsonable then builds the whole tree, and trace_from_json walks the
 * same keys to rebuild a trace. Reading shares one Reader whose failure flag is sticky: the
 * helpers fill the trace as they go, and the flag is checked once at the end, so a value of the
 * wrong kind discards the whole trace while a missing key keeps its default. A key renamed on the
 * writing side must be renamed in the matching reader too, or it is silently taken as missing.
 */
#include "metadata/debug/trace.h"

#include <array>
#include <limits>

namespace soravel::metadata {

namespace {

// Maps the branch name kept in the trace and its JSON to the text shown for it. The labels hold
// non-ASCII characters, which is why branch_label decodes them as UTF-8 while it compares the
// names as Latin-1.
constexpr std::array<std::pair<const char*, const char*>, 4> BRANCH_LABELS = {{
    {"cortina_marker", "Cortina marker"},
    {"exception", "Exception table"},
    {"trusted_prefix", "Trusted genre-prefix"},
    {"general", "General engine (type → fuse → match)"},
}};

// Writes null for an absent value, so the key stays present and absent differs from 0. The
// optional overload of Reader::read turns the null back into an empty optional.
template <typename T> Json integer_or_null(const std::optional<T>& value)
{
    return value ? Json(qint64(*value)) : Json();
}

// The keys here are the ones read_result looks up. Scores go out unrounded.
Json resolution_jsonable(const Resolution& r)
{
    return Json::object({
        {"title", r.title},
        {"orchestra", r.orchestra},
        {"singers", json_names(r.singers)},
        {"genre", r.genre},
        {"sub_genre", r.sub_genre},
        {"date", r.date},
        {"year", integer_or_null(r.year)},
        {"duration_s", integer_or_null(r.duration_s)},
        {"match_score", r.match_score},
        {"margin", r.margin},
        {"is_cortina", r.is_cortina},
        {"record_id", integer_or_null(r.record_id)},
    });
}

// Reads the known keys of JSON objects into plain fields, remembering whether any of them held
// a value of the wrong kind. A missing key leaves the field alone.
class Reader {
public:
    bool ok() const { return m_ok; }
    // Nothing sets the flag back to true, so callers may go on reading after a failure and test
    // ok() once.
    void fail() { m_ok = false; }

    const Json* member(const Json& object, const char* key) const
    {
        return json_member(object, key);
    }

    // Both arms of the conditional must have type void, hence the cast around the assignment. A
    // null counts as the wrong kind here; only the optional overload accepts it.
    void read(const Json& object, const char* key, QString& out)
    {
        if (const Json* v = member(object, key))
            v->is_string() ? void(out = json_text(*v)) : fail();
    }

    void read(const Json& object, const char* key, bool& out)
    {
        if (const Json* v = member(object, key))
            v->is_boolean() ? void(out = v->get<bool>()) : fail();
    }

    // Whole numbers are accepted as well, so 80 reads as 80.0.
    void read(const Json& object, const char* key, double& out)
    {
        if (const Json* v = member(object, key))
            v->is_number() ? void(out = v->get<double>()) : fail();
    }

    void read(const Json& object, const char* key, qint64& out)
    {
        if (const Json* v = member(object, key)) {
            const auto n = json_integer(*v);
            n ? void(out = *n) : fail();
        }
    }

    // The range is checked before narrowing: 3000000000 is a failure instead of wrapping to a
    // negative int.
    void read(const Json& object, const char* key, int& out)
    {
        if (const Json* v = member(object, key)) {
            const auto n = json_integer(*v);
            fits_int(n) ? void(out = int(*n)) : fail();
        }
    }

    // Missing leaves out alone, null clears it, and anything else goes through the overload for T.
    // The m_ok test keeps the placeholder T{} from being stored when that overload rejects the
    // value; it also skips the store after an earlier failure, which does no harm because the
    // trace is then discarded.
    template <typename T> void read(const Json& object, const char* key, std::optional<T>& out)
    {
        const Json* v = member(object, key);
        if (!v)
            return;
        if (v->is_null()) {
            out.reset();
            return;
        }
        T value{};
        read(object, key, value);
        if (m_ok)
            out = value;
    }

    // Collects into a local list, so out is replaced only when every item is a string.
    void read(const Json& object, const char* key, QStringList& out)
    {
        const Json* v = member(object, key);
        if (!v)
            return;
        if (!v->is_array())
            return fail();
        QStringList list;
        for (const Json& item : *v) {
            if (!item.is_string())
                return fail();
            list.append(json_text(item));
        }
        out = list;
    }

    // The array under a key, failing when the key holds something else.
    const Json* array(const Json& object, const char* key)
    {
        // Null comes back both for a missing key and for the wrong kind. Callers just return in
        // either case, since the flag already tells the two apart.
        const Json* v = member(object, key);
        if (v && !v->is_array())
            fail();
        return v && v->is_array() ? v : nullptr;
    }

    std::optional<FieldType> field_type(const QString& name)
    {
        const auto type = field_type_from_name(name);
        if (!type)
            fail();
        return type;
    }

private:
    bool m_ok = true;

    // An empty optional is rejected too, so a value that is no integer and one that is out of
    // range fail the same way, and the caller may dereference after a true result.
    static bool fits_int(const std::optional<qint64>& n)
    {
        return n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max();
    }
};

// Stops at the first entry with an unknown type. Entries already appended stay in the trace, but
// the failure flag means that trace is never returned.
void read_typed_fields(Reader& reader, const Json& root, ResolutionTrace& trace)
{
    const auto* items = reader.array(root, "typed_fields");
    if (!items)
        return;
    for (const Json& item : *items) {
        if (!item.is_object())
            return reader.fail();
        FieldCandidate candidate;
        QString type_name;
        reader.read(item, "type", type_name);
        const auto type = reader.field_type(type_name);
        if (!type)
            return;
        candidate.type = *type;
        reader.read(item, "value", candidate.value);
        reader.read(item, "source", candidate.source);
        reader.read(item, "confidence", candidate.confidence);
        trace.typed_fields.push_back(std::move(candidate));
    }
}

// Expects an object whose keys are field type names and whose values are arrays, as to_jsonable
// builds it. The fields are appended in the order the JSON object iterates them.
void read_fused_query(Reader& reader, const Json& root, ResolutionTrace& trace)
{
    const Json* query = reader.member(root, "fused_query");
    if (!query)
        return;
    if (!query->is_object())
        return reader.fail();
    for (auto it = query->begin(); it != query->end(); ++it) {
        const auto type = reader.field_type(QString::fromStdString(it.key()));
        const Json& values = it.value();
        if (!type)
            return;
        if (!values.is_array())
            return reader.fail();
        std::vector<FieldValue> fused;
        for (const Json& item : values) {
            if (!item.is_object())
                return reader.fail();
            FieldValue value;
            reader.read(item, "value", value.value);
            reader.read(item, "reliability", value.reliability);
            reader.read(item, "sources", value.sources);
            fused.push_back(std::move(value));
        }
        trace.fused_query.fields.emplace_back(*type, std::move(fused));
    }
}

void read_retrieval(Reader& reader, const Json& root, ResolutionTrace& trace)
{
    const auto* items = reader.array(root, "retrieval");
    if (!items)
        return;
    for (const Json& item : *items) {
        // The size test has to come before the indexing, because item[0] and item[1] may only be
        // read once both exist.
        if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_number())
            return reader.fail();
        trace.retrieval.emplace_back(json_text(item[0]), item[1].get<double>());
    }
}

// The JSON form of a candidate has no singers or genre, so those two keep their defaults in a
// trace that was read back.
void read_scored(Reader& reader, const Json& root, ResolutionTrace& trace)
{
    const auto* items = reader.array(root, "scored");
    if (!items)
        return;
    for (const Json& item : *items) {
        if (!item.is_object())
            return reader.fail();
        ScoredCandidate scored;
        reader.read(item, "record_id", scored.record_id);
        reader.read(item, "title", scored.title);
        reader.read(item, "orchestra", scored.orchestra);
        reader.read(item, "year", scored.year);
        reader.read(item, "total", scored.total);
        reader.read(item, "completeness", scored.completeness);
        if (const Json* breakdown = reader.member(item, "breakdown")) {
            if (!breakdown->is_object())
                return reader.fail();
            for (auto it = breakdown->begin(); it != breakdown->end(); ++it) {
                if (!it.value().is_number())
                    return reader.fail();
                scored.breakdown.emplace_back(QString::fromStdString(it.key()),
                                              it.value().get<double>());
            }
        }
        trace.scored.push_back(std::move(scored));
    }
}

void read_result(Reader& reader, const Json& root, ResolutionTrace& trace)
{
    const Json* result = reader.member(root, "result");
    // A trace without a match is written with a null result, so null and missing both leave
    // trace.result empty.
    if (!result || result->is_null())
        return;
    if (!result->is_object())
        return reader.fail();
    Resolution r;
    reader.read(*result, "title", r.title);
    reader.read(*result, "orchestra", r.orchestra);
    reader.read(*result, "singers", r.singers);
    reader.read(*result, "genre", r.genre);
    reader.read(*result, "sub_genre", r.sub_genre);
    reader.read(*result, "date", r.date);
    reader.read(*result, "year", r.year);
    reader.read(*result, "duration_s", r.duration_s);
    reader.read(*result, "match_score", r.match_score);
    reader.read(*result, "margin", r.margin);
    reader.read(*result, "is_cortina", r.is_cortina);
    reader.read(*result, "record_id", r.record_id);
    trace.result = std::move(r);
}

} // namespace

// Appends one candidate, so scored keeps the order of the calls. Total and breakdown are rounded
// to one decimal here, 87.46 becoming 87.5, which is why to_jsonable writes them as they are.
void ResolutionTrace::add_scored(qint64 record_id, const QString& title, const QString& orchestra,
                                 std::optional<int> year, const QStringList& singers,
                                 const QString& genre, double total, int completeness,
                                 const std::vector<std::pair<QString, double>>& breakdown)
{
    ScoredCandidate c;
    c.record_id = record_id;
    c.title = title;
    c.orchestra = orchestra;
    c.year = year;
    c.singers = singers;
    c.genre = genre;
    c.total = round_to(total, 1);
    c.completeness = completeness;
    c.breakdown.reserve(breakdown.size());
    for (const auto& [term, value] : breakdown)
        c.breakdown.emplace_back(term, round_to(value, 1));
    scored.push_back(std::move(c));
}

// An empty branch shows as a dash, and a name without a label is shown as it stands, so a new
// branch works before it gets an entry in the table.
QString ResolutionTrace::branch_label() const
{
    if (branch.isEmpty())
        return QStringLiteral("—");
    for (const auto& [name, label] : BRANCH_LABELS)
        if (branch == QLatin1String(name))
            return QString::fromUtf8(label);
    return branch;
}

// Confidence is rounded to one decimal, reliability to three and the elapsed time to two, so a
// trace read back can differ slightly from the one written.
Json to_jsonable(const ResolutionTrace& trace)
{
    // Starting from an explicit empty array matters: a default Json is null, which Reader::array
    // would reject as the wrong kind when there are no entries. The same holds for the other
    // arrays and objects below.
    Json typed = Json::array();
    for (const FieldCandidate& c : trace.typed_fields)
        typed.push_back({
            {"type", field_type_name(c.type)},
            {"value", c.value},
            {"source", c.source},
            {"confidence", round_to(c.confidence, 1)},
        });

    Json query = Json::object();
    for (const auto& [type, values] : trace.fused_query.fields) {
        Json ranked = Json::array();
        for (const FieldValue& v : values)
            ranked.push_back({
                {"value", v.value},
                {"reliability", round_to(v.reliability, 3)},
                {"sources", json_names(v.sources)},
            });
        // Assigns by key, so if a type occurred twice in the fused query the later values would
        // replace the earlier ones.
        query[field_type_name(type).toStdString()] = std::move(ranked);
    }

    Json retrieval = Json::array();
    for (const auto& [title, score] : trace.retrieval)
        retrieval.push_back(Json::array({title, score}));

    Json scored = Json::array();
    for (const ScoredCandidate& s : trace.scored) {
        Json breakdown = Json::object();
        for (const auto& [term, value] : s.breakdown)
            breakdown[term.toStdString()] = value;
        scored.push_back({
            {"record_id", s.record_id},
            {"title", s.title},
            {"orchestra", s.orchestra},
            {"year", integer_or_null(s.year)},
            {"total", s.total},
            {"completeness", s.completeness},
            {"breakdown", std::move(breakdown)},
        });
    }

    return Json::object({
        {"raw_input", trace.raw_input},
        {"artist", trace.artist},
        {"branch", trace.branch},
        {"branch_detail", trace.branch_detail},
        {"typed_fields", std::move(typed)},
        {"fused_query", std::move(query)},
        {"retrieval", std::move(retrieval)},
        {"high_conf", trace.high_conf},
        {"scored", std::move(scored)},
        {"threshold", trace.threshold},
        {"margin_req", trace.margin_req},
        {"margin_actual", trace.margin_actual},
        {"corroboration_needed", trace.corroboration_needed},
        {"corroboration_found", trace.corroboration_found},
        {"accepted", trace.accepted},
        {"cumparsita_relabel", trace.cumparsita_relabel},
        {"elapsed_ms", round_to(trace.elapsed_ms, 2)},
        {"result", trace.result ? resolution_jsonable(*trace.result) : Json()},
    });
}

QByteArray trace_to_json(const ResolutionTrace& trace, bool indented)
{
    JsonWriteOptions options;
    options.indent = indented ? 2 : 0;
    return write_json(to_jsonable(trace), options);
}

// Gives nothing for text that does not parse, for a root that is not an object, or when a known
// key holds the wrong kind of value. An empty object is accepted and yields a trace of defaults,
// and unknown keys at the top level are ignored.
std::optional<ResolutionTrace> trace_from_json(const QByteArray& json)
{
    const auto root = parse_json(json);
    if (!root || !root->is_object())
        return std::nullopt;

    ResolutionTrace trace;
    Reader reader;
    reader.read(*root, "raw_input", trace.raw_input);
    reader.read(*root, "artist", trace.artist);
    reader.read(*root, "branch", trace.branch);
    reader.read(*root, "branch_detail", trace.branch_detail);
    read_typed_fields(reader, *root, trace);
    read_fused_query(reader, *root, trace);
    read_retrieval(reader, *root, trace);
    reader.read(*root, "high_conf", trace.high_conf);
    read_scored(reader, *root, trace);
    reader.read(*root, "threshold", trace.threshold);
    reader.read(*root, "margin_req", trace.margin_req);
    reader.read(*root, "margin_actual", trace.margin_actual);
    reader.read(*root, "corroboration_needed", trace.corroboration_needed);
    reader.read(*root, "corroboration_found", trace.corroboration_found);
    reader.read(*root, "accepted", trace.accepted);
    reader.read(*root, "cumparsita_relabel", trace.cumparsita_relabel);
    reader.read(*root, "elapsed_ms", trace.elapsed_ms);
    read_result(reader, *root, trace);
    // Has to follow the last read, since the helpers report problems only through this flag.
    if (!reader.ok())
        return std::nullopt;
    return trace;
}

} // namespace soravel::metadata

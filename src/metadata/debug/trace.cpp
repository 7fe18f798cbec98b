#include "metadata/debug/trace.h"

#include <array>
#include <limits>

namespace soravel::metadata {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 4> BRANCH_LABELS = {{
    {"cortina_marker", "Cortina marker"},
    {"exception", "Exception table"},
    {"trusted_prefix", "Trusted genre-prefix"},
    {"general", "General engine (type → fuse → match)"},
}};

template <typename T> JsonValue integer_or_null(const std::optional<T>& value)
{
    return value ? JsonValue(qint64(*value)) : JsonValue();
}

JsonValue string_array(const QStringList& list)
{
    JsonValue::Array items;
    items.reserve(std::size_t(list.size()));
    for (const QString& s : list)
        items.emplace_back(s);
    return items;
}

JsonValue resolution_jsonable(const Resolution& r)
{
    return JsonValue::Object{
        {QStringLiteral("title"), r.title},
        {QStringLiteral("orchestra"), r.orchestra},
        {QStringLiteral("singers"), string_array(r.singers)},
        {QStringLiteral("genre"), r.genre},
        {QStringLiteral("sub_genre"), r.sub_genre},
        {QStringLiteral("date"), r.date},
        {QStringLiteral("year"), integer_or_null(r.year)},
        {QStringLiteral("duration_s"), integer_or_null(r.duration_s)},
        {QStringLiteral("match_score"), r.match_score},
        {QStringLiteral("margin"), r.margin},
        {QStringLiteral("is_cortina"), r.is_cortina},
        {QStringLiteral("record_id"), integer_or_null(r.record_id)},
    };
}

// Reads the known keys of JSON objects into plain fields, remembering whether any of them held
// a value of the wrong kind. A missing key leaves the field alone.
class Reader {
public:
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    const JsonValue* member(const JsonValue& object, const char* key) const
    {
        return object.find(QLatin1String(key));
    }

    void read(const JsonValue& object, const char* key, QString& out)
    {
        if (const JsonValue* v = member(object, key))
            v->is_string() ? void(out = v->to_string()) : fail();
    }

    void read(const JsonValue& object, const char* key, bool& out)
    {
        if (const JsonValue* v = member(object, key))
            v->is_bool() ? void(out = v->to_bool()) : fail();
    }

    void read(const JsonValue& object, const char* key, double& out)
    {
        if (const JsonValue* v = member(object, key))
            v->is_number() ? void(out = v->to_double()) : fail();
    }

    void read(const JsonValue& object, const char* key, qint64& out)
    {
        if (const JsonValue* v = member(object, key))
            v->is_integer() ? void(out = v->to_integer()) : fail();
    }

    void read(const JsonValue& object, const char* key, int& out)
    {
        if (const JsonValue* v = member(object, key))
            fits_int(*v) ? void(out = int(v->to_integer())) : fail();
    }

    template <typename T> void read(const JsonValue& object, const char* key, std::optional<T>& out)
    {
        const JsonValue* v = member(object, key);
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

    void read(const JsonValue& object, const char* key, QStringList& out)
    {
        const JsonValue* v = member(object, key);
        if (!v)
            return;
        if (!v->is_array())
            return fail();
        QStringList list;
        for (const JsonValue& item : v->to_array()) {
            if (!item.is_string())
                return fail();
            list.append(item.to_string());
        }
        out = list;
    }

    // The array under a key, failing when the key holds something else.
    const JsonValue::Array* array(const JsonValue& object, const char* key)
    {
        const JsonValue* v = member(object, key);
        if (v && !v->is_array())
            fail();
        return v && v->is_array() ? &v->to_array() : nullptr;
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

    static bool fits_int(const JsonValue& v)
    {
        return v.is_integer() && v.to_integer() >= std::numeric_limits<int>::min() &&
               v.to_integer() <= std::numeric_limits<int>::max();
    }
};

void read_typed_fields(Reader& reader, const JsonValue& root, ResolutionTrace& trace)
{
    const auto* items = reader.array(root, "typed_fields");
    if (!items)
        return;
    for (const JsonValue& item : *items) {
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

void read_fused_query(Reader& reader, const JsonValue& root, ResolutionTrace& trace)
{
    const JsonValue* query = reader.member(root, "fused_query");
    if (!query)
        return;
    if (!query->is_object())
        return reader.fail();
    for (const auto& [name, values] : query->to_object()) {
        const auto type = reader.field_type(name);
        if (!type)
            return;
        if (!values.is_array())
            return reader.fail();
        std::vector<FieldValue> fused;
        for (const JsonValue& item : values.to_array()) {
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

void read_retrieval(Reader& reader, const JsonValue& root, ResolutionTrace& trace)
{
    const auto* items = reader.array(root, "retrieval");
    if (!items)
        return;
    for (const JsonValue& item : *items) {
        const auto& pair = item.to_array();
        if (!item.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_number())
            return reader.fail();
        trace.retrieval.emplace_back(pair[0].to_string(), pair[1].to_double());
    }
}

void read_scored(Reader& reader, const JsonValue& root, ResolutionTrace& trace)
{
    const auto* items = reader.array(root, "scored");
    if (!items)
        return;
    for (const JsonValue& item : *items) {
        if (!item.is_object())
            return reader.fail();
        ScoredCandidate scored;
        reader.read(item, "record_id", scored.record_id);
        reader.read(item, "title", scored.title);
        reader.read(item, "orchestra", scored.orchestra);
        reader.read(item, "year", scored.year);
        reader.read(item, "total", scored.total);
        reader.read(item, "completeness", scored.completeness);
        if (const JsonValue* breakdown = reader.member(item, "breakdown")) {
            if (!breakdown->is_object())
                return reader.fail();
            for (const auto& [term, value] : breakdown->to_object()) {
                if (!value.is_number())
                    return reader.fail();
                scored.breakdown.emplace_back(term, value.to_double());
            }
        }
        trace.scored.push_back(std::move(scored));
    }
}

void read_result(Reader& reader, const JsonValue& root, ResolutionTrace& trace)
{
    const JsonValue* result = reader.member(root, "result");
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

QString ResolutionTrace::branch_label() const
{
    if (branch.isEmpty())
        return QStringLiteral("—");
    for (const auto& [name, label] : BRANCH_LABELS)
        if (branch == QLatin1String(name))
            return QString::fromUtf8(label);
    return branch;
}

JsonValue to_jsonable(const ResolutionTrace& trace)
{
    JsonValue::Array typed;
    typed.reserve(trace.typed_fields.size());
    for (const FieldCandidate& c : trace.typed_fields)
        typed.emplace_back(JsonValue::Object{
            {QStringLiteral("type"), field_type_name(c.type)},
            {QStringLiteral("value"), c.value},
            {QStringLiteral("source"), c.source},
            {QStringLiteral("confidence"), round_to(c.confidence, 1)},
        });

    JsonValue::Object query;
    for (const auto& [type, values] : trace.fused_query.fields) {
        JsonValue::Array ranked;
        ranked.reserve(values.size());
        for (const FieldValue& v : values)
            ranked.emplace_back(JsonValue::Object{
                {QStringLiteral("value"), v.value},
                {QStringLiteral("reliability"), round_to(v.reliability, 3)},
                {QStringLiteral("sources"), string_array(v.sources)},
            });
        query.emplace_back(field_type_name(type), std::move(ranked));
    }

    JsonValue::Array retrieval;
    retrieval.reserve(trace.retrieval.size());
    for (const auto& [title, score] : trace.retrieval)
        retrieval.emplace_back(JsonValue::Array{title, score});

    JsonValue::Array scored;
    scored.reserve(trace.scored.size());
    for (const ScoredCandidate& s : trace.scored) {
        JsonValue::Object breakdown;
        breakdown.reserve(s.breakdown.size());
        for (const auto& [term, value] : s.breakdown)
            breakdown.emplace_back(term, value);
        scored.emplace_back(JsonValue::Object{
            {QStringLiteral("record_id"), s.record_id},
            {QStringLiteral("title"), s.title},
            {QStringLiteral("orchestra"), s.orchestra},
            {QStringLiteral("year"), integer_or_null(s.year)},
            {QStringLiteral("total"), s.total},
            {QStringLiteral("completeness"), s.completeness},
            {QStringLiteral("breakdown"), std::move(breakdown)},
        });
    }

    return JsonValue::Object{
        {QStringLiteral("raw_input"), trace.raw_input},
        {QStringLiteral("artist"), trace.artist},
        {QStringLiteral("branch"), trace.branch},
        {QStringLiteral("branch_detail"), trace.branch_detail},
        {QStringLiteral("typed_fields"), std::move(typed)},
        {QStringLiteral("fused_query"), std::move(query)},
        {QStringLiteral("retrieval"), std::move(retrieval)},
        {QStringLiteral("high_conf"), trace.high_conf},
        {QStringLiteral("scored"), std::move(scored)},
        {QStringLiteral("threshold"), trace.threshold},
        {QStringLiteral("margin_req"), trace.margin_req},
        {QStringLiteral("margin_actual"), trace.margin_actual},
        {QStringLiteral("corroboration_needed"), trace.corroboration_needed},
        {QStringLiteral("corroboration_found"), trace.corroboration_found},
        {QStringLiteral("accepted"), trace.accepted},
        {QStringLiteral("cumparsita_relabel"), trace.cumparsita_relabel},
        {QStringLiteral("elapsed_ms"), round_to(trace.elapsed_ms, 2)},
        {QStringLiteral("result"), trace.result ? resolution_jsonable(*trace.result) : JsonValue()},
    };
}

QByteArray trace_to_json(const ResolutionTrace& trace, bool indented)
{
    JsonWriteOptions options;
    options.indent = indented ? 2 : 0;
    return write_json(to_jsonable(trace), options);
}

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
    if (!reader.ok())
        return std::nullopt;
    return trace;
}

} // namespace soravel::metadata

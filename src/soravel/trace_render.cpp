/*
 * Turns a lookup trace or a status snapshot into a complete HTML document. The section functions
 * each build a fragment, several of them returning an empty string when the trace has nothing for
 * them, and the render functions at the end join the fragments and wrap them in document(). Plain
 * text is escaped where it enters a fragment, by esc() or through key_value(); span, line, heading
 * and table cells insert what they get unchanged, so whoever calls those must escape first.
 * Nothing is kept between calls.
 */
#include "soravel/trace_render.h"

#include "metadata/learned.h"
#include "metadata/normalize.h"
#include "metadata/userdata.h"
#include "soravel/listeners/base.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <exception>

namespace soravel {

using namespace Qt::StringLiterals;

namespace {

// The control window's dark amber theme.
constexpr QStringView BACKGROUND = u"#1b1712";
constexpr QStringView ALTERNATE = u"#241d16";
constexpr QStringView HIGHLIGHT = u"#3a2c1a";
constexpr QStringView ACCENT = u"#e8b765";
constexpr QStringView TEXT = u"#7fd8cc";
constexpr QStringView MUTED = u"#a08a6a";
constexpr QStringView DIM = u"#796f5e";
constexpr QStringView BAD = u"#d98a6a";
constexpr QStringView GOOD = u"#8fbf7f";

constexpr QStringView DASH = u"—";
constexpr QStringView SEPARATOR = u" &nbsp; ";

// Breakdown terms that may get a column, in column order; "total" has its own.
constexpr std::array<QStringView, 7> TERM_COLUMNS = {u"title", u"orchestra", u"singer",  u"base",
                                                     u"date",  u"genre",     u"duration"};
// The heading in scored_section spells this number out, so the two have to change together.
constexpr qsizetype SCORED_ROWS = 12;

// Outside text in a rendering: escaped, without direction controls that would turn the rest of
// its line around, and bounded, since the Live tab lays it out on the GUI thread.
QString esc(const QString& text)
{
    // Counted in UTF-16 units before escaping, so the HTML can come out longer: 2000 `<` become
    // 8000 characters of `&lt;`. The min() below is needed because first() must not be asked for
    // more than the text holds.
    constexpr qsizetype MAX_RENDERED = 2000;
    return metadata::strip_direction_controls(
               QStringView(text).first(std::min(text.size(), MAX_RENDERED)))
        .toHtmlEscaped();
}

// A real with a fixed number of decimals; a value that rounds to zero never shows as "-0".
QString fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // -0.04 with one decimal prints as "-0.0"; what follows the sign reads as zero, so the sign
    // goes. -0.06 prints as "-0.1" and keeps it.
    if (text.startsWith(u'-') && text.mid(1).toDouble() == 0.0)
        text.remove(0, 1);
    return text;
}

QString one_decimal(double value)
{
    return fixed(value, 1);
}

QString boolean(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

// `html` is inserted as it is.
QString span(QStringView colour, const QString& html)
{
    // `%` is Qt's string builder: the pieces are joined in one go when the result becomes a
    // QString.
    return u"<span style=\"color:"_s % colour % u";\">"_s % html % u"</span>"_s;
}

QString document(const QString& body)
{
    // Colour and font sit on the body, so fragments only style what should differ from them.
    return u"<html><body style=\"background-color:"_s % BACKGROUND % u"; color:"_s % TEXT %
           u"; font-family:'SF Mono', Menlo, monospace; font-size:12px;\">"_s % body %
           u"</body></html>"_s;
}

// `html` is inserted as it is, so a heading may carry a coloured remark.
QString heading(const QString& html)
{
    return u"<div style=\"color:"_s % ACCENT %
           u"; font-size:13px; font-weight:bold; margin-top:10px; margin-bottom:4px;\">"_s % html %
           u"</div>"_s;
}

QString key_value(const QString& label, const QString& value, QStringView colour = TEXT)
{
    // Both label and value are escaped here, so callers pass plain text; markup given to this
    // function would show up literally.
    return span(DIM, esc(label) % u':') % u' ' % span(colour, esc(value));
}

QString line(const QStringList& parts)
{
    return u"<div>"_s % parts.join(SEPARATOR) % u"</div>"_s;
}

QString flag(const QString& word, bool good)
{
    return span(good ? GOOD : BAD, esc(word));
}

// Cells are HTML already: callers escape what they put in them.
QString table(const QStringList& headers, const std::vector<QStringList>& rows,
              bool highlight_first = false)
{
    const QString cell_style = u"padding:2px 8px;"_s;
    QString html = u"<table cellspacing=\"0\" cellpadding=\"0\" "
                   u"style=\"margin-top:2px; margin-bottom:8px; border-collapse:collapse;\">"_s;
    html += u"<tr>"_s;
    // Headers, unlike cells, are plain text and get escaped here.
    for (const QString& h : headers)
        html += u"<th align=\"left\" style=\""_s % cell_style % u" color:"_s % MUTED %
                u"; font-weight:normal; border-bottom:1px solid "_s % DIM % u";\">"_s % esc(h) %
                u"</th>"_s;
    html += u"</tr>"_s;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows alternate from the page background at index 0 to the lighter shade at index 1; the
        // highlight replaces only the first row's colour and leaves the rest of the pattern as it
        // was.
        const QStringView background = (i == 0 && highlight_first) ? HIGHLIGHT
                                       : (i % 2 == 0)              ? BACKGROUND
                                                                   : ALTERNATE;
        html += u"<tr bgcolor=\""_s % background % u"\">"_s;
        for (const QString& cell : rows[i])
            html += u"<td style=\""_s % cell_style % u" color:"_s % TEXT % u";\">"_s % cell %
                    u"</td>"_s;
        html += u"</tr>"_s;
    }
    return html + u"</table>"_s;
}

QString year_text(const std::optional<int>& year)
{
    return year ? QString::number(*year) : DASH.toString();
}

// The raw input is shown in both uses; `with_branch` adds the line with branch, detail and elapsed
// time, which the feedback header does without.
QString input_section(const metadata::ResolutionTrace& trace, bool with_branch)
{
    QString html = heading(u"Input"_s) % line({key_value(u"raw"_s, trace.raw_input, ACCENT)});
    if (with_branch) {
        QStringList parts{key_value(u"branch"_s, trace.branch_label(), ACCENT)};
        if (!trace.branch_detail.isEmpty())
            parts << key_value(u"detail"_s, trace.branch_detail);
        parts << key_value(u"elapsed"_s, one_decimal(trace.elapsed_ms) % u" ms"_s, MUTED);
        html += line(parts);
    }
    return html;
}

// The feedback header leaves out the margin and the relabel note.
QString result_section(const metadata::ResolutionTrace& trace, bool full)
{
    // A trace without a result gets no section at all, not even the heading.
    if (!trace.result)
        return {};
    const metadata::Resolution& r = *trace.result;
    QString html = heading(u"Result"_s);
    const QString genre = r.genre.isEmpty() ? DASH.toString() : r.genre;
    html += line({r.is_cortina ? key_value(u"genre"_s, u"CORTINA"_s, BAD)
                               : key_value(u"genre"_s, genre, GOOD),
                  key_value(u"title"_s, r.title), key_value(u"orchestra"_s, r.orchestra)});
    // A cortina keeps its title and orchestra above but has no line for singers, year and score.
    if (!r.is_cortina) {
        QStringList parts{
            key_value(u"singers"_s, r.singers.isEmpty() ? DASH.toString() : r.singers.join(u", ")),
            key_value(u"year"_s, year_text(r.year)),
            key_value(u"score"_s, one_decimal(r.match_score))};
        if (full)
            parts << key_value(u"margin"_s, one_decimal(r.margin));
        html += line(parts);
    }
    // The <b> in this remark is real markup, so it goes through span(), which does not escape;
    // key_value() would print the tag as text.
    if (full && trace.cumparsita_relabel)
        html += u"<div>"_s %
                span(ACCENT, u"↳ relabelled to <b>cumparsita</b> (La Cumparsita closing rule)"_s) %
                u"</div>"_s;
    return html;
}

QString typed_fields_section(const metadata::ResolutionTrace& trace)
{
    if (trace.typed_fields.empty())
        return {};
    std::vector<const metadata::FieldCandidate*> ordered;
    ordered.reserve(trace.typed_fields.size());
    for (const auto& c : trace.typed_fields)
        ordered.push_back(&c);
    // Pointers are sorted, not the fields themselves, so the trace stays as it is. The sort is
    // stable: fields of one source keep the order they have in the trace.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->source < b->source; });
    std::vector<QStringList> rows;
    for (const auto* c : ordered)
        rows.push_back({esc(c->source), esc(metadata::field_type_name(c->type)), esc(c->value),
                        fixed(c->confidence, 0)});
    return heading(u"Sources → typed fields"_s) %
           table({u"source"_s, u"field"_s, u"value"_s, u"conf"_s}, rows);
}

QString fused_query_section(const metadata::ResolutionTrace& trace)
{
    std::vector<QStringList> rows;
    for (const auto& [type, values] : trace.fused_query.fields)
        for (const metadata::FieldValue& v : values)
            rows.push_back({esc(metadata::field_type_name(type)), esc(v.value),
                            fixed(v.reliability, 2), esc(v.sources.join(u", "))});
    // Judged by the rows, since a field type with an empty list of values adds none and would
    // otherwise leave a table with headers only.
    if (rows.empty())
        return {};
    return heading(u"Fused query"_s) %
           table({u"field"_s, u"value"_s, u"reliability"_s, u"sources"_s}, rows);
}

QString retrieval_section(const metadata::ResolutionTrace& trace)
{
    if (trace.retrieval.empty())
        return {};
    QString title = u"Retrieval pool"_s;
    if (trace.high_conf)
        title += u' ' % span(GOOD, u"(high-confidence snap)"_s);
    std::vector<QStringList> rows;
    // Rows keep the order of the trace; nothing is sorted here.
    for (const auto& [candidate, score] : trace.retrieval)
        rows.push_back({esc(candidate), fixed(score, 0)});
    return heading(title) % table({u"candidate title (norm)"_s, u"snap"_s}, rows);
}

// The first breakdown entry with this name supplies the cell. A term the candidate lacks shows as
// a dim dot, which sets it apart from a term that scored 0.
QString term_cell(const metadata::ScoredCandidate& s, QStringView term)
{
    for (const auto& [name, value] : s.breakdown)
        if (name == term) {
            // The sign is tested on the rounded text: -0.4 becomes "0" and stays uncoloured, while
            // -3.2 becomes "-3" and takes the BAD colour.
            const QString text = fixed(value, 0);
            return text.startsWith(u'-') ? span(BAD, text) : text;
        }
    return span(DIM, u"·"_s);
}

QString scored_section(const metadata::ResolutionTrace& trace)
{
    if (trace.scored.empty())
        return {};
    // Takes the leading candidates as they come, so the ranks below mean something only if the
    // trace lists the best first. 30 candidates give 12 rows, 5 give 5.
    const auto shown = std::min<qsizetype>(qsizetype(trace.scored.size()), SCORED_ROWS);
    const auto first = trace.scored.begin();
    const auto last = first + shown;

    // Only terms some shown row has; the column order is fixed, not the order of computation.
    std::vector<QStringView> terms;
    // A term that first turns up in the 13th candidate therefore gets no column, and a breakdown
    // name outside TERM_COLUMNS is not shown either.
    for (QStringView term : TERM_COLUMNS) {
        const bool present = std::any_of(first, last, [term](const metadata::ScoredCandidate& s) {
            return std::any_of(s.breakdown.begin(), s.breakdown.end(),
                               [term](const auto& entry) { return entry.first == term; });
        });
        if (present)
            terms.push_back(term);
    }

    // Headers and rows are filled in the same order: four fixed columns, the terms, then total and
    // completeness. A column added here needs its cell at the same place in the row loop, or the
    // values slide under the wrong heading.
    QStringList headers{u"#"_s, u"title"_s, u"orchestra"_s, u"year"_s};
    for (QStringView term : terms)
        headers << term.toString();
    headers << u"TOTAL"_s << u"cmplt"_s;

    std::vector<QStringList> rows;
    int rank = 0;
    for (auto it = first; it != last; ++it) {
        QStringList row{QString::number(++rank), esc(it->title), esc(it->orchestra),
                        year_text(it->year)};
        for (QStringView term : terms)
            row << term_cell(*it, term);
        // `%` binds tighter than `<<`, so the bold total is put together as one cell before it is
        // appended.
        row << u"<b>"_s % one_decimal(it->total) % u"</b>"_s << QString::number(it->completeness);
        rows.push_back(row);
    }
    // The last argument highlights the first row, the candidate ranked 1.
    return heading(u"Scored candidates (top 12)"_s) % table(headers, rows, true);
}

QString decision_section(const metadata::ResolutionTrace& trace)
{
    // Joined by hand and not with line(), because the required margin follows the actual one after
    // a plain space. All figures are rounded to one decimal: 4.96 against a required 5.04 reads
    // "5.0 (need ≥ 5.0)".
    const QString margin = key_value(u"threshold"_s, one_decimal(trace.threshold)) % SEPARATOR %
                           key_value(u"margin"_s, one_decimal(trace.margin_actual)) % u' ' %
                           span(DIM, u"(need ≥ "_s % one_decimal(trace.margin_req) % u')');
    // corroboration_found is consulted only when corroboration was needed; otherwise the dash
    // stands in for a verdict.
    const QString corroboration =
        !trace.corroboration_needed
            ? key_value(u"corroboration"_s, DASH.toString())
            : (trace.corroboration_found ? key_value(u"corroboration"_s, u"found"_s, GOOD)
                                         : key_value(u"corroboration"_s, u"missing"_s, BAD));
    // The verdict is read from the trace, not worked out again from the rounded figures above.
    const QString outcome = trace.accepted ? key_value(u"outcome"_s, u"ACCEPT"_s, GOOD)
                                           : key_value(u"outcome"_s, u"REJECT → cortina"_s, BAD);
    return heading(u"Decision"_s) % u"<div>"_s % margin % u"</div>"_s %
           line({corroboration, outcome});
}

// Any one of the three is enough. The check matters most for decision_section, which prints an
// outcome for whatever trace it is given, even one where nothing was scored.
bool ran_general_engine(const metadata::ResolutionTrace& trace)
{
    return !trace.typed_fields.empty() || !trace.fused_query.empty() || !trace.scored.empty();
}

// Returns plain text, which may hold characters special to HTML; callers escape it.
QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QString render_trace(const metadata::ResolutionTrace* trace)
{
    if (!trace)
        return document(u"<div>"_s %
                        span(DIM, u"No lookup yet. Play a track, or use the Probe tab."_s) %
                        u"</div>"_s);
    QString body = input_section(*trace, true) % result_section(*trace, true);
    // The engine's sections appear together or not at all, though each of the first four can still
    // come out empty on its own.
    if (ran_general_engine(*trace))
        body += typed_fields_section(*trace) % fused_query_section(*trace) %
                retrieval_section(*trace) % scored_section(*trace) % decision_section(*trace);
    return document(body);
}

QString render_feedback_header(const metadata::ResolutionTrace* trace)
{
    if (!trace)
        return document(u"<div>"_s % span(DIM, u"No lookup yet. Play a track."_s) % u"</div>"_s);
    QString body = input_section(*trace, false) % result_section(*trace, false);
    // Only the heading is written; the candidates are not rendered here. Its number is a literal,
    // independent of SCORED_ROWS.
    if (!trace->scored.empty())
        body += heading(u"Scored candidates (top 10 — click to select)"_s);
    return document(body);
}

// Every heading is written whatever `info` lacks: a missing part gets a dim line under its
// heading, and a failed read of the learned recordings or the overlay becomes an error line there,
// so one broken source does not cost the rest of the page.
QString render_status(const StatusInfo& info)
{
    QString body;

    body += heading(u"Database"_s) % line({key_value(u"path"_s, info.db_path, MUTED)}) %
            line({key_value(u"records loaded"_s, QString::number(info.record_count))});
    if (!info.genre_counts.empty()) {
        // Sorted on a copy because `info` is const. Genres with equal counts keep the order they
        // came in: counts 5, 9, 5 become 9, 5, 5 with the earlier 5 still ahead.
        auto counts = info.genre_counts;
        std::stable_sort(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<QStringList> rows;
        for (const auto& [genre, count] : counts)
            rows.push_back(
                {genre.isEmpty() ? DASH.toString() : esc(genre), QString::number(count)});
        body += table({u"genre"_s, u"count"_s}, rows);
    }

    body += heading(u"Learned recordings"_s);
    if (info.learned) {
        body += line({key_value(u"path"_s, info.learned->path(), MUTED)});
        try {
            // The line is built before it is appended, so if count() throws, the body holds no
            // half-written row and the handler adds the error in its place.
            body += line({key_value(u"records"_s, QString::number(info.learned->count()))});
        } catch (const std::exception& e) {
            body += line({span(BAD, esc(u"read failed: "_s % error_text(e)))});
        }
    } else {
        body += line({span(DIM, u"not initialised"_s)});
    }

    body += heading(u"Listeners"_s);
    std::vector<QStringList> listener_rows;
    for (const auto& [name, listener] : info.listeners) {
        // The active listener is found by name. The star is appended after escaping, and the label
        // goes into the table as finished HTML.
        const QString label = name == info.active ? esc(name) % u" ★"_s : esc(name);
        // An entry may have a null listener; it is listed as stopped.
        const bool running = listener && listener->is_running();
        listener_rows.push_back({label, flag(running ? u"running"_s : u"stopped"_s, running)});
    }
    // Without listeners a row of dashes keeps the table from being headers alone.
    if (listener_rows.empty())
        listener_rows.push_back({DASH.toString(), DASH.toString()});
    body += table({u"listener"_s, u"state"_s}, listener_rows);

    body += heading(u"Matching config"_s);
    if (info.config) {
        const Config& c = *info.config;
        // The two switches are put together from span() and flag() where key_value() would do for
        // plain values, so that True and False get the good and bad colours.
        body +=
            line({key_value(u"min score / threshold"_s, QString::number(c.resolver.min_score))}) %
            line({span(DIM, u"La Cumparsita as closing:"_s) % u' ' %
                  flag(boolean(c.traditional.cumparsita_as_closing),
                       c.traditional.cumparsita_as_closing)}) %
            line({span(DIM, u"learning enabled:"_s) % u' ' %
                  flag(boolean(c.learning.enabled), c.learning.enabled)});
    } else {
        body += line({span(DIM, DASH.toString())});
    }

    body += heading(u"Learning overlay"_s);
    if (info.userdata) {
        // All three sizes are read before anything is appended, so a throw from the last one
        // leaves just the failure line, without some of the counts above it.
        try {
            const auto aliases = info.userdata->aliases().size();
            const auto records = info.userdata->records().size();
            const auto memos = info.userdata->exception_table().size();
            body += line({key_value(u"aliases"_s, QString::number(aliases)),
                          key_value(u"learned records"_s, QString::number(records)),
                          key_value(u"exception memos"_s, QString::number(memos))});
        } catch (const std::exception& e) {
            body += line({span(BAD, esc(u"overlay read failed: "_s % error_text(e)))});
        }
    } else {
        body += line({span(DIM, u"disabled"_s)});
    }

    body += heading(u"Tanda"_s);
    // TandaTracker resets the count on a cortina, so 0 is a normal value here until the next
    // track.
    if (info.tanda)
        body += line({key_value(u"current genre"_s, info.tanda->current_genre()),
                      key_value(u"song #"_s, QString::number(info.tanda->song_count))});
    else
        body += line({span(DIM, DASH.toString())});

    body += heading(u"Build"_s) % line({key_value(u"version"_s, info.version, MUTED),
                                        key_value(u"build"_s, info.build, MUTED)});
    return document(body);
}

} // namespace soravel

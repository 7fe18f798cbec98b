/*
 * Shows the text of the display: a five-line block for the current recording, a cortina or a
 * welcome, and a separate single line for the DJ's name. Bus signals or direct calls supply the
 * content, which is cleaned, formatted and put into labels. Each change of text or pane size then
 * leads to a refit, which searches for the largest font that fits the height and shrinks it until
 * the text fits the width. The five-line block shares one scale, so its lines keep their
 * proportions until the minimum size takes hold.
 */
#include "soravel/gui/display/views/track_view.h"

#include "metadata/normalize.h"
#include "metadata/numeric.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/fonts.h"
#include "soravel/gui/shown_text.h"
#include "soravel/i18n.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace soravel::gui {

namespace {

constexpr int ZOOM_MIN = 10;
constexpr int ZOOM_MAX = 150;
constexpr double SCALE_LO = 0.1;
constexpr double SCALE_HI = 20.0;
// Twenty halvings narrow the range from 0.1 to 20 down to about 0.00002, far finer than a whole
// point size can show.
constexpr int BISECTION_STEPS = 20;

const QString ACCENT = QStringLiteral("#00BFFF");
const QString IDLE_SEPARATOR = QStringLiteral("  \u00B7  ");

// A size landing exactly on .5 gives the same point size on every machine.
using metadata::round_half_even_int;

// The reference size and style of each line, in the order of TrackView::labels().
struct LineStyle {
    int reference_pt;
    bool italic;
    const char* colour;
};

// The constructor and refit() pair these entries with the labels by index, so a change of order
// here must be made in both the constructor and labels().
constexpr std::array<LineStyle, 5> LINE_STYLES = {{
    {TrackView::TITLE_PT, false, "#FFD700"},
    {TrackView::ORCHESTRA_PT, true, "#F4A832"},
    {TrackView::GENRE_PT, true, "#00BFFF"},
    {TrackView::SINGERS_PT, true, "#F4A832"},
    {TrackView::YEAR_PT, false, "#00BFFF"},
}};

// The floor applies after rounding: at scale 0.1 the title's 46 points become 4.6, then 5, and are
// raised to 8. Below that point a smaller scale no longer makes the line smaller.
int line_pt(const LineStyle& style, double scale)
{
    return std::max(TrackView::MIN_PT, round_half_even_int(style.reference_pt * scale));
}

// The width a line takes on screen in one row: its advance, widened by the ink of a glyph that
// leans out past it (an italic's last letter) or starts before it. A label wraps or clips at the
// first pixel beyond its width, so this is the measure the fit must respect.
int shown_width(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.boundingRect(text);
    // With an advance of 100 and ink from -2 to 103.4, the span is 105.4 and the result 106.
    const qreal right = std::max(metrics.horizontalAdvance(text), ink.right());
    const qreal left = std::min<qreal>(0.0, ink.left());
    return static_cast<int>(std::ceil(right - left));
}

// Adds up one row for each of the five lines, empty ones included, so the height fit does not
// depend on which texts are present. Margins and spacing are left to the caller.
int block_height(double scale)
{
    int height = 0;
    for (const LineStyle& style : LINE_STYLES)
        height += QFontMetrics(display_font(line_pt(style, scale), style.italic)).height();
    return height;
}

// The argument goes into the markup as it is, so the caller must have escaped it already.
QString highlighted(const QString& escaped)
{
    return QStringLiteral("<span style=\"color:") + ACCENT + QStringLiteral("\">") + escaped +
           QStringLiteral("</span>");
}

// A translated welcome template in rich text: the template's own characters are escaped too, so a
// translation with an ampersand still reads as written.
QString welcome(const char* key, const QStringList& names)
{
    QStringList values;
    for (const QString& name : names)
        values << highlighted(shown_text(name).toHtmlEscaped());
    return fill(soravel::tr(QString::fromUtf8(key)).toHtmlEscaped(), values);
}

// The rules run in list order, each on the result of the one before: "a" to "b" followed by "b" to
// "c" turns "a" into "c". An empty search text is skipped because QString would insert the
// replacement around every character.
QString apply_rules(QString text, const QList<TextRule>& rules)
{
    for (const TextRule& rule : rules) {
        if (rule.enabled && !rule.find.isEmpty())
            text.replace(rule.find, rule.replace, Qt::CaseSensitive);
    }
    return text;
}

QLabel* make_line(QWidget* parent, const LineStyle& style)
{
    auto* label = new QLabel(parent);
    // A line still too wide at the minimum size can wrap between words.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Only colours belong in this style sheet. A font set there would take precedence over the
    // setFont() calls that do the sizing.
    label->setStyleSheet(QStringLiteral("color: ") + QString::fromLatin1(style.colour) +
                         QStringLiteral("; background: transparent;"));
    label->setFont(display_font(style.reference_pt, style.italic));
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TrackView::TrackView(AppBus& bus, QWidget* parent) : QWidget(parent)
{
    m_title = make_line(this, LINE_STYLES[0]);
    m_orchestra = make_line(this, LINE_STYLES[1]);
    m_genre = make_line(this, LINE_STYLES[2]);
    m_singers = make_line(this, LINE_STYLES[3]);
    m_year = make_line(this, LINE_STYLES[4]);

    auto* layout = new QVBoxLayout(this);
    // The canvas gives the pane its rectangle; the labels' current fonts must never push back.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Tied to refit(): the side margins make up the 80 it takes off the width, and the top and
    // bottom margins 60 of the 100 it takes off the height, the other 40 being left for spacing.
    // Change them together.
    layout->setContentsMargins(40, 30, 40, 30);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(m_title);
    layout->addWidget(m_orchestra);
    layout->addStretch(1);
    layout->addWidget(m_genre);
    layout->addStretch(1);
    layout->addWidget(m_singers);
    layout->addWidget(m_year);
    layout->addStretch(1);

    connect(&bus, &AppBus::track_resolved, this, &TrackView::update_track);
    connect(&bus, &AppBus::cortina_detected, this, &TrackView::show_cortina);
}

QList<QLabel*> TrackView::labels() const
{
    return {m_title, m_orchestra, m_genre, m_singers, m_year};
}

// Every content change ends here and sets all five lines, so a text left empty by the caller
// clears what was shown before. Formats are set before texts, so that new text is not read in the
// format of the previous content. The refit comes last because it measures both.
void TrackView::show_lines(const Lines& lines, Qt::TextFormat title_format,
                           Qt::TextFormat rest_format)
{
    m_title->setTextFormat(title_format);
    m_orchestra->setTextFormat(title_format);
    m_genre->setTextFormat(rest_format);
    m_singers->setTextFormat(rest_format);
    m_year->setTextFormat(rest_format);
    m_title->setText(lines.title);
    m_orchestra->setText(lines.orchestra);
    m_genre->setText(lines.genre);
    m_singers->setText(lines.singers);
    m_year->setText(lines.year);
    refit();
}

// Without a config no text rules apply. The rules touch only the title and the orchestra, and run
// before the particles are lowercased, so they must match the spelling in the track.
void TrackView::update_track(const ResolvedTrack& track)
{
    const QList<TextRule> rules = m_config ? m_config->transform.rules : QList<TextRule>{};
    Lines lines;
    lines.title = shown_text(apply_rules(track.title, rules));
    lines.orchestra =
        shown_text(metadata::lowercase_particles(apply_rules(track.orchestra, rules)));
    // A non-empty sub-genre takes the place of the genre.
    lines.genre =
        shown_text(track.sub_genre && !track.sub_genre->isEmpty() ? *track.sub_genre : track.genre);
    lines.singers = shown_text(track.singers.join(QStringLiteral(",  ")));
    // The date has priority. The plain year is used only when the date yields no text, and a year
    // of 0 counts as unknown.
    lines.year = format_date(track.date.value_or(QString()));
    if (lines.year.isEmpty() && track.year && *track.year != 0)
        lines.year = QString::number(*track.year);
    // Everything here comes from tags and databases: never let it be read as markup.
    show_lines(lines, Qt::PlainText, Qt::PlainText);
}

// The text rules are not applied here, and singers and year stay empty, which clears those of the
// previous recording.
void TrackView::show_cortina(const ResolvedTrack& track)
{
    Lines lines;
    lines.title = shown_text(track.title);
    lines.orchestra = shown_text(metadata::lowercase_particles(track.orchestra));
    lines.genre = soravel::tr(QStringLiteral("Cortina"));
    show_lines(lines, Qt::PlainText, Qt::PlainText);
}

// The second line needs a DJ name; a milonga name alone leaves it empty. With the venue "Salon"
// and only the DJ "Ana", the untranslated lines read "Welcome at Salon" and "DJ tonight: Ana".
void TrackView::set_welcome_content(const QString& venue, const QString& milonga_name,
                                    const QString& dj_name, bool show_credits)
{
    Lines lines;
    lines.title = venue.isEmpty() ? welcome(SORAVEL_TR_NOOP("Welcome to our milonga"), {})
                                  : welcome(SORAVEL_TR_NOOP("Welcome at {0}"), {venue});
    if (!milonga_name.isEmpty() && !dj_name.isEmpty())
        lines.orchestra = welcome(SORAVEL_TR_NOOP("Tonight for the {0} we welcome {1}"), {milonga_name, dj_name});
    else if (!dj_name.isEmpty())
        lines.orchestra = welcome(SORAVEL_TR_NOOP("DJ tonight: {0}"), {dj_name});
    if (show_credits)
        lines.singers = credit_line();
    show_lines(lines, Qt::RichText, Qt::AutoText);
}

// The first line that is not blank becomes the highlighted title, and the rest are joined into the
// second line. A text of "Hola", a blank line, "Salon" and "Tango" shows "Hola" above "Salon ·
// Tango".
void TrackView::set_welcome_text(const QString& text, bool show_credits)
{
    // The two-character ending comes first in the pattern, so it counts as one break and not two.
    static const QRegularExpression line_break(QStringLiteral("\\r\\n|\\r|\\n"));
    QStringList kept;
    qsizetype shown = 0;
    for (const QString& line : text.split(line_break)) {
        const QString stripped = shown_text(line).trimmed();
        if (stripped.isEmpty())
            continue;
        kept << stripped;
        // However many lines come in, only so much text is laid out.
        shown += stripped.size();
        if (shown >= MAX_SHOWN_TEXT)
            break;
    }
    Lines lines;
    if (!kept.isEmpty()) {
        // takeFirst() also removes the title from the list, so this must run before the join
        // below.
        lines.title = highlighted(kept.takeFirst().toHtmlEscaped());
        lines.orchestra = kept.join(IDLE_SEPARATOR).toHtmlEscaped();
    }
    if (show_credits)
        lines.singers = credit_line();
    show_lines(lines, Qt::RichText, Qt::AutoText);
}

// Signals are not repeated for late receivers, so this brings a view up to date with the last
// track the bus holds. It takes the same two paths as the signals; without a track the view stays
// as it is.
void TrackView::prime(const AppBus& bus)
{
    const auto& last = bus.last_track();
    if (!last)
        return;
    if (bus.last_track_is_cortina())
        show_cortina(*last);
    else
        update_track(*last);
}

// Keeps the pointer without taking ownership, so the config must outlive its use here. Nothing is
// redrawn: the rules are read at the next update_track().
void TrackView::set_config(const Config* config)
{
    m_config = config;
}

void TrackView::set_zoom(int pct)
{
    m_zoom = std::clamp(pct, ZOOM_MIN, ZOOM_MAX);
    refit();
}

// Works in two passes: a bisection finds the scale at which the five rows fit the height, then
// each line that is too wide lowers that common scale. The scale never grows in the second pass,
// so lines already checked still fit. Fonts are set only at the end.
void TrackView::refit()
{
    const int w = width();
    const int h = height();
    // A pane without an area cannot be fitted; the next resize brings another call.
    if (w <= 0 || h <= 0)
        return;
    const int available_w = std::max(1, w - 80);
    const int available_h = std::max(1, h - 100);

    // lo moves up to scales whose block is lower than the available height, hi down to those that
    // are not. If even the smallest scale is too tall, lo stays at its start and the minimum point
    // size decides.
    double lo = SCALE_LO;
    double hi = SCALE_HI;
    for (int i = 0; i < BISECTION_STEPS; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (block_height(mid) < available_h)
            lo = mid;
        else
            hi = mid;
    }
    // Zoom is applied before the width pass, so an enlarged block is still narrowed to the pane's
    // width.
    double scale = lo * m_zoom / 100.0;

    // Measured as shown: rich lines without their tags (entities as written), plain lines whole.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    const QList<QLabel*> lines = labels();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QLabel* label = lines.at(i);
        // An empty line counts in the height but puts no limit on the width.
        if (label->text().isEmpty())
            continue;
        const LineStyle& style = LINE_STYLES[static_cast<std::size_t>(i)];
        QString shown = label->text();
        if (label->textFormat() != Qt::PlainText)
            shown.remove(tag);
        // With 1200 pixels available, a title measuring 1500 at scale 2.0 brings the scale to 1.6,
        // or 74 points after rounding. If 74 is still too wide, the scale becomes 73/46, which
        // gives exactly 73 points, and so on down to the minimum.
        const int advance = shown_width(display_font(line_pt(style, scale), style.italic), shown);
        if (advance > available_w)
            scale = scale * available_w / advance;
        // Point sizes are whole and rounded, so the proportional scale can still land a point too
        // large: step down until the line really fits (smaller lines above stay fitting).
        for (int pt = line_pt(style, scale);
             pt > TrackView::MIN_PT &&
             shown_width(display_font(pt, style.italic), shown) > available_w;
             pt = line_pt(style, scale))
            scale = (pt - 1.0) / style.reference_pt;
    }

    // Runs after all lines are measured, because a later line may have lowered the scale for the
    // earlier ones.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LineStyle& style = LINE_STYLES[static_cast<std::size_t>(i)];
        lines.at(i)->setFont(display_font(line_pt(style, scale), style.italic));
    }
}

void TrackView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refit();
}

// ---------------------------------------------------------------------------------------------

DjNameView::DjNameView(AppBus& bus, QWidget* parent) : QWidget(parent)
{
    // A plain QWidget paints its style-sheet background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background-color: #000000;"));

    m_label = new QLabel(this);
    // The name stays on one row, since refit() sizes it by a single row's height and width.
    m_label->setWordWrap(false);
    m_label->setAlignment(Qt::AlignCenter);
    // The name is typed by the DJ: "<b>" in it is part of the name, not markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The parent's style sheet has no selector and so reaches this label too; the transparent
    // background overrides it.
    m_label->setStyleSheet(QStringLiteral("color: #F4A832; background: transparent;"));
    m_label->setFont(display_font(TrackView::MIN_PT, false, true));

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // refit() subtracts these margins as 40 from the width and 16 from the height, so the numbers
    // must change together.
    layout->setContentsMargins(20, 8, 20, 8);
    layout->addWidget(m_label);

    connect(&bus, &AppBus::dj_name_changed, this, &DjNameView::set_name);
}

void DjNameView::set_name(const QString& name)
{
    m_label->setText(shown_text(name));
    refit();
}

// The same search as for the text block, but for one line and without zoom. The scale is
// multiplied by 10, so the range from 0.1 to 20 covers 1 to 200 points, with the minimum size as
// the floor.
void DjNameView::refit()
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;
    const int available_h = std::max(1, h - 16);
    const int available_w = std::max(1, w - 40);

    double lo = SCALE_LO;
    double hi = SCALE_HI;
    for (int i = 0; i < BISECTION_STEPS; ++i) {
        const double mid = (lo + hi) / 2.0;
        const int pt = std::max(TrackView::MIN_PT, round_half_even_int(mid * 10.0));
        if (QFontMetrics(display_font(pt, false, true)).height() < available_h)
            lo = mid;
        else
            hi = mid;
    }
    int pt = std::max(TrackView::MIN_PT, round_half_even_int(lo * 10.0));

    const QString text = m_label->text();
    // An empty name keeps the size found from the height alone.
    if (!text.isEmpty()) {
        const int advance = shown_width(display_font(pt, false, true), text);
        if (advance > available_w)
            pt = std::max(TrackView::MIN_PT,
                          round_half_even_int(static_cast<double>(pt) * available_w / advance));
        // Rounding and uneven glyph widths can leave the proportional size slightly too wide. For
        // example, 60 points at 900 pixels in a 600 pixel space becomes 40, and this loop takes
        // off single points if 40 still does not fit.
        while (pt > TrackView::MIN_PT &&
               shown_width(display_font(pt, false, true), text) > available_w)
            --pt;
    }
    m_label->setFont(display_font(pt, false, true));
}

void DjNameView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refit();
}

} // namespace soravel::gui

#include "soravel/gui/milongas/column_filters.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace soravel::gui {

namespace {

const QColor HEADER_TEXT{0xb3, 0xa8, 0x96};
constexpr int LABEL_PADDING = 8;
// How close to a column's edge a double click counts as aimed at the boundary, not the cell.
constexpr int BOUNDARY_MARGIN = 4;

const QString REGEX_MODE = QStringLiteral("regex");

// Every compiled filter carries the backtracking bound, whatever mode produced it: a glob with
// many stars backtracks too.
QRegularExpression bounded(const QString& expression)
{
    return QRegularExpression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(REGEX_MATCH_LIMIT) +
                                  expression,
                              QRegularExpression::CaseInsensitiveOption);
}

QRegularExpression literal(const QString& text)
{
    return bounded(QRegularExpression::escape(text));
}

// Index of the "]" closing the set opened at `open`, or -1 when the "[" is a plain character. As
// in the shell, a "]" right after "[" or "[!" belongs to the set.
qsizetype set_end(const QString& glob, qsizetype open)
{
    qsizetype i = open + 1;
    if (i < glob.size() && glob.at(i) == u'!')
        ++i;
    if (i < glob.size() && glob.at(i) == u']')
        ++i;
    while (i < glob.size() && glob.at(i) != u']')
        ++i;
    return i < glob.size() ? i : -1;
}

bool has_wildcards(const QString& glob)
{
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (c == u'*' || c == u'?' || (c == u'[' && set_end(glob, i) >= 0))
            return true;
    }
    return false;
}

// The whole-cell expression of a shell glob. Written out rather than taken from Qt's wildcard
// conversion, whose "*" stops at "/" and would miss names such as "AC/DC".
QString glob_expression(const QString& glob)
{
    QString expression;
    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (c == u'*') {
            expression += QStringLiteral(".*");
        } else if (c == u'?') {
            expression += u'.';
        } else if (c == u'[' && set_end(glob, i) >= 0) {
            const qsizetype end = set_end(glob, i);
            qsizetype j = i + 1;
            expression += u'[';
            if (glob.at(j) == u'!') {
                expression += u'^';
                ++j;
            }
            for (; j < end; ++j) {
                const QChar member = glob.at(j);
                // "-" keeps its range meaning; the rest are escaped so that nothing typed can
                // open a class of PCRE's own ("[:alpha:]") or end the set early.
                if (member == u'\\' || member == u'[' || member == u']' || member == u'^')
                    expression += u'\\';
                expression += member;
            }
            expression += u']';
            i = end;
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    return QStringLiteral("\\A(?:") + expression + QStringLiteral(")\\z");
}

} // namespace

QRegularExpression compile_pattern(const QString& text, const QString& mode)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QRegularExpression();

    if (mode == REGEX_MODE) {
        if (trimmed.size() > MAX_REGEX_PATTERN_LENGTH)
            return literal(trimmed);
        QRegularExpression expression = bounded(trimmed);
        return expression.isValid() ? expression : literal(trimmed);
    }

    if (!has_wildcards(trimmed))
        return literal(trimmed);
    QRegularExpression expression = bounded(glob_expression(trimmed));
    // An inverted range such as "[z-a]" is the one way a glob can fail to compile.
    return expression.isValid() ? expression : literal(trimmed);
}

bool matches_pattern(const QString& text, const QRegularExpression& pattern)
{
    if (pattern.pattern().isEmpty())
        return true;
    return pattern.match(text.left(MAX_MATCHED_TEXT_LENGTH)).hasMatch();
}

bool matches_patterns(const std::function<QString(int column)>& text_of,
                      const ColumnPatterns& patterns)
{
    for (auto it = patterns.cbegin(); it != patterns.cend(); ++it) {
        if (!matches_pattern(text_of(it.key()), it.value()))
            return false;
    }
    return true;
}

bool matches_patterns(const QStringList& texts, const ColumnPatterns& patterns)
{
    return matches_patterns([&texts](int column) { return texts.value(column); }, patterns);
}

FilterableHeaderView::FilterableHeaderView(Qt::Orientation orientation,
                                           std::optional<QSet<int>> filterable_columns,
                                           std::function<QString()> pattern_mode, QWidget* parent)
    : QHeaderView(orientation, parent), m_filterable(std::move(filterable_columns)),
      m_pattern_mode(std::move(pattern_mode))
{
    // Typing a regex that is costly over every row must not run once per keystroke: the view
    // hears about the live text once the DJ pauses.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(FILTER_DEBOUNCE_MS);
    connect(&m_debounce, &QTimer::timeout, this, &FilterableHeaderView::report_filters);
    connect(this, &QHeaderView::sectionResized, this, &FilterableHeaderView::place_editor);
    connect(this, &QHeaderView::sectionMoved, this, &FilterableHeaderView::place_editor);
    connect(this, &QHeaderView::geometriesChanged, this, &FilterableHeaderView::place_editor);
}

bool FilterableHeaderView::is_filterable(int column) const
{
    if (column < 0 || column >= count())
        return false;
    return !m_filterable || m_filterable->contains(column);
}

QString FilterableHeaderView::mode() const
{
    return m_pattern_mode ? m_pattern_mode() : DEFAULT_PATTERN_MODE;
}

ColumnPatterns FilterableHeaderView::filters() const
{
    QMap<int, QString> texts = m_committed;
    if (m_editor) {
        const QString live = m_editor->text().trimmed();
        if (live.isEmpty())
            texts.remove(m_editing_column);
        else
            texts.insert(m_editing_column, live);
    }
    const QString current_mode = mode();
    ColumnPatterns patterns;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        patterns.insert(it.key(), compile_pattern(it.value(), current_mode));
    return patterns;
}

QString FilterableHeaderView::own_title(int column) const
{
    if (!model())
        return {};
    return model()->headerData(column, orientation(), Qt::DisplayRole).toString();
}

QString FilterableHeaderView::label(int column) const
{
    const auto it = m_committed.constFind(column);
    return it != m_committed.cend() ? *it : own_title(column);
}

QString FilterableHeaderView::tool_tip(int column) const
{
    const auto it = m_committed.constFind(column);
    if (it == m_committed.cend())
        return {};
    return own_title(column) + QStringLiteral(u" \u2014 ") + *it;
}

bool FilterableHeaderView::start_editing(int column)
{
    if (!is_filterable(column))
        return false;
    close_editor(false);

    auto* line = new QLineEdit(viewport());
    line->setFrame(false);
    line->setText(m_committed.value(column));
    line->setPlaceholderText(own_title(column));
    line->selectAll();
    line->installEventFilter(this);
    connect(line, &QLineEdit::textChanged, &m_debounce, qOverload<>(&QTimer::start));
    connect(line, &QLineEdit::returnPressed, this, &FilterableHeaderView::commit_editing);
    m_editor = line;
    m_editing_column = column;
    place_editor();
    line->show();
    line->setFocus(Qt::OtherFocusReason);
    viewport()->update();
    return true;
}

void FilterableHeaderView::commit_editing()
{
    close_editor(true);
}

void FilterableHeaderView::cancel_editing()
{
    close_editor(false);
}

void FilterableHeaderView::close_editor(bool commit)
{
    if (!m_editor)
        return;
    // Detach first: hiding the editor takes its focus away, which must not commit a second time.
    QLineEdit* line = m_editor;
    const int column = m_editing_column;
    m_editor = nullptr;
    m_editing_column = -1;
    line->removeEventFilter(this);
    disconnect(line, nullptr, this, nullptr);
    disconnect(line, nullptr, &m_debounce, nullptr);

    if (commit) {
        const QString text = line->text().trimmed();
        if (text.isEmpty())
            m_committed.remove(column);
        else
            m_committed.insert(column, text);
    }
    line->hide();
    line->deleteLater();
    m_debounce.stop();
    report_filters();
    viewport()->update();
}

void FilterableHeaderView::set_filter(int column, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        m_committed.remove(column);
    else
        m_committed.insert(column, trimmed);
    report_filters();
    viewport()->update();
}

void FilterableHeaderView::clear_filters()
{
    m_committed.clear();
    if (m_editor) {
        close_editor(false);
        return;
    }
    report_filters();
    viewport()->update();
}

void FilterableHeaderView::report_filters()
{
    Q_EMIT filters_changed(filters());
}

void FilterableHeaderView::place_editor()
{
    if (!m_editor)
        return;
    const int position = sectionViewportPosition(m_editing_column);
    const int size = sectionSize(m_editing_column);
    if (orientation() == Qt::Horizontal)
        m_editor->setGeometry(position, 0, size, viewport()->height());
    else
        m_editor->setGeometry(0, position, viewport()->width(), size);
}

bool FilterableHeaderView::near_section_boundary(const QPoint& pos) const
{
    const int along = orientation() == Qt::Horizontal ? pos.x() : pos.y();
    const int section = logicalIndexAt(pos);
    if (section < 0)
        return false;
    const int start = sectionViewportPosition(section);
    const int end = start + sectionSize(section);
    // The start of any but the first visible section is the end of the one before it.
    return end - along <= BOUNDARY_MARGIN ||
           (along - start < BOUNDARY_MARGIN && visualIndex(section) > 0);
}

void FilterableHeaderView::paintSection(QPainter* painter, const QRect& rect,
                                        int logical_index) const
{
    // Painted whole here: the shared table style sets one text colour for every header cell,
    // which would hide the colour of a filtered column.
    if (m_editor && logical_index == m_editing_column)
        return;
    painter->save();
    painter->fillRect(rect, HEADER_BACKGROUND);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), HEADER_LINE);
    const QRect text_rect = rect.adjusted(LABEL_PADDING, 0, -LABEL_PADDING, 0);
    const bool filtered = m_committed.contains(logical_index);
    painter->setFont(font());
    painter->setPen(filtered ? FILTER_COLOR : HEADER_TEXT);
    const QString text =
        fontMetrics().elidedText(label(logical_index), Qt::ElideRight, text_rect.width());
    painter->drawText(text_rect, int(defaultAlignment()), text);
    painter->restore();
}

void FilterableHeaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A boundary keeps Qt's own meaning (the view fits the column to its content).
    if (!near_section_boundary(pos) && start_editing(logicalIndexAt(pos))) {
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

bool FilterableHeaderView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = tool_tip(logicalIndexAt(help->pos()));
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    // Scrolling the view moves the sections under the editor without any signal; every repaint
    // puts it back over its cell.
    if (event->type() == QEvent::Paint)
        place_editor();
    return QHeaderView::viewportEvent(event);
}

bool FilterableHeaderView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_editor && watched == m_editor) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel_editing();
            return true;
        }
        // A context menu of the editor takes the focus for a moment; that is not leaving it.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            commit_editing();
            return false;
        }
    }
    return QHeaderView::eventFilter(watched, event);
}

void FilterableHeaderView::resizeEvent(QResizeEvent* event)
{
    QHeaderView::resizeEvent(event);
    place_editor();
}

} // namespace soravel::gui

#pragma once

#include <QColor>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

namespace soravel::gui {

// How typed filter text is read unless the settings say "regex".
inline const QString DEFAULT_PATTERN_MODE = QStringLiteral("glob");

// Label colour of a header cell whose column has a committed filter.
inline const QColor FILTER_COLOR{0xcc, 0x6a, 0x2e};
// The header cells paint themselves: their background and the line under them.
inline const QColor HEADER_BACKGROUND{0x2a, 0x21, 0x14};
inline const QColor HEADER_LINE{0x2c, 0x24, 0x19};

// A regular expression longer than this is matched as plain text: nobody types such a filter by
// hand, and a pasted one should not cost a compile on every keystroke.
constexpr int MAX_REGEX_PATTERN_LENGTH = 256;

// Only the start of a cell is searched; displayed cells are far shorter, and a bounded subject
// keeps a backtracking pattern from growing with the text.
constexpr int MAX_MATCHED_TEXT_LENGTH = 1024;

// Backtracking steps one cell may cost before it counts as not matching. PCRE's own default is
// ten million, several hundred milliseconds per cell, which would freeze the window on a costly
// expression over a few hundred rows.
constexpr int REGEX_MATCH_LIMIT = 100000;

// Pause in typing after which a header's live filter is reported to the view.
constexpr int FILTER_DEBOUNCE_MS = 250;

// Column index → compiled pattern of that column.
using ColumnPatterns = QMap<int, QRegularExpression>;

// Turns typed filter text into a case-insensitive matcher. In "regex" mode the text is a Perl-style
// expression searched anywhere in the cell; any other mode reads it as a glob: plain text (no "*",
// "?" or "[") is found anywhere in the cell, a glob with wildcards must match the whole cell as a
// shell glob does. An empty text matches everything; text that does not compile is matched as a
// literal substring. Never throws.
QRegularExpression compile_pattern(const QString& text, const QString& mode);

// Whether `text` matches `pattern` (the cell is cut to MAX_MATCHED_TEXT_LENGTH first).
bool matches_pattern(const QString& text, const QRegularExpression& pattern);

// True when every pattern of `patterns` matches the text of its column; an empty map matches
// everything. `text_of(column)` gives a row's displayed text of a column.
bool matches_patterns(const std::function<QString(int column)>& text_of,
                      const ColumnPatterns& patterns);

// The same over a row's displayed texts in column order; a column past the end reads as empty.
bool matches_patterns(const QStringList& texts, const ColumnPatterns& patterns);

// A header whose cells are the filter inputs of their columns: a double click on a filterable
// cell opens a line editor right over it, the view is told the patterns while the DJ types, and a
// committed filter stays on as the column's label in FILTER_COLOR until it is cleared.
class FilterableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // `filterable_columns` absent means every column; `pattern_mode` is asked for the mode each
    // time patterns are compiled, so a changed preference applies at the next change.
    FilterableHeaderView(Qt::Orientation orientation,
                         std::optional<QSet<int>> filterable_columns = std::nullopt,
                         std::function<QString()> pattern_mode = {}, QWidget* parent = nullptr);

    bool is_filterable(int column) const;

    // Committed filters, with the text being typed in place of its column's committed text.
    ColumnPatterns filters() const;

    // The committed filter text of every filtered column.
    QMap<int, QString> filter_texts() const { return m_committed; }

    // The column's title as the model gives it, whatever filter is shown in its place.
    QString own_title(int column) const;

    // The label painted for `column`: its filter text when one is committed, else its title.
    QString label(int column) const;

    // The tool tip over `column`'s cell: title, " — " and filter text; empty when not filtered.
    QString tool_tip(int column) const;

    // Opens the editor over `column` (closing any open one without committing); false when the
    // column cannot be filtered.
    bool start_editing(int column);
    void commit_editing();
    void cancel_editing();

    QLineEdit* editor() const { return m_editor; }
    int editing_column() const { return m_editing_column; }

    // Sets or, with an empty text, clears a column's committed filter, and reports the filters.
    void set_filter(int column, const QString& text);
    void clear_filters();

Q_SIGNALS:
    // The current column → pattern map after every change; while typing, once per pause.
    void filters_changed(const QMap<int, QRegularExpression>& patterns);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString mode() const;
    bool near_section_boundary(const QPoint& pos) const;
    void place_editor();
    void close_editor(bool commit);
    void report_filters();

    std::optional<QSet<int>> m_filterable;
    std::function<QString()> m_pattern_mode;
    QMap<int, QString> m_committed;
    QPointer<QLineEdit> m_editor;
    int m_editing_column = -1;
    QTimer m_debounce;
};

} // namespace soravel::gui

/*
 * Tests filtering by column from the text up to the table header. The first tests turn typed text
 * into a regular expression, as a glob or a regex, and try it on single cells and whole rows. The
 * rest drive a header inside a real tree view with keys, clicks and focus changes. There an edit
 * is live while the user types and is then committed or dropped, and the tests follow both the
 * signal that reports the patterns and the text the header keeps.
 */
#include "soravel/gui/milongas/column_filters.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace soravel::gui {
namespace {

const QString GLOB = QStringLiteral("glob");
const QString REGEX = QStringLiteral("regex");

TEST(CompilePattern, ReadsTypedTextByMode)
{
    // Mode and pattern go through compile_pattern, and the result is tried on the cell by
    // matches_pattern, so each row covers the pair rather than the text of the expression.
    struct Case {
        const char* mode;
        const char* pattern;
        const char* cell;
        bool matches;
    };
    // In glob mode a pattern without a complete wildcard is a substring, so "(" and the unclosed
    // "tango [" are plain text. With a wildcard it covers the whole cell: "19[0-9]?-" spans just
    // the five characters "1935-", so a full date needs the final star. Modes other than the exact
    // word "regex" act as glob.
    const Case cases[] = {
        // Plain glob text is found anywhere, in any case; surrounding blanks do not count.
        {"glob", "vals", "Vals", true},
        {"glob", "ilo", "Milonga", true},
        {"glob", "  VALS ", "vals", true},
        {"glob", "a.b", "axb", false},
        {"glob", "(", "Vals (instr.)", true},
        {"glob", "tango [", "Tango [live", true},
        // A glob with wildcards of its own must cover the whole cell, as in the shell.
        {"glob", "al?", "Vals", false},
        {"glob", "?als", "Vals", true},
        {"glob", "*al?", "Vals", true},
        {"glob", "*al?", "Milonga", false},
        {"glob", "di*", "Carlos Di Sarli", false},
        {"glob", "di*", "Di Sarli", true},
        {"glob", "*sarli", "Carlos Di Sarli", true},
        {"glob", "*sarli", "Di Sarli y su orquesta", false},
        {"glob", "19[0-9]?-", "1935-02-01", false},
        {"glob", "19[0-9]?-*", "1935-02-01", true},
        {"glob", "[vm]*", "Milonga", true},
        {"glob", "[vm]*", "Tango", false},
        {"glob", "[!v]als", "Vals", false},
        {"glob", "[!v]als", "Hals", true},
        {"glob", "[]x]*", "]", true},
        {"glob", "[[:alpha:]]", "a", false},
        {"glob", "ac/dc*", "AC/DC Live", true},
        // An inverted range cannot compile: the text is then looked for as it is.
        {"glob", "[z-a]*", "x[z-a]*y", true},
        {"glob", "[z-a]*", "zebra", false},
        // Regular expressions are searched anywhere, in any case.
        {"regex", "^vals$", "VALS", true},
        {"regex", "^vals$", "Vals (instr.)", false},
        {"regex", "a.b", "axb", true},
        {"regex", "di", "Carlos Di Sarli", true},
        {"regex", "19[0-9]{2}-", "1935-02-01", true},
        // An invalid expression is a literal substring; regex mode never reads it as a glob.
        {"regex", "(", "Vals (instr.)", true},
        {"regex", "(", "Vals", false},
        {"regex", "*", "a*b", true},
        {"regex", "*", "ab", false},
        // An exponential expression gives up on the cell instead of hanging the window.
        {"regex", "(a+)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
         false},
        {"regex", "(a+)+$", "aaab", false},
        // Only the exact word chooses regex.
        {"REGEX", "^vals$", "vals", false},
        {"", "al?", "Val", false},
        {"", "?al", "Val", true},
        // An empty pattern matches everything, in both modes.
        {"glob", "", "", true},
        {"glob", "   ", "Tango", true},
        {"regex", "", "Tango", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " '" + c.pattern + "' on '" + c.cell + "'");
        const QRegularExpression pattern =
            compile_pattern(QString::fromUtf8(c.pattern), QString::fromUtf8(c.mode));
        // A match given up by the engine counts as no match. For the long run of a's that is also
        // the right answer, so what that row really checks is that the call comes back in
        // reasonable time.
        EXPECT_EQ(matches_pattern(QString::fromUtf8(c.cell), pattern), c.matches);
    }
}

TEST(CompilePattern, BoundsWhatIsMatched)
{
    // A pasted expression past the length limit is plain text, so "^aaa…" needs a caret.
    const QString long_expression = QStringLiteral("^") + QString(MAX_REGEX_PATTERN_LENGTH, u'a');
    // The caret makes the text one character longer than the limit. Read as a regex it would match
    // the row of a's below; read as plain text it is found only where the caret itself appears.
    const QRegularExpression long_pattern = compile_pattern(long_expression, REGEX);
    EXPECT_FALSE(matches_pattern(QString(MAX_REGEX_PATTERN_LENGTH + 10, u'a'), long_pattern));
    EXPECT_TRUE(matches_pattern(QStringLiteral("x") + long_expression, long_pattern));

    // Only the start of an overlong cell is searched.
    const QString cell = QString(MAX_MATCHED_TEXT_LENGTH, u'x') + QStringLiteral("vals");
    // Here "vals" begins right after the last character that is searched. Dropping four characters
    // from the front makes the cell exactly as long as the limit, with "vals" as its last four
    // characters, and it is found again.
    EXPECT_FALSE(matches_pattern(cell, compile_pattern(QStringLiteral("vals"), GLOB)));
    EXPECT_TRUE(matches_pattern(cell.mid(4), compile_pattern(QStringLiteral("vals"), GLOB)));
}

TEST(MatchesPatterns, EveryColumnPatternMustMatch)
{
    const QStringList row{QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"),
                          QStringLiteral("Tango")};
    struct Case {
        const char* name;
        QMap<int, const char*> patterns;
        bool matches;
    };
    // Patterns are joined by "and", and a row without patterns passes. Column 5 does not exist in
    // a row of three, reads as empty text, and so fails "x" but passes an empty pattern.
    const Case cases[] = {
        {"no pattern", {}, true},
        {"one column", {{2, "tango"}}, true},
        {"two columns both match", {{1, "canaro"}, {2, "tan*"}}, true},
        {"two columns, one fails", {{1, "canaro"}, {2, "vals"}}, false},
        {"column past the row reads empty", {{5, "x"}}, false},
        {"empty pattern on a missing column", {{5, ""}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnPatterns patterns;
        for (auto it = c.patterns.cbegin(); it != c.patterns.cend(); ++it)
            patterns.insert(it.key(), compile_pattern(QString::fromUtf8(it.value()), GLOB));
        EXPECT_EQ(matches_patterns(row, patterns), c.matches);
        // The second form fetches cells through a function instead of a list. QStringList::value
        // gives an empty string past the end, so both forms must agree on the missing column too.
        EXPECT_EQ(matches_patterns([&row](int column) { return row.value(column); }, patterns),
                  c.matches);
    }
}

constexpr int GENRE = 2;

// Gives each test a shown tree view with three columns, of which 1 and 2 can be filtered. The
// tests change `mode` to switch how text is read, because the header asks for it through a
// callback.
class FilterableHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setHorizontalHeaderLabels(
            {QStringLiteral("Title"), QStringLiteral("Orchestra"), QStringLiteral("Genre")});
        // The callback reads a member of the fixture, so it sees later changes to `mode`. The tree
        // view takes over the header in setHeader, which is why nothing here deletes it.
        header =
            new FilterableHeaderView(Qt::Horizontal, QSet<int>{1, GENRE}, [this] { return mode; });
        // The header goes in before the model, so that setModel hands the model to this header and
        // not to the default one.
        view.setHeader(header);
        view.setModel(&model);
        view.resize(480, 200);
        view.show();
        // Clicks, section positions and painting need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The pattern the last report gave `column`, tried on `cell`.
    bool reported_match(const QSignalSpy& spy, int column, const QString& cell) const
    {
        // At least one report must have arrived, since last() needs a non-empty list. The contains
        // check matters because a missing column would yield an empty expression, which matches
        // any text and would hide the missing filter.
        const auto patterns = spy.last().at(0).value<ColumnPatterns>();
        return patterns.contains(column) && matches_pattern(cell, patterns.value(column));
    }

    void type_into_editor(const QString& text)
    {
        // An ASSERT leaves only this helper and not the test that called it; it is here to avoid
        // sending keys to a null editor.
        ASSERT_NE(header->editor(), nullptr);
        QTest::keyClicks(header->editor(), text);
    }

    QString mode = GLOB;
    // Declared before the view, as `mode` is, so that both still exist while the view and its
    // header are being destroyed.
    QStandardItemModel model;
    QTreeView view;
    FilterableHeaderView* header = nullptr;
};

TEST_F(FilterableHeaderTest, TypingIsReportedOnceAfterAPause)
{
    QSignalSpy spy(header, &FilterableHeaderView::filters_changed);
    ASSERT_TRUE(header->start_editing(GENRE));
    type_into_editor(QStringLiteral("vals"));
    // Nothing is sent during the typing itself; the report waits for a pause.
    EXPECT_EQ(spy.count(), 0);
    // The live text already filters for anyone who asks.
    EXPECT_TRUE(matches_pattern(QStringLiteral("Vals"), header->filters().value(GENRE)));

    // Runs the event loop until the signal comes, for at most five seconds. Four keystrokes must
    // end in a single report.
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(reported_match(spy, GENRE, QStringLiteral("Vals")));
    EXPECT_FALSE(reported_match(spy, GENRE, QStringLiteral("Tango")));
    // The report came from live text. Only a commit puts text among the kept filter texts.
    EXPECT_TRUE(header->filter_texts().isEmpty());
}

TEST_F(FilterableHeaderTest, EnterCommitsAndAnEmptyTextClears)
{
    QSignalSpy spy(header, &FilterableHeaderView::filters_changed);
    ASSERT_TRUE(header->start_editing(GENRE));
    // The blanks around the word are trimmed on commit, so the kept text and the label read
    // "vals".
    type_into_editor(QStringLiteral(" vals "));
    QTest::keyClick(header->editor(), Qt::Key_Return);

    EXPECT_EQ(header->editor(), nullptr);
    ASSERT_EQ(spy.count(), 1) << "a commit reports at once, without waiting for the pause";
    EXPECT_TRUE(reported_match(spy, GENRE, QStringLiteral("Vals")));
    EXPECT_EQ(header->filter_texts(), (QMap<int, QString>{{GENRE, QStringLiteral("vals")}}));
    // A filtered column shows its filter in place of its title, so the tooltip carries both and
    // own_title still gives the bare name.
    EXPECT_EQ(header->label(GENRE), QStringLiteral("vals"));
    EXPECT_EQ(header->tool_tip(GENRE), QStringLiteral(u"Genre \u2014 vals"));
    EXPECT_EQ(header->own_title(GENRE), QStringLiteral("Genre"));
    EXPECT_TRUE(header->tool_tip(1).isEmpty());

    // Reopening shows the committed text selected, so typing replaces it.
    ASSERT_TRUE(header->start_editing(GENRE));
    EXPECT_EQ(header->editor()->text(), QStringLiteral("vals"));
    EXPECT_EQ(header->editor()->selectedText(), QStringLiteral("vals"));
    EXPECT_EQ(header->editor()->placeholderText(), QStringLiteral("Genre"));
    // One Backspace is enough to empty the editor because the whole text is selected; without the
    // selection "val" would be left and committed.
    QTest::keyClick(header->editor(), Qt::Key_Backspace);
    QTest::keyClick(header->editor(), Qt::Key_Return);

    EXPECT_TRUE(header->filter_texts().isEmpty());
    // Clearing removes the column from the reported map, rather than leaving an empty pattern in
    // it.
    EXPECT_TRUE(spy.last().at(0).value<ColumnPatterns>().isEmpty());
    EXPECT_EQ(header->label(GENRE), QStringLiteral("Genre"));
    EXPECT_TRUE(header->tool_tip(GENRE).isEmpty());
}

TEST_F(FilterableHeaderTest, EscapeKeepsTheCommittedFilter)
{
    // Set before the spy exists, so that the count below holds only what the edit causes.
    header->set_filter(GENRE, QStringLiteral("vals"));
    QSignalSpy spy(header, &FilterableHeaderView::filters_changed);
    ASSERT_TRUE(header->start_editing(GENRE));
    type_into_editor(QStringLiteral("tango"));
    // While the editor is open its text stands in for the committed filter, which is kept aside
    // for a cancel to bring back.
    EXPECT_TRUE(matches_pattern(QStringLiteral("Tango"), header->filters().value(GENRE)));
    QTest::keyClick(header->editor(), Qt::Key_Escape);

    EXPECT_EQ(header->editor(), nullptr);
    ASSERT_EQ(spy.count(), 1) << "a cancel withdraws the live filter at once";
    EXPECT_TRUE(reported_match(spy, GENRE, QStringLiteral("Vals")));
    EXPECT_FALSE(reported_match(spy, GENRE, QStringLiteral("Tango")));
    // Twice the debounce time is then waited out, enough for a timer left running by the typing to
    // fire and be caught.
    EXPECT_EQ(header->label(GENRE), QStringLiteral("vals"));
    // No late report of the abandoned text follows.
    EXPECT_FALSE(spy.wait(FILTER_DEBOUNCE_MS * 2));
}

TEST_F(FilterableHeaderTest, OpeningAnotherColumnDropsTheOpenEdit)
{
    ASSERT_TRUE(header->start_editing(GENRE));
    type_into_editor(QStringLiteral("vals"));
    // Moving to another column discards the uncommitted text, unlike losing focus to another
    // widget, which commits it. Column 2 must be gone from both the kept texts and the active
    // patterns.
    ASSERT_TRUE(header->start_editing(1));
    EXPECT_EQ(header->editing_column(), 1);
    EXPECT_TRUE(header->filter_texts().isEmpty());
    EXPECT_FALSE(header->filters().contains(GENRE));
}

TEST_F(FilterableHeaderTest, OnlyFilterableColumnsOpenAnEditor)
{
    EXPECT_FALSE(header->is_filterable(0));
    EXPECT_FALSE(header->is_filterable(7));
    EXPECT_TRUE(header->is_filterable(GENRE));
    // A refused column returns false and opens nothing, so callers can rely on the result before
    // using editor().
    EXPECT_FALSE(header->start_editing(0));
    EXPECT_EQ(header->editor(), nullptr);

    // Built without a column set or a mode callback; then column 0, refused by the fixture's
    // header, can be filtered as well.
    FilterableHeaderView every(Qt::Horizontal);
    every.setModel(&model);
    EXPECT_TRUE(every.is_filterable(0));
}

TEST_F(FilterableHeaderTest, DoubleClickInACellEditsButNotOnItsBoundary)
{
    const int y = header->height() / 2;
    // Kept for comparison, because a double click on the boundary resizes the column to its left.
    const int orchestra_width = header->sectionSize(1);
    // One pixel inside the genre section still belongs to the grip on the border with column 1, so
    // this must count as a resize and not as an edit.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                       QPoint(header->sectionViewportPosition(GENRE) + 1, y));
    EXPECT_EQ(header->editor(), nullptr);
    // The boundary keeps fitting the column before it to its content.
    EXPECT_NE(header->sectionSize(1), orchestra_width);

    // Read again because the resize above has moved the genre section; the earlier position would
    // be out of date.
    const int left = header->sectionViewportPosition(GENRE);
    const int middle = left + header->sectionSize(GENRE) / 2;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(middle, y));
    ASSERT_NE(header->editor(), nullptr);
    EXPECT_EQ(header->editing_column(), GENRE);
    // The editor covers the whole cell, in viewport coordinates, so its place has to follow the
    // section's current position and width.
    EXPECT_EQ(header->editor()->geometry(),
              QRect(left, 0, header->sectionSize(GENRE), header->viewport()->height()));
}

TEST_F(FilterableHeaderTest, LeavingTheEditorCommits)
{
    QLineEdit elsewhere(&view);
    elsewhere.show();
    // Focus changes reach widgets only in an active window, so the window is activated and waited
    // for before the editor opens.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(header->start_editing(GENRE));
    ASSERT_TRUE(header->editor()->hasFocus());
    type_into_editor(QStringLiteral("milonga"));
    // Moving the focus is the only trigger here: no Enter is pressed, yet the text must be
    // committed and the editor closed.
    elsewhere.setFocus(Qt::MouseFocusReason);

    EXPECT_EQ(header->editor(), nullptr);
    EXPECT_EQ(header->filter_texts().value(GENRE), QStringLiteral("milonga"));
}

// Pixels of exactly `colour` inside `section` of the painted header.
int pixels_of(FilterableHeaderView& header, int section, const QColor& colour)
{
    // Compares exact colours in a grab of the viewport, so blended edge pixels of the letters are
    // not counted. The loop also stops at the image's edge, for a section that reaches beyond the
    // visible part.
    const QImage image = header.viewport()->grab().toImage();
    const int left = header.sectionViewportPosition(section);
    int found = 0;
    for (int x = left; x < left + header.sectionSize(section) && x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y)
            found += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    }
    return found;
}

TEST_F(FilterableHeaderTest, CommittedFilterIsPaintedInTheFilterColour)
{
    // The shared table style fixes one text colour for every header cell; the filter colour
    // must win over it.
    view.setStyleSheet(QStringLiteral("QHeaderView::section { color: #00ff00; }"));
    header->set_filter(GENRE, QStringLiteral("vals"));
    EXPECT_GT(pixels_of(*header, GENRE, FILTER_COLOR), 0);
    // The unfiltered column must stay free of the filter colour, and the filtered one free of the
    // style's green, so the colour applies per column and replaces the style's colour instead of
    // being drawn over it.
    EXPECT_EQ(pixels_of(*header, 1, FILTER_COLOR), 0);
    EXPECT_EQ(pixels_of(*header, GENRE, QColor(0x00, 0xff, 0x00)), 0);
}

TEST_F(FilterableHeaderTest, ModeIsReadAtEveryCompile)
{
    // As a glob this has no wildcard, so the caret and dollar are looked for as plain characters
    // and "Vals" fails. After the switch the same kept text matches without being set again, so
    // the header must keep the text and compile it on request; a stored expression would go stale.
    header->set_filter(GENRE, QStringLiteral("^vals$"));
    EXPECT_FALSE(matches_pattern(QStringLiteral("Vals"), header->filters().value(GENRE)));
    mode = REGEX;
    EXPECT_TRUE(matches_pattern(QStringLiteral("Vals"), header->filters().value(GENRE)));
}

} // namespace
} // namespace soravel::gui

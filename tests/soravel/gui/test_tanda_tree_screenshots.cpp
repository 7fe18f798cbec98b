// Renders the Tandas tree of a live evening, on the Control window's theme, into PNG files a
// reviewer can look at (scripts/screenshots.sh).
#include "soravel/config.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/milongas/drop_zones.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/milongas/tanda_tree_header.h"
#include "soravel/session/database.h"
#include "soravel/session/editor.h"
#include "soravel/session/schema.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "screenshots.h"

namespace soravel::gui {
namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// An empty `date` means that only the year is known. The singer list does not own its strings'
// array: it points into storage that lives as long as the table holding the Song, so a Song must
// not be kept beyond that table.
struct Song {
    const char* title;
    const char* orchestra;
    std::initializer_list<const char*> singers;
    int year;
    const char* date;
};

// `genre` is copied to the tanda and to each of its songs. At most one cortina is recorded per
// block, so if both cortina flags were set, `cortina_inside` would win.
struct Block {
    const char* genre;
    const char* name;
    std::initializer_list<Song> songs;
    bool cortina_inside;  // the cortina recorded at the end of the tanda
    bool separator_after; // the cortina recorded as a tanda-less separator
    bool open;
};

// An evening of five tandas, the last one still being danced.
class Evening {
public:
    // Writes the whole evening through the same editor functions for each block, in playing order:
    // the tanda, its songs, its cortina, then its open state. The session starts at 21:30:00 and
    // every later timestamp comes from tick().
    Evening()
        : m_factory(init_db(m_dir.filePath(QStringLiteral("evening.db")))),
          m_db(m_factory->handle())
    {
        Session session;
        session.milonga_name = u("Milonga del Ángel");
        session.started_at = format_timestamp(m_clock);
        // The insert has to come before `session.id` is read, because the id is filled in on this
        // object by insert_session; every tanda and track below hangs on it.
        m_db.write([&] { m_db.insert_session(session); });
        m_session_id = session.id;

        const Block blocks[] = {
            {"tango",
             "D'Arienzo — Echagüe",
             {{"Paciencia", "Juan D'Arienzo", {"Enrique Carbó"}, 1937, "1937-10-05"},
              {"Nada más", "Juan D'Arienzo", {"Alberto Echagüe"}, 1938, ""},
              {"Humillación", "Juan D'Arienzo", {"Alberto Echagüe"}, 1941, "1941-04-17"},
              {"Trago amargo", "Juan D'Arienzo", {"Alberto Echagüe"}, 1940, ""}},
             true,
             false,
             true},
            {"tango",
             "Di Sarli — Rufino",
             {{"Corazón", "Carlos Di Sarli", {"Roberto Rufino"}, 1939, "1939-12-11"},
              {"Cortando camino", "Carlos Di Sarli", {"Roberto Rufino"}, 1942, ""},
              {"Zorzal", "Carlos Di Sarli", {"Roberto Rufino"}, 1941, ""},
              {"Charlemos", "Carlos Di Sarli", {"Roberto Rufino"}, 1941, ""}},
             false,
             true,
             false},
            {"vals",
             "Valses de Canaro",
             {{"Corazón de artista", "Francisco Canaro", {"Roberto Maida"}, 1936, ""},
              {"Yo no sé por qué te quiero", "Francisco Canaro", {"Ernesto Famá"}, 1935, ""},
              {"Noches de Colón", "Francisco Canaro", {"Roberto Maida", "Ernesto Famá"}, 1937, ""}},
             false,
             true,
             false},
            {"tango",
             "Troilo — Fiorentino",
             {{"Pájaro ciego", "Aníbal Troilo", {"Francisco Fiorentino"}, 1941, "1941-08-25"},
              {"Toda mi vida", "Aníbal Troilo", {"Francisco Fiorentino"}, 1941, ""},
              {"Te aconsejo que me olvides", "Aníbal Troilo", {"Francisco Fiorentino"}, 1941, ""},
              {"Tinta roja", "Aníbal Troilo", {"Francisco Fiorentino"}, 1941, ""}},
             true,
             false,
             true},
            {"milonga",
             "Milongas",
             {{"Milonga vieja milonga", "Juan D'Arienzo", {}, 1937, ""},
              {"La puñalada", "Juan D'Arienzo", {}, 1937, ""}},
             false,
             false,
             true},
        };
        for (const Block& block : blocks) {
            // A tanda is stamped 20 s after the previous entry and each track 180 s after the one
            // before. The first tanda is created at 21:30:20, its four songs and cortina run to
            // 21:45:20, and the second tanda follows at 21:45:40.
            Tanda tanda =
                create_tanda(m_db, m_session_id, u(block.genre), u(block.name), tick(20), true);
            // Overwritten on each pass, so after the loop it holds the id of the final block, the
            // one treated as live.
            m_last_tanda = tanda.id;
            for (const Song& song : block.songs) {
                NewTrack track;
                track.title = u(song.title);
                track.orchestra = u(song.orchestra);
                track.genre = u(block.genre);
                for (const char* singer : song.singers)
                    track.singers << u(singer);
                track.year = song.year;
                // Looks at the first character only: an empty string leaves `track.date` unset,
                // and the track then has just its year.
                if (*song.date)
                    track.date = u(song.date);
                track.played_at = tick(180);
                append_track(m_db, m_session_id, tanda.id, track);
            }
            // The two kinds of cortina differ in title and owner. One inside a tanda is titled and
            // carries the tanda's id; a separator has a null title and no tanda id, so it belongs
            // to the session alone.
            if (block.cortina_inside || block.separator_after) {
                NewTrack cortina;
                cortina.title = block.cortina_inside ? u("Let It Be") : QString();
                cortina.genre = u("cortina");
                cortina.is_cortina = true;
                cortina.played_at = tick(180);
                append_track(m_db, m_session_id,
                             block.cortina_inside ? std::optional(tanda.id) : std::nullopt,
                             cortina);
            }
            if (block.open)
                set_tanda_open(m_db, tanda, true);
        }
    }

    SessionDb& db() { return m_db; }
    qint64 session_id() const { return m_session_id; }
    qint64 live_tanda() const { return m_last_tanda; }

private:
    // Moves the clock before returning it, so no two entries share a timestamp and their order in
    // time equals their order of insertion.
    QDateTime tick(int seconds)
    {
        m_clock = m_clock.addSecs(seconds);
        return m_clock;
    }

    // Member order matters. The directory must exist before the factory opens a file in it, and
    // the factory before the handle is taken from it. Destruction runs the other way, so the
    // directory is removed after the database objects are gone.
    QTemporaryDir m_dir;
    QDateTime m_clock{QDate(2024, 5, 18), QTime(21, 30)};
    SessionFactoryPtr m_factory;
    SessionDb m_db;
    qint64 m_session_id = 0;
    qint64 m_last_tanda = 0;
};

// The tree as the Milongas tab shows it, in a frame on the Control window's theme.
struct Shot {
    // The theme is set before the tree is added, and the live tanda is named before the session is
    // loaded, so that it is already known when the load happens.
    explicit Shot(Evening& evening)
    {
        frame.setStyleSheet(STYLESHEET);
        auto* column = new QVBoxLayout(&frame);
        tree = new TandaTree(config);
        column->addWidget(tree);
        frame.resize(980, 560);
        frame.show();
        tree->note_live_tanda(evening.live_tanda());
        tree->load_session(evening.db(), evening.session_id(), true);
    }

    // An ASSERT that fails here returns from this function only; the calling test is marked as
    // failed but carries on with its next statement.
    void save(const char* file_name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // Runs the event loop briefly so that pending layout and paint work is done before the
        // widget is grabbed.
        QTest::qWait(20);
        const QImage image = frame.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(screenshot_dir().filePath(u(file_name))));
    }

    // Declared before the frame, so it is destroyed after the tree that was built from it.
    Config config;
    QWidget frame;
    // Owned by `frame`: adding it to the frame's layout makes it a child widget, so it is not
    // deleted here.
    TandaTree* tree = nullptr;
};

TEST(TandaTreeScreenshots, LiveEvening)
{
    Evening evening;
    Shot shot(evening);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shot.frame));
    QTest::qWait(20);
    // The DJ has picked a song of the second tanda.
    QTreeWidgetItem* tanda = shot.tree->topLevelItem(1);
    ASSERT_TRUE(tanda);
    // This block was recorded as not open, so its songs are unfolded here to make the selected one
    // visible in the picture.
    tanda->setExpanded(true);
    shot.tree->setCurrentItem(tanda->child(1));
    shot.save("tanda_tree_live_evening.png");

    // Every column shows its widest text whole.
    for (const int column : {COL_DATE, COL_GENRE, COL_ORCHESTRA, COL_SINGERS}) {
        SCOPED_TRACE(column);
        EXPECT_GE(shot.tree->header()->sectionSize(column), shot.tree->content_width(column));
    }
}

TEST(TandaTreeScreenshots, CommittedFilter)
{
    Evening evening;
    Shot shot(evening);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shot.frame));
    QTest::qWait(20);
    shot.tree->tree_header()->set_filter(COL_ORCHESTRA, u("d'arienzo"));
    shot.tree->toggle_expand_all();
    shot.save("tanda_tree_filtered.png");

    // Filtered rows stay in the tree and are merely hidden, so the item count alone would not show
    // the effect of the filter.
    int shown = 0;
    for (int i = 0; i < shot.tree->topLevelItemCount(); ++i)
        shown += shot.tree->topLevelItem(i)->isHidden() ? 0 : 1;
    // Only the first and last blocks have songs by Juan D'Arienzo. The filter text is in lower
    // case, so the result also relies on matching that ignores case.
    EXPECT_EQ(shown, 2);
}

// The indicator while rows are dragged over the tree: where the drop would land.
TEST(TandaTreeScreenshots, DropIndicators)
{
    // `child` is -1 when the pointer is over the top-level row itself. `fraction` is the pointer's
    // height within the row, from 0 at the top to 1 at the bottom, and the two flags say which
    // parts of the indicator must be present.
    struct Case {
        const char* file_name;
        const char* type;
        int top_row; // the row under the pointer: a top-level row, or its child
        int child;
        double fraction;
        bool line;
        bool block;
    };
    // Tracks dropped low on a song show both an insertion line and the receiving tanda. For a
    // dragged tanda the height decides: the middle of a row (0.5) merges and marks the block,
    // while near the top (0.1) it lands before and shows only a line.
    const Case cases[] = {
        {"tanda_tree_drop_track_in_tanda.png", TRACKS_MIME_TYPE, 0, 1, 0.8, true, true},
        {"tanda_tree_drop_merge.png", TANDAS_MIME_TYPE, 3, -1, 0.5, false, true},
        {"tanda_tree_drop_tanda_before.png", TANDAS_MIME_TYPE, 3, -1, 0.1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        // Each case gets its own database and tree, so no selection or drag state passes from one
        // to the next.
        Evening evening;
        Shot shot(evening);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shot.frame));
        QTest::qWait(20);
        TandaTree& tree = *shot.tree;
        QTreeWidgetItem* top = tree.topLevelItem(c.top_row);
        ASSERT_TRUE(top);
        QTreeWidgetItem* row = c.child < 0 ? top : top->child(c.child);
        ASSERT_TRUE(row);
        // The last tanda's id: never the one under the pointer here.
        QMimeData mime;
        const qint64 id = tree.topLevelItem(tree.topLevelItemCount() - 1)
                              ->data(COL_ORDER, TandaTree::ID_ROLE)
                              .toLongLong();
        mime.setData(QLatin1String(c.type), encode_row_ids({id}));
        const QRect rect = tree.visualItemRect(row);
        // For a row from y = 100 to y = 120, fractions 0.8, 0.5 and 0.1 give y = 116, 110 and 102.
        const QPoint pos(tree.columnViewportPosition(COL_NAME) + 20,
                         rect.top() + int(c.fraction * (rect.bottom() - rect.top())));
        // The events go straight to the viewport in the order of a real drag: enter, move, then
        // leave. They hold only a pointer to `mime`, which therefore has to outlive them.
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &move);
        EXPECT_EQ(tree.drop_indicator().line_y.has_value(), c.line);
        EXPECT_EQ(tree.drop_indicator().block.has_value(), c.block);
        shot.save(c.file_name);
        // Sent after the picture is saved, since the indicator has to be on screen while the frame
        // is grabbed.
        QDragLeaveEvent leave;
        QApplication::sendEvent(tree.viewport(), &leave);
    }
}

} // namespace
} // namespace soravel::gui

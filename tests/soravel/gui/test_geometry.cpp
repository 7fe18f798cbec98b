/*
 * Checks how window rectangles and splitter sizes are restored from the configuration and written
 * back to it. The rule that places a rectangle on the screens is tested as a pure function; the
 * rest uses real widgets and a config file in a temporary folder. Values go from m_config into the
 * widget when persisting is set up, and from the widget into m_config and the file when the timer
 * fires, on flush() or on closing. Whether the file exists is the evidence of a write, so it
 * matters whether a test looks before or after the event loop has run.
 */
#include "soravel/gui/geometry.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/gui/display/display_window.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Readable failures for rectangles and integer lists (internal linkage: other test files may
// print them too).
static void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

// These overloads stay in the global namespace, where Qt's types live, because gtest finds PrintTo
// by argument-dependent lookup.
static void PrintTo(const QList<int>& list, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", " : "") << list.at(i);
    *os << ']';
}

namespace soravel::gui {
namespace {

TEST(SanitizeGeometry, PlacesSavedRectangleOnTheScreensConnectedNow)
{
    const QRect desktop(0, 0, 1920, 1040);
    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1000);
    const QRect a(0, 0, 100, 100);
    const QRect b(100, 0, 100, 100);
    // Columns 1000 to 1199 belong to neither screen, so a rectangle centred there is placed by
    // overlap. One from 900 to 1399 covers 100 columns of the left and 200 of the right, and goes
    // right. From 900 to 1299 both have 100, and the first in the list wins although the other is
    // the primary.
    const QRect gap_left(0, 0, 1000, 1000);
    const QRect gap_right(1200, 0, 1000, 1000);
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> available;
        QRect primary;
        int min_width;
        int min_height;
        QRect expected;
    };
    // A rectangle that touches no screen is centred on the primary: x = (1920 - 800) / 2 = 560.
    // One that touches a screen is shifted just far enough to fit, so x 1900 becomes 1920 - 800 =
    // 1120. The size is brought between the minimum and the screen first. Left of the origin,
    // (1920 - 801) / 2 is rounded down to 559 and gives -1920 + 559 = -1361; halving a negative
    // sum would round towards zero, to -1360.
    const Case cases[] = {
        {"unplugged monitor: centred on the primary",
         QRect(2500, 100, 800, 600),
         {desktop},
         desktop,
         240,
         160,
         QRect(560, 220, 800, 600)},
        {"unplugged monitor: size raised to the minimum",
         QRect(2000, 100, 100, 50),
         {desktop},
         desktop,
         320,
         180,
         QRect(800, 430, 320, 180)},
        {"unplugged monitor: size lowered to the primary",
         QRect(2500, 100, 3000, 2000),
         {desktop},
         desktop,
         240,
         160,
         QRect(0, 0, 1920, 1040)},
        {"unplugged monitor: halves rounded down on a primary left of the origin",
         QRect(5000, 0, 801, 601),
         {QRect(-1920, 0, 1920, 1080)},
         QRect(-1920, 0, 1920, 1080),
         240,
         160,
         QRect(-1361, 239, 801, 601)},
        {"hanging off the right edge",
         QRect(1900, 100, 800, 600),
         {desktop},
         desktop,
         240,
         160,
         QRect(1120, 100, 800, 600)},
        {"too small for the Control window",
         QRect(10, 10, 100, 50),
         {desktop},
         desktop,
         900,
         580,
         QRect(10, 10, 900, 580)},
        {"larger than the screen",
         QRect(50, 50, 3000, 2000),
         {desktop},
         desktop,
         240,
         160,
         QRect(0, 0, 1920, 1040)},
        {"straddling two screens, centre on the right",
         QRect(1700, 100, 800, 600),
         {left, right},
         left,
         240,
         160,
         QRect(1920, 100, 800, 600)},
        {"no screens at all",
         QRect(100, 100, 800, 600),
         {},
         QRect(0, 0, 1024, 768),
         240,
         160,
         QRect(112, 84, 800, 600)},
        // Pixels 50..149: Qt's centre is 99, inside the second listed area, although x + w/2
        // would fall on the first and the overlaps tie.
        {"centre point as Qt computes it",
         QRect(50, 0, 100, 50),
         {b, a},
         b,
         10,
         10,
         QRect(0, 0, 100, 50)},
        {"centre in a gap: largest overlap wins",
         QRect(900, 100, 500, 400),
         {gap_left, gap_right},
         gap_left,
         240,
         160,
         QRect(1200, 100, 500, 400)},
        {"centre in a gap: equal overlaps keep the earlier screen",
         QRect(900, 100, 400, 400),
         {gap_left, gap_right},
         gap_right,
         240,
         160,
         QRect(600, 100, 400, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_geometry(c.saved, c.available, c.primary, c.min_width, c.min_height),
                  c.expected);
    }
}

// Each test writes its configuration into a folder of its own.
class PersistFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Must be set before a test uses Config::path(), so that the file lands in the temporary
        // folder.
        qputenv("SORAVEL_CONFIG_DIR", m_dir.path().toUtf8());
    }
    // The variable belongs to the process; left set, it would point later tests at a deleted
    // folder.
    void TearDown() override { qunsetenv("SORAVEL_CONFIG_DIR"); }

    bool saved_to_disk() const { return QFile::exists(Config::path()); }
    // Loads the file anew instead of reading m_config, so it shows what was really written. An
    // absent key gives nullopt, distinct from an empty list; window = false looks among the
    // splitters.
    std::optional<QList<int>> on_disk(const QString& key, bool window = true) const
    {
        const Config loaded = Config::load();
        const auto& table = window ? loaded.windows : loaded.splitters;
        const auto it = table.find(key);
        if (it == table.end())
            return std::nullopt;
        return it->second;
    }

    // Expected positions are built from this area because its origin and size depend on the
    // machine.
    static QRect screen_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QTemporaryDir m_dir;
    Config m_config;
};

using WindowPersisterTest = PersistFixture;

TEST_F(WindowPersisterTest, RestoresSavedEntryMadeSafeForTheScreen)
{
    const QRect area = screen_area();
    struct Case {
        const char* name;
        QList<int> saved;
        QRect expected;
    };
    // Entries are x, y, width, height. QRect::right() is x + width - 1, so the second window would
    // begin 51 pixels before the end of the area and has to move left.
    const Case cases[] = {
        {"fits as saved",
         {area.x() + 10, area.y() + 20, 400, 250},
         QRect(area.x() + 10, area.y() + 20, 400, 250)},
        {"pulled back from the right edge",
         {area.right() - 50, area.y() + 20, 400, 250},
         QRect(area.x() + area.width() - 400, area.y() + 20, 400, 250)},
        {"raised to the minimum",
         {area.x() + 10, area.y() + 20, 100, 50},
         QRect(area.x() + 10, area.y() + 20, 320, 180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config.windows[QStringLiteral("display")] = c.saved;
        QWidget window;
        persist_window(&window, QStringLiteral("display"), m_config, QSize(320, 180));
        EXPECT_EQ(window.geometry(), c.expected);
    }
    EXPECT_FALSE(saved_to_disk()) << "restoring alone must not rewrite the file";
}

TEST_F(WindowPersisterTest, MalformedEntryKeepsBuiltGeometry)
{
    // An entry needs exactly four numbers; none, three and five are all ignored. The geometry is
    // set before persisting, so any use of a bad entry would show.
    const QList<int> entries[] = {{}, {10, 20, 300}, {10, 20, 300, 200, 5}};
    for (const QList<int>& entry : entries) {
        SCOPED_TRACE(entry.size());
        m_config.windows[QStringLiteral("control")] = entry;
        QWidget window;
        window.setGeometry(30, 40, 500, 400);
        persist_window(&window, QStringLiteral("control"), m_config);
        EXPECT_EQ(window.geometry(), QRect(30, 40, 500, 400));
    }
}

TEST_F(WindowPersisterTest, ManySmallMovesGiveOneWriteAfterTheLast)
{
    const QRect area = screen_area();
    QWidget window;
    window.setGeometry(area.x() + 10, area.y() + 10, 300, 200);
    WindowPersister* persister = persist_window(&window, QStringLiteral("control"), m_config);
    EXPECT_EQ(persister->timer().interval(), WindowPersister::DEBOUNCE_MS);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Showing may itself move or resize the window. Flushing stores that state, and deleting the
    // file afterwards makes any later file proof of a new write. The starting position is read
    // last for the same reason.
    persister->flush();
    ASSERT_TRUE(saved_to_disk());
    QFile::remove(Config::path());
    const QRect before = window.geometry();

    QSignalSpy fired(&persister->timer(), &QTimer::timeout);
    for (int step = 1; step <= 20; ++step)
        window.move(area.x() + 10 + step, area.y() + 10 + step);
    // No event loop ran: a write now could only come from a move event itself.
    EXPECT_FALSE(saved_to_disk());
    EXPECT_TRUE(persister->timer().isActive());

    // The wait runs the event loop until the timer fires; an idle timer afterwards shows that it
    // does not repeat.
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_EQ(fired.count(), 1);
    EXPECT_FALSE(persister->timer().isActive()) << "a second write is still pending";
    const QRect after = window.geometry();
    EXPECT_NE(after.topLeft(), before.topLeft());
    // Read back from the window, not computed from the last move, since the window system may
    // place it differently.
    const QList<int> expected{after.x(), after.y(), after.width(), after.height()};
    EXPECT_EQ(on_disk(QStringLiteral("control")), expected);
    EXPECT_EQ(m_config.windows[QStringLiteral("control")], expected);

    // Unchanged numbers are not written again.
    QFile::remove(Config::path());
    // The numbers equal the stored ones, so even an explicit flush leaves the deleted file absent.
    persister->flush();
    EXPECT_FALSE(saved_to_disk());
}

TEST_F(WindowPersisterTest, ClosingMaximisedWindowSavesItsNormalGeometry)
{
    const QRect area = screen_area();
    const QRect normal(area.x() + 20, area.y() + 30, 300, 200);
    QWidget window;
    window.setGeometry(normal);
    persist_window(&window, QStringLiteral("control"), m_config);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Maximising can take effect after the call returns. Closing before the geometry changes would
    // store the normal rectangle without testing anything.
    QTRY_VERIFY_WITH_TIMEOUT(window.geometry() != normal, 5000);

    // Closing writes at once: the file is read straight after, with no wait for the timer. Storing
    // the maximised rectangle instead would lose the size to return to.
    window.close();
    const QList<int> expected{normal.x(), normal.y(), normal.width(), normal.height()};
    EXPECT_EQ(on_disk(QStringLiteral("control")), expected);
}

TEST_F(WindowPersisterTest, DisplayInItsOwnFullScreenSavesItsWindowedFrame)
{
    const QRect area = screen_area();
    const QRect frame(area.x() + 40, area.y() + 30, 400, 250);
    AppBus bus;
    DisplayWindow window(bus, m_config);
    window.setGeometry(frame);
    persist_window(&window, QStringLiteral("display"), m_config, QSize(320, 180));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.enter_fullscreen();
    ASSERT_TRUE(window.is_fullscreen());
    // Without a real change of geometry, finding the frame in the file would prove nothing about
    // full screen.
    ASSERT_NE(window.geometry(), frame);

    window.close();
    EXPECT_EQ(on_disk(QStringLiteral("display")),
              (QList<int>{frame.x(), frame.y(), frame.width(), frame.height()}));
}

TEST_F(WindowPersisterTest, EmptyWindowIsNotSaved)
{
    QWidget window;
    window.setGeometry(10, 10, 0, 0);
    WindowPersister* persister = persist_window(&window, QStringLiteral("control"), m_config);
    // An empty rectangle is refused even on an explicit flush, and stays out of m_config as well
    // as the file, so it cannot be restored later.
    persister->flush();
    EXPECT_FALSE(saved_to_disk());
    EXPECT_EQ(m_config.windows.count(QStringLiteral("control")), 0U);
}

// Exposes the handle movement a drag performs.
class DraggableSplitter : public QSplitter {
public:
    using QSplitter::moveSplitter;
};

// Builds a horizontal splitter, which owns the panes added to it and frees them with itself. The
// handle takes some of the 1000 pixels, so the pane sizes add up to less.
std::unique_ptr<DraggableSplitter> two_panes()
{
    auto splitter = std::make_unique<DraggableSplitter>();
    splitter->addWidget(new QWidget);
    splitter->addWidget(new QWidget);
    splitter->resize(1000, 300);
    return splitter;
}

using SplitterTest = PersistFixture;

TEST_F(SplitterTest, RestoresSavedSizesOrDefaults)
{
    // Qt's own division depends on the style, so it is measured on an untouched splitter instead
    // of written as numbers.
    QList<int> qt_own;
    {
        auto plain = two_panes();
        plain->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.get()));
        qt_own = plain->sizes();
    }
    struct Case {
        const char* name;
        std::optional<QList<int>> saved;
        QList<int> defaults;
        QList<int> expected;
    };
    // A saved list needs one size for each pane, and {0, 990} is rejected because it would bring
    // back a pane nobody can see. The defaults then apply; without defaults the sizes are left to
    // Qt.
    const Case cases[] = {
        {"saved sizes", QList<int>{250, 740}, {300, 640}, {250, 740}},
        {"collapsed pane", QList<int>{0, 990}, {300, 640}, {300, 640}},
        {"wrong length", QList<int>{200, 300, 490}, {300, 640}, {300, 640}},
        {"no entry", std::nullopt, {300, 640}, {300, 640}},
        {"no entry and no defaults", std::nullopt, {}, qt_own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the cases without an entry would find the one from an earlier case.
        m_config.splitters.clear();
        if (c.saved)
            m_config.splitters[QStringLiteral("live")] = *c.saved;
        auto splitter = two_panes();
        persist_splitter(splitter.get(), QStringLiteral("live"), m_config, c.defaults);
        splitter->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(splitter.get()));
        // The splitter fits the proportions into its width; compare what a fresh one would do.
        auto reference = two_panes();
        if (c.expected != qt_own)
            reference->setSizes(c.expected);
        reference->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reference.get()));
        EXPECT_EQ(splitter->sizes(), reference->sizes());
    }
    EXPECT_FALSE(saved_to_disk());
}

TEST_F(SplitterTest, SavesAfterTheHandleStops)
{
    auto splitter = two_panes();
    persist_splitter(splitter.get(), QStringLiteral("milongas"), m_config, {260, 700});
    splitter->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splitter.get()));
    // The timer is found through the splitter's object tree, so it has to be a descendant of the
    // splitter; elsewhere this would give null.
    QTimer* timer = splitter->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QSignalSpy fired(timer, &QTimer::timeout);

    // Index 1 is the handle between the panes; handle 0 is the hidden one at the left edge. Six
    // moves end at 400, which is then the width of the first pane.
    for (int x = 300; x <= 400; x += 20)
        splitter->moveSplitter(x, 1);
    EXPECT_FALSE(saved_to_disk());

    ASSERT_TRUE(fired.wait(5000));
    EXPECT_EQ(fired.count(), 1);
    EXPECT_EQ(on_disk(QStringLiteral("milongas"), false), splitter->sizes());
    EXPECT_EQ(splitter->sizes().first(), 400) << "the sizes after the last movement are stored";
}

} // namespace
} // namespace soravel::gui

// Renders the Milongas tab on the Control window's theme, with a realistic evening and a few past
// ones, into PNG files a reviewer can look at (scripts/screenshots.sh).
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/milongas/bar_list.h"
#include "soravel/gui/milongas/stat_card.h"
#include "soravel/gui/milongas/stats_panel.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"

#include "screenshots.h"
#include "session_files.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace soravel::gui {
namespace {

// Singer lists are named once so that tracks of a tanda share one spelling; tracks with no singer
// pass an empty list instead.
const QStringList MAURE{QStringLiteral("Héctor Mauré")};
const QStringList PODESTA{QStringLiteral("Alberto Podestá")};
const QStringList FIORENTINO{QStringLiteral("Francisco Fiorentino")};
const QStringList CASTILLO{QStringLiteral("Alberto Castillo")};
const QStringList BERON{QStringLiteral("Raúl Berón")};

// A Saturday milonga as a DJ would play it: golden-age orchestras, three valses and two
// milongas in the cycle, the last tanda closing the night.
PastEvening saturday_evening()
{
    // The start time is a fixed text in the same form as the date in the evening's file name, so
    // the pictures show the same date on each run.
    PastEvening e;
    e.started_at = QStringLiteral("2024-05-18 21:30:00.000000");
    e.dj_name = QStringLiteral("DJ Lucía");
    e.milonga_name = QStringLiteral("La Milonga del Sábado");
    // Each entry gives a genre and its tracks as title, orchestra, singers and year; the last
    // entry adds a trailing false. There are thirteen tandas, the figure that both the file name
    // in SetUp and the first statistics card must agree with. The tracks name twelve different
    // orchestras, two more than the ten bars the test expects. Changing this list means checking
    // those numbers too.
    e.tandas = {
        {"tango",
         {{"Paciencia", "Juan D'Arienzo", MAURE, 1937},
          {"No mientas", "Juan D'Arienzo", MAURE, 1938},
          {"Nada más", "Juan D'Arienzo", MAURE, 1938},
          {"Lilian", "Juan D'Arienzo", MAURE, 1938}}},
        {"tango",
         {{"Nada", "Carlos Di Sarli", PODESTA, 1944},
          {"Junto a tu corazón", "Carlos Di Sarli", PODESTA, 1942},
          {"Tu el cielo y tu", "Carlos Di Sarli", PODESTA, 1944}}},
        {"vals",
         {{"Pabellón de las rosas", "Francisco Canaro", {}, 1938},
          {"Corazón de oro", "Francisco Canaro", {}, 1938},
          {"Desde el alma", "Francisco Canaro", {}, 1938}}},
        {"tango",
         {{"Toda mi vida", "Aníbal Troilo", FIORENTINO, 1941},
          {"Pájaro ciego", "Aníbal Troilo", FIORENTINO, 1941},
          {"Tinta roja", "Aníbal Troilo", FIORENTINO, 1941},
          {"Te aconsejo que me olvides", "Aníbal Troilo", FIORENTINO, 1941}}},
        {"tango",
         {{"Recuerdo", "Osvaldo Pugliese", {}, 1944},
          {"La yumba", "Osvaldo Pugliese", {}, 1946},
          {"Gallo ciego", "Osvaldo Pugliese", {}, 1959}}},
        {"milonga",
         {{"Milonga sentimental", "Francisco Canaro", {}, 1933},
          {"Milonga criolla", "Francisco Canaro", {}, 1936},
          {"Reliquias porteñas", "Francisco Canaro", {}, 1931}}},
        {"tango",
         {{"Recién", "Ricardo Tanturi", CASTILLO, 1943},
          {"Así se baila el tango", "Ricardo Tanturi", CASTILLO, 1942},
          {"Cuando el amor muere", "Ricardo Tanturi", CASTILLO, 1941}}},
        {"tango",
         {{"El Pollo Ricardo", "Rodolfo Biagi", {}, 1939},
          {"Lágrimas y sonrisas", "Rodolfo Biagi", {}, 1942},
          {"Indiferencia", "Rodolfo Biagi", {}, 1941}}},
        {"vals",
         {{"Lágrimas y sonrisas", "Miguel Caló", BERON, 1942},
          {"Bajo un cielo de estrellas", "Miguel Caló", BERON, 1942},
          {"Pedacito de cielo", "Miguel Caló", BERON, 1943}}},
        {"tango",
         {{"Ahora no me conocés", "Ángel D'Agostino", {}, 1941},
          {"Tres esquinas", "Ángel D'Agostino", {}, 1941},
          {"Café Domínguez", "Ángel D'Agostino", {}, 1955}}},
        {"tango",
         {{"Vida mía", "Osvaldo Fresedo", {}, 1933},
          {"Sollozos", "Osvaldo Fresedo", {}, 1937},
          {"El once", "Osvaldo Fresedo", {}, 1960}}},
        {"milonga",
         {{"Milonga de mis amores", "Pedro Laurenz", {}, 1937},
          {"La puñalada", "Juan D'Arienzo", {}, 1951},
          {"Azabache", "Enrique Rodríguez", {}, 1938}}},
        {"tango", {{"La cumparsita", "Juan D'Arienzo", {}, 1951}}, false},
    };
    return e;
}

// SetUp fills a temporary folder with evenings and starts a live recorder, show_panel puts the
// panel on a styled frame, save writes the frame to a PNG, and TearDown takes these apart in an
// order that lets no object outlive what it points to.
class StatsScreenshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Both variables point into the temporary folder and are set before the tracker, recorder
        // and panel are built, so code that reads them finds test folders and not the user's own.
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // This must precede the sessions_dir call below, which works out the folder of the past
        // evenings from the session settings.
        m_config.session.log_dir = m_dir.path();
        m_config.milonga_name = QStringLiteral("Práctica del Viernes");
        m_config.dj_name = QStringLiteral("DJ Lucía");
        const QString folder = sessions_dir(m_config.session);
        ASSERT_TRUE(QDir().mkpath(folder));

        // The recorder takes a reference to the tracker, so the tracker is built first. As members
        // are destroyed in reverse order of declaration, the recorder also goes before it.
        m_tracker = std::make_unique<TandaTracker>(m_bus, m_config);
        m_recorder = std::make_unique<SessionRecorder>(m_bus, m_config, *m_tracker,
                                                       new_session_db_path(m_config.session));
        const QDateTime now = QDateTime::currentDateTime();
        const QDir dir(folder);
        // The full path is kept because the statistics test finds the evening's row by comparing
        // it with the path stored in each list item.
        m_saturday =
            dir.filePath(QStringLiteral("2024-05-18 - La Milonga del Sábado - 13 tandas.db"));
        // The age is set after writing, since writing the database would give the file the present
        // time again.
        write_evening(m_saturday, saturday_evening());
        set_modified(m_saturday, now.addDays(-2));
        // These three differ in how the file is named, who played and how many tandas there are,
        // one of them having no DJ name. With the Saturday evening they are 2, 9, 16 and 23 days
        // old, one week apart.
        const struct {
            const char* name;
            const char* started;
            const char* dj;
            int tandas;
            int days;
        } others[] = {
            {"session_20240511_213000.db", "2024-05-11 21:30:00", "DJ Lucía", 11, 9},
            {"Birthday milonga for Ana.db", "2024-05-04 20:45:00", "DJ Martín", 14, 16},
            {"session_20240427_220000.db", "2024-04-27 22:00:00", "", 2, 23},
        };
        for (const auto& o : others) {
            const QString path = dir.filePath(QString::fromUtf8(o.name));
            write_evening(path, plain_evening(o.started, o.dj, o.tandas));
            set_modified(path, now.addDays(-o.days));
        }
    }

    void TearDown() override
    {
        // The pointer is null when a test never called show_panel. Otherwise the scan is cancelled
        // and the database released while the panel still exists, because the frame deletes its
        // child panel on the next step.
        if (m_panel) {
            m_panel->cancel_pending_scan();
            m_panel->release_open_db();
        }
        m_frame.reset();
        // Finalizing comes after the frame is gone, as the panel holds a plain pointer to this
        // recorder.
        m_recorder->finalize();
    }

    StatsPanel& show_panel()
    {
        m_frame = std::make_unique<QWidget>();
        m_frame->setStyleSheet(STYLESHEET);
        auto* layout = new QVBoxLayout(m_frame.get());
        StatsPanelHooks hooks;
        hooks.run_started = QDateTime::currentDateTime().addSecs(-60);
        // The frame owns the panel as its Qt parent, so m_panel is a borrowed pointer that becomes
        // invalid once m_frame is reset.
        m_panel = new StatsPanel(m_bus, m_config, m_recorder.get(), m_frame.get(), hooks);
        layout->addWidget(m_panel);
        m_frame->resize(1040, 600);
        m_frame->show();
        // EXPECT is used here because the fatal ASSERT macros need a function returning void, and
        // this one returns the panel.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        // This runs the event loop until the scan of the folder ends, for at most ten seconds. The
        // tests read the session list straight afterwards and would otherwise count rows that are
        // still arriving.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_panel->scan_running(); }, 10000));
        return *m_panel;
    }

    void save(const char* name)
    {
        // A short turn of the event loop lets pending layout and paint work finish before the
        // frame is grabbed.
        QTest::qWait(30);
        const QImage image = m_frame->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(screenshot_dir().filePath(QString::fromUtf8(name))));
    }

    // The folder is declared first and so is removed last, after the objects that work with files
    // inside it.
    QTemporaryDir m_dir;
    Config m_config;
    AppBus m_bus;
    std::unique_ptr<TandaTracker> m_tracker;
    std::unique_ptr<SessionRecorder> m_recorder;
    QString m_saturday;
    std::unique_ptr<QWidget> m_frame;
    StatsPanel* m_panel = nullptr;
};

TEST_F(StatsScreenshots, StatisticsOfARealisticEvening)
{
    StatsPanel& panel = show_panel();
    QListWidget* list = panel.session_list();
    // The row is looked up by path, so the test does not depend on how the list sorts its
    // evenings.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == m_saturday)
            list->setCurrentRow(i);
    }
    // This stops the test if no row matched, since the figures below would then describe another
    // evening.
    ASSERT_EQ(panel.current_path(), m_saturday);
    panel.inner_tabs()->setCurrentIndex(1);
    EXPECT_EQ(panel.cards()[0]->value(), QStringLiteral("13"));
    EXPECT_EQ(panel.orchestra_bars()->rows().size(), 10u);

    // The Milongas tab in a Control window of its initial size, and of its minimum size.
    const struct {
        QSize size;
        const char* file;
    } shots[] = {{{1040, 600}, "milongas_statistics.png"},
                 {{880, 500}, "milongas_statistics_small.png"}};
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.file);
        // One panel serves both shots, so the second also proves that a panel already laid out can
        // shrink from 1040 by 600 to 880 by 500.
        m_frame->resize(shot.size);
        QTest::qWait(30);
        // Every card shows its whole figure, every bar row lies inside the tab.
        for (const StatCard* card : panel.cards()) {
            // The first label found in the card is taken as its figure. A label narrower than its
            // size hint would cut the text off.
            const QLabel* value = card->findChildren<QLabel*>().first();
            EXPECT_GE(value->width(), value->sizeHint().width()) << card->caption().toStdString();
            EXPECT_TRUE(m_frame->rect().contains(
                QRect(card->mapTo(m_frame.get(), QPoint(0, 0)), card->size())));
        }
        for (BarList* bars : {panel.genre_bars(), panel.orchestra_bars(), panel.decade_bars()}) {
            for (const BarRow* row : bars->rows()) {
                SCOPED_TRACE(row->item().label.toStdString());
                // The row must be at least 224 pixels wide; a narrower one fails even when it lies
                // inside the frame.
                EXPECT_GE(row->width(), 184 + 40) << "room for a visible bar";
                // The row's right edge is translated into frame coordinates, because its own x
                // position is relative to its parent.
                EXPECT_LE(row->mapTo(m_frame.get(), QPoint(row->width(), 0)).x(), m_frame->width());
            }
        }
        save(shot.file);
    }
}

TEST_F(StatsScreenshots, SessionListWithPastEvenings)
{
    StatsPanel& panel = show_panel();
    // The live evening is selected; a few tracks have been played.
    ResolvedTrack t;
    t.title = QStringLiteral("Paciencia");
    t.orchestra = QStringLiteral("Juan D'Arienzo");
    t.genre = QStringLiteral("tango");
    t.year = 1937;
    Q_EMIT m_bus.track_resolved(t);
    // The track object is reused, so the second song keeps the orchestra, genre and year of the
    // first and differs in title alone.
    t.title = QStringLiteral("No mientas");
    Q_EMIT m_bus.track_resolved(t);
    // The five rows are the live evening and the four files written in SetUp.
    EXPECT_EQ(panel.session_list()->count(), 5);
    EXPECT_TRUE(panel.is_live_shown());
    save("milongas_sessions.png");
}

} // namespace
} // namespace soravel::gui

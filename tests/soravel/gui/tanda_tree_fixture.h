/*
 * Builds a session database in a temporary folder, fills it with tandas, songs and cortinas at
 * fixed times, and reads back what a TandaTree makes of it. SessionFile owns the folder, the
 * factory and the database handle, and puts its rows under the one session made in its
 * constructor. TandaTreeTest keeps the returned tandas and tracks, so that a test can find their
 * rows by id. HookedTreeTest adds a tree whose questions and warnings go to lambdas; its tests
 * call make_tree() and then load().
 */
#pragma once

// Session files for the Tandas tree tests, written through the same editor the application uses.

#include "soravel/config.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/session/database.h"
#include "soravel/session/editor.h"
#include "soravel/session/schema.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace soravel::gui::tree_fixture {

// Decodes as UTF-8, which titles such as "Bahía Blanca" need.
inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// All times fall on one fixed day, so rows differ by clock time alone. The text must have the form
// HH:mm:ss; another form gives an invalid time.
inline QDateTime at(const char* hh_mm_ss)
{
    return QDateTime(QDate(2024, 5, 18),
                     QTime::fromString(u(hh_mm_ss), QStringLiteral("HH:mm:ss")));
}

inline QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << u(item);
    return list;
}

// A session file written the way the recorder and the editor write it.
class SessionFile {
public:
    SessionFile()
        : m_path(m_dir.filePath(QStringLiteral("session.db"))), m_factory(init_db(m_path)),
          m_db(m_factory->handle())
    {
        // The session has to exist before the first tanda or track, since both are created under
        // its id. That id is read from the object only after the write has run.
        Session session;
        session.started_at = format_timestamp(at("21:00:00"));
        m_db.write([&] { m_db.insert_session(session); });
        m_session_id = session.id;
    }

    SessionDb& db() { return m_db; }
    qint64 session_id() const { return m_session_id; }
    const QString& path() const { return m_path; }
    SessionFactoryPtr factory() const { return m_factory; }

    // Opening is a second step after the creation, taken only when asked for.
    Tanda tanda(const char* genre, const char* name, const char* start, bool open = false)
    {
        Tanda tanda = create_tanda(m_db, m_session_id, u(genre), u(name), at(start), true);
        if (open)
            set_tanda_open(m_db, tanda, true);
        return tanda;
    }

    // Without a tanda id the track belongs to the session but to no tanda. Singers, year and date
    // may be left out, for rows with incomplete data.
    Track song(std::optional<qint64> tanda_id, const char* title, const char* orchestra,
               const char* genre, const char* played, QStringList singers = {},
               std::optional<int> year = {}, std::optional<QString> date = {})
    {
        NewTrack track;
        track.title = u(title);
        track.orchestra = u(orchestra);
        track.genre = u(genre);
        track.singers = std::move(singers);
        track.year = year;
        track.date = std::move(date);
        track.played_at = at(played);
        return append_track(m_db, m_session_id, tanda_id, track);
    }

    // Sets both the genre and the flag that mark a cortina. An empty title is allowed, as
    // t1_cortina shows.
    Track cortina(std::optional<qint64> tanda_id, const char* title, const char* played)
    {
        NewTrack track;
        track.title = u(title);
        track.genre = u("cortina");
        track.is_cortina = true;
        track.played_at = at(played);
        return append_track(m_db, m_session_id, tanda_id, track);
    }

    // Asks the database again instead of a Tanda value held by the test, so changes made through
    // the tree are seen. The tanda must exist, as the result is dereferenced unchecked.
    bool is_open(qint64 tanda_id) { return m_db.tanda(tanda_id)->is_open; }

    // Lets the file go, as the application does at its end.
    void close() { m_factory->close(); }

private:
    // The declaration order matters: the path needs the folder, the factory needs the path and the
    // handle needs the factory. Destruction runs in reverse, so handle and factory are gone before
    // the folder is deleted.
    QTemporaryDir m_dir;
    QString m_path;
    SessionFactoryPtr m_factory;
    SessionDb m_db;
    qint64 m_session_id = 0;
};

// The Name cell of every row, children indented by two blanks, hidden rows left out when asked.
inline QStringList rows_of(const TandaTree& tree, bool visible_only = false)
{
    QStringList names;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree.topLevelItem(i);
        if (!visible_only || !top->isHidden())
            names << top->text(COL_NAME);
        // A child is judged by its own hidden flag, so it is listed under a hidden parent too
        // unless it is hidden itself.
        for (int c = 0; c < top->childCount(); ++c) {
            if (!visible_only || !top->child(c)->isHidden())
                names << u"  " + top->child(c)->text(COL_NAME);
        }
    }
    return names;
}

// The key pairs the row kind with the id, so a tanda and a track with the same number stay apart.
inline QTreeWidgetItem* tanda_item(const TandaTree& tree, const Tanda& tanda)
{
    return tree.item_for({RowKey::Kind::Tanda, tanda.id});
}

inline QTreeWidgetItem* track_item(const TandaTree& tree, const Track& track)
{
    return tree.item_for({RowKey::Kind::Track, track.id});
}

// Four tandas and a separator cortina played during the third.
class TandaTreeTest : public ::testing::Test {
protected:
    // The rows cover the different shapes a tree has to show: poema has year and date, invierno
    // only a year, desde neither. t1_cortina sits inside its tanda, while separator has none and
    // falls between bahia at 21:15:10 and t4 at 21:25:00.
    void SetUp() override
    {
        t1 = file.tanda("tango", "Canaro", "21:00:00");
        poema = file.song(t1.id, "Poema", "Francisco Canaro", "tango", "21:00:10",
                          {u("Roberto Maida")}, 1935, u("1935-06-13"));
        invierno = file.song(t1.id, "Invierno", "Francisco Canaro", "tango", "21:03:10",
                             {u("Roberto Maida")}, 1937);
        t1_cortina = file.cortina(t1.id, "", "21:06:10");
        t2 = file.tanda("vals", "Valses", "21:08:00");
        desde = file.song(t2.id, "Desde el alma", "Rodolfo Biagi", "vals", "21:08:10");
        pabellon = file.song(t2.id, "Pabellón de las rosas", "Rodolfo Biagi", "vals", "21:11:00");
        t3 = file.tanda("tango", "Noche de Di Sarli", "21:15:00");
        bahia = file.song(t3.id, "Bahía Blanca", "Carlos Di Sarli", "tango", "21:15:10");
        separator = file.cortina(std::nullopt, "Let It Be", "21:24:00");
        t4 = file.tanda("milonga", "Milongas", "21:25:00");
        reliquias =
            file.song(t4.id, "Reliquias porteñas", "Francisco Canaro", "milonga", "21:25:10");
    }

    void load(TandaTree& tree, bool recording = false)
    {
        tree.load_session(file.db(), file.session_id(), recording);
    }

    Config config;
    SessionFile file;
    Tanda t1, t2, t3, t4;
    Track poema, invierno, t1_cortina, desde, pabellon, bahia, separator, reliquias;
};

// A tree on the fixture's file whose questions and warnings are recorded, not shown: `answer` is
// what every question gets.
class HookedTreeTest : public TandaTreeTest {
protected:
    // The lambdas capture the fixture and read `answer` when a question comes, so a test can
    // change it between two questions. Entries are stored as "title: text".
    void make_tree()
    {
        tree = std::make_unique<TandaTree>(config);
        tree->set_hooks({[this](QWidget*, const QString& title, const QString& text) {
                             asked << title + u(": ") + text;
                             return answer;
                         },
                         [this](QWidget*, const QString& title, const QString& text) {
                             warned << title + u(": ") + text;
                         }});
    }

    // Empty until make_tree() is called. Members of a derived class are destroyed before those of
    // its base, so the tree goes before the config and the session file it was given.
    std::unique_ptr<TandaTree> tree;
    QStringList asked;
    QStringList warned;
    bool answer = true;
};

} // namespace soravel::gui::tree_fixture

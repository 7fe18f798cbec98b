/*
 * Checks how settings are read from TOML, written back and protected on disk, and how paths and
 * installed DJ applications are found. Parsing tests hand text straight to Config::from_toml,
 * while file tests first create an IsolatedFolders, which redirects Config::path() through
 * environment variables, and then go through load, load_or_recover and save. The rule behind most
 * of them is that a wrong value costs its own key, a broken document is an error, and a file that
 * could not be read is replaced only once a copy of it is kept.
 */
#include "soravel/config.h"

#include "metadata/bounded_read.h"

#include "full_disk.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

using namespace soravel;

namespace {

// Points the per-user folders at a temporary directory for one test.
class IsolatedFolders {
public:
    // m_dir is built before this body runs, so its path is ready here. The variables belong to the
    // whole process, so two of these objects must not be alive at once: the first to go would
    // unset them for both.
    IsolatedFolders()
    {
        qputenv("SORAVEL_CONFIG_DIR", (m_dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("SORAVEL_DATA_DIR", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    }
    // This body runs before m_dir is destroyed, so the variables stop pointing at the directory
    // before it is deleted.
    ~IsolatedFolders()
    {
        qunsetenv("SORAVEL_CONFIG_DIR");
        qunsetenv("SORAVEL_DATA_DIR");
    }
    QString path() const { return m_dir.path(); }

    void write_config(const QByteArray& text) const
    {
        // A load never creates the folder and QFile does not make missing parents, so it is made
        // here. Config::path() then lands in it because of the variable set in the constructor.
        QDir().mkpath(m_dir.path() + QStringLiteral("/config"));
        QFile f(Config::path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    QTemporaryDir m_dir;
};

// Parent folders are created on the way, so a path such as "config.toml.bad/inside" also turns
// "config.toml.bad" into a folder. Some tests below use this to put a folder where a file is
// expected.
void write_file(const QString& path, const QByteArray& text = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(ConfigLoad, TolerantReading)
{
    struct Case {
        const char* name;
        const char* toml;
        std::function<void(const Config&)> check;
    };
    const Case cases[] = {
        {"empty file gives every default", "",
         [](const Config& c) {
             Config d;
             // This path is taken over from the loaded settings and so left out of the comparison;
             // the remaining fields must equal those of a plain Config.
             d.listeners.virtualdj.file_path = c.listeners.virtualdj.file_path;
             EXPECT_EQ(c, d);
         }},
        {"unknown keys are dropped", "[display]\nzoom_level = 3\nwidth = 800\n",
         [](const Config& c) {
             EXPECT_EQ(c.display.width, 800);
             EXPECT_EQ(c.display.height, 720);
             EXPECT_FALSE(c.to_toml().contains(QStringLiteral("zoom_level")));
         }},
        {"wrong-typed values keep their defaults",
         "dj_name = 5\nshow_credits = \"yes\"\n[display]\nwidth = \"wide\"\ntrack_zoom = 80.9\n"
         "[resolver]\nmin_score = true\n",
         [](const Config& c) {
             // A number is not turned into text, nor a text or boolean into a number, so width
             // stays 1280 and min_score stays 68 instead of becoming 1. A real is accepted for a
             // whole number and cut, so 80.9 gives 80.
             EXPECT_EQ(c.dj_name, QString());
             EXPECT_TRUE(c.show_credits);
             EXPECT_EQ(c.display.width, 1280);
             EXPECT_EQ(c.display.track_zoom, 80);
             EXPECT_EQ(c.resolver.min_score, 68);
         }},
        {"a section that is not a table is ignored", "display = 5\nlearning = []\n",
         [](const Config& c) {
             EXPECT_EQ(c.display, DisplayConfig{});
             EXPECT_TRUE(c.learning.enabled);
         }},
        {"file mode without a path falls back to broadcast",
         "[listeners.traktor]\nmode = \"file\"\n",
         [](const Config& c) { EXPECT_EQ(c.listeners.traktor.mode, QStringLiteral("broadcast")); }},
        {"nml mode with a path stays",
         "[listeners.traktor]\nmode = \"nml\"\nfile_path = \"/x/history.nml\"\n",
         [](const Config& c) { EXPECT_EQ(c.listeners.traktor.mode, QStringLiteral("nml")); }},
        {"a present pane fills its gaps from the bare defaults", "[layout.clock]\nx = 0.5\n",
         [](const Config& c) {
             // Only x was given, so y, width, height and visibility are filled in. Artwork has no
             // table at all and keeps its own rectangle.
             EXPECT_EQ(c.layout.clock, (PaneLayout{0.5, 0.0, 1.0, 0.25, true}));
             EXPECT_EQ(c.layout.artwork, (PaneLayout{0.0, 0.2, 1.0, 0.8, true}));
         }},
        {"an empty pane table keeps the pane's own rectangle",
         "[layout.track]\n[layout.clock]\ny = 1\n",
         [](const Config& c) {
             // An empty table counts as if it were absent, so track keeps y 0.2 and height 0.8.
             // The whole number 1 is accepted for clock's y and read as 1.0.
             EXPECT_EQ(c.layout.track, (PaneLayout{0.0, 0.2, 1.0, 0.8, true}));
             EXPECT_EQ(c.layout.clock, (PaneLayout{0.0, 1.0, 1.0, 0.25, true}));
         }},
        {"window rectangles need four numbers",
         "[windows]\ncontrol = [1, 2, 3]\ndisplay = [10, 20, 800, 600]\nother = \"x\"\n",
         [](const Config& c) {
             // Control has three numbers and other is a text, so both entries are dropped whole;
             // no partial rectangle is kept.
             EXPECT_EQ(c.windows.size(), 1u);
             EXPECT_EQ(c.windows.at(QStringLiteral("display")), (QList<int>{10, 20, 800, 600}));
         }},
        {"splitter sizes cut reals toward zero and drop non-lists",
         "[splitters]\nmain = [100.9, -20.5, 3]\nbad = 4\n",
         [](const Config& c) {
             EXPECT_EQ(c.splitters.size(), 1u);
             // Rounding down would give -21 for -20.5; cutting toward zero gives -20.
             EXPECT_EQ(c.splitters.at(QStringLiteral("main")), (QList<int>{100, -20, 3}));
         }},
        {"profiles stand in for missing presets", "[profiles.evening]\nzoom = 90\n",
         [](const Config& c) {
             // The older table name is accepted on reading but not written again, so the next
             // rewrite of the file moves its entries under presets.
             ASSERT_TRUE(c.presets.contains(QStringLiteral("evening")));
             EXPECT_TRUE(c.to_toml().contains(QStringLiteral("[presets]")));
             EXPECT_FALSE(c.to_toml().contains(QStringLiteral("profiles")));
         }},
        {"presets win over profiles", "[presets.a]\nk = 1\n[profiles.b]\nk = 2\n",
         [](const Config& c) {
             // The two tables are not merged: once presets is there, profiles is ignored as a
             // whole.
             EXPECT_TRUE(c.presets.contains(QStringLiteral("a")));
             EXPECT_FALSE(c.presets.contains(QStringLiteral("b")));
         }},
        {"tanda keys", "[tanda]\ncycle = [\"Tango\", \"Vals\"]\ncycle_max = [4, 4]\nother = 1\n",
         [](const Config& c) {
             EXPECT_EQ(c.tanda.cycle,
                       (QStringList{QStringLiteral("Tango"), QStringLiteral("Vals")}));
             EXPECT_EQ(c.tanda.cycle_max, (QList<int>{4, 4}));
             EXPECT_EQ(c.tanda.closing_message, QStringLiteral("Thank you"));
         }},
        {"transform rules default to enabled",
         "[[transform.rules]]\nfind = \"a\"\nreplace = \"b\"\n",
         [](const Config& c) {
             ASSERT_EQ(c.transform.rules.size(), 1);
             EXPECT_EQ(c.transform.rules[0],
                       (TextRule{QStringLiteral("a"), QStringLiteral("b"), true}));
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        tc.check(Config::from_toml(QString::fromUtf8(tc.toml)));
    }
}

TEST(ConfigLoad, TextThatIsNotTomlIsAnError)
{
    // The key has no value, so the document cannot be parsed. Unlike a value of the wrong type,
    // this leaves no tree from which the other settings could be taken, hence an exception and not
    // defaults.
    EXPECT_THROW(Config::from_toml(QStringLiteral("dj_name = \n")), ConfigError);
}

TEST(ConfigLoad, AValueOfTheWrongShapeCostsOnlyItsOwnKey)
{
    struct Case {
        const char* name;
        const char* toml;
        std::function<void(const Config&)> check;
    };
    // Each case holds exactly one faulty entry, because the loop below expects exactly one
    // warning.
    const Case cases[] = {
        {"transform rules that are not a list", "[transform]\nrules = 5\n",
         [](const Config& c) { EXPECT_TRUE(c.transform.rules.isEmpty()); }},
        {"a transform rule without a replace text",
         "[[transform.rules]]\nfind = \"a\"\n[[transform.rules]]\nfind = \"b\"\nreplace = \"c\"\n",
         [](const Config& c) {
             // A missing replace text drops the rule, and the next rule still counts. An empty
             // replace text is different: it is a valid value, and the round-trip test below saves
             // one.
             EXPECT_EQ(c.transform.rules,
                       (QList<TextRule>{{QStringLiteral("b"), QStringLiteral("c"), true}}));
         }},
        {"a window entry with a text in it",
         "[windows]\ncontrol = [1, 2, \"x\", 4]\ndisplay = [10, 20, 800, 600]\n",
         [](const Config& c) {
             EXPECT_EQ(c.windows.size(), 1u);
             EXPECT_EQ(c.windows.at(QStringLiteral("display")), (QList<int>{10, 20, 800, 600}));
         }},
        {"a splitter entry of booleans", "[splitters]\nmain = [true]\nside = [1, 2]\n",
         [](const Config& c) {
             // The boolean is not read as 1, so the whole entry goes while its neighbour stays.
             EXPECT_EQ(c.splitters.size(), 1u);
             EXPECT_EQ(c.splitters.at(QStringLiteral("side")), (QList<int>{1, 2}));
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Every other setting of the file is kept, and the log is told what was not.
        const QString text = QStringLiteral("dj_name = \"Ana\"\n[display]\nwidth = 800\n") +
                             QString::fromUtf8(tc.toml);
        QStringList warnings;
        Config c;
        ASSERT_NO_THROW(c = Config::from_toml(text, &warnings));
        EXPECT_EQ(c.dj_name, QStringLiteral("Ana"));
        EXPECT_EQ(c.display.width, 800);
        EXPECT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
        tc.check(c);
    }
    // Silence matters beyond the log: a file that loads with warnings gets a backup at its first
    // rewrite, and a clean one does not.
    QStringList warnings;
    Config::from_toml(QStringLiteral("dj_name = \"Ana\"\n[windows]\ndisplay = [1, 2, 3, 4]\n"),
                      &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << "a clean file has nothing to say";
}

TEST(ConfigLoad, TextsAreBoundedWithAWarning)
{
    // A pasted-over name of megabytes would freeze the display's text layout at every start.
    const QString huge(1'000'000, u'A');
    QString toml =
        QStringLiteral("dj_name = \"") + huge + QStringLiteral("\"\nvenue = \"Salon\"\n");
    toml += QStringLiteral("[presets.evening]\nnote = \"") + huge + QStringLiteral("\"\n");
    toml += QStringLiteral("[tanda]\ncycle = [\"") + huge + QStringLiteral("\"]\n");
    QStringList warnings;
    const Config c = Config::from_toml(toml, &warnings);
    // Cut to 256 UTF-16 units, not rejected, so the start of the name survives and the venue after
    // it is read as usual.
    EXPECT_EQ(c.dj_name.size(), 256);
    EXPECT_EQ(c.venue, QStringLiteral("Salon"));
    // Values inside presets have a wider bound than named settings: 4096 units against 256. The
    // cut also reaches texts inside nested tables.
    EXPECT_EQ(c.presets.value(QStringLiteral("evening"))
                  .toMap()
                  .value(QStringLiteral("note"))
                  .toString()
                  .size(),
              4096);
    ASSERT_EQ(c.tanda.cycle.size(), 1);
    EXPECT_EQ(c.tanda.cycle[0].size(), 256);
    // One warning for each text that was cut: dj_name, the preset's note and the cycle entry. The
    // short venue adds none.
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("dj_name")));

    // A cut never splits a character outside the basic plane.
    const QString emoji = QString(255, u'a') + QStringLiteral("\U0001F483") + QStringLiteral("b");
    const Config d = Config::from_toml(QStringLiteral("dj_name = \"") + emoji + u'"');
    // The emoji takes two UTF-16 units, at indexes 255 and 256. Cutting at 256 would keep its
    // first half alone, so the cut steps back and leaves the 255 letters.
    EXPECT_EQ(d.dj_name, QString(255, u'a'));
}

TEST(ConfigLoad, MaxForFallsBackBeyondTheList)
{
    TandaConfig t;
    EXPECT_EQ(t.max_for(0), 3);
    t.cycle_max = {4, 5};
    EXPECT_EQ(t.max_for(0), 4);
    EXPECT_EQ(t.max_for(1), 5);
    // With two entries, index 2 is past the end and -1 is before the start; both give 3, the same
    // answer as an untouched configuration, so callers need no range check.
    EXPECT_EQ(t.max_for(2), 3);
    EXPECT_EQ(t.max_for(-1), 3);
}

TEST(ConfigSave, EveryKeyRoundTrips)
{
    IsolatedFolders folders;
    // A key lost on the way would come back as its default, and a value equal to the default would
    // hide that. So a new setting needs a differing value here, as min_score has with 72 against
    // 68.
    Config c;
    // Quotes, a backslash and a tab have to be escaped in a TOML string, as does the line break in
    // the venue; the accented letters show that the file keeps its encoding.
    c.dj_name = QStringLiteral("DJ \"Ñandú\" \\ Tab\there");
    c.venue = QStringLiteral("Salón\nCanning");
    c.milonga_name = QStringLiteral("La Viruta");
    c.language = QStringLiteral("fr");
    c.show_credits = false;
    c.debug_logging = true;
    c.filter_pattern_mode = QStringLiteral("regex");
    c.display = DisplayConfig{
        1, 2, 3, 4, false, 110, 55, QStringLiteral("/img"), 40, QStringLiteral("track")};
    // 0.3 and 0.1 have no exact binary form, so the text must carry enough digits to give the same
    // numbers back.
    c.layout.clock = PaneLayout{0.125, 0.5, 0.3, 0.1, false};
    c.layout.dj_name = PaneLayout{0.0, 1.0, 1.0, 0.0, true};
    c.tanda.cycle = {QStringLiteral("Milonga"), QStringLiteral("Vals")};
    c.tanda.cycle_max = {2, 5};
    c.tanda.closing_message = QStringLiteral("Gracias");
    c.listeners.active = QStringLiteral("virtualdj");
    c.listeners.traktor =
        TraktorListenerConfig{QStringLiteral("nml"), QStringLiteral("/h.nml"), 9000,
                              QStringLiteral("/e.html"), QStringLiteral("html")};
    // The five values above stop short of this field, so it still holds its default here; that is
    // checked before the next line replaces it with a text that needs escaping.
    EXPECT_EQ(c.listeners.traktor.source_password, QStringLiteral("hackme"));
    c.listeners.traktor.source_password = QStringLiteral("s3cret \"pass\"");
    c.listeners.virtualdj = VirtualDJListenerConfig{
        QStringLiteral("http"), QStringLiteral("/np.txt"), QStringLiteral("http://127.0.0.1:9/x")};
    c.resolver.min_score = 72;
    c.database.path = QStringLiteral("~/recordings.db");
    c.traditional = TraditionalConfig{false, true};
    c.learning.enabled = false;
    c.transform.rules = {TextRule{QStringLiteral("Orq."), QStringLiteral("Orquesta"), true},
                         TextRule{QStringLiteral("x"), QString(), false}};
    // Free-form values have to keep their types as well as their content: a 64-bit whole number, a
    // list mixing text and a real, and a map inside the map. The space in the name forces a quoted
    // key, as in "control window" below.
    c.presets.insert(
        QStringLiteral("late night"),
        QVariantMap{{QStringLiteral("zoom"), 90LL},
                    {QStringLiteral("names"), QVariantList{QStringLiteral("a"), 1.5}},
                    {QStringLiteral("nested"), QVariantMap{{QStringLiteral("on"), true}}}});
    c.session = SessionConfig{QStringLiteral("/music/sessions"), QStringLiteral("evenings")};
    c.splitters[QStringLiteral("milongas")] = {200, 600};
    c.windows[QStringLiteral("display")] = {10, 20, 800, 600};
    c.windows[QStringLiteral("control window")] = {-5, 0, 1024, 768};

    c.save();
    const Config back = Config::load();
    EXPECT_EQ(back, c);
}

TEST(ConfigSave, KeysAreWrittenInTheirDocumentedOrder)
{
    const QString text = Config().to_toml();
    const QStringList order = {QStringLiteral("dj_name ="),
                               QStringLiteral("filter_pattern_mode ="),
                               QStringLiteral("[display]"),
                               QStringLiteral("[layout.clock]"),
                               QStringLiteral("[layout.carousel]"),
                               QStringLiteral("[layout.track]"),
                               QStringLiteral("[layout.dj_name]"),
                               QStringLiteral("[layout.artwork]"),
                               QStringLiteral("[tanda]"),
                               QStringLiteral("[listeners]"),
                               QStringLiteral("[listeners.traktor]"),
                               QStringLiteral("[listeners.virtualdj]"),
                               QStringLiteral("[resolver]"),
                               QStringLiteral("[database]"),
                               QStringLiteral("[traditional]"),
                               QStringLiteral("[learning]"),
                               QStringLiteral("[transform]"),
                               QStringLiteral("[presets]"),
                               QStringLiteral("[session]"),
                               QStringLiteral("[splitters]"),
                               QStringLiteral("[windows]")};
    // indexOf gives -1 for a missing key, and -1 is not greater than this start value, so a
    // missing entry fails the same check as one out of order.
    qsizetype last = -1;
    for (const auto& key : order) {
        SCOPED_TRACE(key.toStdString());
        const qsizetype at = text.indexOf(key);
        ASSERT_GT(at, last);
        last = at;
    }
}

TEST(ConfigFile, FirstRunSaveAndAtomicReplace)
{
    IsolatedFolders folders;
    EXPECT_TRUE(Config::is_first_run());
    Config c = Config::load();
    // A first run is told by the absence of the file, so a load that wrote the defaults would end
    // it before the user had saved anything.
    EXPECT_TRUE(Config::is_first_run()) << "loading never writes";
    c.dj_name = QStringLiteral("Ana");
    c.save();
    EXPECT_FALSE(Config::is_first_run());
    // No temporary file is left next to the configuration.
    const QStringList files = QDir(QFileInfo(Config::path()).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList{QStringLiteral("config.toml")});
}

TEST(ConfigFile, DamagedFileIsKeptAsideAndDefaultsUsed)
{
    IsolatedFolders folders;
    // The header on the second line is never closed. The first line is valid by itself, yet the
    // name is not rescued: a document that fails to parse gives defaults throughout.
    folders.write_config("dj_name = \"Ana\"\n[display\nwidth = 3\n");
    // The plain load only reports the error and leaves the file where it is, so load_or_recover
    // still finds the damage below.
    EXPECT_THROW(Config::load(), ConfigError);
    ConfigLoadReport report;
    const Config c = Config::load_or_recover(report);
    EXPECT_EQ(c.dj_name, QString());
    EXPECT_TRUE(report.failure.contains(QStringLiteral("not valid TOML")));
    EXPECT_EQ(report.kept_copy, Config::path() + QStringLiteral(".bad"));
    EXPECT_TRUE(
        describe_config_failure(report).contains(QDir::toNativeSeparators(report.kept_copy)));
    QFile bad(Config::path() + QStringLiteral(".bad"));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_TRUE(bad.readAll().startsWith("dj_name = \"Ana\""));
    // With the copy kept, the defaults may replace the file.
    EXPECT_NO_THROW(c.save());
    // Loading again without an error shows that the save really put a valid file in place of the
    // damaged one.
    EXPECT_NO_THROW(Config::load());
}

TEST(ConfigFile, AnUnreadableFileThatCannotBeKeptIsNeverOverwritten)
{
    IsolatedFolders folders;
    const QByteArray damaged = "dj_name = \"Ana\"\n[display\nwidth = 3\n";
    folders.write_config(damaged);
    // Something in the way of the copy: a folder with a file in it where the copy would go.
    write_file(Config::path() + QStringLiteral(".bad/inside"));
    ConfigLoadReport report;
    Config c = Config::load_or_recover(report);
    EXPECT_FALSE(report.failure.isEmpty());
    // A failure with no kept copy is the state that forbids saving, since the file on disk is then
    // the only trace of the user's settings.
    EXPECT_TRUE(report.kept_copy.isEmpty());
    EXPECT_TRUE(describe_config_failure(report).contains(QStringLiteral("left as it is")));
    // A real change is made first, so that the save cannot get by on having nothing new to write.
    c.windows[QStringLiteral("display")] = {1, 2, 300, 200};
    EXPECT_THROW(c.save(), ConfigError);
    QFile f(Config::path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
}

namespace {

// Tells a replaced file from an untouched one: a new file renamed over the old has another inode
// number, even when the text is the same or the clock has not moved on. Gives 0 when the file
// cannot be examined, which the caller rules out first.
ino_t inode_of(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Gives empty bytes for a file that cannot be opened, so a missing file and an empty one look
// alike; callers compare with text that is not empty.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ConfigFile, WrittenOnlyOnARealChange)
{
    IsolatedFolders folders;
    Config c = Config::load();
    c.dj_name = QStringLiteral("Ana");
    c.save();
    const ino_t first = inode_of(Config::path());
    ASSERT_NE(first, ino_t(0));
    // What a start does: load, then the window persisters save what they just read.
    Config again = Config::load();
    again.save();
    EXPECT_EQ(inode_of(Config::path()), first) << "an unchanged file was rewritten";
    // The counterpart of the check above: one changed setting must produce a new file, or a save
    // that did nothing would pass as well.
    again.venue = QStringLiteral("Salon");
    again.save();
    EXPECT_NE(inode_of(Config::path()), first);
    EXPECT_FALSE(QFileInfo::exists(Config::path() + QStringLiteral(".bak")))
        << "a file without warnings needs no backup";
}

TEST(ConfigFile, AFileWithWarningsIsBackedUpAtItsFirstRewrite)
{
    IsolatedFolders folders;
    const QByteArray original = "dj_name = \"Ana\"\n[transform]\nrules = 5\n";
    folders.write_config(original);
    QStringList warnings;
    Config c = Config::load(&warnings);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(c.dj_name, QStringLiteral("Ana"));
    // The first rewrite may come from a copy of the tree (a dialog's working copy).
    Config copy = c;
    copy.venue = QStringLiteral("Salon");
    // The backup must not depend on which object saves first: the need for it, found while loading
    // c, has to hold for a copy too.
    copy.save();
    const QString backup = Config::path() + QStringLiteral(".bak");
    // The backup holds the bytes as they were, including the faulty rules line that the rewrite
    // leaves out.
    EXPECT_EQ(contents(backup), original);
    EXPECT_TRUE(Config::load().transform.rules.isEmpty());
    // Later saves of the same run leave the backup alone.
    c.milonga_name = QStringLiteral("Prueba");
    // By now the file on disk is the rewritten one. A second backup would replace the original
    // with it, and the faulty line would be lost for good.
    c.save();
    EXPECT_EQ(contents(backup), original);
}

TEST(ConfigFile, AFullDiskLeavesTheOldFile)
{
    IsolatedFolders folders;
    Config c = Config::load();
    c.dj_name = QStringLiteral("Ana");
    c.save();
    const QByteArray before = contents(Config::path());
    // The name has to change, because a save with nothing new writes nothing and would never meet
    // the full disk.
    c.dj_name = QStringLiteral("Beatriz");
    EXPECT_EQ(run_on_full_disk([&c] {
                  c.save();
                  return true;
              }),
              0);
    // Compared byte by byte, so neither a shortened file nor one with the new name would pass.
    EXPECT_EQ(contents(Config::path()), before);
    EXPECT_EQ(QDir(QFileInfo(Config::path()).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("config.toml")})
        << "a half-written file was left behind";
}

TEST(ConfigPaths, DatabasePath)
{
    Config c;
    EXPECT_TRUE(c.db_path().endsWith(QStringLiteral("/recordings.db")));
    c.database.path = QStringLiteral("~/music/rec.db");
    // The tilde is replaced when the path is asked for, not when it is stored, so the saved file
    // keeps "~" as the user typed it. A path that starts at the root is returned unchanged.
    EXPECT_EQ(c.db_path(), QDir::homePath() + QStringLiteral("/music/rec.db"));
    c.database.path = QStringLiteral("/abs/rec.db");
    EXPECT_EQ(c.db_path(), QStringLiteral("/abs/rec.db"));
}

TEST(ConfigDetection, InstalledDjApplications)
{
    struct Case {
        const char* name;
        QStringList dirs; // relative to the fake home / app-data folders
        QStringList files;
        QStringList expected_apps;
        QString expected_nowplaying;
    };
    // The vendor's folder alone proves nothing: "Traktor Pro 3" and "Traktor 3.11" count as the
    // application, "Komplete" does not. The last case lists the .txt file first, so the order in
    // which files were created cannot explain the result.
    const Case cases[] = {
        {"nothing installed", {}, {}, {}, {}},
        {"native instruments folder without traktor",
         {QStringLiteral("home/.local/share/NativeInstruments/Komplete")},
         {},
         {},
         {}},
        {"a versioned traktor folder",
         {QStringLiteral("home/.local/share/NativeInstruments/Traktor Pro 3")},
         {},
         {QStringLiteral("traktor")},
         {}},
        {"both, traktor first",
         {QStringLiteral("home/.local/share/NativeInstruments/Traktor 3.11"),
          QStringLiteral("appdata/VirtualDJ")},
         {QStringLiteral("appdata/VirtualDJ/nowplaying.txt")},
         {QStringLiteral("traktor"), QStringLiteral("virtualdj")},
         QStringLiteral("appdata/VirtualDJ/nowplaying.txt")},
        {"plain nowplaying comes before the .txt",
         {QStringLiteral("appdata/VirtualDJ")},
         {QStringLiteral("appdata/VirtualDJ/nowplaying.txt"),
          QStringLiteral("appdata/VirtualDJ/nowplaying")},
         {QStringLiteral("virtualdj")},
         QStringLiteral("appdata/VirtualDJ/nowplaying")},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // A new root for each case, or folders made for an earlier one would still be found.
        QTemporaryDir root;
        for (const auto& d : tc.dirs)
            QDir().mkpath(root.filePath(d));
        for (const auto& f : tc.files)
            write_file(root.filePath(f));
        // The search is given these folders instead of the real ones, so applications installed on
        // the test machine cannot change the result.
        const DjAppFolders folders{root.filePath(QStringLiteral("home")),
                                   root.filePath(QStringLiteral("appdata"))};
        EXPECT_EQ(detect_dj_apps(folders), tc.expected_apps);
        // An empty name passed to filePath would give the root folder and not an empty text, so
        // "nothing found" is handled separately.
        EXPECT_EQ(detect_virtualdj_nowplaying(folders),
                  tc.expected_nowplaying.isEmpty() ? QString()
                                                   : root.filePath(tc.expected_nowplaying));
    }
}

namespace {

QByteArray repeated(const QByteArray& part, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Files of the size found in the wild that took the TOML reader's recursion past the stack.
struct DeepFile {
    const char* name;
    QByteArray text;
};

std::vector<DeepFile> deep_files()
{
    // The key paths get 40000 parts before the last one. The mixed case opens two levels per
    // repetition, so half as many repetitions reach the same depth.
    const int deep = 40000;
    return {
        {"dotted keys", repeated("a.", deep) + "a = 1\n"},
        {"a table header", "[" + repeated("a.", deep) + "a]\nb = 1\n"},
        {"an array-of-tables header", "[[" + repeated("a.", deep) + "a]]\n"},
        {"inline tables", "a = " + repeated("{b = ", deep) + "1" + repeated("}", deep) + "\n"},
        {"arrays", "a = " + repeated("[", deep) + repeated("]", deep) + "\n"},
        {"inline tables inside arrays",
         "a = " + repeated("[{b = ", deep / 2) + "1" + repeated("}]", deep / 2) + "\n"},
    };
}

} // namespace

TEST(ConfigLoad, DeepNestingIsRefusedBeforeParsing)
{
    for (const DeepFile& f : deep_files()) {
        SCOPED_TRACE(f.name);
        // Caught by hand because the message matters: "levels deep" shows that the depth check
        // refused the text, while a syntax error from the parser would be a ConfigError too.
        try {
            Config::from_toml(QString::fromUtf8(f.text));
            ADD_FAILURE() << "the file was read";
        } catch (const ConfigError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("levels deep")))
                << e.what();
        }
    }
    // Brackets that open no level are the parser's to refuse, without recursing either.
    EXPECT_THROW(Config::from_toml(QString::fromUtf8(repeated("[", 40000) + "\n")), ConfigError);
    // What real settings use stays readable.
    const Config c = Config::from_toml(
        QStringLiteral("[listeners.traktor]\nmode = \"file\"\nfile_path = \"/np.txt\"\n"
                       "[layout]\nclock = { x = 1, y = 2, w = 3, h = 4 }\n"));
    // Ordinary nesting, here a dotted header and an inline table inside a section, has to pass the
    // same depth check.
    EXPECT_EQ(c.listeners.traktor.file_path, QStringLiteral("/np.txt"));
}

TEST(ConfigFile, ADeeplyNestedFileIsKeptAsideAndDefaultsUsed)
{
    IsolatedFolders folders;
    // The dotted-keys text is copied out, since the list it comes from is gone at the end of this
    // statement.
    const QByteArray deep = deep_files().front().text;
    folders.write_config(deep);
    ConfigLoadReport report;
    const Config c = Config::load_or_recover(report);
    EXPECT_EQ(c.dj_name, QString());
    // The depth check fails with the same error type as bad syntax, so recovery treats both alike:
    // defaults are used and the file is copied aside.
    EXPECT_TRUE(report.failure.contains(QStringLiteral("levels deep")))
        << report.failure.toStdString();
    EXPECT_EQ(report.kept_copy, Config::path() + QStringLiteral(".bad"));
    EXPECT_EQ(contents(report.kept_copy), deep);
}

TEST(ConfigFile, WhatIsNotARegularFileIsNeitherReadNorReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* failure;
    };
    // Opening a FIFO to read can wait forever for a writer, and /dev/zero has no end, so the kind
    // of file must be known before reading starts. The large file is one byte over the limit.
    const Case cases[] = {
        {"a FIFO",
         [](const QString& path) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         "not a regular file"},
        {"an endless device",
         [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         "not a regular file"},
        {"a folder", [](const QString& path) { write_file(path + QStringLiteral("/inside")); },
         "a folder"},
        {"a file too large to be settings",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(metadata::MAX_TEXT_FILE_BYTES + 1));
         },
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedFolders folders;
        // The fresh directory has no config folder yet, and a FIFO or link cannot be created
        // without it.
        QDir().mkpath(QFileInfo(Config::path()).absolutePath());
        c.make(Config::path());
        EXPECT_THROW(Config::load(), ConfigError);
        ConfigLoadReport report;
        Config loaded = Config::load_or_recover(report);
        EXPECT_TRUE(report.failure.contains(QString::fromUtf8(c.failure)))
            << report.failure.toStdString();
        // Keeping a copy would mean reading the very thing that was refused, so unlike a damaged
        // text it is left alone and no .bad file appears.
        EXPECT_TRUE(report.kept_copy.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(Config::path() + QStringLiteral(".bad")));
        // Nothing is copied, so the DJ's file, whatever it is, is not replaced.
        loaded.dj_name = QStringLiteral("Ana");
        EXPECT_THROW(loaded.save(), ConfigError);
        // Settings written here would be a small regular file, so that is the combination ruled
        // out. The oversized case is a regular file as well, but its size stays above the limit as
        // long as it is untouched.
        EXPECT_FALSE(QFileInfo(Config::path()).isFile() &&
                     QFileInfo(Config::path()).size() < metadata::MAX_TEXT_FILE_BYTES)
            << "the file was replaced";
    }
}

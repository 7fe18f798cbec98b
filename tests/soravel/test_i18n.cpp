/*
 * Checks the French and Spanish translations on two levels: the .ts source files as text, and the
 * running lookup through soravel::tr, format_date and set_language. keys.txt plus CREDIT_LINE
 * gives the set of English keys; read_ts turns a .ts file into a map from English text to
 * translation, and the tests compare the two with each other, with the literals in src and with
 * the lookup. The current language is state shared by the tests, so a test sets the one it needs
 * first and the fixture puts English back. A new or changed text therefore has to reach keys.txt,
 * both .ts files and any row spelled out here.
 */
#include "soravel/i18n.h"
#include "soravel/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Decodes as UTF-8 so that accents, dashes and no-break spaces in the literals below compare equal
// to looked-up text; read as Latin-1, an "é" would become two characters.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The English keys every table must hold, one a line, with line breaks written as "\n".
QStringList expected_keys()
{
    QFile file(QStringLiteral(SORAVEL_TEST_DATA_DIR "/i18n/keys.txt"));
    // ASSERT_TRUE needs a function that returns void, so a missing file is recorded as a failure
    // here and the function goes on with no lines.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "keys.txt missing";
    QStringList keys;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A file that ends in a line break gives an empty last piece, which must not become a key.
        // The copy is needed because replace() changes the string in place and the line is const.
        if (!line.isEmpty())
            keys << QString(line).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    // The credit line is taken from the program's own constant, so it must not stand in keys.txt
    // as well: the list would then hold it twice and no longer equal the unique keys of a table.
    keys << u(soravel::CREDIT_LINE);
    return keys;
}

// The map keeps its keys in ascending order, which lets a test compare keys() with a sorted list.
// A repeated source text overwrites the earlier entry, so repeats are counted apart in duplicates.
struct TsFile {
    QMap<QString, QString> messages;
    // English texts whose translation element carries a type attribute, the way Linguist marks an
    // entry that is unfinished or no longer in use.
    QStringList unfinished;
    QStringList contexts;
    int duplicates = 0;
};

// Reads a Linguist source file of the tree, the form translators edit.
TsFile read_ts(const QString& language)
{
    TsFile ts;
    QFile file(soravel::source_root() + QStringLiteral("/translations/soravel_") + language +
               QStringLiteral(".ts"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QXmlStreamReader xml(&file);
    // Lives across the turns of the loop: a message gives its source element before its
    // translation, so this holds the key for the translation that comes next.
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            ts.contexts << xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes have to be read before readElementText(), which moves the reader on
            // to the end tag, where there are none.
            if (!xml.attributes().value(QLatin1String("type")).isEmpty())
                ts.unfinished << source;
            // Takes plain text alone: a child element, such as the plural forms Linguist can
            // write, raises a reader error, which the check after the loop reports.
            const QString translation = xml.readElementText();
            if (ts.messages.contains(source))
                ++ts.duplicates;
            ts.messages.insert(source, translation);
        }
    }
    // The loop also ends when the XML is malformed, because atEnd() is true after an error.
    // Without this check a broken file would pass for a short table.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return ts;
}

// The values a text is filled with: soravel::fill's {0}, {1}… and QString::arg's %1, %2…. A
// translation that drops one hides a value; one that invents one shows the raw marker.
QStringList placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{\\d+\\}|%\\d+"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Word order may differ between languages, so the markers are compared sorted. Repeats are
    // kept: a text with {0} twice gives two entries and its translation must have two as well.
    found.sort();
    return found;
}

// Keyboard accelerators ("&File"); "&&" is a literal ampersand.
int mnemonics(const QString& text)
{
    // An ampersand counts when none stands before it and neither a blank nor another one follows.
    // "A&yuda" gives 1, while "Rock & Roll" and "R&&B" give 0.
    static const QRegularExpression pattern(QStringLiteral("(?<!&)&(?=[^&\\s])"));
    int count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// Endings that carry meaning in the interface: a form label ends in a colon, a command that opens
// a dialog in an ellipsis, a question in a question mark.
QString meaningful_ending(const QString& text)
{
    // Blanks at the end are ignored, and the blank French puts before a colon does no harm, since
    // the last character alone decides. Without one of the three endings the result is empty, so
    // an ending added by a translation shows up as a difference too.
    const QString trimmed = text.trimmed();
    for (const QString& end : {QStringLiteral(":"), QStringLiteral("…"), QStringLiteral("?")}) {
        if (trimmed.endsWith(end))
            return end;
    }
    return {};
}

class I18n : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so a later test does not start in French
    // or Spanish.
    void TearDown() override { soravel::set_language(QStringLiteral("en")); }
};

TEST_F(I18n, TablesHoldTheSameCompleteFinishedKeySet)
{
    QStringList keys = expected_keys();
    // keys() of the map comes out in ascending order, so the expected list is sorted to match.
    // Comparing whole lists catches a missing key and a surplus one alike.
    keys.sort();
    for (const char* language : {"fr", "es"}) {
        SCOPED_TRACE(language);
        const TsFile ts = read_ts(QLatin1String(language));
        // Each context element adds its name, so this also fails when a second context appears,
        // even one with the same name.
        EXPECT_EQ(ts.contexts, QStringList{QStringLiteral("soravel")});
        EXPECT_EQ(ts.duplicates, 0);
        EXPECT_EQ(ts.messages.keys(), keys);
        EXPECT_TRUE(ts.unfinished.isEmpty()) << ts.unfinished.join(QLatin1Char('|')).toStdString();

        for (auto it = ts.messages.cbegin(); it != ts.messages.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QString& source = it.key();
            const QString& translation = it.value();
            // A translation of blanks alone would show as an empty label, hence the trim.
            EXPECT_FALSE(translation.trimmed().isEmpty());
            EXPECT_EQ(placeholders(translation), placeholders(source));
            EXPECT_EQ(mnemonics(translation), mnemonics(source));
            EXPECT_EQ(meaningful_ending(translation), meaningful_ending(source));
            // Line breaks lay out boxes and multi-line labels; a lost one runs two lines together.
            EXPECT_EQ(translation.count(QLatin1Char('\n')), source.count(QLatin1Char('\n')));
        }
    }
}

// A text passed to tr() that no table holds shows in English to a French or Spanish DJ: every
// literal the sources translate must be a key.
TEST_F(I18n, EveryTranslatedLiteralInTheSourcesIsAKey)
{
    // Works on the text of the sources, not on a run of the program: it collects the string
    // literals from the calls the pattern below recognises and looks each one up in the key set. A
    // text handed to tr() in a variable is not seen at the call, so its literal needs the marker.
    const QStringList list = expected_keys();
    const QSet<QString> keys(list.cbegin(), list.cend());
    // soravel::tr, the listeners' translated() that fills one value into the translation, and
    // the literals of tables that reach tr() later, marked SORAVEL_TR_NOOP.
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:(?:tr|translated)\(\s*QStringLiteral|SORAVEL_TR_NOOP)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\))re"));
    // Takes one quoted piece at a time. The compiler joins neighbouring literals, so "Step {0} "
    // "of {1}" has to be put together to "Step {0} of {1}" before it can match a key.
    static const QRegularExpression piece(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    const QDir src(QStringLiteral(SORAVEL_TEST_DATA_DIR "/../../src"));
    ASSERT_TRUE(src.exists());
    QStringList missing;
    int seen = 0;
    QDirIterator it(src.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) {
            QString literal;
            for (auto p = piece.globalMatch(m.next().captured(1)); p.hasNext();)
                literal += p.next().captured(1);
            literal.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                .replace(QStringLiteral("\\\""), QStringLiteral("\""))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            ++seen;
            if (!keys.contains(literal))
                missing << src.relativeFilePath(file.fileName()) + QStringLiteral(": ") + literal;
        }
    }
    // Guards the test itself: if the pattern or the path stopped matching, missing would be empty
    // and the check below would pass without having looked at anything.
    EXPECT_GT(seen, 100);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// The compiled tables must give back exactly what the source files say, line breaks, quotes and
// ampersands included, which proves the keys survived compilation intact.
TEST_F(I18n, LookupReturnsTheCompiledTranslationOfEveryKey)
{
    const QStringList keys = expected_keys();
    for (const char* language : {"fr", "es"}) {
        SCOPED_TRACE(language);
        const TsFile ts = read_ts(QLatin1String(language));
        soravel::set_language(QLatin1String(language));
        // Stops here when the table was not taken up; otherwise nearly every key would fail in
        // turn and bury the cause.
        ASSERT_EQ(soravel::current_language(), QLatin1String(language));
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            // value() gives an empty string for a key the file lacks, while the lookup hands back
            // the key itself, so a gap in the file also shows up as a difference.
            EXPECT_EQ(soravel::tr(key), ts.messages.value(key));
        }
    }
}

// Pins the wording of chosen rows apart from the .ts files. The tests above would accept any
// translation that is well formed and compiled; a deliberate change to one of these texts has to
// be made here too.
TEST_F(I18n, TellingRows)
{
    struct Case {
        const char* key;
        const char* french;
        const char* spanish;
    };
    const Case cases[] = {
        {"TDJ name:", "Nom du TDJ\u00a0:", "Nombre del TDJ:"},
        {"Language:", "Langue\u00a0:", "Idioma:"},
        {"DJ tonight: {0}", "DJ ce soir\u00a0: {0}", "DJ esta noche: {0}"},
        {"Tanda: {0}  (#{1})", "Tanda\u00a0: {0}  (n°\u00a0{1})", "Tanda: {0}  (n°\u00a0{1})"},
        {"Venue:", "Lieu :", "Lugar:"},
        {"{0} listener failed to start:\n\n{1}", "La source {0} n’a pas pu démarrer :\n\n{1}",
         "La fuente {0} no pudo iniciarse:\n\n{1}"},
        {"Imported {0} track(s).", "{0} piste(s) importée(s).", "Se importaron {0} pista(s)."},
        {"Step {0} of {1}", "Étape {0} sur {1}", "Paso {0} de {1}"},
        {"Tonight for the {0} we welcome {1}", "Ce soir pour la {0} nous accueillons {1}",
         "Esta noche en la {0} damos la bienvenida a {1}"},
        {"1 track", "1 piste", "1 pista"},
        {"{0} tracks", "{0} pistes", "{0} pistas"},
        {"1 tanda", "1 tanda", "1 tanda"},
        {"{0} tandas", "{0} tandas", "{0} tandas"},
        {"Permanently delete {0} session(s) with one tanda or less?",
         "Supprimer définitivement {0} session(s) d’une tanda ou moins ?",
         "¿Eliminar permanentemente {0} sesión(es) con una tanda o menos?"},
        {"Treat “La Cumparsita” as closing tanda:",
         "Traiter « La Cumparsita » comme tanda de clôture :",
         "Tratar «La Cumparsita» como tanda de cierre:"},
        {"&File", "&Fichier", "&Archivo"},
        {"&Help", "&Aide", "A&yuda"},
        {"Listener", "Source", "Fuente"},
        {"Listener Error", "Erreur de la source", "Error de la fuente"},
        {"Live", "En direct", "En vivo"},
        {"● Live — {0}", "● En direct — {0}", "● En vivo — {0}"},
        {"#", "N°", "N.º"},
        {"Restart the Soravel app to apply the language change.",
         "Redémarrez l’application Soravel pour appliquer le changement de langue.",
         "Reinicie la aplicación Soravel para aplicar el cambio de idioma."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The language changes twice for every row, so a lookup that kept an answer from the
        // language before would fail.
        soravel::set_language(QStringLiteral("fr"));
        EXPECT_EQ(soravel::tr(u(c.key)), u(c.french));
        soravel::set_language(QStringLiteral("es"));
        EXPECT_EQ(soravel::tr(u(c.key)), u(c.spanish));
    }
}

// French uses a no-break space before the colon in a few labels only; a stray one elsewhere (or an
// ordinary blank in those labels) changes how the labels wrap and line up.
TEST_F(I18n, NoBreakSpacesOnlyInTheirRows)
{
    const QChar no_break(0x00a0);
    // These are English keys, not translations. The comparison below is exact, so a label that
    // gains or loses its no-break space in the .ts file must be added or removed here.
    const QSet<QString> french_rows = {
        u("TDJ name:"),        u("Text zoom:"),      u("Tanda: {0}  (#{1})"),
        u("Active listener:"), u("Broadcast port:"), u("Minimum match score (0–100):"),
        u("Database file:"),   u("Language:"),       u("DJ tonight: {0}")};
    const QSet<QString> spanish_rows = {u("Tanda: {0}  (#{1})")};
    for (const auto& [language, rows] :
         {std::pair{"fr", french_rows}, std::pair{"es", spanish_rows}}) {
        const TsFile ts = read_ts(QLatin1String(language));
        QSet<QString> with_no_break;
        for (auto it = ts.messages.cbegin(); it != ts.messages.cend(); ++it) {
            if (it.value().contains(no_break))
                with_no_break.insert(it.key());
        }
        EXPECT_EQ(with_no_break, rows) << language;
    }
    soravel::set_language(QStringLiteral("fr"));
    // Looks at the same rule through the lookup for one label: no ordinary blank may stand before
    // its colon.
    EXPECT_FALSE(soravel::tr(u("Text zoom:")).contains(QStringLiteral(" :")));
}

// The lookup falls back to the text it was given, so names and other data can pass through it
// unharmed. It is exact: "language:" differs from the key "Language:" in its first letter alone
// and is not translated, and the blank that ends "Tango " is kept.
TEST_F(I18n, TextThatIsNotAKeyComesBackUnchanged)
{
    const QString texts[] = {u("Carlos Di Sarli"), u("file (not found)"), u("language:"),
                             u("Tango "), QString()};
    for (const char* language : {"en", "fr", "es"}) {
        soravel::set_language(QLatin1String(language));
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(language) + " / " + text.toStdString());
            EXPECT_EQ(soravel::tr(text), text);
        }
    }
}

TEST_F(I18n, LanguageWithoutTableIsEnglish)
{
    // French comes first so that the English seen below is the result of asking for "de" and not
    // simply what was there before.
    soravel::set_language(QStringLiteral("fr"));
    soravel::set_language(QStringLiteral("de"));
    EXPECT_EQ(soravel::current_language(), QStringLiteral("en"));
    EXPECT_EQ(soravel::tr(u("Listener")), u("Listener"));
    EXPECT_EQ(soravel::format_date(u("1942-03")), u("March 1942"));

    // Qt's own buttons follow the code when Qt ships a catalogue for it.
    QTranslator probe;
    // Loads the catalogue on the side to find out whether this Qt installation has it. Where it is
    // absent the checks inside are skipped and the test still passes.
    if (probe.load(QStringLiteral("qtbase_de"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The two can differ on purpose: the program's own texts are in English, yet Qt's
        // catalogue follows the requested code "de". Going back to "en" must take the German
        // catalogue out again.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u("Abbrechen"));
        soravel::set_language(QStringLiteral("en"));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u("Cancel"));
    }
}

TEST_F(I18n, SystemLanguageComesFromTheLocale)
{
    // The second argument stands in for the machine's locale, so the result does not depend on
    // where the test runs. The region is dropped: es_AR gives "es".
    soravel::set_language(QStringLiteral("system"), QLocale(QStringLiteral("es_AR")));
    EXPECT_EQ(soravel::current_language(), QStringLiteral("es"));
    EXPECT_EQ(soravel::tr(u("Listener")), u("Fuente"));

    soravel::set_language(QStringLiteral("system"), QLocale(QStringLiteral("fr_CA")));
    EXPECT_EQ(soravel::current_language(), QStringLiteral("fr"));

    soravel::set_language(QStringLiteral("system"), QLocale(QStringLiteral("pt_BR")));
    EXPECT_EQ(soravel::current_language(), QStringLiteral("en"));
    // system_language() returns the bare language code even when no table exists for it; the fall
    // back to English happens in set_language().
    EXPECT_EQ(soravel::system_language(QLocale(QStringLiteral("de_DE"))), u("de"));
}

TEST_F(I18n, FormatDate)
{
    struct Case {
        const char* date;
        const char* english;
        const char* french;
        const char* spanish;
    };
    // A day that is not a number is left out, so "1942-03-xx" reads as "March 1942", and a leading
    // zero goes, so 05 becomes 5. When the month is unusable (13, 00 or xx) the whole text comes
    // back as it was, day included.
    const Case cases[] = {
        {"1942-03-15", "15 March 1942", "15 mars 1942", "15 de marzo de 1942"},
        {"1942-03", "March 1942", "mars 1942", "marzo de 1942"},
        {"1942-03-05", "5 March 1942", "5 mars 1942", "5 de marzo de 1942"},
        {"1942-03-xx", "March 1942", "mars 1942", "marzo de 1942"},
        {"1938-08-01", "1 August 1938", "1 août 1938", "1 de agosto de 1938"},
        {"1950-12", "December 1950", "décembre 1950", "diciembre de 1950"},
        {"1942", "1942", "1942", "1942"},
        {"1942-13", "1942-13", "1942-13", "1942-13"},
        {"1942-00", "1942-00", "1942-00", "1942-00"},
        {"1942-xx-15", "1942-xx-15", "1942-xx-15", "1942-xx-15"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        soravel::set_language(QStringLiteral("en"));
        EXPECT_EQ(soravel::format_date(u(c.date)), u(c.english));
        soravel::set_language(QStringLiteral("fr"));
        EXPECT_EQ(soravel::format_date(u(c.date)), u(c.french));
        soravel::set_language(QStringLiteral("es"));
        EXPECT_EQ(soravel::format_date(u(c.date)), u(c.spanish));
    }
}

// A listener thread formats its error messages while the GUI thread may switch the language: each
// lookup must come from one whole table.
TEST_F(I18n, LookupOnAnotherThreadSeesOneWholeTable)
{
    const QString key = u("Listener Error");
    // The three whole answers a reader may get: the key itself in English, and its French and
    // Spanish translations. Anything else counts as torn.
    const QSet<QString> allowed = {key, u("Erreur de la source"), u("Error de la fuente")};
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::atomic<int> torn{0};
    // The thread just counts and the result is checked after the join. Nothing between here and
    // the join may leave the test early, because destroying a thread that is still joinable ends
    // the program.
    std::thread reader([&] {
        while (!stop.load()) {
            if (!allowed.contains(soravel::tr(key)))
                ++torn;
            ++lookups;
        }
    });
    const char* codes[] = {"fr", "es", "en", "system"};
    // Both conditions must be met: at least 400 switches, and at least 1000 lookups. A reader that
    // starts late thus still gets its lookups in while the language is changing. "system" resolves
    // against the fixed fr_FR locale.
    for (int i = 0; i < 400 || lookups.load() < 1000; ++i)
        soravel::set_language(QLatin1String(codes[i % 4]), QLocale(QStringLiteral("fr_FR")));
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace

/*
 * Imports HTML discography exports into the recordings table of a SQLite database. Pages become
 * rows of cell texts, those become recordings, and these become database rows that are queued,
 * inserted page by page and made permanent by commit(). A folder with track/ also has its work/
 * pages read first, because the dates found there are looked up by work code; other folders are
 * read as flat pages without dates. Duplicates are dropped within a page by work code and
 * orchestra, then across the run by title and orchestra.
 */
#include "tools/discography_importer.h"

#include "metadata/bounded_read.h"
#include "metadata/error.h"
#include "metadata/markup_limits.h"
#include "metadata/normalize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace soravel::tools::discography {

namespace {

// Cell positions, counted from 0.
constexpr int TRACK_TITLE = 1;
constexpr int TRACK_WORK_CODE = 2;
constexpr int TRACK_GENRE = 3;
constexpr int TRACK_ORCHESTRA = 4; // the performing instrumentalists
constexpr int TRACK_VOCALISTS = 5; // comma-separated, "-" for none
// One more than the highest position read from such a row, so a single size check covers each at()
// call. WORK_MIN_CELLS follows the same rule, and both must grow if a later column is read.
constexpr int TRACK_MIN_CELLS = 6;
constexpr int WORK_DATE = 5;
constexpr int WORK_CODE = 6;
constexpr int WORK_MIN_CELLS = 7;

const QString SUNG_TANGO = QStringLiteral("Tango chanté");

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Being noreturn, it can end a branch without a return statement. The message is stored as UTF-8,
// which is how the handler in import_flat reads it back.
[[noreturn]] void fail(const QString& message)
{
    throw Error(message.toStdString());
}

// ---------------------------------------------------------------------------------------------
// Reading pages

// Exports are written with whatever charset declaration the exporting tool chose, but the bytes
// are UTF-8; reading them as UTF-8 first and handing libxml2 the re-encoded text keeps a wrong
// declaration or a stray byte from garbling a whole page.
QByteArray read_page_as_utf8(const QString& path)
{
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("cannot read %1: it is a folder").arg(native(path)));
    // Only a regular file of a bounded size: a FIFO would block for good, /dev/zero never ends.
    const metadata::BoundedRead read = metadata::read_regular_file(path, metadata::MAX_DOCUMENT_BYTES);
    if (!read.ok())
        fail(QStringLiteral("cannot read %1: %2").arg(native(path), read.error));
    // A byte that is not valid UTF-8 turns into the replacement character. One stray byte can
    // become three, so the text may be longer than the file.
    QByteArray page = QString::fromUtf8(read.bytes).toUtf8();
    // libxml2's work on one tag grows with the square of its attributes: a page beyond the
    // bounds is refused before the parser sees it.
    metadata::markup::Scanner limits(metadata::markup::Syntax::Html);
    limits.scan(page);
    if (limits.refused())
        fail(QStringLiteral("cannot read %1: %2").arg(native(path), limits.error()));
    return page;
}

void ensure_libxml()
{
    // The flag makes the parser set-up run once, even when several threads arrive here together.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// These stateless deleters let unique_ptr use libxml2's own free functions, so an exception on the
// way out still releases the document, context and results.
struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct XPathContextFree {
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};
using XPathResult = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// Relative expressions start at the given node. The nodes in the result belong to the document,
// which must stay alive while they are used.
XPathResult select(xmlXPathContextPtr context, xmlNodePtr node, const char* expression)
{
    XPathResult result(
        xmlXPathNodeEval(node, reinterpret_cast<const xmlChar*>(expression), context));
    if (!result)
        throw std::bad_alloc(); // the expressions are fixed, so only memory can fail
    return result;
}

std::vector<xmlNodePtr> nodes_of(const XPathResult& result)
{
    std::vector<xmlNodePtr> nodes;
    // A result may carry no node set at all, which is treated as no match. The pointers are copied
    // out, but the nodes remain the document's.
    if (result->nodesetval != nullptr)
        nodes.assign(result->nodesetval->nodeTab,
                     result->nodesetval->nodeTab + result->nodesetval->nodeNr);
    return nodes;
}

// Joins the text of the node and all its descendants, so a cell holding "La <b>Yumba</b>" gives
// "La Yumba". libxml2 allocates the content, so it is released with xmlFree.
QString trimmed_text(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(content)).trimmed();
    xmlFree(content);
    return text;
}

// The trimmed cell texts of every row of the page's first table except its header row. Rows of
// a table nested in a cell are not rows of this table.
std::vector<QStringList> table_rows(const QString& path)
{
    const QByteArray html = read_page_as_utf8(path);
    if (html.isEmpty())
        return {}; // libxml2 makes no document of nothing; an empty page simply has no table
    // htmlReadMemory takes the length as an int, and the cast below would otherwise cut it short.
    if (html.size() > INT_MAX)
        fail(QStringLiteral("cannot read %1: the page is too large").arg(native(path)));

    ensure_libxml();
    // The explicit encoding overrides the page's own declaration, NONET keeps the parser off the
    // network, and the other two flags silence messages about untidy markup. The document is
    // declared before the context and the results, so it is freed after them.
    const std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(html.constData(), int(html.size()), nullptr, "UTF-8",
                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    if (!doc)
        fail(QStringLiteral("cannot parse %1 as HTML").arg(native(path)));
    const std::unique_ptr<xmlXPathContext, XPathContextFree> context(xmlXPathNewContext(doc.get()));
    if (!context)
        throw std::bad_alloc();

    // The parser does not add missing section elements, so rows directly under the table and rows
    // inside thead, tbody or tfoot are both asked for.
    const XPathResult rows = select(context.get(), reinterpret_cast<xmlNodePtr>(doc.get()),
                                    "(//table)[1]/tr | (//table)[1]/thead/tr"
                                    " | (//table)[1]/tbody/tr | (//table)[1]/tfoot/tr");
    const std::vector<xmlNodePtr> row_nodes = nodes_of(rows);
    std::vector<QStringList> table;
    // Starts at 1 to pass over the header row. A page with no table, or with the header alone,
    // yields an empty list.
    for (size_t i = 1; i < row_nodes.size(); ++i) {
        // Takes th as well as td, because a heading cell left out within a row would shift the
        // positions of the cells after it.
        const XPathResult cells = select(context.get(), row_nodes[i], "td | th");
        QStringList texts;
        for (xmlNodePtr cell : nodes_of(cells))
            texts.append(trimmed_text(cell));
        table.push_back(std::move(texts));
    }
    return table;
}

// The "*<suffix>" entries of a folder in name order. Anything so named counts as a page, so that
// one which cannot be read is reported rather than silently passed over.
QStringList pages_in(const QString& dir, const QString& suffix)
{
    QStringList names;
    const QStringList entries = QDir(dir).entryList(
        QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : entries) {
        if (name.endsWith(suffix, Qt::CaseSensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end()); // code-point order, independent of the locale
    return names;
}

// "12,345"
QString with_thousands(qsizetype n)
{
    QString digits = QString::number(n);
    // Works from the right so that earlier insertions do not move later ones: 1234567 gets a comma
    // at 4, then at 1, giving "1,234,567". The bound of 1 for negative numbers prevents "-,123".
    for (qsizetype i = digits.size() - 3; i > (n < 0 ? 1 : 0); i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

// ---------------------------------------------------------------------------------------------
// Row text form

bool printable(char32_t c)
{
    // The plain space is in the Separator_Space category, which the switch rejects, so it has to
    // be accepted beforehand.
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// Quoted like a Python string literal, so that log lines read the same whichever tool wrote them.
QString quoted(const QString& text)
{
    // Double quotes are used only if the text has an apostrophe and no double quote: D'Arienzo
    // becomes "D'Arienzo" without an escape. With both kinds present, single quotes are used and
    // the apostrophe is escaped.
    const char16_t quote =
        text.contains(u'\'') && !text.contains(u'"') ? char16_t(u'"') : char16_t(u'\'');
    QString out(QChar{quote});
    // Working on code points keeps a surrogate pair together, so a character outside the basic
    // plane gets one escape and not two.
    const QList<uint> code_points = text.toUcs4();
    for (const uint cp : code_points) {
        const auto c = char32_t(cp);
        if (c == quote || c == U'\\') {
            out += QLatin1Char('\\');
            out += QChar(char16_t(c));
        } else if (c == U'\n') {
            out += QLatin1String("\\n");
        } else if (c == U'\r') {
            out += QLatin1String("\\r");
        } else if (c == U'\t') {
            out += QLatin1String("\\t");
        } else if (!printable(c)) {
            const auto [prefix, width] = c < 0x100     ? std::pair{"\\x", 2}
                                         : c < 0x10000 ? std::pair{"\\u", 4}
                                                       : std::pair{"\\U", 8};
            out += QLatin1String(prefix) + QString::number(c, 16).rightJustified(width, u'0');
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    out += QChar{quote};
    return out;
}

// ---------------------------------------------------------------------------------------------
// Import

class Importer {
public:
    // Keeps references to the handle and the stream, so both must outlive the importer.
    Importer(RecordingsHandle& handle, bool verbose, QTextStream& out)
        : m_handle(handle), m_verbose(verbose), m_out(out)
    {
    }

    // The dates must be complete before the first track page, since each recording looks up its
    // date while it is parsed. An unreadable page raises an Error that ends the import here,
    // unlike in import_flat.
    void import_structured(const QString& source_dir)
    {
        const QDir source(source_dir);
        const QString track_dir = source.filePath(QStringLiteral("track"));
        progress(QStringLiteral("  Building year lookup from work/ …\n"));
        const WorkDates work_dates = build_year_lookup(source.filePath(QStringLiteral("work")));
        progress(
            QStringLiteral("  %1 work dates loaded.\n").arg(with_thousands(work_dates.size())));

        for (const QString& name : pages_in(track_dir, QStringLiteral(".html"))) {
            progress(QStringLiteral("  %1 …").arg(name));
            const int added = add(parse_recording_page(QDir(track_dir).filePath(name), work_dates));
            progress(QStringLiteral(" %1 added\n").arg(added));
        }
    }

    void import_flat(const QString& source_dir)
    {
        const QDir source(source_dir);
        // No name is listed twice, because a name ending in ".html" does not end in ".htm".
        const QStringList names = pages_in(source_dir, QStringLiteral(".html")) +
                                  pages_in(source_dir, QStringLiteral(".htm"));
        for (const QString& name : names) {
            progress(QStringLiteral("  Parsing %1 …\n").arg(name));
            std::vector<DiscographyRecording> recordings;
            // Only the parsing is guarded, so a database failure in add() is not mistaken for a
            // bad page. The warning is written whether or not progress output is on.
            try {
                recordings = parse_recording_page(source.filePath(name));
            } catch (const Error& e) {
                m_out << "  WARNING: skipped " << name << ": " << QString::fromUtf8(e.what())
                      << '\n';
                m_out.flush();
                continue;
            }
            add(recordings);
        }
    }

    int added() const { return m_added; }

private:
    void progress(const QString& text)
    {
        if (!m_verbose)
            return;
        m_out << text;
        m_out.flush(); // the page name shows while the page is being read
    }

    int add(const std::vector<DiscographyRecording>& recordings)
    {
        int added = 0;
        for (const DiscographyRecording& recording : recordings) {
            RecordingRow row;
            row.title = recording.title;
            row.title_normalized = normalize(recording.title);
            row.orchestra = recording.orchestra;
            row.orchestra_normalized = normalize(recording.orchestra);
            // The first recording of a title and orchestra wins, and later ones are dropped even
            // if their singers or date differ. normalize() produces no "|", so two different pairs
            // cannot form the same key. The set starts empty with each importer and does not look
            // at rows already in the database.
            if (!m_seen.insert(row.title_normalized + u'|' + row.orchestra_normalized).second)
                continue;
            row.singers = recording.singers.join(QStringLiteral(", "));
            row.year = recording.year;
            row.genre = recording.genre;
            // An empty text leaves the optional unset, which flush() stores as NULL.
            if (!recording.sub_genre.isEmpty())
                row.sub_genre = recording.sub_genre;
            if (!recording.raw_date.isEmpty())
                row.raw_date = recording.raw_date;
            row.search_key = row.title_normalized + u' ' + row.orchestra_normalized;
            m_handle.add(std::move(row));
            ++added;
        }
        m_handle.flush(); // one page at a time, whatever the size of the export
        // Raised after the flush, so rows of a page whose insertion threw are not counted.
        m_added += added;
        return added;
    }

    RecordingsHandle& m_handle;
    bool m_verbose;
    QTextStream& m_out;
    std::set<QString> m_seen; // normalized title "|" normalized orchestra
    int m_added = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Text

QString normalize(const QString& text)
{
    // Decomposition splits an accented letter into the base letter and a combining mark, which the
    // loop then drops. "¡Qué Noche!" ends up as "que noche".
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    // A separator is only remembered here, and the space is written when the next letter or digit
    // arrives. Runs of punctuation therefore collapse into one space, and none appears at the
    // start or end of the key.
    bool word_break = false;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed.at(i).unicode();
        qsizetype units = 1;
        // Joins a surrogate pair so that the category tests see the real character. A lone
        // surrogate is neither mark, letter nor number, and so separates words.
        if (QChar::isHighSurrogate(c) && i + 1 < decomposed.size() &&
            decomposed.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            units = 2;
        }
        if (QChar::category(c) == QChar::Mark_NonSpacing) {
            // An accent disappears without splitting its word.
        } else if (QChar::isLetterOrNumber(c) || c == U'_') {
            if (word_break && !key.isEmpty())
                key += u' ';
            word_break = false;
            key += QStringView(decomposed).sliced(i, units);
        } else {
            word_break = true;
        }
        // The loop header adds one more, so a pair moves on by two units in total.
        i += units - 1;
    }
    return key;
}

std::optional<int> extract_year(const QString& text)
{
    // Accepts 1900 to 2099 as a separate word and takes the first match: "12-11-1937" gives 1937,
    // "1935/1941" gives 1935, and "19370" gives nothing. Being static, the pattern is built once.
    static const QRegularExpression year(QStringLiteral("\\b(19|20)\\d{2}\\b"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = year.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    int value = 0;
    for (const QChar digit : match.capturedView())
        value = value * 10 + digit.digitValue(); // any script's decimal digits
    return value;
}

// ---------------------------------------------------------------------------------------------
// Pages

WorkDates build_year_lookup(const QString& work_dir)
{
    WorkDates dates;
    // A missing folder is no error: the lookup stays empty, and recordings then have neither date
    // nor year.
    if (!QFileInfo(work_dir).isDir())
        return dates;
    for (const QString& name : pages_in(work_dir, QStringLiteral(".html"))) {
        for (const QStringList& cells : table_rows(QDir(work_dir).filePath(name))) {
            if (cells.size() < WORK_MIN_CELLS)
                continue;
            const QString& date = cells.at(WORK_DATE);
            const QString& code = cells.at(WORK_CODE);
            if (!date.isEmpty() && !code.isEmpty())
                dates.insert(code, date);
        }
    }
    return dates;
}

// Returns the page's usable recordings in row order. Rows that are too short or lack a title,
// genre or orchestra are passed over without a message.
std::vector<DiscographyRecording> parse_recording_page(const QString& path,
                                                       const WorkDates& work_dates)
{
    std::vector<DiscographyRecording> recordings;
    std::set<std::pair<QString, QString>> seen; // work code, normalized orchestra
    for (const QStringList& cells : table_rows(path)) {
        if (cells.size() < TRACK_MIN_CELLS)
            continue;
        const QString& title = cells.at(TRACK_TITLE);
        const QString& code = cells.at(TRACK_WORK_CODE);
        const QString& genre = cells.at(TRACK_GENRE);
        const QString& orchestra = cells.at(TRACK_ORCHESTRA);
        const QString& vocalists = cells.at(TRACK_VOCALISTS);
        // Comes before the duplicate check, so an incomplete row does not claim the key and shut
        // out a complete row that follows.
        if (title.isEmpty() || orchestra.isEmpty() || genre.isEmpty())
            continue;
        // The export lists a recording once per credited musician line; one is enough.
        if (!seen.emplace(code, normalize(orchestra)).second)
            continue;

        DiscographyRecording recording;
        recording.title = title;
        recording.orchestra = orchestra;
        recording.genre = metadata::capitalized(genre);
        // Splits the cell at commas and drops empty parts and dashes: "A, -, B" gives A and B,
        // while "-" alone gives no singers.
        if (!vocalists.isEmpty() && vocalists != u"-") {
            for (const QString& part : vocalists.split(u',')) {
                const QString name = part.trimmed();
                if (!name.isEmpty() && name != u"-")
                    recording.singers.append(name);
            }
        }
        // Compares the capitalized genre set above and not the raw cell text, and needs at least
        // one singer left after the split.
        if (recording.genre == u"Tango" && !recording.singers.isEmpty())
            recording.sub_genre = SUNG_TANGO;
        // A code without an entry gives an empty date, from which extract_year finds no year, so
        // the recording is kept undated.
        recording.raw_date = work_dates.value(code);
        recording.year = extract_year(recording.raw_date);
        recordings.push_back(std::move(recording));
    }
    return recordings;
}

// ---------------------------------------------------------------------------------------------
// Database

QString to_string(const RecordingRow& row)
{
    // A single arg() call with three values fills the places in one pass, so a title that itself
    // contains "%3" is not expanded. The id reads None while the row has none.
    return QStringLiteral("<Recording id=%1 title=%2 orchestra=%3>")
        .arg(row.id ? QString::number(*row.id) : QStringLiteral("None"), quoted(row.title),
             quoted(row.orchestra));
}

// Opens without the create flag, so a missing file is an error and not a new empty database;
// init_db is the way to create one.
RecordingsHandle::RecordingsHandle(const QString& path)
{
    try {
        m_db = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                                  SQLite::OPEN_READWRITE);
    } catch (const SQLite::Exception& e) {
        fail(QStringLiteral("cannot open the recordings database %1: %2")
                 .arg(native(path), QString::fromUtf8(e.what())));
    }
}

// Moving and destroying the handle deletes SQLite objects through unique_ptr, which needs their
// complete types; they are included here.
RecordingsHandle::RecordingsHandle(RecordingsHandle&&) noexcept = default;
RecordingsHandle& RecordingsHandle::operator=(RecordingsHandle&&) noexcept = default;
RecordingsHandle::~RecordingsHandle() = default;

// Only queues the row. Nothing reaches the database, and no constraint is checked, before flush().
void RecordingsHandle::add(RecordingRow row)
{
    m_pending.push_back(std::move(row));
}

void RecordingsHandle::flush()
{
    if (m_pending.empty())
        return;
    // Opened by the first flush that has rows and kept for later ones, so all pages up to commit()
    // succeed or are undone together.
    if (!m_transaction)
        m_transaction = std::make_unique<SQLite::Transaction>(*m_db);
    // Prepared once per flush and reused for each row. Parameters count from 1 in the order of the
    // column list, so a change to the columns must be repeated in the bind calls below.
    SQLite::Statement insert(
        *m_db, "INSERT INTO recordings (title, title_normalized, orchestra, orchestra_normalized,"
               " singers, year, genre, sub_genre, raw_date, search_key)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const auto text = [&](int index, const QString& value) {
        insert.bind(index, value.toStdString());
    };
    // bind() with no value sets NULL. This must be done explicitly, because reset() keeps earlier
    // bindings and the previous row's value would otherwise be stored again.
    const auto optional_text = [&](int index, const std::optional<QString>& value) {
        if (value)
            text(index, *value);
        else
            insert.bind(index);
    };
    for (const RecordingRow& row : m_pending) {
        text(1, row.title);
        text(2, row.title_normalized);
        text(3, row.orchestra);
        text(4, row.orchestra_normalized);
        text(5, row.singers);
        if (row.year)
            insert.bind(6, *row.year);
        else
            insert.bind(6);
        text(7, row.genre);
        optional_text(8, row.sub_genre);
        optional_text(9, row.raw_date);
        text(10, row.search_key);
        insert.exec();
        insert.reset();
    }
    // Reached only if each insert succeeded. After an exception the queue is still full, and
    // rollback() empties it.
    m_pending.clear();
}

void RecordingsHandle::commit()
{
    // Rows still waiting are inserted first, so they are part of the commit. If nothing was ever
    // queued there is no transaction, and the call does nothing.
    flush();
    if (m_transaction) {
        m_transaction->commit();
        m_transaction.reset();
    }
}

void RecordingsHandle::rollback()
{
    // Both steps matter: destroying an uncommitted transaction undoes the rows already inserted,
    // and clearing the queue stops a later commit from inserting the rest.
    m_pending.clear();
    m_transaction.reset();
}

SQLite::Database& RecordingsHandle::database()
{
    // The reference is valid while the handle keeps its connection. Reads through it also see rows
    // that are flushed but not yet committed.
    return *m_db;
}

RecordingsDb init_db(const QString& path)
{
    const QFileInfo info(path);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        fail(QStringLiteral("cannot create the folder %1").arg(native(info.absolutePath())));
    // The scope closes this connection before the result is built from the same path. IF NOT
    // EXISTS lets the function run on an existing database and leave its rows as they are.
    try {
        SQLite::Database db(QFile::encodeName(path).toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE IF NOT EXISTS recordings ("
                " id INTEGER PRIMARY KEY,"
                " title VARCHAR(500) NOT NULL,"
                " title_normalized VARCHAR(500) NOT NULL,"
                " orchestra VARCHAR(200) NOT NULL,"
                " orchestra_normalized VARCHAR(200) NOT NULL,"
                " singers TEXT DEFAULT '',"
                " year INTEGER,"
                " genre VARCHAR(50) NOT NULL,"
                " sub_genre VARCHAR(100),"
                " raw_date VARCHAR(20),"
                " search_key TEXT NOT NULL);"
                "CREATE INDEX IF NOT EXISTS ix_recordings_title_normalized"
                " ON recordings (title_normalized);"
                "CREATE INDEX IF NOT EXISTS ix_recordings_orchestra_normalized"
                " ON recordings (orchestra_normalized);");
    } catch (const SQLite::Exception& e) {
        fail(QStringLiteral("cannot create the recordings database %1: %2")
                 .arg(native(path), QString::fromUtf8(e.what())));
    }
    return RecordingsDb(path);
}

// Returns the number of rows added in this call. They are inserted but not committed, so the
// caller must call commit() on the handle to keep them or rollback() to drop them.
int import_directory(const QString& source_dir, RecordingsHandle& handle, bool verbose,
                     QTextStream* out)
{
    std::unique_ptr<QTextStream> standard_output;
    // The fallback stream is owned by this function and lives until it returns, which is long
    // enough for the importer that refers to it.
    if (out == nullptr) {
        standard_output = std::make_unique<QTextStream>(stdout);
        standard_output->setEncoding(QStringConverter::Utf8);
        out = standard_output.get();
    }
    Importer importer(handle, verbose, *out);
    // The presence of a track folder alone decides the layout; pages lying beside it are then not
    // read.
    if (QFileInfo(QDir(source_dir).filePath(QStringLiteral("track"))).isDir())
        importer.import_structured(source_dir);
    else
        importer.import_flat(source_dir);
    out->flush();
    return importer.added();
}

} // namespace soravel::tools::discography

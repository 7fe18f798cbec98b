#include "metadata/traktor/html_export.h"

#include "metadata/bounded_read.h"
#include "metadata/error.h"
#include "metadata/markup_limits.h"
#include "metadata/traktor/html_cache.h"
#include "metadata/user_paths.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <climits>
#include <vector>

namespace soravel::metadata {

namespace {

Q_LOGGING_CATEGORY(lcTraktorCache, "soravel.metadata.traktor.html_export")

// Cells of a track row in Traktor's export, counted from 0.
constexpr int CELL_TITLE = 1;
constexpr int CELL_ARTIST = 2;
constexpr int CELL_GENRE = 8;
constexpr int CELL_COMMENT = 11;
constexpr int CELL_LOCATION = 14;
constexpr int CELL_RELEASE_DATE = 18;
constexpr int CELL_COMMENT2 = 20;

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct XPathContextFree {
    void operator()(xmlXPathContext* ctx) const { xmlXPathFreeContext(ctx); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* obj) const { xmlXPathFreeObject(obj); }
};
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

bool is_element(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Every text piece trimmed on its own and the pieces joined without separator: the export wraps
// and indents cell content freely, and markup inside a cell never stands for a word break.
void append_cell_text(const xmlNode* node, QString& out)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                out += QString::fromUtf8(reinterpret_cast<const char*>(child->content)).trimmed();
        } else if (child->type == XML_ELEMENT_NODE) {
            append_cell_text(child, out);
        }
    }
}

std::vector<QString> row_cells(const xmlNode* row)
{
    std::vector<QString> cells;
    for (const xmlNode* child = row->children; child; child = child->next) {
        if (!is_element(child, "td"))
            continue;
        QString text;
        append_cell_text(child, text);
        cells.push_back(std::move(text));
    }
    return cells;
}

QString cell(const std::vector<QString>& cells, int index)
{
    return index < static_cast<int>(cells.size()) ? cells[index] : QString();
}

XPathObject evaluate(xmlXPathContext* ctx, const char* expression)
{
    return XPathObject(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), ctx));
}

std::vector<ExportTrack> parse_export(const QString& export_path)
{
    // Only a regular file of a bounded size: a FIFO would block for good, /dev/zero never ends.
    const BoundedRead read = read_regular_file(export_path, MAX_DOCUMENT_BYTES);
    if (!read.ok())
        throw Error("cannot read the export: " + read.error.toStdString());
    QByteArray bytes = read.bytes;
    // Traktor writes a NUL byte after the doctype and another after its style block; libxml2's
    // HTML reader ends the document at the first one and finds no table. In UTF-16 a zero byte
    // is half of a character, so only 8-bit text is mended.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16)
        bytes.replace('\0', ' ');
    if (bytes.size() > INT_MAX)
        throw Error("the export " + export_path.toStdString() + " is too large");
    // libxml2's work on one tag grows with the square of its attributes: a page beyond the
    // bounds is refused before the parser sees it.
    QString refusal = markup::html_encoding_refusal(bytes);
    if (refusal.isEmpty()) {
        markup::Scanner limits(markup::Syntax::Html);
        limits.scan(bytes);
        refusal = limits.error();
    }
    if (!refusal.isEmpty())
        throw Error("the export " + export_path.toStdString() + " is not read: " +
                    refusal.toStdString());

    const std::string no_track_table = "no track table in " + export_path.toStdString();
    xmlInitParser();
    // The charset is left to the document (BOM or meta element); libxml2 falls back to UTF-8.
    const std::unique_ptr<xmlDoc, DocFree> doc(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()),
                       QFile::encodeName(export_path).constData(), nullptr,
                       HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    if (!doc)
        throw Error(no_track_table);
    const std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(doc.get()));
    if (!ctx)
        throw Error(no_track_table);

    const XPathObject tables = evaluate(
        ctx.get(), "//table[contains(concat(' ', normalize-space(@class), ' '), ' border ')]");
    if (!tables || !tables->nodesetval || tables->nodesetval->nodeNr == 0)
        throw Error(no_track_table);

    // Rows of this table only (with or without row groups), never those of a table nested in a
    // cell.
    ctx->node = tables->nodesetval->nodeTab[0];
    const XPathObject rows = evaluate(ctx.get(), "./tr | ./thead/tr | ./tbody/tr | ./tfoot/tr");

    std::vector<ExportTrack> tracks;
    const int row_count = rows && rows->nodesetval ? rows->nodesetval->nodeNr : 0;
    // The first row is the header.
    for (int i = 1; i < row_count; ++i) {
        const std::vector<QString> cells = row_cells(rows->nodesetval->nodeTab[i]);
        if (cells.empty() || cell(cells, CELL_TITLE).isEmpty())
            continue;
        tracks.push_back({cell(cells, CELL_TITLE), cell(cells, CELL_ARTIST),
                          cell(cells, CELL_GENRE), cell(cells, CELL_COMMENT),
                          cell(cells, CELL_LOCATION), cell(cells, CELL_RELEASE_DATE),
                          cell(cells, CELL_COMMENT2)});
    }
    return tracks;
}

QString column_text(const SQLite::Statement& query, int index)
{
    const SQLite::Column column = query.getColumn(index);
    if (column.isNull())
        return {};
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

} // namespace

QString default_traktor_cache()
{
    return user_data_dir() + QStringLiteral("/traktor.db");
}

int import_html(const QString& export_path, const QString& cache_path)
{
    const std::vector<ExportTrack> tracks = parse_export(export_path);
    // An export without tracks (only the header row) would empty the cache the DJ relies on.
    if (tracks.empty())
        throw Error("no tracks in " + export_path.toStdString() + "; the cache was not changed");
    write_traktor_cache(tracks, cache_path);
    return static_cast<int>(tracks.size());
}

QString resolve_export_location(const QString& location, const QString& root)
{
    const QStringList parts = location.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return {};
    const QString rest = parts.mid(1).join(QLatin1Char('/'));
    const QString candidates[] = {
        root + QStringLiteral("Volumes/") + parts.first() + QLatin1Char('/') + rest, root + rest};
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

TraktorLookup::TraktorLookup(const QString& db_path) : m_db_path(db_path) {}

TraktorLookup::~TraktorLookup() = default;

SQLite::Database* TraktorLookup::current_db() const
{
    const QFileInfo info(m_db_path);
    if (!info.exists()) {
        m_db.reset();
        m_db_mtime = {};
        return nullptr;
    }
    const QDateTime mtime = info.lastModified();
    if (m_db_mtime.isValid() && mtime == m_db_mtime)
        return m_db.get();
    m_db.reset();
    // Recorded whatever the outcome: a file that is refused stays refused until it changes.
    m_db_mtime = mtime;
    try {
        m_db = open_traktor_cache(m_db_path);
    } catch (const std::exception& e) {
        qCWarning(lcTraktorCache, "%s", e.what());
        return nullptr;
    }
    return m_db.get();
}

std::optional<QVariantMap> TraktorLookup::lookup(const QString& title, const QString& artist) const
{
    const QString title_key = dj_title_key(title);
    if (title_key.isEmpty())
        return std::nullopt;
    const QString wanted_artist = dj_artist_key(artist);

    QString genre, comment, comment2, release_date, location;
    {
        const std::lock_guard lock(m_mutex);
        SQLite::Database* db = current_db();
        if (!db)
            return std::nullopt;
        try {
            SQLite::Statement query(*db,
                                    "SELECT genre, comment, comment2, release_date, path, "
                                    "artist_norm FROM tracks WHERE title_norm = ? ORDER BY id");
            query.bind(1, title_key.toStdString());
            bool found = false;
            while (query.executeStep()) {
                const bool artist_matches =
                    !wanted_artist.isEmpty() && column_text(query, 5) == wanted_artist;
                // The first track of the title stands in when none has the artist.
                if (found && !artist_matches)
                    continue;
                genre = column_text(query, 0);
                comment = column_text(query, 1);
                comment2 = column_text(query, 2);
                release_date = column_text(query, 3);
                location = column_text(query, 4);
                found = true;
                if (artist_matches || wanted_artist.isEmpty())
                    break;
            }
            if (!found)
                return std::nullopt;
        } catch (const SQLite::Exception&) {
            // A damaged or foreign cache answers nothing rather than failing the resolution.
            return std::nullopt;
        }
    }

    return QVariantMap{{QStringLiteral("genre"), genre},
                       {QStringLiteral("comment"), comment},
                       {QStringLiteral("comment2"), comment2},
                       {QStringLiteral("release_date"), release_date},
                       {QStringLiteral("file_path"), resolve_export_location(location)}};
}

} // namespace soravel::metadata

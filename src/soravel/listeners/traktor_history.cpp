#include "soravel/listeners/traktor_history.h"

#include "soravel/listeners/traktor.h"

#include "metadata/bounded_read.h"
#include "metadata/markup_limits.h"
#include "metadata/text_decode.h"

#include <QHash>
#include <QScopeGuard>
#include <QStringDecoder>

#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace soravel {

namespace {

void ensure_libxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ignore_xml_error(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

QString xml_attribute(xmlTextReaderPtr reader, const char* name)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// One pass over the document, keeping only what the current-track rule needs: the last history
// entry, the last collection entry, the collection by location key, and the key of the last entry
// of the history playlist.
class NmlScan {
public:
    void visit(xmlTextReaderPtr reader)
    {
        const int depth = xmlTextReaderDepth(reader);
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT:
            open_element(reader, depth);
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            if (m_capture != nullptr && depth > m_capture_depth) {
                const xmlChar* value = xmlTextReaderConstValue(reader);
                if (value != nullptr)
                    *m_capture += QString::fromUtf8(reinterpret_cast<const char*>(value));
            }
            break;
        case XML_READER_TYPE_END_ELEMENT:
            close_element(depth);
            break;
        default:
            break;
        }
    }

    bool complete() const { return m_root_closed; }

    std::optional<ArtistTitle> result() const
    {
        if (m_last_history)
            return m_last_history;
        if (!m_last_played_key.isEmpty()) {
            const auto found = m_by_location.constFind(m_last_played_key);
            if (found != m_by_location.constEnd())
                return *found;
        }
        return m_last_collection;
    }

private:
    enum class Kind { History, Collection, PlaylistReference };

    struct Frame {
        std::string name;
        bool below_history = false;          // inside an element named HISTORY
        bool below_history_playlist = false; // inside the NODE named HISTORY
        bool is_history_node = false;
    };

    struct Entry {
        int depth = 0;
        Kind kind = Kind::Collection;
        QString title_attribute;
        QString artist_attribute;
        QString title_text;
        QString artist_text;
        QString key;
    };

    void open_element(xmlTextReaderPtr reader, int depth)
    {
        const char* raw_name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        const std::string name = raw_name != nullptr ? raw_name : "";
        if (depth < 0)
            return;
        m_stack.resize(std::min<std::size_t>(m_stack.size(), std::size_t(depth)));
        const Frame* parent =
            (depth > 0 && m_stack.size() == std::size_t(depth)) ? &m_stack.back() : nullptr;

        Frame frame;
        frame.name = name;
        if (parent != nullptr) {
            // A HISTORY element counts below the root, not as the root itself.
            frame.below_history =
                parent->below_history || (parent->name == "HISTORY" && depth - 1 >= 1);
            frame.below_history_playlist =
                parent->below_history_playlist || parent->is_history_node;
        }
        frame.is_history_node =
            name == "NODE" && xml_attribute(reader, "NAME") == QLatin1String("HISTORY");
        // Taken before the push, which may move the stack and leave `parent` dangling.
        const bool below_collection = parent != nullptr && parent->name == "COLLECTION";
        m_stack.push_back(frame);

        const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;

        if (m_entry && depth == m_entry->depth + 1) {
            if (name == "TITLE" || name == "ARTIST") {
                m_capture = name == "TITLE" ? &m_entry->title_text : &m_entry->artist_text;
                m_capture->clear();
                m_capture_depth = depth;
                if (empty)
                    m_capture = nullptr;
            } else if (name == "LOCATION" && m_entry->kind == Kind::Collection) {
                const QString web = xml_attribute(reader, "WEBADDRESS");
                m_entry->key = !web.isEmpty() ? web
                                              : xml_attribute(reader, "VOLUME") +
                                                    xml_attribute(reader, "DIR") +
                                                    xml_attribute(reader, "FILE");
            } else if (name == "PRIMARYKEY" && m_entry->kind == Kind::PlaylistReference) {
                m_entry->key = xml_attribute(reader, "KEY");
            }
        }

        if (name == "ENTRY" && !m_entry) {
            std::optional<Kind> kind;
            if (frame.below_history)
                kind = Kind::History;
            else if (below_collection)
                kind = Kind::Collection;
            else if (frame.below_history_playlist)
                kind = Kind::PlaylistReference;
            if (kind) {
                m_entry = Entry{depth,
                                *kind,
                                xml_attribute(reader, "TITLE"),
                                xml_attribute(reader, "ARTIST"),
                                {},
                                {},
                                {}};
                if (empty)
                    finish_entry();
            }
        }

        if (empty && depth == 0)
            m_root_closed = true;
    }

    void close_element(int depth)
    {
        if (m_capture != nullptr && depth == m_capture_depth)
            m_capture = nullptr;
        if (m_entry && depth == m_entry->depth)
            finish_entry();
        if (depth == 0)
            m_root_closed = true;
    }

    void finish_entry()
    {
        const Entry entry = std::move(*m_entry);
        m_entry.reset();
        m_capture = nullptr;
        const ArtistTitle track{
            entry.artist_text.trimmed().isEmpty() ? entry.artist_attribute : entry.artist_text,
            entry.title_text.trimmed().isEmpty() ? entry.title_attribute : entry.title_text};
        switch (entry.kind) {
        case Kind::History:
            m_last_history = track;
            break;
        case Kind::Collection:
            m_last_collection = track;
            if (!entry.key.isEmpty())
                m_by_location.insert(entry.key, track);
            break;
        case Kind::PlaylistReference:
            m_last_played_key = entry.key;
            break;
        }
    }

    std::vector<Frame> m_stack;
    std::optional<Entry> m_entry;
    QString* m_capture = nullptr;
    int m_capture_depth = -1;
    bool m_root_closed = false;

    std::optional<ArtistTitle> m_last_history;
    std::optional<ArtistTitle> m_last_collection;
    QHash<QString, ArtistTitle> m_by_location;
    QString m_last_played_key;
};

// Mode "nml": the history file Traktor appends every played track to.
class HistoryWorker final : public TraktorWorker {
public:
    using TraktorWorker::TraktorWorker;

protected:
    void run_mode() override
    {
        if (const std::optional<QString> path = watched_path())
            poll_nml(*path);
    }

private:
    void poll_nml(const QString& path)
    {
        qCInfo(lcTraktor).noquote() << QStringLiteral("Traktor: polling NML history every %1s: %2")
                                           .arg(double(m_options.poll_interval.count()) / 1000.0)
                                           .arg(path);
        while (is_active()) {
            // Only a regular file of a bounded size: a FIFO would block the run for good and
            // /dev/zero would never end.
            const metadata::BoundedRead read =
                metadata::read_regular_file(path, MAX_NML_HISTORY_BYTES);
            if (!read.ok() && read.status != metadata::ReadStatus::Missing) {
                fail(translated(QStringLiteral("Traktor NML: {0}"), read.error));
            } else if (read.ok()) {
                // Remembered before parsing: a half-written file is looked at again only once its
                // content has changed.
                const QString content = decode_text(read.bytes);
                if (!content.isEmpty() && remember_if_changed(content)) {
                    const NmlScanResult scan =
                        scan_nml_history(read.bytes, [this] { return is_active(); });
                    if (scan.entry)
                        emit_track(scan.entry->title, scan.entry->artist);
                    else if (!scan.refusal.isEmpty())
                        fail(translated(QStringLiteral("Traktor NML: {0}"),
                                        path + QStringLiteral(": ") + scan.refusal));
                }
            }
            wait(m_options.poll_interval);
        }
    }
};

} // namespace

void ensure_nml_parser()
{
    ensure_libxml();
}

std::unique_ptr<ListenerWorker> make_traktor_history_worker(const TraktorListenerConfig& settings,
                                                            const TraktorListenerOptions& options)
{
    return std::make_unique<HistoryWorker>(settings, options);
}

namespace {

// Nodes read between two questions to keep_going.
constexpr int NODES_PER_CHECK = 4096;

// `encoding` null: as the document declares (UTF-8 when it does not).
std::optional<ArtistTitle> scan_nml(const QByteArray& xml, const char* encoding,
                                    const std::function<bool()>& keep_going)
{
    if (xml.size() > INT_MAX)
        return std::nullopt;
    // No XML_PARSE_NOENT / DTDLOAD / DTDATTR: entities stay unexpanded and no DTD is fetched;
    // NONET forbids the network outright.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(xml.constData(), int(xml.size()), nullptr, encoding,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader == nullptr)
        return std::nullopt;
    const auto free_reader = qScopeGuard([reader] { xmlFreeTextReader(reader); });
    xmlTextReaderSetErrorHandler(reader, ignore_xml_error, nullptr);

    NmlScan scan;
    int status = 0;
    int nodes = 0;
    while ((status = xmlTextReaderRead(reader)) == 1) {
        scan.visit(reader);
        if (++nodes % NODES_PER_CHECK == 0 && keep_going && !keep_going())
            return std::nullopt;
    }
    if (status != 0 || !scan.complete())
        return std::nullopt;
    return scan.result();
}

bool is_utf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

} // namespace

NmlScanResult scan_nml_history(const QByteArray& xml, const std::function<bool()>& keep_going)
{
    NmlScanResult result;
    if (xml.isEmpty())
        return result;
    // libxml2's work on one tag grows with the square of its attributes: the bytes are looked
    // at first, and a text beyond the bounds is never handed to it.
    metadata::markup::Scanner limits(metadata::markup::Syntax::Xml);
    limits.scan(xml);
    if (limits.refused()) {
        result.refusal = limits.error();
        return result;
    }
    ensure_libxml();
    result.entry = scan_nml(xml, nullptr, keep_going);
    if (result.entry)
        return result;
    // A history written or edited by another tool may hold Latin-1 or Windows-1252 bytes under
    // Traktor's UTF-8 declaration, which the parser refuses outright. Such a file is read as every
    // other now-playing text is and parsed again as the UTF-8 it was meant to be.
    if (is_utf8(xml) || (keep_going && !keep_going()))
        return result;
    const QByteArray utf8 = metadata::decode_dj_text(xml).toUtf8();
    metadata::markup::Scanner utf8_limits(metadata::markup::Syntax::Xml);
    utf8_limits.scan(utf8);
    if (utf8_limits.refused()) {
        result.refusal = utf8_limits.error();
        return result;
    }
    result.entry = scan_nml(utf8, "UTF-8", keep_going);
    return result;
}

std::optional<ArtistTitle> last_nml_entry(const QByteArray& xml)
{
    return scan_nml_history(xml).entry;
}

} // namespace soravel

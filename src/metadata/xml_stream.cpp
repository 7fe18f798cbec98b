#include "metadata/xml_stream.h"

#include <QFile>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace soravel::metadata::xml {

namespace {

// No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR: a document cannot pull in other
// files or blow itself up through its entities. XML_PARSE_HUGE stays off as well, so one absurd
// value or nesting ends the pass instead of eating the memory. CDATA arrives as plain text.
constexpr int OPTIONS = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// Input is handed to the parser in pieces of this size, each looked at by the scanner first.
constexpr qsizetype CHUNK_BYTES = 256 * 1024;

// The library's global state must be set up once before parsers are created on worker threads.
void init_parser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const char* as_chars(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

#if LIBXML_VERSION >= 21200
using ErrorRecord = const xmlError*;
#else
using ErrorRecord = xmlErrorPtr;
#endif

// An attribute value as the SAX interface hands it over. Without entity substitution the parser
// writes "&" as "&#38;" and keeps any other entity reference as "&name;": the first is resolved,
// the second left out, as the value's text would read.
void assign_value(std::string& out, const xmlChar* begin, const xmlChar* end)
{
    const char* text = as_chars(begin);
    const auto size = std::size_t(end - begin);
    const char* amp = static_cast<const char*>(std::memchr(text, '&', size));
    if (amp == nullptr) {
        out.assign(text, size);
        return;
    }
    out.assign(text, std::size_t(amp - text));
    const char* stop = text + size;
    const char* p = amp;
    while (p < stop) {
        if (*p != '&') {
            out.push_back(*p++);
            continue;
        }
        if (stop - p >= 5 && std::memcmp(p, "&#38;", 5) == 0) {
            out.push_back('&');
            p += 5;
            continue;
        }
        const char* semicolon = static_cast<const char*>(std::memchr(p, ';', std::size_t(stop - p)));
        p = semicolon != nullptr ? semicolon + 1 : stop;
    }
}

} // namespace

// The SAX side of a pass: which element is the record, which values it keeps, and where the
// parser is.
struct ElementStream::Parse {
    struct Slot {
        const xmlChar* child = nullptr; // null: the record itself
        const xmlChar* attribute = nullptr; // null: text
    };

    xmlParserCtxtPtr ctxt = nullptr;
    const xmlChar* record_name = nullptr;
    std::vector<Slot> slots;
    std::vector<const xmlChar*> children; // distinct child names of the slots
    std::vector<char> child_seen;
    Record record;
    const std::function<void(const Record&)>* visit = nullptr;
    QString error;

    int depth = 0;
    int record_depth = 0; // 0: outside a record
    int text_slot = -1;   // the slot taking text, while inside its element

    // The pass behind a callback. The library's own handlers take the parser context as their
    // argument, so that is what every callback gets; the pass hangs on it. Events raised while
    // the parser checks an entity's replacement text (in a context of its own, or one level
    // down) belong to no element of the document: entities are not expanded.
    static Parse* of(void* ctx)
    {
        auto* context = static_cast<xmlParserCtxtPtr>(ctx);
        auto* p = context != nullptr ? static_cast<Parse*>(context->_private) : nullptr;
        if (p == nullptr || p->ctxt != context || context->depth > 0)
            return nullptr;
        return p;
    }

    void take_attributes(const xmlChar* child, int count, const xmlChar** attributes)
    {
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const Slot& slot = slots[s];
            if (slot.child != child)
                continue;
            Record::Value& value = record.m_values[s];
            if (slot.attribute == nullptr) {
                value.present = true; // the text slot of this child
                value.bytes.clear();
                text_slot = int(s);
                continue;
            }
            for (int a = 0; a < count; ++a) {
                const xmlChar** attr = attributes + 5 * a;
                if (attr[0] == slot.attribute) {
                    assign_value(value.bytes, attr[3], attr[4]);
                    value.present = true;
                    break;
                }
            }
        }
    }

    static void start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int count, int, const xmlChar** attributes)
    {
        Parse* p = of(ctx);
        if (p == nullptr)
            return;
        ++p->depth;
        if (p->record_depth == 0) {
            if (localname != p->record_name)
                return;
            p->record_depth = p->depth;
            for (Record::Value& value : p->record.m_values)
                value.present = false;
            std::fill(p->child_seen.begin(), p->child_seen.end(), 0);
            p->take_attributes(nullptr, count, attributes);
            return;
        }
        if (p->depth != p->record_depth + 1)
            return;
        for (std::size_t k = 0; k < p->children.size(); ++k) {
            if (p->children[k] == localname && !p->child_seen[k]) {
                p->child_seen[k] = 1;
                p->take_attributes(localname, count, attributes);
            }
        }
    }

    static void end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        Parse* p = of(ctx);
        if (p == nullptr)
            return;
        if (p->text_slot >= 0 && p->depth == p->record_depth + 1)
            p->text_slot = -1;
        if (p->depth == p->record_depth && p->record_depth > 0) {
            p->record_depth = 0;
            (*p->visit)(p->record);
        }
        --p->depth;
    }

    static void characters(void* ctx, const xmlChar* text, int size)
    {
        Parse* p = of(ctx);
        if (p == nullptr || p->text_slot < 0 || p->depth != p->record_depth + 1)
            return;
        p->record.m_values[std::size_t(p->text_slot)].bytes.append(as_chars(text),
                                                                   std::size_t(size));
    }

    // Keeps the first error, which is the one that says where the document went wrong.
    static void record_error(void* ctx, ErrorRecord error)
    {
        auto* context = static_cast<xmlParserCtxtPtr>(ctx);
        auto* p = context != nullptr ? static_cast<Parse*>(context->_private) : nullptr;
        if (p == nullptr || error == nullptr || error->level < XML_ERR_ERROR || !p->error.isEmpty())
            return;
        const QString message =
            QString::fromUtf8(error->message ? error->message : "").simplified();
        p->error = error->line > 0 ? QStringLiteral("%1 (line %2)").arg(message).arg(error->line)
                                   : message;
    }
};

ElementStream::ElementStream(ElementStream&&) noexcept = default;
ElementStream::~ElementStream() = default;

ElementStream ElementStream::from_file(const QString& path, qint64 max_bytes)
{
    ElementStream stream;
    stream.m_file = std::make_unique<RegularFile>(RegularFile::open(path, max_bytes));
    stream.m_max_bytes = max_bytes;
    stream.m_name = path;
    return stream;
}

ElementStream ElementStream::from_bytes(const QByteArray& bytes)
{
    ElementStream stream;
    stream.m_bytes = &bytes;
    return stream;
}

int ElementStream::attribute(const char* child, const char* attribute)
{
    m_wants.push_back({child ? child : "", attribute});
    return int(m_wants.size()) - 1;
}

int ElementStream::text(const char* child)
{
    m_wants.push_back({child, {}});
    return int(m_wants.size()) - 1;
}

bool ElementStream::for_each(const char* record, const std::function<void(const Record&)>& visit,
                             const std::function<bool()>& keep_going)
{
    if (m_file && !m_file->ok()) {
        m_error = m_file->error();
        return false;
    }
    init_parser();

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // The library's own handlers keep the document type's declarations (so that a declared
    // entity is known and left unexpanded); elements and text come here and build no tree.
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = &Parse::start;
    sax.endElementNs = &Parse::end;
    sax.characters = &Parse::characters;
    sax.ignorableWhitespace = &Parse::characters;
    sax.cdataBlock = &Parse::characters;
    sax.reference = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.serror = &Parse::record_error;

    Parse parse;
    parse.visit = &visit;
    const QByteArray name = QFile::encodeName(m_name);
    parse.ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0,
                                         m_name.isEmpty() ? nullptr : name.constData());
    if (parse.ctxt == nullptr) {
        m_error = QStringLiteral("the document cannot be opened");
        return false;
    }
    parse.ctxt->_private = &parse;
    xmlCtxtUseOptions(parse.ctxt, OPTIONS);
    xmlDictPtr dict = parse.ctxt->dict;
    const auto intern = [dict](const std::string& text) {
        return xmlDictLookup(dict, reinterpret_cast<const xmlChar*>(text.c_str()), -1);
    };
    parse.record_name = intern(record);
    for (const Want& want : m_wants) {
        Parse::Slot slot;
        slot.child = want.child.empty() ? nullptr : intern(want.child);
        slot.attribute = want.attribute.empty() ? nullptr : intern(want.attribute);
        parse.slots.push_back(slot);
        if (slot.child != nullptr &&
            std::find(parse.children.begin(), parse.children.end(), slot.child) ==
                parse.children.end())
            parse.children.push_back(slot.child);
    }
    parse.child_seen.assign(parse.children.size(), 0);
    parse.record.m_values.resize(m_wants.size());

    markup::Scanner scanner(markup::Syntax::Xml);
    QString stopped;
    bool ended = false;
    const auto parser_failed = [&parse] {
        return parse.ctxt->wellFormed == 0 && parse.ctxt->disableSAX != 0;
    };
    // Hands one piece to the parser; false once the pass cannot go on.
    const auto feed = [&](const char* data, qsizetype size) {
        const qsizetype safe = scanner.scan(data, size);
        if (safe > 0)
            xmlParseChunk(parse.ctxt, data, int(safe), 0);
        if (parser_failed())
            return false;
        if (scanner.refused()) {
            stopped = scanner.error();
            return false;
        }
        if (keep_going && !keep_going()) {
            stopped = QStringLiteral("the reading was stopped");
            return false;
        }
        return true;
    };

    if (m_bytes != nullptr) {
        ended = true;
        for (qsizetype at = 0; at < m_bytes->size(); at += CHUNK_BYTES) {
            if (!feed(m_bytes->constData() + at, std::min(CHUNK_BYTES, m_bytes->size() - at))) {
                ended = false;
                break;
            }
        }
    } else {
#ifndef Q_OS_WIN
        std::vector<char> buffer(static_cast<std::size_t>(CHUNK_BYTES));
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::read(m_file->fd(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                stopped = QStringLiteral("cannot read %1: %2")
                              .arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            if (n == 0) {
                ended = true;
                break;
            }
            total += n;
            if (total > m_max_bytes) {
                stopped = QStringLiteral("%1 grew too large while being read").arg(m_name);
                break;
            }
            if (!feed(buffer.data(), qsizetype(n)))
                break;
        }
#else
        const QByteArray bytes = m_file->read_all();
        if (!m_file->ok()) {
            stopped = m_file->error();
        } else {
            ended = true;
            for (qsizetype at = 0; at < bytes.size(); at += CHUNK_BYTES) {
                if (!feed(bytes.constData() + at, std::min(CHUNK_BYTES, bytes.size() - at))) {
                    ended = false;
                    break;
                }
            }
        }
#endif
    }
    if (ended)
        xmlParseChunk(parse.ctxt, nullptr, 0, 1);

    const bool complete = ended && parse.ctxt->wellFormed != 0;
    if (parse.ctxt->myDoc != nullptr)
        xmlFreeDoc(parse.ctxt->myDoc);
    parse.ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(parse.ctxt);

    if (complete) {
        // Errors the parser recovered from (a namespace slip, say) do not spoil a complete read.
        m_error.clear();
        return true;
    }
    m_error = !stopped.isEmpty()       ? stopped
              : !parse.error.isEmpty() ? parse.error
                                       : QStringLiteral("the document ends before it is complete");
    return false;
}

} // namespace soravel::metadata::xml

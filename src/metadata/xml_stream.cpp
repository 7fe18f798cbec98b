#include "metadata/xml_stream.h"

#include <QFile>

#include <libxml/parser.h>

#include <cstring>
#include <mutex>

namespace soravel::metadata::xml {

namespace {

// No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR: a document cannot pull in other
// files or blow itself up through its entities. XML_PARSE_HUGE stays off as well, so one absurd
// attribute ends the pass instead of eating the memory.
constexpr int OPTIONS = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA;

// The library's global state must be set up once before readers are created on worker threads.
void init_parser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const char* as_chars(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

bool has_name(xmlNodePtr node, const char* name)
{
    return node->name != nullptr && std::strcmp(as_chars(node->name), name) == 0;
}

// Concatenates the text pieces of a node list; entity references (which only a document type
// declaration can introduce) are deliberately dropped rather than expanded.
QString text_pieces(xmlNodePtr first)
{
    if (first != nullptr && first->next == nullptr && first->type == XML_TEXT_NODE)
        return QString::fromUtf8(as_chars(first->content));
    QByteArray text;
    for (xmlNodePtr node = first; node != nullptr; node = node->next) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
            node->content != nullptr)
            text.append(as_chars(node->content));
    }
    return QString::fromUtf8(text);
}

#if LIBXML_VERSION >= 21200
using ErrorRecord = const xmlError*;
#else
using ErrorRecord = xmlErrorPtr;
#endif

// Keeps the first error, which is the one that says where the document went wrong.
void record_error(void* sink, ErrorRecord error)
{
    auto* text = static_cast<QString*>(sink);
    if (error == nullptr || error->level < XML_ERR_ERROR || !text->isEmpty())
        return;
    const QString message = QString::fromUtf8(error->message ? error->message : "").simplified();
    *text =
        error->line > 0 ? QStringLiteral("%1 (line %2)").arg(message).arg(error->line) : message;
}

} // namespace

ElementStream::ElementStream(xmlTextReaderPtr reader) : m_reader(reader) {}

ElementStream::~ElementStream()
{
    if (m_reader != nullptr)
        xmlFreeTextReader(m_reader);
}

ElementStream ElementStream::from_file(const QString& path)
{
    init_parser();
#ifdef Q_OS_WIN
    // The library opens file names given in UTF-8 through the wide-character API.
    const QByteArray name = path.toUtf8();
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    return ElementStream(xmlReaderForFile(name.constData(), nullptr, OPTIONS));
}

ElementStream ElementStream::from_bytes(const QByteArray& bytes)
{
    init_parser();
    return ElementStream(xmlReaderForMemory(bytes.constData(), static_cast<int>(bytes.size()),
                                            nullptr, nullptr, OPTIONS));
}

bool ElementStream::for_each(const char* name, const std::function<void(xmlNodePtr)>& visit)
{
    if (m_reader == nullptr) {
        m_error = QStringLiteral("the document cannot be opened");
        return false;
    }
    xmlTextReaderSetStructuredErrorHandler(m_reader, &record_error, &m_error);

    int status = xmlTextReaderRead(m_reader);
    while (status == 1) {
        if (xmlTextReaderNodeType(m_reader) == XML_READER_TYPE_ELEMENT &&
            std::strcmp(as_chars(xmlTextReaderConstLocalName(m_reader)), name) == 0) {
            xmlNodePtr element = xmlTextReaderExpand(m_reader);
            if (element == nullptr) {
                status = -1;
                break;
            }
            visit(element);
            // Moving to the next sibling lets the reader free this subtree and those before it.
            status = xmlTextReaderNext(m_reader);
        } else {
            status = xmlTextReaderRead(m_reader);
        }
    }
    if (status == 0) {
        // Errors the parser recovered from (a namespace slip, say) do not spoil a complete read.
        m_error.clear();
        return true;
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("the document ends before it is complete");
    return false;
}

QString attribute(xmlNodePtr element, const char* name)
{
    // Walked by hand: xmlGetProp would expand entity references and xmlHasProp may answer with a
    // declared default from the document type.
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        if (attr->name != nullptr && std::strcmp(as_chars(attr->name), name) == 0)
            return text_pieces(attr->children);
    }
    return {};
}

xmlNodePtr child_element(xmlNodePtr element, const char* name)
{
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && has_name(child, name))
            return child;
    }
    return nullptr;
}

QString text_of(xmlNodePtr element)
{
    return text_pieces(element->children);
}

} // namespace soravel::metadata::xml

#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <functional>

// Element-by-element reading of the DJ applications' XML files, which can be hundreds of
// megabytes. Internal to the providers: callers see only their own records.
namespace soravel::metadata::xml {

// A streaming pass over one XML document. Each element of the wanted name is handed over as a
// complete subtree and released as soon as the pass moves past it, so memory stays near the size
// of one element. Entities are never expanded, no DTD or other outside resource is loaded and
// nothing is fetched from the network.
class ElementStream {
public:
    ElementStream(const ElementStream&) = delete;
    ElementStream& operator=(const ElementStream&) = delete;
    ~ElementStream();

    static ElementStream from_file(const QString& path);
    // The bytes are not copied: they must outlive the stream.
    static ElementStream from_bytes(const QByteArray& bytes);

    // Calls visit for every element named `name`, in document order, without descending into it.
    // False when the document could not be read to its end (the elements visited before the
    // fault stay visited); error() then tells what went wrong and where.
    bool for_each(const char* name, const std::function<void(xmlNodePtr)>& visit);

    const QString& error() const { return m_error; }

private:
    explicit ElementStream(xmlTextReaderPtr reader);

    xmlTextReaderPtr m_reader = nullptr;
    QString m_error;
};

// Value of an attribute, with character and predefined entity references resolved and any other
// entity reference left out; empty when the attribute is missing.
QString attribute(xmlNodePtr element, const char* name);

// First child element of that name, or null.
xmlNodePtr child_element(xmlNodePtr element, const char* name);

// The text directly inside an element (text and CDATA pieces; entity references left out).
QString text_of(xmlNodePtr element);

} // namespace soravel::metadata::xml

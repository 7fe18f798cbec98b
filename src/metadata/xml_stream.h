#pragma once

#include "metadata/bounded_read.h"
#include "metadata/markup_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Record-by-record reading of the DJ applications' XML files, which can be hundreds of
// megabytes. Internal to the providers: callers see only their own records.
namespace soravel::metadata::xml {

// What a pass keeps of each record element: attributes of the record itself or of its first
// direct child of a name, and the text directly inside its first child of a name. The values
// are valid only during the visit.
class Record {
public:
    // The value in a slot (UTF-8, references resolved, other entity references left out), or
    // null when the element or the attribute is missing.
    QByteArrayView value(int slot) const
    {
        const Value& v = m_values[std::size_t(slot)];
        return v.present ? QByteArrayView(v.bytes) : QByteArrayView();
    }
    bool has(int slot) const { return m_values[std::size_t(slot)].present; }
    QString text(int slot) const { return QString::fromUtf8(value(slot)); }

private:
    friend class ElementStream;
    struct Value {
        std::string bytes;
        bool present = false;
    };
    std::vector<Value> m_values;
};

// A streaming pass over one XML document with libxml2's SAX interface: no tree is built, and
// only the values asked for are copied, so memory stays near the size of one chunk of input.
// Entities are never expanded, no DTD or other outside resource is loaded and nothing is
// fetched from the network. The bytes are looked at by markup::Scanner before the parser sees
// them: a document beyond its bounds ends the pass with an error instead of being parsed.
class ElementStream {
public:
    ElementStream(const ElementStream&) = delete;
    ElementStream& operator=(const ElementStream&) = delete;
    ElementStream(ElementStream&&) noexcept;
    ~ElementStream();

    // Only a regular file of at most max_bytes is read; anything else ends the pass at once
    // with the reason in error().
    static ElementStream from_file(const QString& path, qint64 max_bytes = MAX_DOCUMENT_BYTES);
    // The bytes are not copied: they must outlive the stream.
    static ElementStream from_bytes(const QByteArray& bytes);

    // Declares a slot for an attribute of the record (child null) or of its first direct child
    // named `child`, and returns its number. Before for_each.
    int attribute(const char* child, const char* attribute);
    // Declares a slot for the text directly inside the record's first direct child named
    // `child` (text and CDATA pieces, joined). Before for_each.
    int text(const char* child);

    // Calls visit for every element named `record` (local name), in document order, once its
    // end tag is read; a record inside a record is part of the outer one. False when the
    // document could not be read to its end (the records visited before the fault stay
    // visited); error() then tells what went wrong and where. keep_going, when given, is asked
    // between chunks of input: false ends the pass (with an error).
    bool for_each(const char* record, const std::function<void(const Record&)>& visit,
                  const std::function<bool()>& keep_going = {});

    const QString& error() const { return m_error; }

    struct Parse; // the SAX side, in the source file

private:
    ElementStream() = default;

    struct Want {
        std::string child; // empty: the record itself
        std::string attribute; // empty: text
    };

    std::unique_ptr<RegularFile> m_file;
    qint64 m_max_bytes = 0;
    const QByteArray* m_bytes = nullptr;
    QString m_name;
    std::vector<Want> m_wants;
    QString m_error;
};

} // namespace soravel::metadata::xml

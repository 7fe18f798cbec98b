#pragma once

#include <QByteArrayView>
#include <QString>

#include <string>

// A cheap look at XML and HTML bytes before libxml2 parses them. libxml2 checks every attribute
// of a tag against all the others, so one tag with a few hundred thousand attributes costs
// minutes; a DJ application's files have at most a few dozen per tag. Documents beyond these
// bounds are refused instead of parsed.
namespace soravel::metadata::markup {

// Far above what DJ software writes (Traktor: under 20 attributes, tags under 1 KB), far below
// where libxml2's per-tag work starts to hurt. A tag holds every byte from its "<" to its ">",
// quoted values included, so a long comment or file path kept in one attribute still passes.
inline constexpr int MAX_ATTRIBUTES = 256;
inline constexpr qsizetype MAX_TAG_BYTES = 1024 * 1024;

enum class Syntax { Xml, Html };

// Follows the markup as it streams past, chunk by chunk, the way libxml2 will read it: tags,
// quoted values (only after "="), comments, CDATA sections, processing instructions and
// declarations. Counts the attributes of each tag (generously: every word that starts inside a
// tag after a blank counts) and measures its size. UTF-16 (with a byte order mark or the
// "<?" pattern libxml2 recognises) is followed unit by unit; encodings whose bytes could hide
// markup from a byte-wise look (UTF-32, EBCDIC, ISO-2022, UTF-7, UTF-16 declared over 8-bit bytes)
// are refused.
class Scanner {
public:
    explicit Scanner(Syntax syntax = Syntax::Xml) : m_syntax(syntax) {}

    // Looks at the next bytes of the document and returns how many of them may be handed to the
    // parser: all of them, or those before the tag that broke a bound (then error() says which,
    // and every later call returns 0).
    qsizetype scan(const char* data, qsizetype size);
    qsizetype scan(QByteArrayView bytes) { return scan(bytes.data(), bytes.size()); }

    bool refused() const { return !m_error.isEmpty(); }
    // Empty, or what was refused ("a tag has more than 256 attributes (line 3)").
    const QString& error() const { return m_error; }

private:
    enum class State {
        Start,    // the first bytes, which tell the encoding
        Text,     // character data
        Open,     // just after "<"
        Bang,     // after "<!": a comment, CDATA or a declaration follows
        Tag,      // inside a start or end tag, outside quotes
        Quoted,   // inside a quoted attribute value or literal
        Comment,  // inside <!-- -->
        CData,    // inside <![CDATA[ ]]>
        Pi,       // inside <? ?>
        HtmlDecl, // inside an HTML <!DOCTYPE ...>, which libxml2 ends at the first ">"
    };

    void unit(char16_t c);
    void begin_tag();
    void refuse(const QString& why);
    bool check_declared_encoding();
    void scan_bytes(const char* data, qsizetype size);
    void scan_utf16(const char* data, qsizetype size);

    Syntax m_syntax;
    State m_state = State::Start;
    bool m_utf16 = false;
    bool m_big_endian = false;
    bool m_have_odd_byte = false;
    unsigned char m_odd_byte = 0;
    std::string m_head; // the first bytes, for the encoding checks

    // The tag being read.
    bool m_declaration = false; // a <!DOCTYPE/ENTITY/ATTLIST ...>: quotes hold at any place
    bool m_after_blank = false;
    bool m_expect_value = false;
    char16_t m_quote = 0;
    int m_attributes = 0;
    qint64 m_tag_bytes = 0;
    qint64 m_tag_start = 0; // offset of its "<" in the document
    std::string m_bang;     // what follows "<!", up to 7 characters
    int m_end_run = 0;      // "-" of "-->", "]" of "]]>", "?" of "?>" seen just before

    qint64 m_offset = 0; // of the next byte in the document
    qint64 m_line = 1;
    QString m_error;
};

// Refuses what libxml2's HTML parser would read through a byte-wise look: a charset declaration
// (meta element or XML declaration) naming an encoding whose bytes can hide markup. Empty when
// the page is fine.
QString html_encoding_refusal(QByteArrayView page);

} // namespace soravel::metadata::markup

/*
 * Streams a document through a state machine that follows tags, quotes, comments and declarations,
 * and stops at an oversized tag or an encoding that is not read. scan() tells the encoding from
 * the first four bytes, then gives each chunk to scan_bytes() or scan_utf16(). Both feed unit(),
 * which holds the transitions; scan_bytes() has shortcuts for text, values and tags that must keep
 * the same rules. State, counts and offsets stay in the object, so a tag may span chunks and
 * chunks must come in document order. The first refusal is final. html_encoding_refusal() works
 * apart from this, on a whole page.
 */
#include "metadata/markup_limits.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace soravel::metadata::markup {

namespace {

bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool is_ascii_letter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Bytes that change what a tag scan notes: blanks, "=", quotes, ">", "[" and "/".
constexpr auto MARKUP_BYTES = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\r', '=', '"', '\'', '>', '[', '/'})
        table[c] = true;
    return table;
}();

bool is_markup_byte(unsigned char c)
{
    // Taking the byte as unsigned keeps the index within 0 to 255; with a signed char, bytes from
    // 0x80 on would index before the table.
    return MARKUP_BYTES[c];
}

char ascii_upper(char c)
{
    // Plain ASCII arithmetic that ignores the locale, so encoding names compare alike everywhere.
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool starts_with(const std::string& text, const char* prefix)
{
    // compare() clips the length to the text, so a text shorter than the prefix is merely unequal.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Encodings in which every byte below 0x40 stands for that ASCII character, so that "<", ">",
// "=", quotes and blanks are seen in the bytes exactly where the parser sees them.
bool ascii_safe_encoding(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), ascii_upper);
    for (const char* prefix :
         {"UTF-8",     "UTF8",  "US-ASCII", "ASCII",    "ISO-8859-", "ISO8859-", "ISO_8859-",
          "ISO-LATIN", "LATIN", "L1",       "WINDOWS-", "CP125",     "KOI8",     "SHIFT_JIS",
          "SHIFT-JIS", "SJIS",  "CP932",    "EUC-",     "EUC_",      "GBK",      "GB2312",
          "GB18030",   "BIG5",  "TIS-620",  "MAC"}) {
        // A prefix is enough: "windows-1252" passes through "WINDOWS-". "ISO-2022-JP" and "UTF-16"
        // match no entry, nor does an empty name, so whatever is not listed here counts as unsafe.
        if (starts_with(name, prefix))
            return true;
    }
    return false;
}

bool utf16_encoding(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), ascii_upper);
    return name == "UTF-16" || name == "UTF16" || name == "UTF-16LE" || name == "UTF-16BE" ||
           name == "UCS-2" || name == "UCS2" || name == "ISO-10646-UCS-2";
}

// The value after `key` (encoding="…" in a declaration, charset=… in a meta element), or empty.
std::string value_after(const std::string& text, std::size_t at)
{
    // From `="utf-8"?>` the first loop skips the equals sign and the quote, and the second
    // collects utf-8 up to the closing quote. `at` may equal the text's size, which gives an empty
    // name, but not exceed it, or substr() throws.
    std::size_t i = at;
    while (i < text.size() &&
           (is_blank(char16_t(text[i])) || text[i] == '=' || text[i] == '"' || text[i] == '\''))
        ++i;
    std::size_t end = i;
    while (end < text.size() &&
           (is_ascii_letter(char16_t(text[end])) || (text[end] >= '0' && text[end] <= '9') ||
            text[end] == '-' || text[end] == '_' || text[end] == '.' || text[end] == ':'))
        ++end;
    return text.substr(i, end - i);
}

QString encoding_refusal(const std::string& name)
{
    return QStringLiteral("the document is in the encoding %1, which is not read")
        .arg(QString::fromLatin1(name.data(), qsizetype(name.size())));
}

} // namespace

void Scanner::refuse(const QString& why)
{
    // The first reason is kept. refused() tests this string, so an empty `why` would not stop the
    // scan.
    if (m_error.isEmpty())
        m_error = why;
}

void Scanner::begin_tag()
{
    // m_offset must already stand on the "<" itself; scan() later cuts the chunk at this position.
    // The size starts at 1 to include that "<".
    m_tag_start = m_offset;
    m_tag_bytes = 1;
    m_attributes = 0;
    m_after_blank = false;
    m_expect_value = false;
    m_declaration = false;
    m_end_run = 0;
    m_bang.clear();
    m_state = State::Open;
}

// Called when an instruction has ended and m_head holds the start of what followed "<?". A byte
// order mark puts the first "<" at offset 2 or 3, hence the small bound. A declaration without an
// encoding passes. The caller ignores the result and relies on refuse() having set the error.
bool Scanner::check_declared_encoding()
{
    // Only a declaration at the very start (after a byte order mark) sets the encoding.
    if (m_tag_start > 4 || !starts_with(m_head, "xml"))
        return true;
    const std::size_t key = m_head.find("encoding");
    if (key == std::string::npos)
        return true;
    // The 8 is the length of "encoding". The name must agree with the width of the units really
    // read: UTF-8 declared in UTF-16 text is refused, and so is UTF-16 declared over single bytes.
    const std::string name = value_after(m_head, key + 8);
    if (m_utf16 ? utf16_encoding(name) : ascii_safe_encoding(name))
        return true;
    refuse(encoding_refusal(name));
    return false;
}

void Scanner::unit(char16_t c)
{
    // A case that returns has dealt with the character. One that breaks has found the tag too
    // large and reaches the refusal below the switch.
    switch (m_state) {
    case State::Start:
    case State::Text:
        if (c == u'<')
            begin_tag();
        return;
    case State::Open:
        ++m_tag_bytes;
        if (c == u'!') {
            m_state = State::Bang;
        } else if (c == u'?') {
            m_state = State::Pi;
            // m_head is reused for the instruction's text, so what an earlier instruction left
            // must go first.
            m_head.clear();
        } else if (m_syntax == Syntax::Xml || c == u'/' || is_ascii_letter(c)) {
            m_state = State::Tag;
        } else if (c == u'<') {
            begin_tag(); // the HTML parser takes the first "<" as text
        } else {
            // In HTML, a "<" followed by a blank or a digit, as in "a < b", is ordinary text and
            // no tag is counted.
            m_state = State::Text;
        }
        return;
    case State::Bang: {
        ++m_tag_bytes;
        // Characters beyond ASCII become 0x7F, which occurs in none of the keywords, so cutting
        // them to a byte cannot create a false match.
        m_bang.push_back(c < 0x80 ? char(c) : '\x7f');
        if (m_bang == "--") {
            m_state = State::Comment;
            m_end_run = 0;
            // Inside a comment this counter no longer measures a tag but the distance from "<!--".
            // Comments have no size bound.
            m_tag_bytes = 0;
            return;
        }
        std::string upper = m_bang;
        std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
        const std::string_view cdata = "[CDATA[";
        const std::string_view doctype = "DOCTYPE";
        // A single "-" may still become "--", so the decision waits for the next character.
        if (std::string_view("--").substr(0, m_bang.size()) == m_bang)
            return;
        if (m_syntax == Syntax::Xml) {
            // CDATA is compared as written, whereas the HTML doctype below is compared in upper
            // case and so matches in any case.
            if (cdata.substr(0, m_bang.size()) == m_bang) {
                if (m_bang.size() == cdata.size()) {
                    m_state = State::CData;
                    m_end_run = 0;
                    m_tag_bytes = 0;
                }
                return;
            }
            // A declaration: what was read of its name is part of the tag.
            const std::string seen = m_bang;
            m_state = State::Tag;
            m_declaration = true;
            // The replay counts these characters again, so they are taken off first: after "<!D"
            // the size is 3, drops to 2 and returns to 3.
            m_tag_bytes -= qint64(seen.size());
            for (const char ch : seen)
                unit(char16_t(static_cast<unsigned char>(ch)));
            return;
        }
        if (doctype.substr(0, upper.size()) == upper) {
            if (upper.size() == doctype.size())
                m_state = State::HtmlDecl;
            return;
        }
        // Not markup for the HTML parser: "<" is text and what followed is read again as text.
        const std::string seen = m_bang;
        m_state = State::Text;
        // The loop needs its own copy because a "<" calls begin_tag(), which clears m_bang. Just
        // the last character can be that "<", since those before it matched the start of "--" or
        // "DOCTYPE", so m_offset is right for it.
        for (const char ch : seen)
            unit(char16_t(static_cast<unsigned char>(ch)));
        return;
    }
    case State::Tag:
        if (++m_tag_bytes > MAX_TAG_BYTES)
            break;
        if (c == u'>') {
            m_state = State::Text;
        } else if (is_blank(c)) {
            m_after_blank = true;
        } else if (c == u'=') {
            // The expectation outlasts blanks, so in `a = "1"` the quote still opens a value.
            m_expect_value = true;
            m_after_blank = false;
        } else if ((c == u'"' || c == u'\'') && (m_expect_value || m_declaration)) {
            m_quote = c;
            m_expect_value = false;
            m_state = State::Quoted;
        } else if (m_declaration && c == u'[') {
            m_state = State::Text; // a document type's internal subset: declarations follow
        } else {
            // An attribute is counted at its first character. In `<a b="1" c>` the b makes 1 and
            // the c makes 2; the tag's own name follows no blank and is not counted, nor is the
            // slash of "<br />".
            if (m_expect_value)
                m_expect_value = false; // an unquoted HTML value
            else if (m_after_blank && c != u'/' && ++m_attributes > MAX_ATTRIBUTES)
                refuse(QStringLiteral("a tag has more than %1 attributes (at byte %2)")
                           .arg(MAX_ATTRIBUTES)
                           .arg(m_tag_start));
            m_after_blank = false;
        }
        return;
    case State::Quoted:
        if (++m_tag_bytes > MAX_TAG_BYTES)
            break;
        if (c == m_quote) {
            m_state = State::Tag;
            m_after_blank = true; // the HTML parser reads a name right after a value
        }
        return;
    case State::Comment:
        // Longer runs of dashes also close a comment, as the count keeps growing. In HTML, "<!-->"
        // closes with the distance at 0 and "<!--->" with distance and run both at 1; XML needs
        // two dashes after the opening.
        if (c == u'-') {
            ++m_end_run;
        } else if (c == u'>' && (m_end_run >= 2 || (m_syntax == Syntax::Html &&
                                                    (m_tag_bytes == 0 || m_end_run == 100 ||
                                                     (m_tag_bytes == 1 && m_end_run == 1))))) {
            m_state = State::Text;
        } else if (c == u'!' && m_end_run >= 2 && m_syntax == Syntax::Html) {
            m_end_run = 100; // "--!>" ends an HTML comment too
        } else {
            m_end_run = 0;
        }
        ++m_tag_bytes; // units since "<!--", for the HTML parser's "<!-->" and "<!--->"
        return;
    case State::CData:
        // The run keeps counting, so "]]]>" closes the section as well as "]]>".
        if (c == u']')
            ++m_end_run;
        else if (c == u'>' && m_end_run >= 2)
            m_state = State::Text;
        else
            m_end_run = 0;
        return;
    case State::Pi:
        if (++m_tag_bytes > MAX_TAG_BYTES)
            break;
        // The cap keeps a long instruction from filling memory; the encoding is looked for within
        // these characters.
        if (m_head.size() < 512)
            m_head.push_back(c < 0x80 ? char(c) : '\x7f');
        if (c == u'>' && (m_syntax == Syntax::Html || m_end_run == 1)) {
            m_state = State::Text;
            check_declared_encoding();
        }
        // Set after the test above, so that the next call knows whether a "?" came directly before
        // its ">".
        m_end_run = c == u'?' ? 1 : 0;
        return;
    case State::HtmlDecl:
        if (++m_tag_bytes > MAX_TAG_BYTES)
            break;
        if (c == u'>')
            m_state = State::Text;
        return;
    }
    refuse(QStringLiteral("a tag is larger than %1 KB (at byte %2)")
               .arg(MAX_TAG_BYTES / 1024)
               .arg(m_tag_start));
}

void Scanner::scan_bytes(const char* data, qsizetype size)
{
    const qint64 base = m_offset;
    qsizetype i = 0;
    while (i < size && !refused()) {
        // begin_tag() reads m_offset, so it has to be current before any character is handed on.
        m_offset = base + i;
        switch (m_state) {
        case State::Text: {
            // In text nothing but "<" matters, so everything before it is skipped in one search.
            const void* found = std::memchr(data + i, '<', std::size_t(size - i));
            if (found == nullptr) {
                i = size;
                continue;
            }
            i = static_cast<const char*>(found) - data;
            m_offset = base + i;
            begin_tag();
            ++i;
            continue;
        }
        case State::Quoted: {
            const void* found = std::memchr(data + i, char(m_quote), std::size_t(size - i));
            const qsizetype end = found ? static_cast<const char*>(found) - data : size;
            // The value's length is added in one step. If the chunk ends first, the state stays
            // Quoted and the next chunk goes on counting.
            m_tag_bytes += end - i;
            i = end;
            if (m_tag_bytes > MAX_TAG_BYTES) {
                // unit() adds one before it compares, so the count is lowered first and still ends
                // above the bound.
                --m_tag_bytes;
                unit(0); // refuses
                continue;
            }
            if (found != nullptr) {
                m_state = State::Tag;
                m_after_blank = true;
                ++m_tag_bytes;
                ++i;
            }
            continue;
        }
        case State::Tag: {
            // In a declaration quotes open anywhere and "[" ends it, rules the loop below does not
            // have.
            if (m_declaration) {
                unit(char16_t(static_cast<unsigned char>(data[i])));
                ++i;
                continue;
            }
            // The same steps as unit(), kept in one loop: most of a collection's bytes outside
            // values are here.
            qsizetype j = i;
            bool over = false;
            for (; j < size; ++j) {
                const auto c = static_cast<unsigned char>(data[j]);
                if (!is_markup_byte(c)) {
                    if (m_expect_value) {
                        m_expect_value = false;
                    } else if (m_after_blank && ++m_attributes > MAX_ATTRIBUTES) {
                        over = true;
                        break;
                    }
                    // Cleared at the first byte of a name, so a name cut by the end of the chunk
                    // is not counted again when the next chunk continues it.
                    m_after_blank = false;
                    // The rest of the name or unquoted value.
                    while (j + 1 < size && !is_markup_byte(static_cast<unsigned char>(data[j + 1])))
                        ++j;
                    continue;
                }
                if (c == '>') {
                    m_state = State::Text;
                    ++j;
                    break;
                }
                if (c == '=') {
                    m_expect_value = true;
                    m_after_blank = false;
                } else if ((c == '"' || c == '\'') && m_expect_value) {
                    m_quote = c;
                    m_expect_value = false;
                    m_state = State::Quoted;
                    ++j;
                    break;
                } else if (c == '/' || c == '[' || c == '"' || c == '\'') {
                    // A value that begins with "/" or "[", as in href=/x, takes up the expectation
                    // and is not an attribute. Quotes reach this line just when no value is
                    // expected.
                    if (m_expect_value)
                        m_expect_value = false;
                    else if (m_after_blank && c != '/' && ++m_attributes > MAX_ATTRIBUTES) {
                        over = true;
                        break;
                    }
                    m_after_blank = false;
                } else {
                    m_after_blank = true; // a blank
                }
            }
            // The size is added per run and checked afterwards, so a tag whose ">" lies in this
            // run is still refused when too large.
            m_tag_bytes += j - i;
            i = j;
            if (over)
                refuse(QStringLiteral("a tag has more than %1 attributes (at byte %2)")
                           .arg(MAX_ATTRIBUTES)
                           .arg(m_tag_start));
            else if (m_tag_bytes > MAX_TAG_BYTES)
                refuse(QStringLiteral("a tag is larger than %1 KB (at byte %2)")
                           .arg(MAX_TAG_BYTES / 1024)
                           .arg(m_tag_start));
            continue;
        }
        default:
            unit(char16_t(static_cast<unsigned char>(data[i])));
            ++i;
            continue;
        }
    }
    m_offset = base + size;
}

void Scanner::scan_utf16(const char* data, qsizetype size)
{
    const qint64 base = m_offset;
    for (qsizetype i = 0; i < size && !refused(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // A unit may be split between two chunks; its first byte waits in m_odd_byte until the
        // next call.
        if (!m_have_odd_byte) {
            m_odd_byte = byte;
            m_have_odd_byte = true;
            continue;
        }
        m_have_odd_byte = false;
        const char16_t c =
            m_big_endian ? char16_t(m_odd_byte << 8 | byte) : char16_t(byte << 8 | m_odd_byte);
        // The offset of the unit's first byte, which is base - 1 when that byte came with the
        // previous chunk.
        m_offset = base + i - 1;
        // Code units from 0x80 on are never markup; one stands for all of them.
        unit(c < 0x80 ? c : char16_t(u'x'));
    }
    m_offset = base + size;
}

qsizetype Scanner::scan(const char* data, qsizetype size)
{
    if (refused() || size <= 0)
        return 0;
    const qint64 base = m_offset;
    qsizetype start = 0;

    if (m_state == State::Start) {
        const qsizetype take = std::min<qsizetype>(4 - qsizetype(m_head.size()), size);
        m_head.append(data, std::size_t(take));
        // Too little to tell the encoding: the bytes are passed on and wait in m_head for more.
        if (m_head.size() < 4) {
            m_offset += size;
            return size;
        }
        const auto b = [this](int k) { return static_cast<unsigned char>(m_head[std::size_t(k)]); };
        // This test has to precede the UTF-16 one, because the mark FF FE 00 00 also begins with
        // FF FE.
        const bool ucs4 = (b(0) == 0 && b(1) == 0) || (b(2) == 0 && b(3) == 0 && b(0) != 0xFF) ||
                          (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0);
        if (ucs4 || (b(0) == 0x4C && b(1) == 0x6F && b(2) == 0xA7 && b(3) == 0x94)) {
            refuse(QStringLiteral("the document is in UTF-32 or EBCDIC, which is not read"));
            return 0;
        }
        if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0x3C && b(1) == 0 && b(2) == 0x3F)) {
            m_utf16 = true;
        } else if ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0 && b(1) == 0x3C)) {
            m_utf16 = true;
            m_big_endian = true;
        }
        // The first four bytes, some perhaps from earlier calls, are read again as the start of
        // the document.
        const std::string head = m_head;
        // The copy is what gets scanned, since an instruction at the start writes its own text
        // into m_head.
        m_head.clear();
        m_state = State::Text;
        m_offset = 0;
        if (m_utf16)
            scan_utf16(head.data(), qsizetype(head.size()));
        else
            scan_bytes(head.data(), qsizetype(head.size()));
        // Skips what the head took from this chunk. With chunks of 3 and 10 bytes, the second call
        // takes 1, so scanning resumes at its index 1, document offset 4.
        start = take;
    }

    m_offset = base + start;
    if (m_utf16)
        scan_utf16(data + start, size - start);
    else
        scan_bytes(data + start, size - start);
    m_offset = base + size;

    if (!refused())
        return size;
    // The parser gets the bytes before the refused tag. If that tag began in an earlier chunk, the
    // difference is negative and 0 is returned.
    return qsizetype(std::clamp<qint64>(m_tag_start - base, 0, size));
}

QString html_encoding_refusal(QByteArrayView page)
{
    const bool utf16 = page.size() >= 2 && ((uchar(page[0]) == 0xFF && uchar(page[1]) == 0xFE) ||
                                            (uchar(page[0]) == 0xFE && uchar(page[1]) == 0xFF));
    if (utf16)
        return {}; // the byte order mark decides; the parser ignores any declaration then
    qsizetype from = 0;
    for (;;) {
        // Three spellings are searched and the nearest hit is handled first. The word is looked
        // for anywhere in the page, not just in meta elements.
        const qsizetype at = QByteArrayView(page).indexOf("charset", from);
        const qsizetype upper = QByteArrayView(page).indexOf("CHARSET", from);
        const qsizetype mixed = QByteArrayView(page).indexOf("Charset", from);
        qsizetype next = -1;
        for (const qsizetype candidate : {at, upper, mixed}) {
            if (candidate >= 0 && (next < 0 || candidate < next))
                next = candidate;
        }
        if (next < 0)
            return {};
        const std::string tail(page.data() + next + 7,
                               std::size_t(std::min<qsizetype>(64, page.size() - next - 7)));
        const std::string name = value_after(tail, 0);
        // A mention without a name after it is passed over; the first name outside the list
        // decides.
        if (!name.empty() && !ascii_safe_encoding(name))
            return encoding_refusal(name);
        // Moving past the 7 letters of the match guarantees that the loop advances.
        from = next + 7;
    }
}

} // namespace soravel::metadata::markup

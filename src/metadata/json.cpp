#include "metadata/json.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace soravel::metadata {

namespace {

const QString EMPTY_STRING;
const JsonValue::Array EMPTY_ARRAY;
const JsonValue::Object EMPTY_OBJECT;

constexpr int MAX_DEPTH = 512;

// ------------------------------------------------------------------ writing

void append_real(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest digits that read back to the same double, then laid out the way Python's
    // repr() does, so traces read the same as those written by other tools ("71.0", "1e-05").
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(res.ptr - buf));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e))
        if (c != '.')
            digits += c;
    std::string_view exp_text = sci.substr(e + 1);
    const bool exp_negative = exp_text.front() == '-';
    if (exp_text.front() == '-' || exp_text.front() == '+')
        exp_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (exp_negative)
        exponent = -exponent;

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const std::size_t int_len = std::size_t(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits.c_str();
                out += QByteArray(qsizetype(int_len - digits.size()), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len).c_str();
                out += '.';
                out += digits.substr(int_len).c_str();
            }
        } else {
            out += "0.";
            out += QByteArray(qsizetype(-exponent - 1), '0');
            out += digits.c_str();
        }
        return;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1).c_str();
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    if (magnitude < 10)
        out += '0';
    out += QByteArray::number(magnitude);
}

void append_hex_escape(QByteArray& out, char16_t unit)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    out += HEX[(unit >> 12) & 0xF];
    out += HEX[(unit >> 8) & 0xF];
    out += HEX[(unit >> 4) & 0xF];
    out += HEX[unit & 0xF];
}

void append_string(QByteArray& out, const QString& text, bool ascii_only)
{
    out += '"';
    qsizetype run_start = 0; // start of the pending run of characters written as UTF-8
    const auto flush = [&](qsizetype end) {
        if (end > run_start)
            out += QStringView(text).sliced(run_start, end - run_start).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const char* escape = nullptr;
        switch (c) {
        case u'"':
            escape = "\\\"";
            break;
        case u'\\':
            escape = "\\\\";
            break;
        case u'\n':
            escape = "\\n";
            break;
        case u'\r':
            escape = "\\r";
            break;
        case u'\t':
            escape = "\\t";
            break;
        case u'\b':
            escape = "\\b";
            break;
        case u'\f':
            escape = "\\f";
            break;
        default:
            break;
        }
        const bool hex = !escape && (c < 0x20 || (ascii_only && c > 0x7E));
        if (!escape && !hex)
            continue;
        flush(i);
        run_start = i + 1;
        if (escape)
            out += escape;
        else
            append_hex_escape(out, c);
    }
    flush(text.size());
    out += '"';
}

void append_newline(QByteArray& out, int indent, int level)
{
    out += '\n';
    out += QByteArray(qsizetype(indent) * level, ' ');
}

void append_value(QByteArray& out, const JsonValue& value, const JsonWriteOptions& options,
                  int level)
{
    const bool indented = options.indent > 0;
    const char* item_sep = indented || !options.spaced ? "," : ", ";
    const char* key_sep = indented || options.spaced ? ": " : ":";
    switch (value.kind()) {
    case JsonValue::Kind::Null:
        out += "null";
        return;
    case JsonValue::Kind::Bool:
        out += value.to_bool() ? "true" : "false";
        return;
    case JsonValue::Kind::Integer:
        out += QByteArray::number(value.to_integer());
        return;
    case JsonValue::Kind::Real:
        append_real(out, value.to_double());
        return;
    case JsonValue::Kind::String:
        append_string(out, value.to_string(), options.ascii_only);
        return;
    case JsonValue::Kind::Array: {
        const auto& items = value.to_array();
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += item_sep;
            if (indented)
                append_newline(out, options.indent, level + 1);
            append_value(out, items[i], options, level + 1);
        }
        if (indented && !items.empty())
            append_newline(out, options.indent, level);
        out += ']';
        return;
    }
    case JsonValue::Kind::Object: {
        const auto& members = value.to_object();
        out += '{';
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i)
                out += item_sep;
            if (indented)
                append_newline(out, options.indent, level + 1);
            append_string(out, members[i].first, options.ascii_only);
            out += key_sep;
            append_value(out, members[i].second, options, level + 1);
        }
        if (indented && !members.empty())
            append_newline(out, options.indent, level);
        out += '}';
        return;
    }
    }
}

// ------------------------------------------------------------------ reading

class Parser {
public:
    explicit Parser(QStringView text) : m_text(text) {}

    std::optional<JsonValue> document()
    {
        auto value = parse_value(0);
        skip_space();
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;

    bool at_end() const { return m_pos >= m_text.size(); }
    char16_t peek() const { return at_end() ? u'\0' : m_text.at(m_pos).unicode(); }

    void skip_space()
    {
        while (!at_end()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_pos;
        }
    }

    bool consume_word(QLatin1String word)
    {
        if (!m_text.sliced(m_pos).startsWith(word))
            return false;
        m_pos += word.size();
        return true;
    }

    std::optional<JsonValue> parse_value(int depth)
    {
        skip_space();
        switch (peek()) {
        case u'n':
            return consume_word(QLatin1String("null")) ? std::optional<JsonValue>(JsonValue())
                                                       : std::nullopt;
        case u't':
            return consume_word(QLatin1String("true")) ? std::optional<JsonValue>(true)
                                                       : std::nullopt;
        case u'f':
            return consume_word(QLatin1String("false")) ? std::optional<JsonValue>(false)
                                                        : std::nullopt;
        case u'"': {
            auto text = parse_string();
            if (!text)
                return std::nullopt;
            return JsonValue(std::move(*text));
        }
        case u'[':
            return depth < MAX_DEPTH ? parse_array(depth + 1) : std::nullopt;
        case u'{':
            return depth < MAX_DEPTH ? parse_object(depth + 1) : std::nullopt;
        default:
            return parse_number();
        }
    }

    static int hex_value(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }

    std::optional<QString> parse_string()
    {
        ++m_pos; // opening quote
        QString result;
        qsizetype run_start = m_pos;
        while (true) {
            if (at_end())
                return std::nullopt;
            const char16_t c = peek();
            if (c == u'"') {
                result.append(m_text.sliced(run_start, m_pos - run_start));
                ++m_pos;
                return result;
            }
            if (c < 0x20)
                return std::nullopt;
            if (c != u'\\') {
                ++m_pos;
                continue;
            }
            result.append(m_text.sliced(run_start, m_pos - run_start));
            ++m_pos;
            if (at_end())
                return std::nullopt;
            const char16_t e = peek();
            ++m_pos;
            switch (e) {
            case u'"':
            case u'\\':
            case u'/':
                result.append(QChar(e));
                break;
            case u'b':
                result.append(u'\b');
                break;
            case u'f':
                result.append(u'\f');
                break;
            case u'n':
                result.append(u'\n');
                break;
            case u'r':
                result.append(u'\r');
                break;
            case u't':
                result.append(u'\t');
                break;
            case u'u': {
                if (m_text.size() - m_pos < 4)
                    return std::nullopt;
                int unit = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = hex_value(m_text.at(m_pos + k).unicode());
                    if (h < 0)
                        return std::nullopt;
                    unit = unit * 16 + h;
                }
                m_pos += 4;
                // Surrogate pairs arrive as two escapes and land as the same two UTF-16 units.
                result.append(QChar(char16_t(unit)));
                break;
            }
            default:
                return std::nullopt;
            }
            run_start = m_pos;
        }
    }

    bool digit_at(qsizetype i) const
    {
        return i < m_text.size() && m_text.at(i) >= u'0' && m_text.at(i) <= u'9';
    }

    std::optional<JsonValue> parse_number()
    {
        const qsizetype start = m_pos;
        qsizetype i = m_pos;
        if (i < m_text.size() && m_text.at(i) == u'-')
            ++i;
        if (!digit_at(i))
            return std::nullopt;
        if (m_text.at(i) == u'0')
            ++i;
        else
            while (digit_at(i))
                ++i;
        bool integral = true;
        if (i < m_text.size() && m_text.at(i) == u'.') {
            integral = false;
            ++i;
            if (!digit_at(i))
                return std::nullopt;
            while (digit_at(i))
                ++i;
        }
        if (i < m_text.size() && (m_text.at(i) == u'e' || m_text.at(i) == u'E')) {
            integral = false;
            ++i;
            if (i < m_text.size() && (m_text.at(i) == u'+' || m_text.at(i) == u'-'))
                ++i;
            if (!digit_at(i))
                return std::nullopt;
            while (digit_at(i))
                ++i;
        }
        m_pos = i;
        // The grammar above admits ASCII only, so the Latin-1 form is exact.
        const QByteArray ascii = m_text.sliced(start, i - start).toLatin1();
        const char* first = ascii.constData();
        const char* last = first + ascii.size();
        if (integral) {
            qint64 integer = 0;
            const auto res = std::from_chars(first, last, integer);
            if (res.ec == std::errc() && res.ptr == last)
                return JsonValue(integer);
        }
        double real = 0.0;
        const auto res = std::from_chars(first, last, real);
        if (res.ec != std::errc() || res.ptr != last)
            return std::nullopt;
        return JsonValue(real);
    }

    std::optional<JsonValue> parse_array(int depth)
    {
        ++m_pos; // '['
        JsonValue::Array items;
        skip_space();
        if (peek() == u']') {
            ++m_pos;
            return JsonValue(std::move(items));
        }
        while (true) {
            auto item = parse_value(depth);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
            skip_space();
            const char16_t c = peek();
            if (at_end())
                return std::nullopt;
            ++m_pos;
            if (c == u']')
                return JsonValue(std::move(items));
            if (c != u',')
                return std::nullopt;
        }
    }

    std::optional<JsonValue> parse_object(int depth)
    {
        ++m_pos; // '{'
        JsonValue::Object members;
        skip_space();
        if (peek() == u'}') {
            ++m_pos;
            return JsonValue(std::move(members));
        }
        while (true) {
            skip_space();
            if (peek() != u'"')
                return std::nullopt;
            auto key = parse_string();
            if (!key)
                return std::nullopt;
            skip_space();
            if (peek() != u':')
                return std::nullopt;
            ++m_pos;
            auto value = parse_value(depth);
            if (!value)
                return std::nullopt;
            members.emplace_back(std::move(*key), std::move(*value));
            skip_space();
            const char16_t c = peek();
            if (at_end())
                return std::nullopt;
            ++m_pos;
            if (c == u'}')
                return JsonValue(std::move(members));
            if (c != u',')
                return std::nullopt;
        }
    }
};

} // namespace

qint64 JsonValue::to_integer() const
{
    if (m_kind == Kind::Integer)
        return m_integer;
    if (m_kind == Kind::Real)
        return qint64(m_real);
    return 0;
}

double JsonValue::to_double() const
{
    if (m_kind == Kind::Real)
        return m_real;
    if (m_kind == Kind::Integer)
        return double(m_integer);
    return 0.0;
}

const QString& JsonValue::to_string() const
{
    return m_kind == Kind::String ? m_string : EMPTY_STRING;
}

const JsonValue::Array& JsonValue::to_array() const
{
    return m_kind == Kind::Array ? m_array : EMPTY_ARRAY;
}

const JsonValue::Object& JsonValue::to_object() const
{
    return m_kind == Kind::Object ? m_object : EMPTY_OBJECT;
}

const JsonValue* JsonValue::find(QAnyStringView key) const
{
    if (m_kind != Kind::Object)
        return nullptr;
    for (const auto& [name, value] : m_object)
        if (QAnyStringView::equal(name, key))
            return &value;
    return nullptr;
}

void JsonValue::append(JsonValue value)
{
    if (m_kind == Kind::Null)
        m_kind = Kind::Array;
    if (m_kind == Kind::Array)
        m_array.push_back(std::move(value));
}

void JsonValue::insert(QString key, JsonValue value)
{
    if (m_kind == Kind::Null)
        m_kind = Kind::Object;
    if (m_kind == Kind::Object)
        m_object.emplace_back(std::move(key), std::move(value));
}

QByteArray write_json(const JsonValue& value, const JsonWriteOptions& options)
{
    QByteArray out;
    append_value(out, value, options, 0);
    return out;
}

std::optional<JsonValue> parse_json(const QByteArray& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(text);
    if (decoder.hasError())
        return std::nullopt;
    return Parser(decoded).document();
}

} // namespace soravel::metadata

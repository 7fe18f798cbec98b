/*
 * Writes Json values as text, parses text with a bound on nesting, and reads single values into Qt
 * types. write_json hands the root to append_value, which calls itself for nested values and
 * appends everything to one byte array, with separate helpers for strings and reals. parse_json
 * reports both bad syntax and excessive nesting as an absent result, and parse_singers_json builds
 * on it. The small readers test the type before they read, so a value of the wrong kind gives
 * null, empty or absent.
 */
#include "metadata/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace soravel::metadata {

namespace {

// The parser counts the containers already open, starting from 0, so 512 nested levels are
// accepted and the 513th is refused.
constexpr int MAX_DEPTH = 512;

void append_real(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest digits that read back to the same double, then laid out the way Python's
    // repr() does, so traces read the same as those written by other tools ("71.0", "1e-05").
    char buf[40];
    // The longest result has 24 characters (sign, 17 digits, point and "e-308"), so the buffer is
    // large enough.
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
    // std::from_chars does not accept a leading plus, so the sign is removed here and applied
    // afterwards.
    if (exp_text.front() == '-' || exp_text.front() == '+')
        exp_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    if (exp_negative)
        exponent = -exponent;

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const std::size_t int_len = std::size_t(exponent) + 1;
            // All digits lie before the point. 1200000 has digits "12" and int_len 7, so five
            // zeros are added: "1200000.0". The ".0" keeps the number recognizable as a real when
            // it is read back.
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
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros follow the
            // point.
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
    // The exponent has at least two digits, as in "1e-05".
    if (magnitude < 10)
        out += '0';
    out += QByteArray::number(magnitude);
}

// Writes one UTF-16 unit as four hex digits. A character beyond U+FFFF arrives as two surrogate
// units in two calls, which is how JSON expects it: U+1F3B5 becomes d83c followed by dfb5.
void append_hex_escape(QByteArray& out, char16_t unit)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    out += HEX[(unit >> 12) & 0xF];
    out += HEX[(unit >> 8) & 0xF];
    out += HEX[(unit >> 4) & 0xF];
    out += HEX[unit & 0xF];
}

// Collects characters that need no escape into runs and converts each run at once. Converting unit
// by unit would split surrogate pairs, which have no valid UTF-8 form on their own.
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
        // Control characters without a short escape must be written in hex. The ASCII-only bound
        // is 0x7E, so DEL (0x7F) is escaped in that mode too.
        const bool hex = !escape && (c < 0x20 || (ascii_only && c > 0x7E));
        if (!escape && !hex)
            continue;
        // The pending run must go out before the escape to keep the order; the next run then
        // starts after the escaped character.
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

// The level is the nesting depth of this value and matters only for indentation.
void append_value(QByteArray& out, const Json& value, const JsonWriteOptions& options, int level)
{
    const bool indented = options.indent > 0;
    // With indentation a line break follows the comma, so the space is left out even if spaced is
    // set; the colon keeps its space.
    const char* item_sep = indented || !options.spaced ? "," : ", ";
    const char* key_sep = indented || options.spaced ? ": " : ":";
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += QByteArray::number(value.get<qint64>());
        return;
    case Json::value_t::number_unsigned:
        out += QByteArray::number(value.get<quint64>());
        return;
    case Json::value_t::number_float:
        append_real(out, value.get<double>());
        return;
    case Json::value_t::string:
        append_string(out, json_text(value), options.ascii_only);
        return;
    case Json::value_t::binary:
        // Only the binary formats of the library make these; text JSON never holds one.
        out += "null";
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first)
                out += item_sep;
            first = false;
            if (indented)
                append_newline(out, options.indent, level + 1);
            append_value(out, item, options, level + 1);
        }
        // An empty array stays "[]" on one line; the same test below keeps an empty object as
        // "{}".
        if (indented && !value.empty())
            append_newline(out, options.indent, level);
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += item_sep;
            first = false;
            if (indented)
                append_newline(out, options.indent, level + 1);
            // Keys take the same path as string values, so quotes and control characters in them
            // are escaped as well.
            append_string(out, QString::fromStdString(it.key()), options.ascii_only);
            out += key_sep;
            append_value(out, it.value(), options, level + 1);
        }
        if (indented && !value.empty())
            append_newline(out, options.indent, level);
        out += '}';
        return;
    }
    }
}

// Thrown by the parser callback to stop at the nesting bound; never leaves parse_json.
struct TooDeep {};

} // namespace

QByteArray write_json(const Json& value, const JsonWriteOptions& options)
{
    QByteArray out;
    append_value(out, value, options, 0);
    return out;
}

std::optional<Json> parse_json(QByteArrayView text)
{
    const auto bound_depth = [](int depth, Json::parse_event_t event, Json&) {
        // Throwing ends the parse at once. Returning false would only discard this container, and
        // the parser would go on reading what is inside it.
        if (depth >= MAX_DEPTH && (event == Json::parse_event_t::object_start ||
                                   event == Json::parse_event_t::array_start))
            throw TooDeep{};
        return true;
    };
    try {
        // The false turns off the library's exceptions for syntax errors, which then show up as a
        // discarded value. TooDeep comes from the callback and is still thrown, hence the catch.
        Json value = Json::parse(text.begin(), text.end(), bound_depth, false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

// The pointer leads into the object and is valid only while the object lives and keeps that
// member. Null covers both a missing key and a value that is no object.
const Json* json_member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value that is not a string and an empty string give the same result; a caller that must tell
// them apart has to test the type.
QString json_text(const Json& value)
{
    return value.is_string() ? value.get<QString>() : QString();
}

std::optional<qint64> json_integer(const Json& value)
{
    // Must come before the integer test, because is_number_integer() is also true for unsigned
    // values and a large one would wrap to a negative number. Reals are refused even when whole,
    // so 3.0 gives nothing.
    if (value.is_number_unsigned()) {
        const auto n = value.get<quint64>();
        if (n > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(n);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

Json json_names(const QStringList& names)
{
    // Created as an array explicitly: a default Json is null, so an empty list would otherwise be
    // written as "null".
    Json array = Json::array();
    for (const QString& name : names)
        array.push_back(name);
    return array;
}

// Blank text means no singers and gives an empty list; absent means that the text is not a JSON
// array or holds a refused item. For ["A", 3], Refuse gives absent, while otherwise the 3 is
// skipped and the list holds only "A".
std::optional<QStringList> parse_singers_json(QStringView text, NonNameItems others)
{
    if (text.trimmed().isEmpty())
        return QStringList();
    const auto json = parse_json(text.toUtf8());
    if (!json || !json->is_array())
        return std::nullopt;
    QStringList names;
    names.reserve(qsizetype(json->size()));
    for (const Json& item : *json) {
        if (item.is_string())
            names.append(item.get<QString>());
        else if (others == NonNameItems::Refuse)
            return std::nullopt;
    }
    return names;
}

} // namespace soravel::metadata

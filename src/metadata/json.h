#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// A JSON value tree whose objects keep their keys in insertion order, with a writer and a reader.
// QJsonObject sorts its keys, which would scramble documents whose key order is part of their
// format (the resolution trace, the memo payloads); this keeps the order from building to text
// and back.
namespace soravel::metadata {

class JsonValue {
public:
    enum class Kind { Null, Bool, Integer, Real, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<QString, JsonValue>;
    using Object = std::vector<Member>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : m_kind(Kind::Bool), m_bool(value) {}
    JsonValue(int value) : m_kind(Kind::Integer), m_integer(value) {}
    JsonValue(qint64 value) : m_kind(Kind::Integer), m_integer(value) {}
    JsonValue(double value) : m_kind(Kind::Real), m_real(value) {}
    JsonValue(QString value) : m_kind(Kind::String), m_string(std::move(value)) {}
    JsonValue(Array value) : m_kind(Kind::Array), m_array(std::move(value)) {}
    JsonValue(Object value) : m_kind(Kind::Object), m_object(std::move(value)) {}
    // A string literal would otherwise silently become a boolean.
    JsonValue(const char*) = delete;

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::Null; }
    bool is_bool() const { return m_kind == Kind::Bool; }
    bool is_integer() const { return m_kind == Kind::Integer; }
    bool is_number() const { return m_kind == Kind::Integer || m_kind == Kind::Real; }
    bool is_string() const { return m_kind == Kind::String; }
    bool is_array() const { return m_kind == Kind::Array; }
    bool is_object() const { return m_kind == Kind::Object; }

    // Accessors answer a neutral value (false, 0, empty) when the kind does not fit.
    bool to_bool() const { return m_kind == Kind::Bool && m_bool; }
    qint64 to_integer() const;
    double to_double() const;
    const QString& to_string() const;
    const Array& to_array() const;
    const Object& to_object() const;

    // The value of the first member with this key, or null when absent or not an object.
    const JsonValue* find(QAnyStringView key) const;

    // Appends to an array / an object; a null value first becomes an empty array / object.
    void append(JsonValue value);
    void insert(QString key, JsonValue value);

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_real = 0.0;
    QString m_string;
    Array m_array;
    Object m_object;
};

struct JsonWriteOptions {
    // Spaces per nesting level; 0 writes the value on one line.
    int indent = 0;
    // On one line, ", " and ": " between items instead of "," and ":".
    bool spaced = false;
    // Every non-ASCII character as a \uXXXX escape instead of UTF-8.
    bool ascii_only = false;
};

// UTF-8 JSON text. Reals are written in the shortest form that reads back to the same double,
// fixed-point for magnitudes in [1e-4, 1e16) with at least one decimal ("71.0"), scientific
// otherwise ("1e-05", "1e+16"); non-finite reals, which JSON cannot hold, are written as null.
// Indented output puts each item on its own line and writes empty containers as [] and {}.
QByteArray write_json(const JsonValue& value, const JsonWriteOptions& options = {});

// Parses UTF-8 JSON text (RFC 8259), keeping the key order of objects. Numbers without a fraction
// or exponent that fit 64 bits read as integers, all others as reals. Absent on malformed input,
// invalid UTF-8 or nesting deeper than 512 levels.
std::optional<JsonValue> parse_json(const QByteArray& text);

} // namespace soravel::metadata

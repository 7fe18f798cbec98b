#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string_view>

// Lets a QString go into and come out of a JSON tree as UTF-8 text, so call sites need no
// conversions of their own.
template <> struct nlohmann::adl_serializer<QString> {
    template <typename BasicJson> static void to_json(BasicJson& json, const QString& text)
    {
        json = text.toStdString();
    }
    template <typename BasicJson> static void from_json(const BasicJson& json, QString& text)
    {
        text = QString::fromStdString(json.template get_ref<const typename BasicJson::string_t&>());
    }
};

namespace soravel::metadata {

// The one JSON tree of the code base. Objects keep their keys in insertion order, as the order
// is part of the documents written (the resolution trace, the memo payloads, the CLI output).
using Json = nlohmann::ordered_json;

struct JsonWriteOptions {
    // Spaces per nesting level; 0 writes the value on one line.
    int indent = 0;
    // On one line, ", " and ": " between items instead of "," and ":".
    bool spaced = false;
    // Every non-ASCII character as a \uXXXX escape instead of UTF-8.
    bool ascii_only = false;
};

// UTF-8 JSON text in the layout our stored files and outputs use; nlohmann's dump() would write
// some reals with more digits than needed and has no spaced one-line form. Reals are written in the
// shortest form that reads back to the same double, fixed-point for magnitudes in [1e-4, 1e16)
// with at least one decimal ("71.0"), scientific otherwise ("1e-05", "1e+16"); non-finite reals,
// which JSON cannot hold, are written as null. Indented output puts each item on its own line and
// writes empty containers as [] and {}.
QByteArray write_json(const Json& value, const JsonWriteOptions& options = {});

// Parses UTF-8 JSON text (RFC 8259), keeping the key order of objects; a repeated key keeps its
// first place and its last value. Absent on malformed input, invalid UTF-8 or nesting deeper
// than 512 levels.
std::optional<Json> parse_json(QByteArrayView text);

// The member of an object under `key`; null when absent or `object` is not an object.
const Json* json_member(const Json& object, std::string_view key);

// The text of a JSON string, empty for any other kind.
QString json_text(const Json& value);

// A JSON integer that fits 64 signed bits; absent for reals and every other kind.
std::optional<qint64> json_integer(const Json& value);

// A JSON array of the names.
Json json_names(const QStringList& names);

// What a singers cell may hold besides names.
enum class NonNameItems {
    Skip,   // readers that show or reuse the names: a stray item costs only itself
    Refuse, // importers and store loaders: the cell is damaged
};

// The names of a singers cell, a JSON array of strings; blank text holds no names. Absent when
// the text is not JSON or not an array, or holds an item that is no string and `others` refuses
// it. Session and learning-store readers take an absent list as no names.
std::optional<QStringList> parse_singers_json(QStringView text,
                                              NonNameItems others = NonNameItems::Skip);

} // namespace soravel::metadata

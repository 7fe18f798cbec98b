#include "soravel/toml_depth.h"

#include <algorithm>
#include <vector>

namespace soravel {

namespace {

// Where the scan is within the grammar, as far as nesting needs to know.
enum class Expect {
    LineStart, // a top-level line: a table header, a key, a comment or nothing
    Key,       // the key of a key/value pair, up to its '='
    Value,     // a value: a string, a scalar, or an array or inline table that opens a level
    AfterValue // the rest of a line or the ',' / closing bracket after a value
};

struct Scanner {
    std::string_view s;
    size_t i = 0;

    bool at(std::string_view token) const { return s.substr(i, token.size()) == token; }

    // Skips a string starting at i (on its opening quote), multi-line forms included.
    void skip_string()
    {
        const char quote = s[i];
        const bool basic = quote == '"';
        const std::string_view triple = basic ? std::string_view("\"\"\"") : "'''";
        if (at(triple)) {
            i += 3;
            while (i < s.size() && !at(triple)) {
                if (basic && s[i] == '\\')
                    ++i;
                ++i;
            }
            i = std::min(s.size(), i + 3);
            return;
        }
        ++i;
        while (i < s.size() && s[i] != quote && s[i] != '\n') {
            if (basic && s[i] == '\\')
                ++i;
            ++i;
        }
        if (i < s.size() && s[i] == quote)
            ++i;
    }

    void skip_comment()
    {
        while (i < s.size() && s[i] != '\n')
            ++i;
    }

    // Reads a dotted key (of a pair or a header) up to the first character that cannot be part
    // of one; returns how many parts it has, or stops once past `cap`. Leaves i on the
    // character where it stopped.
    int key_parts(int cap)
    {
        int parts = 1;
        while (i < s.size() && !is_key_end(s[i]) && parts <= cap) {
            if (s[i] == '"' || s[i] == '\'') {
                skip_string();
                continue;
            }
            if (s[i] == '.')
                ++parts;
            ++i;
        }
        return parts;
    }

    static bool is_key_end(char c)
    {
        return std::string_view("=[]{},#\n").find(c) != std::string_view::npos;
    }
};

// An array or inline table being read, and the depth of the key or element that holds it.
struct Level {
    bool inline_table;
    int depth;
};

} // namespace

int toml_nesting_depth(std::string_view text, int give_up_above)
{
    Scanner in{text};
    std::vector<Level> open; // arrays and inline tables around the scan, innermost last
    int header_depth = 0;    // parts of the table header the top-level keys go into
    int value_depth = 0;     // depth of the key or array element whose value is being read
    int deepest = 0;
    Expect expect = Expect::LineStart;

    // An array's elements sit one level below the key or element that holds the array.
    const auto element_depth = [&] { return open.back().depth + 1; };
    const auto reach = [&](int depth) {
        deepest = std::max(deepest, depth);
        return deepest > give_up_above;
    };
    // After a value or a closing bracket: what the enclosing level reads next.
    const auto after_value = [&] {
        if (!open.empty() && !open.back().inline_table) {
            expect = Expect::Value;
            value_depth = element_depth();
        } else {
            expect = Expect::AfterValue;
        }
    };

    while (in.i < text.size()) {
        const char c = text[in.i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++in.i;
            continue;
        }
        if (c == '#') {
            in.skip_comment();
            continue;
        }
        if (c == '\n') {
            ++in.i;
            if (open.empty())
                expect = Expect::LineStart;
            continue;
        }
        switch (expect) {
        case Expect::LineStart:
            if (c == '[') {
                in.i += in.at("[[") ? 2 : 1;
                header_depth = in.key_parts(give_up_above);
                if (reach(header_depth))
                    return deepest;
                expect = Expect::AfterValue;
                while (in.i < text.size() && text[in.i] == ']')
                    ++in.i;
                continue;
            }
            expect = Expect::Key;
            continue;
        case Expect::Key: {
            if (c == '}' || c == ',' || c == ']') {
                expect = Expect::AfterValue; // an empty inline table, or text that is not TOML
                continue;
            }
            if (Scanner::is_key_end(c)) {
                ++in.i; // not TOML: the parser says where
                continue;
            }
            const int base = open.empty() ? header_depth : open.back().depth;
            value_depth = base + in.key_parts(give_up_above - base);
            if (reach(value_depth))
                return deepest;
            if (in.i < text.size() && text[in.i] == '=') {
                ++in.i;
                expect = Expect::Value;
            }
            continue;
        }
        case Expect::Value:
            if (c == '"' || c == '\'') {
                in.skip_string();
                after_value();
                continue;
            }
            if (c == '[' || c == '{') {
                ++in.i;
                open.push_back({c == '{', value_depth});
                if (c == '{') {
                    expect = Expect::Key;
                } else {
                    value_depth = element_depth();
                    if (reach(value_depth))
                        return deepest;
                }
                continue;
            }
            if (c == ']' || c == '}' || c == ',') {
                expect = Expect::AfterValue; // an empty array or a trailing comma
                continue;
            }
            ++in.i; // a number, a date, true or false
            continue;
        case Expect::AfterValue:
            ++in.i;
            if (c == ',' && !open.empty()) {
                expect = open.back().inline_table ? Expect::Key : Expect::Value;
                value_depth = element_depth();
            } else if ((c == ']' || c == '}') && !open.empty()) {
                open.pop_back();
                after_value();
            }
            continue;
        }
    }
    return deepest;
}

} // namespace soravel

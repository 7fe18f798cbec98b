/*
 * Checks how deep toml_nesting_depth finds a TOML text to be nested, from the text alone. One test
 * compares exact depths of small samples, among them the settings written by Config; the other
 * feeds very deep texts and checks that the count ends just past the limit.
 */
#include "soravel/config.h"
#include "soravel/toml_depth.h"

#include <gtest/gtest.h>

#include <string>

using namespace soravel;

namespace {

std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

} // namespace

TEST(TomlNestingDepth, CountsWhatTheParserDescendsInto)
{
    struct Case {
        const char* name;
        std::string text;
        int depth;
    };
    // The result is the deepest point in the text, not the depth at its end. Header parts, key
    // parts and open arrays each add one level, while the brace of an inline table adds none: in
    // "a = [{b.c = [1]}]" the levels are a, the array, b, c and the inner array, so 5. Brackets
    // and dots in strings and comments do not count.
    const Case cases[] = {
        {"empty", "", 0},
        {"a key", "a = 1\n", 1},
        {"a dotted key", "a.b.c = 1\n", 3},
        {"spaces around the dots", "a . b\t. c = 1\n", 3},
        {"keys under a header", "[x.y]\nz = 1\n", 3},
        {"keys under an array of tables", "[[x]]\ny.z = 1\n", 3},
        {"a later header replaces the earlier", "[a.b.c.d]\n[e]\nf = 1\n", 4},
        {"nested arrays", "a = [[1], [2, [3]]]\n", 4},
        {"nested inline tables", "a = { b = { c = 1 } }\n", 3},
        {"dotted keys inside an inline table", "a = { b.c.d = 1 }\n", 4},
        {"arrays of inline tables of arrays", "a = [{b.c = [1]}]\n", 5},
        {"a multi-line array with comments", "a = [ # [[[ {{{\n  1,\n  [2], # ]]]\n]\nb = 1\n", 3},
        {"empty inline tables close again", repeated("x = {}\n", 100), 1},
        {"empty arrays close again", repeated("x = [[], []]\n", 100), 3},
        {"dots and brackets in a basic string", "a = \"x.y.z [[[ {{{ \\\" [[[\"\n", 1},
        {"dots and brackets in a literal string", "a = 'x.y [[[ {{{'\n", 1},
        {"a quoted key with dots", "\"a.b.c\" = 1\n'd.e' = 2\n", 1},
        {"a multi-line basic string", "a = \"\"\"\n[[[\n\\\"\"\" {{{\n\"\"\"\nb = 1\n", 1},
        {"a multi-line literal string", "a = '''\n[[[ {{{\n'''\n", 1},
        {"a commented-out deep key", "# a.b.c.d.e.f = [[[[\na = 1\n", 1},
        {"a float and a date are not dotted keys", "a = 1.5\nb = 1979-05-27T07:32:00.999\n", 1},
        {"our own settings", Config().to_toml().toStdString(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 1000 is far above any depth in the table, so the count is never cut short.
        EXPECT_EQ(toml_nesting_depth(c.text, 1000), c.depth);
    }
}

TEST(TomlNestingDepth, StopsCountingPastTheLimit)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // Has to stay above MAX_TOML_DEPTH. The mixed case repeats half as often because each round
    // adds two levels, an array and a key.
    const int deep = 40000;
    const Case cases[] = {
        {"dotted keys", repeated("a.", deep) + "a = 1\n"},
        {"a table header", "[" + repeated("a.", deep) + "a]\nb = 1\n"},
        {"an array-of-tables header", "[[" + repeated("a.", deep) + "a]]\n"},
        {"inline tables", "a = " + repeated("{b = ", deep) + "1" + repeated("}", deep) + "\n"},
        {"arrays", "a = " + repeated("[", deep) + repeated("]", deep) + "\n"},
        {"arrays never closed", "a = " + repeated("[", deep)},
        {"inline tables inside arrays",
         "a = " + repeated("[{b = ", deep / 2) + "1" + repeated("}]", deep / 2) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No limit is passed, so the default applies. Together the two checks allow one value
        // only, MAX_TOML_DEPTH + 1, however deep the text goes and even if its arrays never close.
        EXPECT_GT(toml_nesting_depth(c.text), MAX_TOML_DEPTH);
        EXPECT_LE(toml_nesting_depth(c.text), MAX_TOML_DEPTH + 1);
    }
}

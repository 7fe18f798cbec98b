#include "metadata/similarity.h"
#include "tools/commands.h"

#include <QString>

#include <array>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

namespace soravel::tools {

namespace {

using metadata::Scorer;

constexpr std::array<Scorer, 7> COLUMNS = {
    Scorer::Ratio,         Scorer::PartialRatio,          Scorer::TokenSortRatio,
    Scorer::TokenSetRatio, Scorer::PartialTokenSortRatio, Scorer::PartialTokenSetRatio,
    Scorer::WRatio,
};

// Shortest decimal form that reads back to the same double, so scores can be compared exactly.
void append_score(std::string& out, double value)
{
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

} // namespace

// Scores each line `s1<TAB>s2` of standard input with every scorer. Fields after the second are
// ignored, so a file of reference scores can be fed back in and the output compared with it.
int cmd_similarity(const QStringList& args)
{
    if (!args.isEmpty()) {
        std::fputs("usage: soravel-cli similarity < pairs.tsv\n", stderr);
        return 2;
    }
    int status = 0;
    std::string line;
    std::string out;
    long number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            std::fprintf(stderr, "soravel-cli similarity: line %ld: expected s1<TAB>s2\n", number);
            status = 1;
            continue;
        }
        const auto end = line.find('\t', tab + 1);
        const std::string s1 = line.substr(0, tab);
        const std::string s2 =
            line.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1);
        const QString q1 = QString::fromStdString(s1);
        const QString q2 = QString::fromStdString(s2);

        out.clear();
        out.append(s1).append(1, '\t').append(s2);
        for (Scorer scorer : COLUMNS) {
            out.push_back('\t');
            append_score(out, metadata::score(scorer, q1, q2));
        }
        out.push_back('\n');
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return status;
}

} // namespace soravel::tools

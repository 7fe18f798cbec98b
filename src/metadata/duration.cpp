#include "metadata/duration.h"

#include <QStringView>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace soravel::metadata {

namespace {

// The only characters any duration form may contain are decimal digits, ':' and '.'. Digits of
// any script are accepted, as a Unicode-aware "\d" would; they are reduced to ASCII here so that
// the forms below are matched on plain bytes. Anything else rules the text out at once.
std::optional<std::string> to_ascii_digits(QStringView text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (c == U':' || c == U'.') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            return std::nullopt;
        out.push_back(static_cast<char>('0' + QChar::digitValue(c)));
    }
    return out;
}

bool is_digits(std::string_view s, std::size_t min_length, std::size_t max_length)
{
    if (s.size() < min_length || s.size() > max_length)
        return false;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Only called on at most three digits.
int small_value(std::string_view digits)
{
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Rounds the decimal number "whole.fraction" to the nearest integer on its exact decimal value,
// exact halves going to the even neighbour. No value when the result does not fit an int.
std::optional<int> round_half_even(std::string_view whole, std::string_view fraction)
{
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove_prefix(1);
    if (whole.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : whole)
        value = value * 10 + (c - '0');

    if (!fraction.empty()) {
        const char first = fraction.front();
        const bool above_half =
            first > '5' ||
            (first == '5' && fraction.substr(1).find_first_not_of('0') != std::string_view::npos);
        const bool exact_half = first == '5' && !above_half;
        if (above_half || (exact_half && value % 2 != 0))
            ++value;
    }
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> parse_ascii(std::string_view text)
{
    const std::size_t first_colon = text.find(':');
    if (first_colon != std::string_view::npos) {
        const std::size_t second_colon = text.find(':', first_colon + 1);
        if (second_colon != std::string_view::npos) {
            const std::string_view hours = text.substr(0, first_colon);
            const std::string_view minutes =
                text.substr(first_colon + 1, second_colon - first_colon - 1);
            const std::string_view seconds = text.substr(second_colon + 1);
            if (!is_digits(hours, 1, 2) || !is_digits(minutes, 2, 2) || !is_digits(seconds, 2, 2))
                return std::nullopt;
            const int m = small_value(minutes);
            const int s = small_value(seconds);
            if (m >= 60 || s >= 60)
                return std::nullopt;
            return small_value(hours) * 3600 + m * 60 + s;
        }
        const std::string_view minutes = text.substr(0, first_colon);
        const std::string_view seconds = text.substr(first_colon + 1);
        if (!is_digits(minutes, 1, 3) || !is_digits(seconds, 2, 2))
            return std::nullopt;
        const int s = small_value(seconds);
        if (s >= 60)
            return std::nullopt;
        return small_value(minutes) * 60 + s;
    }

    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    constexpr std::size_t ANY = std::numeric_limits<std::size_t>::max();
    if (!is_digits(whole, 1, ANY))
        return std::nullopt;
    if (dot != std::string_view::npos && !is_digits(fraction, 1, ANY))
        return std::nullopt;
    return round_half_even(whole, fraction);
}

} // namespace

std::optional<int> parse_duration(const QString& text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<std::string> ascii = to_ascii_digits(trimmed);
    if (!ascii)
        return std::nullopt;
    return parse_ascii(*ascii);
}

std::optional<int> parse_duration(double seconds)
{
    // Fixed notation with the fewest digits that read back as the same double; the largest
    // finite double needs about 310 characters, the smallest subnormal about 330.
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (error != std::errc())
        return std::nullopt;
    // Signs, "inf" and "nan" fail the forms just as they would as text.
    return parse_ascii(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::optional<int> parse_duration(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    return parse_duration(*value);
}

} // namespace soravel::metadata

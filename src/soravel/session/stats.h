#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace soravel {

class SessionDb;

// One bar of a breakdown chart. `colour_key` is "tango", "vals", "milonga", "decade" or empty; the
// widgets and the report map it to a fill colour.
struct BarItem {
    QString label;
    int count = 0;
    QString colour_key;

    friend bool operator==(const BarItem&, const BarItem&) = default;
};

struct SessionStats {
    int tanda_count = 0;
    int track_count = 0; // non-cortina rows, tanda-less ones included
    std::optional<double> duration_s;
    std::vector<BarItem> genre_items;     // tandas per genre, most first
    std::vector<BarItem> orchestra_items; // the ten orchestras with most tracks
    std::vector<BarItem> decade_items;    // tracks per decade, ascending
    std::optional<double> avg_tanda_duration_s;
    std::optional<double> avg_gap_s;
    std::optional<double> avg_cortina_length_s;
};

// Figures of the one session held by the file behind `db`. Only reads.
SessionStats compute_stats(SessionDb& db);

// "HH:MM:SS" rounded to the nearest second (halves to even), hours uncapped; "—" for nothing. A
// negative value (tandas reordered against their times) gets a leading "-".
QString format_hms(std::optional<double> seconds);

} // namespace soravel

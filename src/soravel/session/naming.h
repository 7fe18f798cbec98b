#pragma once

#include "soravel/models.h"
#include "soravel/session/database.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace soravel {

// What the tanda naming rules look at in a track; cortinas are left out by the caller.
struct NamingTrack {
    QString orchestra;
    QStringList singers;
    std::optional<int> year;

    static NamingTrack from(const ResolvedTrack& track);
    // A null orchestra reads as empty, singers that are not valid JSON as none.
    static NamingTrack from(const Track& row);
};

// "session_YYYYMMDD_HHMMSS" with an optional "_N", as new session files are named.
bool is_default_session_name(const QString& stem);

// Makes text usable in a file name: forbidden and control characters become blanks, blanks are
// collapsed, then blanks and dots are trimmed from both ends.
QString clean_file_name(const QString& text);

// "2024-05-18 - Friday Practica - 9 tandas".
QString final_session_stem(const std::optional<QDateTime>& started_at, const QString& milonga_name,
                           int tanda_count);

// "Tango — Orquesta (Singer)": the dominant orchestra, and the dominant singer when present on at
// least half the tracks.
QString default_tanda_name(const QString& genre, const std::vector<NamingTrack>& tracks);

// Mean of the known years, halves rounded to even; nothing when no track has a year.
std::optional<int> default_tanda_year(const std::vector<NamingTrack>& tracks);

} // namespace soravel

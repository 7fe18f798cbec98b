#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace soravel::metadata {
struct ResolutionTrace;
}

namespace soravel {

// One now-playing event as a listener saw it.
struct RawTrack {
    QString title;
    QString artist;
    QString file_path; // only known to some listeners; a hint for the resolver

    friend bool operator==(const RawTrack&, const RawTrack&) = default;
};

// The identified recording, or a cortina, as it travels on the bus.
struct ResolvedTrack {
    QString title;
    QString orchestra;
    QString genre; // lower-case genre word; "cortina" for a cortina
    std::optional<QString> sub_genre;
    QStringList singers;
    std::optional<int> year;
    std::optional<QString> date; // "YYYY", "YYYY-MM" or "YYYY-MM-DD"
    double match_score = 0.0;
    bool is_cortina = false;
    std::optional<int> duration_s;
    std::optional<qint64> record_id;
    double margin = 0.0;
    QString file_path;

    friend bool operator==(const ResolvedTrack&, const ResolvedTrack&) = default;
};

// One output of the tanda tracker: the carousel strip and the count of the running tanda.
struct TandaState {
    QStringList output; // seven genre names with the current slot at index 3, or one name
    int song_count = 0;
    int max_tracks = 3;

    QString current_genre() const
    {
        if (output.size() == 7)
            return output.at(3);
        return output.isEmpty() ? QString() : output.at(0);
    }

    friend bool operator==(const TandaState&, const TandaState&) = default;
};

// Traces are large and only read, so they travel by shared reference.
using TracePtr = std::shared_ptr<const metadata::ResolutionTrace>;

// Registers the records for queued delivery across threads; called once at start-up and by tests.
void register_metatypes();

} // namespace soravel

Q_DECLARE_METATYPE(soravel::RawTrack)
Q_DECLARE_METATYPE(soravel::ResolvedTrack)
Q_DECLARE_METATYPE(soravel::TandaState)
Q_DECLARE_METATYPE(soravel::TracePtr)

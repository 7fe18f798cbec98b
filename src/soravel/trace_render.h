#pragma once

#include "metadata/debug/trace.h"
#include "soravel/config.h"
#include "soravel/models.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace soravel::metadata {
class LearnedDB;
class UserData;
} // namespace soravel::metadata

// Small HTML documents for a rich-text browser: why one input resolved as it did, the header of
// the feedback panel and the debug console's status page. Pure functions of their arguments, in
// the control window's dark amber colours; labels stay in English since they are for diagnosis.
namespace soravel {

class BaseListener;

// Every decision of one resolution, section by section; a hint to play a track when null.
QString render_trace(const metadata::ResolutionTrace* trace);

// The input and its result for the feedback panel, which lists the candidates itself below.
QString render_feedback_header(const metadata::ResolutionTrace* trace);

// What the status page shows. Pointers may be null: the page says what is missing.
struct StatusInfo {
    QString db_path;
    int record_count = 0;
    std::vector<std::pair<QString, int>> genre_counts; // in the store's order
    const Config* config = nullptr;
    std::vector<std::pair<QString, const BaseListener*>> listeners; // name -> listener, in order
    QString active;                                                 // active listener key or "auto"
    std::optional<TandaState> tanda;
    const metadata::UserData* userdata = nullptr; // null while learning is disabled
    const metadata::LearnedDB* learned = nullptr; // null until the store is opened
    QString version;
    QString build;
};

// The application's state: recordings store, learning stores, listeners, matching settings,
// tanda and build. A store that fails to answer shows its error instead of its figures.
QString render_status(const StatusInfo& info);

} // namespace soravel

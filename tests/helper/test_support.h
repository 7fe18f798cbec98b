#pragma once

#include "helper/track_info.h"

#include "printers.h"

#include <QDeadlineTimer>
#include <QTest>

#include <ostream>

namespace soravel::helper {

inline void PrintTo(const TrackInfo& track, std::ostream* os)
{
    *os << "{artist \"" << track.artist.toStdString() << "\", title \"" << track.title.toStdString()
        << "\"}";
}

} // namespace soravel::helper

// Runs the event loop until the condition holds or the bound passes; the result is the condition.
template <typename Condition> bool wait_until(Condition condition, int bound_ms = 5000)
{
    const QDeadlineTimer deadline(bound_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

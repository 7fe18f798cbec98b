#pragma once

#include "soravel/listeners/traktor_helper_process.h"
#include "soravel/listeners/traktor_text_file.h"

#include <QString>

#include <chrono>
#include <vector>

// The run of the Traktor listener's "broadcast" mode: it starts the helper traktor_nowplaying on
// the configured port with an output file of its own, and polls that file as the text mode does.
// A helper that stops while the run goes on (it crashed, someone ended it) is started again, a
// few times at most: one that keeps stopping is reported, so the DJ is not left looking at a
// listener said to be running while no track arrives.
namespace soravel {

class TraktorBroadcastWorker final : public TraktorTextFileWorker {
public:
    using TraktorTextFileWorker::TraktorTextFileWorker;

protected:
    void run_mode() override;
    bool pause() override;

private:
    void run_with_output(const QString& output);
    // After the helper stopped: starts it again, or reports that it keeps stopping and returns
    // false.
    bool restart_helper();

    HelperProcess* m_helper = nullptr; // the running helper, during the polling
    std::vector<std::chrono::steady_clock::time_point> m_restarts; // within the window
};

} // namespace soravel

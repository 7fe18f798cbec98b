#pragma once

#include "soravel/listeners/traktor.h"

// The run of the Traktor listener's "file" mode: a now-playing text file of one line
// "ARTIST - TITLE", written by some other tool. The broadcast mode polls its helper's output file
// the same way.
namespace soravel {

class TraktorTextFileWorker : public TraktorWorker {
public:
    using TraktorWorker::TraktorWorker;

protected:
    void run_mode() override;

    // Reads the file every poll interval and reports each new non-empty content, until the run
    // is stopped. A missing file is waited for silently; other read errors are reported on every
    // poll while they last.
    void poll_text(const QString& path);

    // One poll interval; wakes at once on stop(). The broadcast run also looks after its helper
    // meanwhile. False ends the polling.
    virtual bool pause();
};

} // namespace soravel

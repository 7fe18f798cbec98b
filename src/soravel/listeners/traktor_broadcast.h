#pragma once

#include "soravel/listeners/traktor_helper_process.h"
#include "soravel/listeners/traktor_text_file.h"

#include <QString>

#include <optional>

// The run of the Traktor listener's "broadcast" mode: it starts the helper traktor_nowplaying on
// the configured port with an output file of its own, and polls that file as the text mode does.
namespace soravel {

class TraktorBroadcastWorker final : public TraktorTextFileWorker {
public:
    using TraktorTextFileWorker::TraktorTextFileWorker;

protected:
    void run_mode() override;
    void pause() override;

private:
    void run_with_output(const QString& output);

    HelperProcess* m_helper = nullptr; // the running helper, during the polling
    bool m_helper_end_logged = false;
};

} // namespace soravel

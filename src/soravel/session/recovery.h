#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLockFile;

namespace soravel {

// The lock a running recorder holds on its live file, so that another instance starting up leaves
// that file alone. Null when another living process holds it; a lock left by a crash is taken over.
std::unique_ptr<QLockFile> lock_session_file(const QString& path);

// Where a session file goes at the end of its evening: the final stem in its own folder, with
// " (2)", " (3)"… while another file has that name. The file's own path when nothing changes.
QString final_session_path(const QString& path, const std::optional<QDateTime>& started_at,
                           const QString& milonga_name, int tanda_count);

struct RecoveredSession {
    QString from;
    QString to; // equal to `from` when the file could not be renamed
    int tanda_count = 0;
};

// Closes the session files that a crash, a kill or a failed shutdown left under their default
// name in `folder`: the journal is folded into the file, open tandas are named and closed, the end
// is taken from the last row, and the file gets its readable name. Files another running instance
// holds, and `exclude`, are left alone. Never throws; each file stands on its own.
std::vector<RecoveredSession> recover_interrupted_sessions(const QString& folder,
                                                           const QString& exclude = QString());

} // namespace soravel

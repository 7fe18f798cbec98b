#pragma once

class QCoreApplication;

namespace soravel::helper {

// Makes SIGTERM and SIGINT end the event loop, so the program leaves through main's normal return
// instead of dying inside a file write. On Windows the parent ends the helper by force after its
// grace period; writes are atomic, so nothing is left half done then either.
void quit_on_termination_signals(QCoreApplication& app);

} // namespace soravel::helper

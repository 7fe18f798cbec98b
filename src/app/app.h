#pragma once

namespace soravel {

// Builds the long-lived objects in their fixed order and runs the event loop; returns the
// process exit status.
int run_application(int argc, char** argv);

} // namespace soravel

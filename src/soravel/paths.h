#pragma once

#include <QString>

// Per-user folders of the application. SORAVEL_CONFIG_DIR and SORAVEL_DATA_DIR override them, so
// tests and users can run isolated instances.
namespace soravel {

// Folder holding config.toml (not created here).
QString config_dir();

// Folder for learning stores, caches, live session files and the log (not created here).
QString data_dir();

// The source tree root baked in at build time, used to find shipped data while developing.
QString source_root();

// The resource folder of an installed application, else empty (running from the build tree).
QString packaged_resource_dir();

} // namespace soravel

#pragma once

#include <QString>

// Folders the resolution library reads and writes by default. SORAVEL_DATA_DIR overrides the
// per-user data folder so that tests and isolated instances never touch the real one.
namespace soravel::metadata {

// The per-user data folder of the application (not created here).
QString user_data_dir();

// The folder of the shipped lexicons and exception table in the source tree.
QString shipped_source_dir();

} // namespace soravel::metadata

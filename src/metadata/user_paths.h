#pragma once

#include <QString>

// Folders the resolution library reads and writes by default. SORAVEL_DATA_DIR overrides the
// per-user data folder so that tests and isolated instances never touch the real one.
namespace soravel::metadata {

// The per-user data folder of the application (not created here).
QString user_data_dir();

// The resource folder of an installed application (the one holding recordings.db), or empty when
// the program runs from its build tree.
QString installed_resource_dir();

// Where the shipped recordings store and source tables are: the installed resource folder, else
// the data compiled into the build tree.
QString shipped_data_dir();

// The folder of the shipped lexicons and exception table.
QString shipped_source_dir();

} // namespace soravel::metadata

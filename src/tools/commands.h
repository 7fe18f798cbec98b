#pragma once

#include <QStringList>

// Subcommands of soravel-cli. Each takes the arguments after its own name and returns the exit
// status. One file per subcommand.
namespace soravel::tools {

int cmd_normalize(const QStringList& args);
int cmd_similarity(const QStringList& args);
int cmd_store(const QStringList& args);
int cmd_import_discography(const QStringList& args);
int cmd_djdb(const QStringList& args);
int cmd_session(const QStringList& args);
int cmd_resolve(const QStringList& args);
int cmd_evaluate(const QStringList& args);

} // namespace soravel::tools

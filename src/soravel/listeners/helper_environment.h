#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace soravel {

// The environment the broadcast helper starts with: this process's own, plus the source password
// the DJ software must send. The password travels here and not on the command line, which every
// user of the machine can read.
QProcessEnvironment traktor_helper_environment(const QString& source_password);

} // namespace soravel

#include "soravel/listeners/helper_environment.h"

namespace soravel {

QProcessEnvironment traktor_helper_environment(const QString& source_password)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper reads this name; it falls back to the preset password when the value is empty.
    environment.insert(QStringLiteral("TRAKTOR_NOWPLAYING_SOURCE_PASSWORD"), source_password);
    return environment;
}

} // namespace soravel

#include "tools/commands.h"

namespace soravel::tools {

int cmd_normalize(const QStringList&)
{
    return 3; // not available yet
}

} // namespace soravel::tools

/*
 * Makes four value types known to Qt by qualified name, so that queued connections can copy them.
 */
#include "soravel/models.h"

namespace soravel {

void register_metatypes()
{
    qRegisterMetaType<RawTrack>("soravel::RawTrack");
    qRegisterMetaType<ResolvedTrack>("soravel::ResolvedTrack");
    qRegisterMetaType<TandaState>("soravel::TandaState");
    qRegisterMetaType<TracePtr>("soravel::TracePtr");
}

} // namespace soravel

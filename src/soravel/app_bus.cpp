#include "soravel/app_bus.h"

namespace soravel {

AppBus::AppBus(QObject* parent) : QObject(parent)
{
    register_metatypes();
    // Connected before any other component exists, so the cache is current when later receivers
    // of the same emission run.
    connect(this, &AppBus::track_resolved, this, [this](const ResolvedTrack& t) {
        m_last_track = t;
        m_last_track_is_cortina = false;
    });
    connect(this, &AppBus::cortina_detected, this, [this](const ResolvedTrack& t) {
        m_last_track = t;
        m_last_track_is_cortina = true;
    });
    connect(this, &AppBus::tanda_changed, this, [this](const TandaState& s) { m_last_tanda = s; });
}

} // namespace soravel

/*
 * Turns two configurations into a set of flags by comparing them field by field, applying nothing
 * itself; equal settings leave each flag false.
 */
#include "soravel/gui/preferences/preferences_effects.h"

#include "soravel/config.h"

namespace soravel::gui {

PreferencesEffects preferences_effects(const Config& before, const Config& after)
{
    PreferencesEffects effects;
    effects.welcome = before.show_credits != after.show_credits;
    effects.opacity = before.display.bg_opacity != after.display.bg_opacity;
    effects.artwork = before.display.orchestra_images_dir != after.display.orchestra_images_dir ||
                      before.display.artwork_source != after.display.artwork_source;
    effects.log_level = before.debug_logging != after.debug_logging;
    // One differing field is enough: raising only min_score sets this flag and no other. A setting
    // the pipeline newly depends on has to join this list, or changing it rebuilds nothing.
    effects.resolver_reload =
        before.database.path != after.database.path ||
        before.resolver.min_score != after.resolver.min_score ||
        before.traditional.cumparsita_as_closing != after.traditional.cumparsita_as_closing ||
        before.learning.enabled != after.learning.enabled;
    effects.language_restart = before.language != after.language;
    return effects;
}

} // namespace soravel::gui

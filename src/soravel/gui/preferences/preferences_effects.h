#pragma once

namespace soravel {
struct Config;
}

namespace soravel::gui {

// What the running application must redo after the preferences were accepted. Everything else
// the dialog edits is read by its users the next time they need it.
struct PreferencesEffects {
    bool welcome = false;          // redraw a derived welcome still on the display (credits)
    bool opacity = false;          // give the artwork pane its new opacity
    bool artwork = false;          // reload the artwork (orchestra folder or source changed)
    bool log_level = false;        // apply debug_logging to the log
    bool resolver_reload = false;  // rebuild the resolution pipeline
    bool language_restart = false; // tell the DJ a restart applies the new language

    bool any() const
    {
        return welcome || opacity || artwork || log_level || resolver_reload || language_restart;
    }
    friend bool operator==(const PreferencesEffects&, const PreferencesEffects&) = default;
};

// Compares the settings before and after the dialog. The resolver is rebuilt exactly when one of
// the settings the pipeline is built from changed: the recordings store, the minimum score, the
// La Cumparsita rule or learning.
PreferencesEffects preferences_effects(const Config& before, const Config& after);

} // namespace soravel::gui

#pragma once

#include <QString>

#include <optional>

class QLabel;

namespace soravel {
struct Config;
}

namespace soravel::gui {

// Saves the settings behind a Setup edit. A failure is logged and shown in `message` (in the
// error colour) instead of escaping the event loop; a success clears an error shown there before.
// Returns whether the file was written.
bool save_settings(const Config& config, QLabel* message);

// Saves the settings; a failure is logged and comes back as the text to show the DJ.
std::optional<QString> try_save_settings(const Config& config);

// Shows `text` in `message`, in the error colour or the muted hint colour.
void show_settings_message(QLabel* message, const QString& text, bool error);

} // namespace soravel::gui

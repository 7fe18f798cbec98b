#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace soravel::gui {

// The platform's one-line text prompt, pre-filled with `text`; nothing when the DJ cancels.
std::optional<QString> prompt_text(QWidget* parent, const QString& title, const QString& label,
                                   const QString& text);

} // namespace soravel::gui

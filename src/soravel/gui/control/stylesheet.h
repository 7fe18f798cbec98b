#pragma once

#include <QString>

namespace soravel::gui {

// The dark amber theme of every control-side window and the dialogs they parent.
extern const QString STYLESHEET;

} // namespace soravel::gui

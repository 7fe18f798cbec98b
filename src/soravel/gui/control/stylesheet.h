#pragma once

#include <QString>

class QFormLayout;

namespace soravel::gui {

// The dark amber theme of every control-side window and the dialogs they parent.
extern const QString STYLESHEET;

// The property that gives a label the theme's form-label colour.
inline constexpr char FORM_LABEL_PROPERTY[] = "form_label";

// Gives the labels of a form's rows the theme's label colour. The form is a layout, not a widget,
// so no style-sheet selector can reach its labels; call this once the rows are added.
void mark_form_labels(QFormLayout* form);

} // namespace soravel::gui

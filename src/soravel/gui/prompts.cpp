/*
 * Asks for one line of text in a modal Qt dialog; the ok flag keeps an accepted empty text apart
 * from a cancel.
 */
#include "soravel/gui/prompts.h"

#include <QInputDialog>
#include <QLineEdit>

namespace soravel::gui {

std::optional<QString> prompt_text(QWidget* parent, const QString& title, const QString& label,
                                   const QString& text)
{
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return typed;
}

} // namespace soravel::gui

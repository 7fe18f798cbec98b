#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace soravel::gui {

class EditTrackDialog;

// The menu, prompts and dialog of the tree's edits, replaceable so that tests drive them without
// a modal loop.
struct TandaTreeEditHooks {
    // Shows the menu at a global position; the chosen action, or none.
    std::function<QAction*(QMenu& menu, const QPoint& global)> run_menu;
    // One line of text; none on Cancel.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& label, const QString& text)>
        ask_text;
    // One entry of a list (the first preselected); its index, or none on Cancel.
    std::function<std::optional<int>(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items)>
        ask_choice;
    // Runs the track dialog; true when it was accepted.
    std::function<bool(EditTrackDialog& dialog)> run_track_dialog;
};

// The real menu, input boxes and dialog.
TandaTreeEditHooks default_edit_hooks();

} // namespace soravel::gui

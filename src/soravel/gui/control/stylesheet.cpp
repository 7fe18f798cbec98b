/*
 * Holds the application's look as one Qt style sheet string and tags the form labels that one of
 * its rules picks out. A window puts the theme on by passing the string to setStyleSheet, after
 * which Qt cascades it to the window's children. The two halves meet in a single dynamic property:
 * the sheet selects labels on which it reads "true", and the function sets it on labels found in a
 * form layout. The property name is therefore spelled twice, in the selector and in
 * FORM_LABEL_PROPERTY, and both must change together.
 */
#include "soravel/gui/control/stylesheet.h"

#include <QFormLayout>
#include <QLabel>

namespace soravel::gui {

// Type selectors also match subclasses, so the first rule gives its background to every widget;
// labels, check boxes and radio buttons are then made transparent, or they would show as darker
// boxes on group boxes and bars. Between rules of equal weight the later one wins, so order
// matters: the :!selected in the hover rules keeps them from repainting a selected tab or list
// item. Sizes depend on each other too: the slider handle's -5px margins let it overhang the 4px
// groove, 4 + 5 + 5 = 14, its stated height, and a 7px radius makes those 14px round.
const QString STYLESHEET = QStringLiteral(R"CSS(
QWidget { background-color: #1b1712; color: #d9c9ae; font-size: 12px; }
QMainWindow, QMenuBar { background-color: #1a1510; }
QMenuBar { color: #b3a896; border-bottom: 1px solid #241d15; }
QMenuBar::item { padding: 4px 10px; background: transparent; }
QMenuBar::item:selected { background-color: #2a2114; color: #f4d79a; border-radius: 4px; }
QMenu { background-color: #241d15; border: 1px solid #2c2419; padding: 4px 0; }
QMenu::item { padding: 5px 24px 5px 16px; }
QMenu::item:selected { background-color: #3a2f1c; color: #f4d79a; }
QMenu::item:disabled { color: #6f6757; }
QMenu::separator { height: 1px; background: #2c2419; margin: 4px 8px; }
QStatusBar { background-color: #161210; color: #796f5e; border-top: 1px solid #241d15; }
QStatusBar::item { border: none; }
QStatusBar QLabel { background: transparent; }
QGroupBox { border: 1px solid #2c2419; border-radius: 8px; margin-top: 14px;
            padding: 8px 6px 6px 6px; color: #b3a896; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 12px;
                   padding: 0 6px; color: #e8b765; font-weight: 600; font-size: 11px; }
QLabel { background: transparent; }
QLabel[form_label="true"] { color: #b3a896; }
QPushButton { background-color: #2a2114; color: #f0dcb6; border: 1px solid #3a2f1c;
              border-radius: 7px; padding: 5px 14px; font-weight: 500; }
QPushButton:hover { background-color: #34290f; border-color: #4a3c22; }
QPushButton:pressed { background-color: #1e1a0d; }
QPushButton:checked { background-color: #3a2f1c; border-color: #e8b765; color: #f4d79a; }
QPushButton:disabled { color: #6f6757; background-color: #1e1912; border-color: #241d15; }
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { background-color: #241d15; border: 1px solid #2c2419;
              border-radius: 6px; padding: 4px 8px; selection-background-color: #3a2f1c; }
QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus { border-color: #e8b765; }
QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled { color: #6f6757; }
QComboBox { min-width: 80px; }
QComboBox::drop-down { width: 22px; border: none; }
QComboBox QAbstractItemView { background-color: #241d15; border: 1px solid #2c2419;
              selection-background-color: #3a2f1c; selection-color: #f4d79a; }
QSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::up-button, QDoubleSpinBox::down-button {
              width: 18px; background-color: #2a2114; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: #2c2419; }
QSlider::sub-page:horizontal { background: #e8b765; border-radius: 2px; }
QSlider::add-page:horizontal { background: #2c2419; border-radius: 2px; }
QSlider::handle:horizontal { background: #f4d79a; border: 1px solid #e8b765; width: 14px;
              height: 14px; margin: -5px 0; border-radius: 7px; }
QSlider::handle:horizontal:hover { background: #fff5d8; }
QTabWidget::pane { border: 1px solid #2c2419; border-radius: 6px; top: -1px; }
QTabBar::tab { background-color: #1a1510; color: #796f5e; padding: 6px 18px;
              border: 1px solid #241d15; border-bottom: none; border-top-left-radius: 6px;
              border-top-right-radius: 6px; margin-right: 2px; }
QTabBar::tab:selected { background-color: #241d15; color: #f4d79a; }
QTabBar::tab:hover:!selected { background-color: #1e1912; }
QListWidget { background-color: #241d15; border: 1px solid #2c2419; border-radius: 6px;
              outline: none; }
QListWidget::item { padding: 4px 8px; }
QListWidget::item:selected { background-color: #3a2f1c; color: #f4d79a; border-radius: 4px; }
QListWidget::item:hover:!selected { background-color: #2f2618; border-radius: 4px; }
QScrollBar:vertical { width: 8px; background: #1b1712; margin: 0; }
QScrollBar:horizontal { height: 8px; background: #1b1712; margin: 0; }
QScrollBar::handle { background: #3a2f1c; border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: #4a3c22; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QCheckBox, QRadioButton { spacing: 6px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px;
              border: 1px solid #3a2f1c; background-color: #241d15; }
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background-color: #e8b765;
              border-color: #f4d79a; }
QCheckBox:disabled, QRadioButton:disabled { color: #6f6757; }
QDialogButtonBox QPushButton { min-width: 72px; }
QGraphicsView { background-color: #0d0b08; border: 1px solid #2c2419; border-radius: 4px; }
QSplitter::handle:horizontal { width: 8px; background-color: #241d15; border-left: 1px solid #2c2419;
              border-right: 1px solid #2c2419; margin: 2px 0; border-radius: 2px; }
QSplitter::handle:horizontal:hover { background-color: #3a2c1a; }
QToolTip { background-color: #241d15; color: #d9c9ae; border: 1px solid #2c2419; }
)CSS");

// The form must not be null, while an empty one is simply left alone. Qt evaluates property
// selectors when it polishes a widget, so a label that already has its style keeps the old colour
// until it is polished again; marking before the window is first shown avoids that. Marking a
// label twice changes nothing.
void mark_form_labels(QFormLayout* form)
{
    for (int row = 0; row < form->rowCount(); ++row) {
        // A row whose field spans both columns, or one added without a label, has no item in the
        // label role, and itemAt then returns null.
        QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
        // The item may also hold a layout or a spacer, for which widget() is null, or a widget
        // that is not a QLabel; the cast gives null for each, and the row is skipped. The boolean
        // set here compares as the text "true" in the selector.
        if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr)
            label->setProperty(FORM_LABEL_PROPERTY, true);
    }
}

} // namespace soravel::gui

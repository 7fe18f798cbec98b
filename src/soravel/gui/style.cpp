/*
 * Holds the style sheet text for edit tables and their small buttons, and derives the table sheet
 * for other view classes from the same string.
 */
#include "soravel/gui/style.h"

namespace soravel::gui {

const QString TABLE_STYLE = QStringLiteral(
    "QTableWidget { background-color: #241d15; border: 1px solid #2c2419; border-radius: 6px;"
    " color: #d9c9ae; gridline-color: #2c2419; outline: none; }"
    " QTableWidget::item { padding: 4px 8px; background-color: transparent; }"
    " QTableWidget::item:selected { background-color: #4a3c22; color: #f4d79a; }"
    " QTableWidget::item:hover:!selected { background-color: #2f2618; }"
    " QHeaderView::section { background-color: #2a2114; color: #b3a896; border: none;"
    " border-bottom: 1px solid #2c2419; padding: 4px 8px; font-size: 11px; }");

const QString SMALL_BUTTON_STYLE =
    QStringLiteral("QPushButton { padding: 2px 8px; min-width: 24px; }");

QString table_style_for(QStringView widget_class)
{
    QString style = TABLE_STYLE;
    // Every occurrence is replaced: "QTableWidget::item:selected" becomes
    // "QTreeWidget::item:selected". The QHeaderView rule lacks the name and stays.
    style.replace(QStringLiteral("QTableWidget"), widget_class.toString());
    return style;
}

} // namespace soravel::gui

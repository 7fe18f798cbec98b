#pragma once

#include <QString>
#include <QStringView>

namespace soravel::gui {

// The look of the control side's edit tables (cycle table, tanda tree), on the dark amber theme.
extern const QString TABLE_STYLE;

// The small Add/Remove buttons under an edit table.
extern const QString SMALL_BUTTON_STYLE;

// TABLE_STYLE for another item view class, e.g. "QTreeWidget".
QString table_style_for(QStringView widget_class);

} // namespace soravel::gui

#pragma once

#include <QFont>
#include <QString>

namespace soravel::gui {

// The display's serif family; Linux has no Georgia, so substitutions pick an installed serif.
inline const QString DISPLAY_FAMILY = QStringLiteral("Georgia");

// The display's family at a point size, upright or italic, regular or bold.
QFont display_font(int point_size, bool italic = false, bool bold = false);

// Maps the families the interface names (Georgia, SF Mono, Menlo) to installed fonts of the same
// kind. Called once after the application object exists.
void install_font_substitutions();

} // namespace soravel::gui

/*
 * Writes the settings and turns an exception from the write into text, which save_settings shows
 * in a label. The label's "error" property connects the functions: show_settings_message sets it,
 * and a later successful save reads it to decide whether to hide the label.
 */
#include "soravel/gui/setup/settings_save.h"

#include "soravel/config.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"

#include <QLabel>
#include <QVariant>

namespace soravel::gui {

bool save_settings(const Config& config, QLabel* message)
{
    if (const std::optional<QString> problem = try_save_settings(config)) {
        show_settings_message(message, *problem, true);
        return false;
    }
    // Only an error is taken away; a hint shown in the same label survives a successful save.
    if (message->property("error").toBool())
        message->hide();
    return true;
}

std::optional<QString> try_save_settings(const Config& config)
{
    try {
        config.save();
        return std::nullopt;
    } catch (const std::exception& e) {
        qCWarning(lcApp, "Settings could not be saved: %s", e.what());
        return soravel::fill(soravel::tr(QStringLiteral("Settings not saved: {0}")),
                             {QString::fromUtf8(e.what())});
    }
}

void show_settings_message(QLabel* message, const QString& text, bool error)
{
    message->setText(text);
    message->setProperty("error", error);
    message->setStyleSheet(error ? QStringLiteral("color: #cc5544;")
                                 : QStringLiteral("color: #796f5e;"));
    message->show();
}

} // namespace soravel::gui

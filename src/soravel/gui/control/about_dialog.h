#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

class QLabel;
class QPushButton;

namespace soravel::gui {

// The small "About Soravel" card: icon, word mark, version/build toggle, credits.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    // Looks for the application icon in `icon_dirs`, in order, instead of the usual folder.
    AboutDialog(QWidget* parent, const QStringList& icon_dirs);

    QPushButton* version_button() const { return m_version; }
    bool showing_version() const { return m_showing_version; }
    QLabel* icon_label() const { return m_icon; }

    // The folder holding the application icons: the installed resources, else the source tree.
    static QString default_icon_dir();
    // Top-left corner that centres a dialog of `size` in `available`.
    static QPoint centred_position(const QRect& available, const QSize& size);

private:
    void build(const QStringList& icon_dirs);
    void toggle_version();
    void centre_on_screen();

    QPushButton* m_version = nullptr;
    QLabel* m_icon = nullptr;
    bool m_showing_version = true;
};

} // namespace soravel::gui

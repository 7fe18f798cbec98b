#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace soravel::gui {

// Asks the DJ for a file or folder; returns the chosen path, or empty when the dialog was
// cancelled. `start` is where the dialog opens.
using PathChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

// A path typed or picked: a line edit with a "Browse…" button. A cancelled dialog leaves the
// text as it was.
class PathRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { File, Folder };

    // `choose` replaces the platform's file or folder dialog when given.
    PathRow(Kind kind, const QString& text, PathChooser choose = {}, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString text() const;
    void set_text(const QString& text);
    QLineEdit* field() const { return m_field; }
    QPushButton* browse_button() const { return m_browse; }

    // The title of the dialog each kind opens.
    static QString dialog_title(Kind kind);

private:
    void browse();

    Kind m_kind;
    PathChooser m_choose;
    QLineEdit* m_field = nullptr;
    QPushButton* m_browse = nullptr;
};

} // namespace soravel::gui
